// Debug-window lines: the WM_COPYDATA layout, one descriptor per line, and
// lines from other threads that never wait for the window's thread.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "debug_lines.h"
#include "platform/window.h"

namespace {

using brisca_test::LibraryTest;

struct Received {
  platform::WPARAM wParam = 1;
  uint32_t cbData = 0;
  std::string text;
  bool lengthByteMatches = false;
};

class DebugLines : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    window_ = platform::CreateMessageWindow(
        [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
          if (message != platform::WM_COPYDATA) return 0;
          const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
          const auto* bytes = static_cast<const unsigned char*>(data->lpData);
          Received line;
          line.wParam = wParam;
          line.cbData = data->cbData;
          line.text.assign(reinterpret_cast<const char*>(bytes + 1), data->cbData - 1);
          line.lengthByteMatches = bytes[0] == data->cbData - 1;
          std::lock_guard lock(mutex_);
          received_.push_back(line);
          return 1;
        },
        brisca_api::kDebugWindowTitle);
  }
  void TearDown() override {
    Korv_Play_SetDebugWindow(nullptr);
    platform::DestroyWindow(window_);
    LibraryTest::TearDown();
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

  platform::HWND window_ = nullptr;
  std::mutex mutex_;
  std::vector<Received> received_;
};

TEST_F(DebugLines, LineLayoutFromTheWindowsThread) {
  EXPECT_FALSE(brisca::SendDebugLine("nobody listens"));
  EXPECT_EQ(Korv_Play_SetDebugWindow(window_), 1);
  const std::string longLine(300, 'x');
  EXPECT_TRUE(brisca::SendDebugLine(longLine));
  const std::vector<Received> lines = received();
  ASSERT_EQ(lines.size(), 2u) << "the window's own thread gets its lines at once";
  EXPECT_EQ(lines[0].text, "SetDebugWindow");
  EXPECT_EQ(lines[0].wParam, 0u);
  EXPECT_EQ(lines[0].cbData, std::strlen("SetDebugWindow") + 1);
  EXPECT_TRUE(lines[0].lengthByteMatches);
  EXPECT_EQ(lines[1].text, std::string(255, 'x')) << "cut to 255 characters";
  EXPECT_TRUE(lines[1].lengthByteMatches);
}

TEST_F(DebugLines, OtherThreadsNeverWaitAndEachLineArrivesWhole) {
  Korv_Play_SetDebugWindow(window_);
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  // The window's thread does not pump while the senders run: a sender that
  // waited for it would never be joined.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        brisca::SendDebugLine("Port " + std::to_string(t) + " - line " + std::to_string(i) + std::string(t * 20, '.'));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(platform::PumpUntil([&] { return count() == 1 + kThreads * kLines; }, 60'000));

  std::vector<int> next(kThreads, 0);
  for (const Received& line : received()) {
    ASSERT_TRUE(line.lengthByteMatches) << line.text;
    if (line.text == "SetDebugWindow") continue;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.text.c_str(), "Port %d - line %d", &t, &i), 2) << line.text;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(line.text, "Port " + std::to_string(t) + " - line " + std::to_string(i) + std::string(t * 20, '.'));
    EXPECT_EQ(i, next[t]++) << "one thread's lines keep their order";
  }
}

TEST_F(DebugLines, OpeningSendsItsTraceLine) {
  Korv_Play_SetDebugWindow(window_);
  const std::string path = WriteFragment("a.frg", RawSpec(3, 4));
  ASSERT_EQ(Korv_Play_OpenFile(7, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_OpenFileInfo(8, path.c_str()), 1);
  const std::vector<Received> lines = received();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "Korv_Play_OpenFile Port=7");
  EXPECT_EQ(lines[2].text, "Korv_Play_OpenFileInfo Port=8");
}

TEST_F(DebugLines, ARefusedFileIsReportedWhileAWindowIsSet) {
  const std::string path = folder_ / "bad.frg";
  std::string error;
  auto fragment = archive_gen::BuildFragment(RawSpec(3, 4), &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  ASSERT_TRUE(archive_gen::ApplyDamage(*fragment, archive_gen::Damage::HeaderBadCheck));
  ASSERT_TRUE(archive_gen::WriteBytes(path, fragment->bytes));

  EXPECT_EQ(Korv_Play_OpenFile(1, path.c_str()), 0) << "no window: nothing is sent";
  Korv_Play_SetDebugWindow(window_);
  EXPECT_EQ(Korv_Play_OpenFile(2, path.c_str()), 0);
  Korv_Play_SetDebugWindow(nullptr);
  EXPECT_EQ(Korv_Play_OpenFile(3, path.c_str()), 0);
  std::vector<std::string> texts;
  for (const Received& line : received()) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"SetDebugWindow", "Korv_Play_OpenFile Port=2", "not flEofCorrect"}));
}

}  // namespace
