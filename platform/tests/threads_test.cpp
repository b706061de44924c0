#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/clock.h"

using namespace platform;

TEST(Thread, RunsOnlyAfterResumeAndJoins) {
  std::atomic<bool> ran{false};
  Thread thread([&] { ran = true; }, "worker");
  Sleep(20);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(thread.join(0));
  thread.resume();
  EXPECT_TRUE(thread.join(kInfinite));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.finished());
  EXPECT_NE(thread.id(), 0u);
  EXPECT_NE(thread.id(), CurrentThreadId());
}

TEST(Thread, JoinTimesOutAndAStuckThreadIsAbandonedNotKilled) {
  auto release = std::make_shared<Event>(true, false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    Thread thread([release, ended] {
      release->wait(kInfinite);
      *ended = true;
    });
    thread.resume();
    EXPECT_FALSE(thread.join(30));
  }  // destroyed while running: abandoned
  release->set();
  for (int i = 0; i < 200 && !*ended; ++i) Sleep(5);
  EXPECT_TRUE(*ended) << "the abandoned thread went on to its end";
}

TEST(CriticalSection, IsRecursiveAndTryEnterFailsFromAnotherThread) {
  CriticalSection section;
  section.enter();
  section.enter();
  EXPECT_TRUE(section.tryEnter());
  bool otherGot = true;
  Thread other([&] { otherGot = section.tryEnter(); });
  other.resume();
  other.join(kInfinite);
  EXPECT_FALSE(otherGot);
  section.leave();
  section.leave();
  section.leave();
  Thread again([&] {
    otherGot = section.tryEnter();
    if (otherGot) section.leave();
  });
  again.resume();
  again.join(kInfinite);
  EXPECT_TRUE(otherGot);
}

TEST(Event, AutoResetReleasesOneWaitManualResetStaysSet) {
  Event automatic(false, true);
  EXPECT_TRUE(automatic.wait(0));
  EXPECT_FALSE(automatic.wait(0));

  Event manual(true, false);
  EXPECT_FALSE(manual.wait(10));
  manual.set();
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
  manual.reset();
  EXPECT_FALSE(manual.wait(0));
}

TEST(Event, WaitForAnyGivesTheFirstSetEventOrTimeout) {
  Event a(false, false), b(false, false), c(true, false);
  std::vector<Event*> all{&a, &b, &c};
  EXPECT_EQ(WaitForAny(all, 10), kWaitTimeout);

  Thread setter([&] {
    Sleep(20);
    b.set();
  });
  setter.resume();
  EXPECT_EQ(WaitForAny(all, 5000), 1);
  setter.join(kInfinite);
  EXPECT_EQ(WaitForAny(all, 0), kWaitTimeout) << "auto-reset b was reset by the wait";

  c.set();
  a.set();
  EXPECT_EQ(WaitForAny(all, 0), 0);
  EXPECT_EQ(WaitForAny(all, 0), 2);
  EXPECT_EQ(WaitForAny(all, 0), 2) << "manual-reset c stays set";
}

TEST(Interlocked, CountsAcrossThreads) {
  std::atomic<int32_t> counter{0};
  std::vector<std::unique_ptr<Thread>> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(std::make_unique<Thread>([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(counter);
    }));
    threads.back()->resume();
  }
  for (auto& thread : threads) thread->join(kInfinite);
  EXPECT_EQ(counter.load(), 80000);
  EXPECT_EQ(InterlockedExchange(counter, 5), 80000);
  EXPECT_EQ(InterlockedCompareExchange(counter, 7, 4), 5) << "no exchange when not equal";
  EXPECT_EQ(InterlockedCompareExchange(counter, 7, 5), 5);
  EXPECT_EQ(counter.load(), 7);
  EXPECT_EQ(InterlockedDecrement(counter), 6);
}

TEST(Clock, TickCountWrapsAndTheTestClockReplacesTheRealOne) {
  ManualClock clock(0xFFFFFFF0ull, {2026, 12, 31, 23, 59, 59, 990});
  SetTestClock(&clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  clock.advance(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u) << "the 32-bit tick count wraps";
  EXPECT_EQ(MonotonicMs(), 0x100000010ull) << "the 64-bit clock does not";
  LocalTime now = LocalNow();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.millisecond, 22);
  SetTestClock(nullptr);
  EXPECT_GE(LocalNow().year, 2024);
}
