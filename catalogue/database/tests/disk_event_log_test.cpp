// The per-disk event queue: one notification per burst, its limits, and a
// notification that failed to post.
#include "catalogue/disk_event_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "diag_recorder.h"

using namespace korvane;

namespace {

struct Post {
  platform::HWND window;
  uint32_t message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

class EventLogTest : public ::testing::Test {
 protected:
  TDiskEventLog::PostFunction Poster() {
    // The lambda reads postsSucceed at each post, so a test can change the outcome after the log
    // has been built.
    return [this](platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
      posts.push_back({window, message, wParam, lParam});
      return postsSucceed;
    };
  }
  void AddNumbered(TDiskEventLog& log, int count, int first = 0) {
    // Code, value and text all carry the same number, so a popped event shows its place in the
    // sequence.
    for (int i = first; i < first + count; ++i) log.Add(kDiskEventCleaner, i, i, "event " + std::to_string(i));
  }

  DiagRecorder diagnostics;
  std::vector<Post> posts;
  bool postsSucceed = true;
  platform::HWND window = reinterpret_cast<platform::HWND>(0x1234);
};

TEST_F(EventLogTest, TheFirstEventOfAnEmptyQueuePostsOnceAndLaterOnesWaitForTheDrain) {
  TDiskEventLog log(window, 3, Poster());
  log.Add(kDiskEventStarted, 0, 0, "Диск стартовал(0)");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].window, window);
  EXPECT_EQ(posts[0].message, 0x84Cu);
  EXPECT_EQ(posts[0].wParam, 3u);
  EXPECT_EQ(posts[0].lParam, 0);
  AddNumbered(log, 5);
  // The queue already held the first event with its notification posted, so these five add no
  // post.
  EXPECT_EQ(posts.size(), 1u);

  auto event = log.Pop();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->driveIndex, 3);
  EXPECT_EQ(event->kind, kDiskEventStarted);
  EXPECT_EQ(event->text, "Диск стартовал(0)");
  EXPECT_GT(event->time, 0.0);
  // Release hands the record back to the log, and the loop below empties the queue, which is what
  // allows the next Add to post.
  log.Release(std::move(event));
  while ((event = log.Pop())) log.Release(std::move(event));
  EXPECT_EQ(log.Pop(), nullptr) << "an empty queue pops nothing";

  log.Add(kDiskEventAvailable, 0, 0, "Диск доступен");
  EXPECT_EQ(posts.size(), 2u) << "a drained queue notifies again";
}

TEST_F(EventLogTest, AFailedPostIsTriedAgainAtTheNextAddUntilOneGetsThrough) {
  TDiskEventLog log(window, 3, Poster());
  postsSucceed = false;
  AddNumbered(log, 2);
  EXPECT_EQ(posts.size(), 2u);
  EXPECT_EQ(diagnostics.assertions().size(), 2u) << "each failed post is reported";
  postsSucceed = true;
  // The first of these three adds posts successfully, the third attempt in all, and the other two
  // stay quiet. The events whose posts failed were kept, so five are queued.
  AddNumbered(log, 3, 2);
  EXPECT_EQ(posts.size(), 3u) << "one more post got through, then the queue waits for its drain";
  EXPECT_EQ(log.QueuedCount(), 5u);
}

TEST_F(EventLogTest, AFullQueueDropsItsOldestEventIntoThePoolAndReportsTheNewOne) {
  TDiskEventLog log(window, 3, Poster());
  AddNumbered(log, 1024);
  EXPECT_EQ(log.QueuedCount(), 1024u);
  EXPECT_TRUE(diagnostics.assertions().empty());
  // The queue holds events 0 to 1023. This add pushes out event 0, whose record goes to the pool,
  // so the next one popped is event 1. The reported text is that of the new event, not of the
  // dropped one.
  log.Add(kDiskEventCleaner, 0, 0, "one too many");
  EXPECT_EQ(log.QueuedCount(), 1024u);
  EXPECT_EQ(log.PooledCount(), 1u);
  EXPECT_EQ(diagnostics.assertions(), std::vector<std::string>{"one too many"});
  EXPECT_EQ(log.Pop()->text, "event 1");
}

TEST_F(EventLogTest, ThePoolKeeps32SpareRecordsAndReusesThemFirst) {
  TDiskEventLog log(window, 3, Poster());
  AddNumbered(log, 40);
  // Seven of the 40 events stay queued. The pool takes 32 of the 33 released records, and the five
  // adds that follow draw on it, leaving 27.
  for (int i = 0; i < 33; ++i) log.Release(log.Pop());
  EXPECT_EQ(log.PooledCount(), 32u) << "the 33rd spare is freed";
  AddNumbered(log, 5);
  EXPECT_EQ(log.PooledCount(), 27u);
}

TEST_F(EventLogTest, ReleasingNoEventIsReported) {
  TDiskEventLog log(window, 3, Poster());
  // A null event is reported and otherwise ignored, so no empty entry gets into the pool.
  log.Release(nullptr);
  EXPECT_EQ(diagnostics.assertions().size(), 1u);
  EXPECT_EQ(log.PooledCount(), 0u);
}

}  // namespace
