// A port of the built playback library bound to a message window, for the
// tests of H.264 files through the real decoders: a generated file opened
// with its clock paused, and what the window shows after each move. One
// port a test; GUI-less, on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "fragment_builder.h"
#include "picture.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "platform/window.h"
#include "platform/window_surface.h"
#include "port_exports.h"
#include "testing/temp_folder.h"

namespace playback_testing {

inline constexpr uint32_t kFrameMsg = platform::WM_USER + 7;

// What the window shows after a move: the frame the port reports and the
// frame whose stamp the window carries (-1: another camera or time, or a
// stamp that does not read; nullopt: no stamp, the empty background).
struct Shown {
  int32_t reported = -1;
  std::optional<int> pictured;
};

class H264PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    ASSERT_TRUE(api_.Bind(brisca_));
    window_ = platform::CreateMessageWindow([this](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) {
      if (message == kFrameMsg) {
        ++frameMessages_;
        if (onFrame_) onFrame_();
      }
      return platform::LRESULT{0};
    });
  }
  void TearDown() override {
    if (port_ >= 0) {
      EXPECT_TRUE(api_.stop(port_));
      EXPECT_TRUE(api_.closeFile(port_));
      EXPECT_EQ(api_.freePlayPort(port_), 0);
    }
    platform::DestroyWindow(window_);
    if (brisca_ != nullptr) platform::FreeLibrary(brisca_);
  }

 public:
  static archive_gen::FragmentSpec Spec(int frames, int width, int height) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::H264;
    spec.frames = frames;
    spec.gop = 25;
    spec.width = width;
    spec.height = height;
    spec.startMs = 3'982'000'000'000LL;
    return spec;
  }

 protected:
  // Opens the file on a port bound to the window (sized windowWidth x
  // windowHeight), its clock stopped.
  void Open(const archive_gen::Fragment& fragment, int windowWidth, int windowHeight) {
    fragment_ = fragment;
    const std::string path = folder_ / "f.frg";
    ASSERT_TRUE(archive_gen::WriteBytes(path, fragment.bytes));
    ASSERT_TRUE(platform::SetWindowClientSize(window_, windowWidth, windowHeight));
    port_ = api_.getPlayPort(0x36);
    ASSERT_GE(port_, 0);
    ASSERT_TRUE(api_.openFile(port_, path.c_str()));
    ASSERT_TRUE(api_.setPostFrameMsg(port_, window_, kFrameMsg));
    ASSERT_TRUE(api_.playEx(port_, window_, 1));
    ASSERT_TRUE(api_.pause(port_, 1));
  }

  // The window's pixels after the port drew its picture.
  Shown Look() {
    Shown shown;
    EXPECT_TRUE(api_.refreshPlay(port_));
    shown.reported = api_.getCurrentFrameNum(port_);
    if (const auto stamp = playback_testing::WindowStamp(window_)) {
      shown.pictured = -1;
      for (size_t i = 0; i < fragment_.frames.size(); ++i) {
        if (stamp->camera == 1001 && fragment_.frames[i].ms == stamp->ms) shown.pictured = static_cast<int>(i);
      }
    }
    return shown;
  }

  Shown Seek(int32_t frame) {
    EXPECT_TRUE(api_.setCurrentFrameNum(port_, frame));
    return Look();
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  playback_testing::PortExports api_;
  platform::HWND window_ = nullptr;
  int32_t port_ = -1;
  archive_gen::Fragment fragment_;
  int frameMessages_ = 0;
  std::function<void()> onFrame_;  // run on each frame-ready message
};

}  // namespace playback_testing
