// A channel on a scripted playback library, with a main window, a video
// window and diagram bars that only record what they are told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_brisca.h"
#include "platform/window.h"
#include "veltro/canal.h"

namespace veltro_test {

// 2014-05-21 10:00:00.
constexpr TDateTime kTen = 41780 + 10.0 / 24;
constexpr TDateTime kSecond = 1.0 / 86400;

class FakeHost : public veltro::ICanalHost {
 public:
  TDateTime master = kTen;
  double speed = 1;
  bool paused = false;
  // Where the cameras are now, when a test sets it apart from the master time.
  TDateTime running = 0;
  bool sound = true;
  TDateTime rangeStart = kTen;
  TDateTime rangeEnd = kTen + 1.0 / 24;
  TDateTime diagramStart = kTen;
  TDateTime diagramEnd = kTen + 1.0 / 24;
  platform::HWND activeWindow = nullptr;
  std::vector<bool> freezes;
  std::vector<std::string> lines;

  TDateTime MasterTime() const override { return master; }
  TDateTime RunningTime() const override { return running > 0 ? running : master; }
  void SetMasterTime(TDateTime time) override { master = time; }
  double SpeedFactor() const override { return speed; }
  bool PauseChecked() const override { return paused; }
  bool SoundChecked() const override { return sound; }
  TDateTime PlayRangeStart() const override { return rangeStart; }
  TDateTime PlayRangeEnd() const override { return rangeEnd; }
  TDateTime DiagramStart() const override { return diagramStart; }
  TDateTime DiagramEnd() const override { return diagramEnd; }
  void FreezeCan(bool freeze) override { freezes.push_back(freeze); }
  bool IsActiveWindow(platform::HWND window) const override { return window == activeWindow; }
  void SendPortDebugLine(int32_t port, std::string_view text) override {
    lines.push_back("Port " + std::to_string(port) + " - " + std::string(text));
  }
  bool Traced(const std::string& line) const;
};

class FakeWindow : public veltro::IVideoWindow {
 public:
  platform::HWND Handle() const override { return reinterpret_cast<platform::HWND>(intptr_t{0x77}); }
  void SetCaption(std::string_view text) override { caption = text; }
  void Repaint() override { ++repaints; }
  void ShowNoPicture() override { ++cleared; }
  std::string caption;
  int repaints = 0;
  int cleared = 0;
};

struct Bar {
  uint32_t colour;
  TDateTime start, end;
};

class FakeBars : public veltro::IFragmentBars {
 public:
  void Clear() override { bars.clear(); }
  void AddBar(std::string_view label, uint32_t colour, int32_t, TDateTime start, TDateTime end) override {
    lastLabel = label;
    bars.push_back({colour, start, end});
  }
  std::vector<Bar> bars;
  std::string lastLabel;
};

class CanalTest : public ::testing::Test {
 protected:
  CanalTest();
  // Fragments of 600 s one after another from `first`, for a new diagram
  // window (so that the list is taken); each file's start is scripted.
  void Load(int count, TDateTime first = kTen);
  const std::string& PathOf(int index) const { return canal->Fragments()[index].Path; }
  // Prepared and playing on the first fragment.
  void StartPlaying(int count);
  // The library posts the end of the file, and the message arrives after
  // everything queued before it.
  void EndOfFile() {
    platform::PumpMessages();
    canal->OnFrgEnded();
  }

  FakeBrisca brisca;
  FakeHost host;
  FakeWindow window;
  FakeBars* bars = nullptr;
  std::unique_ptr<veltro::TCanal> canal;
  std::vector<std::string> paths{"D:\\Korvane\\"};
};

}  // namespace veltro_test
