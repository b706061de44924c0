// A client of the built library for the export tests: the library loaded
// with its real service libraries beside it, the export functions bound,
// generated files opened on ports, and what ffprobe says of a written file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "picture.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace archive_gen {
inline void PrintTo(const Stamp& stamp, std::ostream* out) { *out << "camera " << stamp.camera << " at " << stamp.ms; }
}  // namespace archive_gen

namespace export_client {

// Where the generated files start: a day in 2026, 11:00.
constexpr int64_t kStartMs = 46'200LL * 86'400'000 + 11 * 3'600'000;

// A second of 176 x 144 colour JPEG frames with 16-bit PCM sound.
inline archive_gen::FragmentSpec SampleSpec() {
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::JpegColour;
  spec.frames = 25;
  spec.sound = true;
  spec.startMs = kStartMs;
  return spec;
}

// The sample second with raw grey pictures of width x height instead.
inline archive_gen::FragmentSpec GreySpec(int32_t width, int32_t height) {
  archive_gen::FragmentSpec spec = SampleSpec();
  spec.kind = archive_gen::FrameKind::RawGrey;
  spec.width = width;
  spec.height = height;
  return spec;
}

// Sets the time in the header of the record at headerAt and reseals it: the
// header's words XOR to 0.
inline void SetRecordTime(std::vector<uint8_t>& bytes, int64_t headerAt, double time) {
  const auto at = static_cast<size_t>(headerAt);
  uint32_t length = 0, check = 0, before[2], after[2];
  std::memcpy(&length, &bytes[at + 8], 4);
  std::memcpy(before, &bytes[at + 16], 8);
  std::memcpy(&bytes[at + 16], &time, 8);
  std::memcpy(after, &bytes[at + 16], 8);
  std::memcpy(&check, &bytes[at + length - 4], 4);
  check ^= before[0] ^ before[1] ^ after[0] ^ after[1];
  std::memcpy(&bytes[at + length - 4], &check, 4);
}

class ExportClient : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    Bind(getPlayPort_, "Korv_Play_GetPlayPort");
    Bind(freePlayPort_, "Korv_Play_FreePlayPort");
    Bind(openFile_, "Korv_Play_OpenFile");
    Bind(closeFile_, "Korv_Play_CloseFile");
    Bind(exportToFile_, "Korv_Play_ExportToFile");
    Bind(exportToAvi_, "Korv_Play_ExportToAvi");
    Bind(exportToWav_, "Korv_Play_ExportToWav");
    Bind(saveFileMap_, "Korv_Play_SaveFileMap");
    Bind(exportList_, "Korv_Play_ExportListToAviCallback");
  }
  void TearDown() override {
    if (closeFile_ != nullptr && freePlayPort_ != nullptr) {
      for (const int32_t port : ports_) {
        closeFile_(port);
        freePlayPort_(port);
      }
    }
    if (brisca_ != nullptr) platform::FreeLibrary(brisca_);
  }

  // Writes the fragment, broken by damage, under the folder.
  archive_gen::Fragment WriteFragment(const std::string& name, const archive_gen::FragmentSpec& spec,
                                      archive_gen::Damage damage = archive_gen::Damage::None) {
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment.has_value()) << error;
    if (!fragment) return {};
    if (damage != archive_gen::Damage::None) {
      EXPECT_TRUE(archive_gen::ApplyDamage(*fragment, damage));
    }
    EXPECT_TRUE(archive_gen::WriteBytes(folder_ / name, fragment->bytes));
    return *fragment;
  }
  // Writes the fragment under the folder; its bytes.
  std::vector<uint8_t> Write(const std::string& name, const archive_gen::FragmentSpec& spec) {
    return WriteFragment(name, spec).bytes;
  }
  // The file opened on a new port, or -1.
  int32_t Open(const std::string& path) {
    const int32_t port = getPlayPort_(static_cast<brisca_api::PortKey>(0x70 + ports_.size()));
    EXPECT_GE(port, 0);
    if (port < 0) return -1;
    ports_.push_back(port);
    EXPECT_TRUE(openFile_(port, path.c_str())) << path;
    return port;
  }

  static std::string Probe(const std::string& path, const std::string& what) {
    return playback_testing::RunCommand("ffprobe -v error " + what + " -of csv=p=0 '" + path + "'");
  }
  // What ffmpeg says while decoding the whole file: "" for a sound file.
  static std::string DecodeErrors(const std::string& path) {
    return playback_testing::RunCommand("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1");
  }
  // The data of the fragment's sound blocks that start by its last frame, in order.
  static std::vector<uint8_t> SoundBlocksOf(const archive_gen::Fragment& fragment) {
    std::vector<uint8_t> bytes;
    for (const auto& block : fragment.sounds) {
      if (block.time > fragment.frames.back().time) continue;
      bytes.insert(bytes.end(), fragment.bytes.begin() + block.offset,
                   fragment.bytes.begin() + block.offset + block.size);
    }
    return bytes;
  }
  // The stamp of each picture of the AVI (of width x height) by its
  // position, 40 ms each; nullopt for a picture whose stamp does not read.
  static std::map<int64_t, std::optional<archive_gen::Stamp>> StampsOf(const std::string& avi, int width,
                                                                       int height) {
    EXPECT_EQ(Probe(avi, "-select_streams v:0 -show_entries stream=width,height"),
              std::to_string(width) + "," + std::to_string(height) + "\n");
    std::istringstream positions(Probe(avi, "-select_streams v:0 -show_entries frame=pts"));
    const std::string raw = avi + ".grey";
    playback_testing::RunCommand("ffmpeg -nostdin -v error -y -i '" + avi +
                                 "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt gray '" + raw + "'");
    const std::vector<uint8_t> grey = playback_testing::ReadAll(raw);
    const size_t pictureBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::map<int64_t, std::optional<archive_gen::Stamp>> stamps;
    size_t at = 0;
    for (std::string line; std::getline(positions, line); at += pictureBytes) {
      if (at + pictureBytes > grey.size()) {
        ADD_FAILURE() << "ffmpeg decoded fewer pictures than ffprobe lists";
        break;
      }
      stamps[std::stoll(line)] = archive_gen::ReadStamp(grey.data() + at, width, height, width, 1);
    }
    EXPECT_EQ(at, grey.size()) << "ffmpeg decoded more pictures than ffprobe lists";
    return stamps;
  }
  // The file's first sound stream as 16-bit samples.
  static std::vector<uint8_t> SoundOf(const std::string& path) {
    const std::string raw = path + ".pcm";
    playback_testing::RunCommand("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -f s16le -acodec pcm_s16le '" + raw +
                                 "'");
    return playback_testing::ReadAll(raw);
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  std::vector<int32_t> ports_;
  decltype(&Korv_Play_GetPlayPort) getPlayPort_ = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort_ = nullptr;
  decltype(&Korv_Play_OpenFile) openFile_ = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile_ = nullptr;
  decltype(&Korv_Play_ExportToFile) exportToFile_ = nullptr;
  decltype(&Korv_Play_ExportToAvi) exportToAvi_ = nullptr;
  decltype(&Korv_Play_ExportToWav) exportToWav_ = nullptr;
  decltype(&Korv_Play_SaveFileMap) saveFileMap_ = nullptr;
  decltype(&Korv_Play_ExportListToAviCallback) exportList_ = nullptr;

 private:
  template <class F>
  void Bind(F& function, const char* name) {
    function = platform::GetProc<F>(brisca_, name);
    ASSERT_NE(function, nullptr) << name;
  }
};

