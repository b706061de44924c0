// What the play tests share: the null sound device, a client window that
// receives the slot's MM_WOM_DONE, parameter records, sound blocks, and the
// diagnostic lines through a fake Trasset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fake_trasset.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "testing/wave_volume.h"
#include "wrenna/wrenna_api.h"

namespace wrenna_tests {

using Bytes = std::vector<uint8_t>;

// Chosen at the first wave call, so set before any test runs.
inline const bool kNullSound = [] { return setenv("KORVANE_SOUND", "null", 1) == 0; }();

// 8 kHz mono: PCM blocks of 16 bits, G.72x decoded to 16 bits.
inline TPlayParam Param(uint32_t countBuffers, uint16_t tag = 0, uint16_t bits = 16) {
  TPlayParam param{};
  param.SndPlayId = 0;
  param.CountBuffers = countBuffers;
  param.SizeBuffer = 4096;
  param.Channels = 1;
  param.SamplesPerSec = 8000;
  param.BitsFormatTag = (uint32_t{tag} << 16) | bits;
  param.Volume = 0x80008000;
  return param;
}

// Bytes that differ from block to block.
inline Bytes Block(size_t size, uint32_t seed) {
  Bytes block(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& byte : block) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return block;
}

// What the null device plays of a slot's 16-bit mono PCM: the samples at
// the slot's volume.
inline Bytes Heard(const Bytes& pcm, const TPlayParam& param) {
  return testing_support::AtWaveOutVolume(pcm, 1, 16, param.Volume);
}

inline Bytes Joined(const std::vector<Bytes>& blocks) {
  Bytes joined;
  for (const Bytes& block : blocks) joined.insert(joined.end(), block.begin(), block.end());
  return joined;
}

struct Line {
  std::string text;
  std::vector<int32_t> values;
  bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Line& line) {
  out << '"' << line.text << '"';
  for (int32_t value : line.values) out << ' ' << value;
  return out;
}

// The lines written so far, each with as many values as its text has '%d'.
inline std::vector<Line> Lines(const FakeTrasset& trasset) {
  std::vector<Line> lines;
  for (const OutputCall& call : trasset.outputs()) {
    Line line{call.text, {}};
    for (size_t at = line.text.find("%d"); at != std::string::npos; at = line.text.find("%d", at + 2))
      line.values.push_back(call.values[line.values.size()]);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The client's window for MM_WOM_DONE. While reporting is on, it hands every
// report back through report(); otherwise it only keeps them.
class ClientWindow {
 public:
  using Report = int32_t (*)(TPlayParam*);

  explicit ClientWindow(Report report)
      : report_(report), window_(platform::CreateMessageWindow([this](platform::HWND, uint32_t message,
                                                                       platform::WPARAM wParam, platform::LPARAM lParam) {
          if (message == platform::MM_WOM_DONE) {
            done_.push_back({reinterpret_cast<platform::HWAVEOUT>(wParam), reinterpret_cast<platform::WAVEHDR*>(lParam)});
            if (reporting_ != nullptr) report_(reporting_);
          }
          return platform::LRESULT{0};
        })) {}
  ~ClientWindow() { platform::DestroyWindow(window_); }
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  platform::HWND handle() const { return window_; }
  void ReportTo(TPlayParam* param) { reporting_ = param; }
  bool WaitForDone(size_t count) {
    return platform::PumpUntil([&] { return done_.size() >= count; }, 20000);
  }
  struct Done {
    platform::HWAVEOUT handle;
    platform::WAVEHDR* header;
  };
  const std::vector<Done>& done() const { return done_; }

 private:
  Report report_;
  TPlayParam* reporting_ = nullptr;
  std::vector<Done> done_;
  platform::HWND window_;
};

}  // namespace wrenna_tests
