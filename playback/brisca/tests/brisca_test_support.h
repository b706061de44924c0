// Shared by the library's tests: a fresh library state per test (start-up
// with every outside library made missing, stop at the end), generated
// fragment files, and a message-box recorder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fragment_builder.h"
#include "library_startup.h"
#include "platform/loader.h"
#include "platform/messagebox.h"
#include "testing/temp_folder.h"

namespace brisca_test {

inline const std::vector<std::string>& OutsideLibraries() {
  static const std::vector<std::string> names = {"Trasset.dll", "Wrenna.dll", "Glimmet.dll", "Ondrel.dll",
                                                 "Dravik.dll",  "Quenlet.DLL", "Pellum.dll", "g721.dll",
                                                 "Tellam.dll",  "Fennick.dll"};
  return names;
}

inline void BlockOutsideLibraries() {
  for (const std::string& name : OutsideLibraries()) platform::fake_modules::Block(name);
}

class MessageBoxes {
 public:
  MessageBoxes() {
    platform::SetMessageBoxHook([this](platform::HWND, std::string_view text, std::string_view, uint32_t) {
      std::lock_guard lock(mutex_);
      texts_.emplace_back(text);
      return platform::IDOK;
    });
  }
  ~MessageBoxes() { platform::SetMessageBoxHook({}); }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// The library started on a fresh state without any outside library.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BlockOutsideLibraries();
    brisca::BriscaStartup();
  }
  void TearDown() override {
    brisca::BriscaShutdown();
    platform::fake_modules::Clear();
  }

  std::string WriteFragment(const std::string& name, const archive_gen::FragmentSpec& spec) {
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment.has_value()) << error;
    const std::string path = folder_ / name;
    if (fragment) {
      EXPECT_TRUE(archive_gen::WriteBytes(path, fragment->bytes));
    }
    return path;
  }

  static archive_gen::FragmentSpec RawSpec(int version, int frames) {
    archive_gen::FragmentSpec spec;
    spec.version = version;
    spec.kind = archive_gen::FrameKind::RawGrey;
    spec.frames = frames;
    spec.width = 48;
    spec.height = 16;
    spec.startMs = 45'000LL * 86'400'000LL + 10LL * 3'600'000LL;
    return spec;
  }

  testing_support::TempFolder folder_;
};

}  // namespace brisca_test
