#include "platform/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>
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

// The calling thread's nice value.
int OwnNice() { return getpriority(PRIO_PROCESS, 0); }

// Whether the host lets a thread of this process take that nice value.
bool HostAllows(int nice) {
  bool allowed = false;
  std::thread([&] { allowed = setpriority(PRIO_PROCESS, 0, nice) == 0; }).join();
  return allowed;
}

TEST(Thread, ItsPriorityIsItsHostThreadsNiceValueAsFarAsTheHostAllows) {
  const int base = OwnNice();
  struct Case {
    ThreadPriority priority;
    int offset;
  };
  const Case cases[] = {{ThreadPriority::Idle, 19},       {ThreadPriority::Lowest, 10},
                        {ThreadPriority::BelowNormal, 5}, {ThreadPriority::Normal, 0},
                        {ThreadPriority::AboveNormal, -5}, {ThreadPriority::Highest, -10},
                        {ThreadPriority::TimeCritical, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const int wanted = std::clamp(base + c.offset, -20, 19);
    int nice = 0;
    Thread thread([&] { nice = OwnNice(); });
    thread.setPriority(c.priority);
    thread.resume();
    ASSERT_TRUE(thread.join(kInfinite));
    EXPECT_EQ(thread.priority(), c.priority);
    if (HostAllows(wanted)) {
      EXPECT_EQ(nice, wanted);
    } else {
      // Refused quietly: what the host's limit allows, at most.
      EXPECT_GT(nice, wanted);
      EXPECT_LE(nice, base);
    }
  }
}

TEST(Thread, APriorityChangedWhileItRunsReachesTheHostThreadWhichCarriesItsName) {
  Event running(true, false);
  Event asked(true, false);
  int before = 0;
  int after = 0;
  char name[16] = {};
  Thread thread(
      [&] {
        before = OwnNice();
        pthread_getname_np(pthread_self(), name, sizeof name);
        running.set();
        asked.wait(kInfinite);
        after = OwnNice();
      },
      "a name longer than the host keeps");
  thread.resume();
  ASSERT_TRUE(running.wait(kInfinite));
  // A lower priority is never refused.
  thread.setPriority(ThreadPriority::Lowest);
  asked.set();
  ASSERT_TRUE(thread.join(kInfinite));
  EXPECT_EQ(after, std::min(before + 10, 19));
  EXPECT_STREQ(name, "a name longer t");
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