// A client whose library writes its log lines into diag.log in the folder.
class LoggedExportClient : public ExportClient {
 protected:
  void SetUp() override {
    ExportClient::SetUp();
    setenv("TRASSET_LOG", (folder_ / "diag.log").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TRASSET_LOG");
    ExportClient::TearDown();
  }
  std::vector<std::string> LogLines() {
    std::ifstream file(folder_ / "diag.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  size_t LogLinesWith(const std::string& text) {
    const std::vector<std::string> lines = LogLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
};

// Where the AVI writer puts pictures timed at aviMs in turn: at the time's
// position (40 ms each), and never at or before the last one's.
class Positions {
 public:
  void Add(int64_t aviMs, const archive_gen::Stamp& stamp) {
    position_ = std::max(aviMs / 40, position_ + 1);
    expected_[position_] = stamp;
  }
  const std::map<int64_t, std::optional<archive_gen::Stamp>>& Expected() const { return expected_; }

 private:
  int64_t position_ = 0;
  std::map<int64_t, std::optional<archive_gen::Stamp>> expected_;
};

// What the list callback was told, in order.
using ListReports = std::vector<std::pair<int32_t, int32_t>>;
inline ListReports listReports;
inline void RecordListReport(int32_t index, int32_t state) { listReports.emplace_back(index, state); }

// The client's list of file names.
struct Names final : brisca_api::TStrings {
  std::vector<std::string> names;
  int32_t GetCount() override { return static_cast<int32_t>(names.size()); }
  std::string Get(int32_t index) override { return names[static_cast<size_t>(index)]; }
};

}  // namespace export_client
