// The disk side across threads: a disk thread's events reach the GUI
// thread's window, and the path list takes paths from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "catalogue/archive_path_list.h"
#include "catalogue/disk_event_log.h"
#include "platform/threads.h"
#include "platform/window.h"

using namespace korvane;

namespace {

TEST(DiskEventsAcrossThreads, ABurstFromTheDiskThreadWakesTheWindowOnceAndDrainsWhole) {
  std::atomic<int> notifications{0};
  // The log needs the window's handle and the window's callback needs the log, so the pointer is
  // declared first and filled after the window exists.
  std::unique_ptr<TDiskEventLog> log;
  std::vector<std::string> received;
  const platform::HWND window = platform::CreateMessageWindow(
      [&](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
        // Other messages leave before log is touched; it is still null until the window has been
        // created.
        if (message != WM_DISK_EVENT) return 0;
        ++notifications;
        EXPECT_EQ(wParam, 5u);
        // One message can stand for many events, so the callback drains the log until Pop gives
        // null.
        while (auto event = log->Pop()) {
          received.push_back(event->text);
          log->Release(std::move(event));
        }
        return 0;
      });
  log = std::make_unique<TDiskEventLog>(window, 5);

  platform::Thread disk([&] {
    for (int i = 0; i < 200; ++i) log->Add(kDiskEventScanProgress, 0, i, "event " + std::to_string(i));
  });
  disk.resume();
  ASSERT_TRUE(disk.join(10000));
  ASSERT_TRUE(platform::PumpUntil([&] { return received.size() == 200; }, 10000));
  EXPECT_EQ(received.front(), "event 0");
  EXPECT_EQ(received.back(), "event 199");
  EXPECT_GE(notifications.load(), 1);
  // Any notification still waiting is handled before the count is noted; one arriving later would
  // be counted against the event added next.
  platform::PumpMessages();
  const int settled = notifications;
  log->Add(kDiskEventAvailable, 0, 0, "Диск доступен");
  ASSERT_TRUE(platform::PumpUntil([&] { return received.size() == 201; }, 10000));
  EXPECT_EQ(notifications, settled + 1);
  platform::DestroyWindow(window);
}

TEST(ArchivePathListAcrossThreads, EveryPathGetsOneIndexThatNeverMoves) {
  TArchivePathList list;
  std::vector<std::unique_ptr<platform::Thread>> threads;
  std::vector<std::vector<int32_t>> seen(4);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.push_back(std::make_unique<platform::Thread>([&list, &seen, t] {
      // 37 shares no factor with 100, so i from 0 to 99 reaches each n once; t * 11 shifts the
      // start. Thread 0 takes 0, 37, 74, 11 and thread 1 takes 11, 48, 85, 22.
      for (int i = 0; i < 100; ++i) {
        // Every thread adds the same 100 paths, in its own case and order.
        const int n = static_cast<int>((static_cast<size_t>(i) * 37 + t * 11) % 100);
        std::string path = "\\path" + std::to_string(n) + "\\";
        if (t % 2 == 1) path[1] = 'P';
        seen[t].push_back(list.Add(path));
        (void)list.SortedForDisplay();
      }
    }));
  }
  for (auto& thread : threads) thread->resume();
  for (auto& thread : threads) ASSERT_TRUE(thread->join(10000));
  EXPECT_EQ(list.Count(), 100);
  for (int n = 0; n < 100; ++n) {
    const int32_t index = list.IndexOf("\\PATH" + std::to_string(n) + "\\");
    ASSERT_GE(index, 0);
    for (size_t t = 0; t < seen.size(); ++t) {
      // Runs the order backwards to find the step at which thread t added path n: for n = 11 that
      // is step 3 in thread 0 and step 0 in thread 1.
      const size_t i = [&] {
        for (size_t k = 0; k < 100; ++k) {
          if (static_cast<int>((k * 37 + t * 11) % 100) == n) return k;
        }
        return size_t{0};
      }();
      EXPECT_EQ(seen[t][i], index) << "thread " << t << " path " << n;
    }
  }
}

}  // namespace
