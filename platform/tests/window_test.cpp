#include "platform/window.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

using namespace platform;

namespace {

constexpr uint32_t kHang = 5000;  // upper bound only, to fail instead of hanging
constexpr uint32_t WM_PING = WM_USER + 1;
constexpr uint32_t WM_PONG = WM_USER + 2;

struct Message {
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  ThreadId thread;
};

// Records what a window's handler receives, from whichever thread.
class Recorder {
 public:
  WindowProc handler(LRESULT answer = 0) {
    return [this, answer](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
      std::lock_guard lock(mutex_);
      messages_.push_back({message, wParam, lParam, CurrentThreadId()});
      return answer;
    };
  }
  std::vector<Message> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  size_t count(uint32_t message) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Message& m : messages_) n += m.message == message;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// A window of the calling thread, destroyed at scope end.
class ScopedWindow {
 public:
  explicit ScopedWindow(WindowProc handler, std::string title = {})
      : window_(CreateMessageWindow(std::move(handler), std::move(title))) {}
  ~ScopedWindow() { DestroyWindow(window_); }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// A thread that owns one window and pumps it until stopped.
class OwnerThread {
 public:
  explicit OwnerThread(WindowProc handler, std::string title = {})
      : thread_([this, handler = std::move(handler), title = std::move(title)] {
          window_ = CreateMessageWindow(handler, title);
          ready_.set();
          PumpUntil([this] { return stop_.load(); }, kHang * 2);
        }) {
    thread_.resume();
    EXPECT_TRUE(ready_.wait(kHang));
  }
  ~OwnerThread() {
    stop_ = true;
    EXPECT_TRUE(thread_.join(kHang));
  }
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;
  HWND window() const { return window_; }
  ThreadId id() const { return thread_.id(); }

 private:
  HWND window_ = nullptr;
  std::atomic<bool> stop_{false};
  Event ready_{true, false};
  Thread thread_;
};

// Waits, without pumping, until the calling thread has something queued.
bool WaitUntilQueued() {
  for (int i = 0; i < 5000 && !HasPendingMessages(); ++i) Sleep(1);
  return HasPendingMessages();
}

}  // namespace

// ---- windows --------------------------------------------------------------

TEST(Window, HandlesAreNeverReusedAfterDestroy) {
  std::set<HWND> seen;
  for (int i = 0; i < 200; ++i) {
    HWND window = CreateMessageWindow([](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT{0}; });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(seen.insert(window).second) << "handle handed out twice";
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
  }
}

TEST(Window, FindWindowGivesTheFirstLiveWindowWithExactlyThatTitle) {
  Recorder recorder;
  ScopedWindow other(recorder.handler(), "Korvane Debug");
  HWND first = CreateMessageWindow(recorder.handler(), "Korvane Debug Info");
  ScopedWindow second(recorder.handler(), "Korvane Debug Info");
  EXPECT_EQ(FindWindow("Korvane Debug Info"), first);
  DestroyWindow(first);
  EXPECT_EQ(FindWindow("Korvane Debug Info"), second.get());
  EXPECT_EQ(FindWindow("korvane debug info"), nullptr);
  EXPECT_EQ(FindWindow("Nothing"), nullptr);
}

TEST(Window, WindowThreadIsTheCreator) {
  Recorder recorder;
  OwnerThread owner(recorder.handler());
  EXPECT_EQ(WindowThread(owner.window()), owner.id());
  EXPECT_NE(WindowThread(owner.window()), CurrentThreadId());
  HWND gone = CreateMessageWindow(recorder.handler());
  DestroyWindow(gone);
  EXPECT_EQ(WindowThread(gone), 0u);
}

TEST(Window, DestroyOnTheOwnerDeliversWmDestroyAndDropsPendingPosts) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler());
  ASSERT_TRUE(PostMessage(window, WM_PING, 1, 0));
  ASSERT_TRUE(PostMessage(window, WM_PING, 2, 0));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(PumpMessages());
  const auto received = recorder.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_DESTROY);
  EXPECT_FALSE(HasPendingMessages());
}

TEST(Window, DestroyFromAnotherThreadSkipsWmDestroyAndDropsPendingPosts) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler());
  ASSERT_TRUE(PostMessage(window, WM_PING, 1, 0));
  bool destroyed = false;
  Thread other([&] { destroyed = DestroyWindow(window); });
  other.resume();
  ASSERT_TRUE(other.join(kHang));
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PumpMessages());
  EXPECT_TRUE(recorder.messages().empty());
}

TEST(Window, DestroyInsideWmDestroyIsRefused) {
  int destroys = 0;
  bool again = true;
  HWND window = CreateMessageWindow([&](HWND self, uint32_t message, WPARAM, LPARAM) {
    if (message == WM_DESTROY) {
      ++destroys;
      again = DestroyWindow(self);
    }
    return LRESULT{0};
  });
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(destroys, 1);
  EXPECT_FALSE(again);
  EXPECT_FALSE(IsWindow(window));
}

TEST(Window, WindowsOfAnEndedThreadAreGone) {
  HWND window = nullptr;
  // A plain thread: its join also waits for the thread's exit clean-up.
  std::thread owner([&] { window = CreateMessageWindow([](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT{0}; }); });
  owner.join();
  EXPECT_NE(window, nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessage(window, WM_PING, 0, 0));
}

// ---- posting ----------------------------------------------------------------

TEST(PostMessage, KeepsEachProducersOrderAcrossThreads) {
  constexpr int kPerProducer = 2000;
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  auto produce = [&](WPARAM producer) {
    for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(PostMessage(window.get(), WM_PING, producer, i));
  };
  Thread a([&] { produce(1); });
  Thread b([&] { produce(2); });
  a.resume();
  b.resume();
  EXPECT_TRUE(PumpUntil([&] { return recorder.count(WM_PING) == 2 * kPerProducer; }, kHang));
  ASSERT_TRUE(a.join(kHang));
  ASSERT_TRUE(b.join(kHang));

  LPARAM next[3] = {0, 0, 0};
  for (const Message& m : recorder.messages()) {
    ASSERT_TRUE(m.wParam == 1 || m.wParam == 2);
    EXPECT_EQ(m.lParam, next[m.wParam]) << "producer " << m.wParam;
    next[m.wParam] = m.lParam + 1;
    EXPECT_EQ(m.thread, CurrentThreadId()) << "handled on the owner thread";
  }
  EXPECT_EQ(next[1], kPerProducer);
  EXPECT_EQ(next[2], kPerProducer);
}

TEST(PostMessage, IsRefusedForDestroyedAndUnknownHandles) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler());
  DestroyWindow(window);
  EXPECT_FALSE(PostMessage(window, WM_PING, 0, 0));
  EXPECT_FALSE(PostMessage(nullptr, WM_PING, 0, 0));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(uintptr_t{0x7fff1234}), WM_PING, 0, 0));
  EXPECT_FALSE(HasPendingMessages());
}

TEST(PostMessage, APumpHandlesOnlyWhatWasQueuedWhenItStarted) {
  int handled = 0;
  ScopedWindow window([&](HWND self, uint32_t message, WPARAM, LPARAM) {
    if (message == WM_PING) {
      ++handled;
      PostMessage(self, WM_PING, 0, 0);  // reposts itself forever
    }
    return LRESULT{0};
  });
  PostMessage(window.get(), WM_PING, 0, 0);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(HasPendingMessages());
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(handled, 2);
}

TEST(PostMessage, AHandlerThatThrowsDoesNotStopThePump) {
  std::vector<WPARAM> seen;
  ScopedWindow window([&](HWND, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message != WM_PING) return 0;
    seen.push_back(wParam);
    if (wParam == 1) throw std::runtime_error("handler failure");
    return 5;
  });
  PostMessage(window.get(), WM_PING, 1, 0);
  PostMessage(window.get(), WM_PING, 2, 0);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(SendMessage(window.get(), WM_PING, 1, 0), 0);
  EXPECT_EQ(SendMessage(window.get(), WM_PING, 2, 0), 5);
}

TEST(PostMessage, CallsTheWakeHookOnThePostingThreadWithoutHoldingALock) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  std::atomic<ThreadId> hookThread{0};
  std::atomic<int> hookCalls{0};
  SetQueueWakeHook(CurrentThreadId(), [&] {
    EXPECT_TRUE(IsWindow(window.get()));  // would deadlock under the layer's lock
    hookThread = CurrentThreadId();
    ++hookCalls;
  });
  ThreadId poster = 0;
  Thread other([&] {
    poster = CurrentThreadId();
    PostMessage(window.get(), WM_PING, 0, 0);
  });
  other.resume();
  ASSERT_TRUE(other.join(kHang));
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookThread, poster);
  SetQueueWakeHook(CurrentThreadId(), {});
  PostMessage(window.get(), WM_PING, 0, 0);
  EXPECT_EQ(hookCalls, 1) << "removed hook still called";
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(recorder.count(WM_PING), 2u);
}

TEST(PostMessage, InstallingAWakeHookReportsWhatIsAlreadyWaiting) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  PostMessage(window.get(), WM_PING, 0, 0);
  int calls = 0;
  SetQueueWakeHook(CurrentThreadId(), [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  SetQueueWakeHook(CurrentThreadId(), {});
}

// ---- sending ----------------------------------------------------------------

TEST(SendMessage, OnTheOwnerThreadCallsTheHandlerDirectlyAndReentrantly) {
  std::vector<uint32_t> order;
  ScopedWindow window([&](HWND self, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
    order.push_back(message);
    if (message == WM_PING) return SendMessage(self, WM_PONG, wParam + 1, 0) * 10;
    if (message == WM_PONG) return static_cast<LRESULT>(wParam);
    return 0;
  });
  EXPECT_EQ(SendMessage(window.get(), WM_PING, 4, 0), 50);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_PING, WM_PONG}));
}

TEST(SendMessage, FromAnotherThreadWaitsForTheOwnersResult) {
  ThreadId handledOn = 0;
  ScopedWindow window([&](HWND, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message != WM_PING) return 0;
    handledOn = CurrentThreadId();
    return static_cast<LRESULT>(wParam) * 2;
  });
  std::atomic<bool> done{false};
  LRESULT result = 0;
  bool ok = false;
  uint32_t error = 0;
  Thread sender([&] {
    ok = SendMessageChecked(window.get(), WM_PING, 21, 0, &result, &error);
    done = true;
  });
  sender.resume();
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, kHang));
  ASSERT_TRUE(sender.join(kHang));
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handledOn, CurrentThreadId());
}

TEST(SendMessage, AnswerSentBackToTheWaitingSenderIsHandledWhileItWaits) {
  // The owner's handler sends back to the sender's window; the sender is
  // blocked in its own send and must handle that to avoid a deadlock.
  Recorder mainRecorder;
  ScopedWindow mainWindow(mainRecorder.handler(7));
  OwnerThread owner([&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
    if (message != WM_PING) return 0;
    return SendMessage(mainWindow.get(), WM_PONG, 0, 0) + 1;
  });
  EXPECT_EQ(SendMessage(owner.window(), WM_PING, 0, 0), 8);
  const auto received = mainRecorder.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_PONG);
  EXPECT_EQ(received[0].thread, CurrentThreadId());
}

TEST(SendMessage, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  constexpr int kRounds = 300;
  struct Side {
    HWND window = nullptr;
    std::atomic<bool> finished{false};
    int wrong = 0;
  };
  auto sides = std::make_shared<std::array<Side, 2>>();
  Event ready(true, false);
  std::atomic<int> created{0};
  auto body = [sides, &ready, &created](int me) {
    Side& mine = (*sides)[me];
    Side& theirs = (*sides)[1 - me];
    mine.window = CreateMessageWindow(
        [](HWND, uint32_t, WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) + 1; });
    if (++created == 2) ready.set();
    ready.wait(kHang);
    for (int i = 0; i < kRounds; ++i) {
      if (SendMessage(theirs.window, WM_PING, i, 0) != i + 1) ++mine.wrong;
    }
    mine.finished = true;
    PumpUntil([&] { return theirs.finished.load(); }, kHang);
  };
  Thread a([&] { body(0); });
  Thread b([&] { body(1); });
  a.resume();
  b.resume();
  ASSERT_TRUE(a.join(kHang * 2));
  ASSERT_TRUE(b.join(kHang * 2));
  EXPECT_TRUE((*sides)[0].finished && (*sides)[1].finished);
  EXPECT_EQ((*sides)[0].wrong, 0);
  EXPECT_EQ((*sides)[1].wrong, 0);
}

TEST(SendMessage, WaitingSenderDoesNotHandlePostedMessages) {
  Recorder senderRecorder;
  auto release = std::make_shared<Event>(true, false);
  OwnerThread owner([release](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_PING) release->wait(kHang);
    return 1;
  });
  ScopedWindow senderWindow(senderRecorder.handler());
  PostMessage(senderWindow.get(), WM_PONG, 0, 0);
  Thread releaser([&] {
    Sleep(30);
    release->set();
  });
  releaser.resume();
  EXPECT_EQ(SendMessage(owner.window(), WM_PING, 0, 0), 1);
  EXPECT_TRUE(senderRecorder.messages().empty());
  ASSERT_TRUE(releaser.join(kHang));
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(senderRecorder.count(WM_PONG), 1u);
}

TEST(SendMessage, ToADestroyedOrUnknownWindowAnswersZeroAndInvalidHandle) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler(9));
  DestroyWindow(window);
  for (HWND target : {window, HWND{nullptr}, reinterpret_cast<HWND>(uintptr_t{0x7fff1234})}) {
    EXPECT_EQ(SendMessage(target, WM_PING, 0, 0), 0);
    LRESULT result = 77;
    uint32_t error = 0;
    EXPECT_FALSE(SendMessageChecked(target, WM_PING, 0, 0, &result, &error));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  }
  EXPECT_EQ(recorder.count(WM_PING), 0u);
}

TEST(SendMessage, DestroyingTheWindowReleasesAWaitingSender) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler(9));
  bool ok = true;
  LRESULT result = -1;
  uint32_t error = 0;
  Thread sender([&] { ok = SendMessageChecked(window, WM_PING, 0, 0, &result, &error); });
  sender.resume();
  ASSERT_TRUE(WaitUntilQueued());
  EXPECT_TRUE(DestroyWindow(window));
  ASSERT_TRUE(sender.join(kHang));
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(recorder.count(WM_PING), 0u);
  EXPECT_EQ(recorder.count(WM_DESTROY), 1u);
  EXPECT_FALSE(PumpMessages());
}

TEST(SendMessage, TheEndOfTheOwnerThreadReleasesAWaitingSender) {
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto created = std::make_shared<Event>(true, false);
  auto window = std::make_shared<std::atomic<HWND>>(nullptr);
  Thread owner([=] {
    *window = CreateMessageWindow([handled](HWND, uint32_t, WPARAM, LPARAM) {
      ++*handled;
      return LRESULT{1};
    });
    created->set();
    WaitUntilQueued();  // then ends without pumping
  });
  owner.resume();
  ASSERT_TRUE(created->wait(kHang));
  uint32_t error = 0;
  LRESULT result = -1;
  EXPECT_FALSE(SendMessageChecked(*window, WM_PING, 0, 0, &result, &error));
  EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(*handled, 0);
  EXPECT_TRUE(owner.join(kHang));
}

TEST(SendMessage, SentMessagesAreHandledBeforePostedOnes) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  std::atomic<int> wakes{0};
  SetQueueWakeHook(CurrentThreadId(), [&] { ++wakes; });
  PostMessage(window.get(), WM_PONG, 1, 0);
  PostMessage(window.get(), WM_PONG, 2, 0);
  ASSERT_EQ(wakes, 2);
  Thread sender([&] { SendMessage(window.get(), WM_PING, 3, 0); });
  sender.resume();
  for (int i = 0; i < 5000 && wakes < 3; ++i) Sleep(1);  // the send is queued once the hook ran
  ASSERT_EQ(wakes, 3);
  SetQueueWakeHook(CurrentThreadId(), {});
  EXPECT_TRUE(PumpMessages());
  ASSERT_TRUE(sender.join(kHang));
  std::vector<WPARAM> order;
  for (const Message& m : recorder.messages()) order.push_back(m.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{3, 1, 2}));
}

TEST(SendMessage, CopyDataReachesTheReceiverByteForByte) {
  std::vector<uint8_t> received;
  uintptr_t receivedTag = 0;
  ThreadId receivedOn = 0;
  OwnerThread viewer(
      [&](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_COPYDATA) return 0;
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const uint8_t*>(data->lpData);
        received.assign(bytes, bytes + data->cbData);
        receivedTag = data->dwData;
        receivedOn = CurrentThreadId();
        return 1;
      },
      "Korvane Debug Info");

  HWND target = FindWindow("Korvane Debug Info");
  ASSERT_EQ(target, viewer.window());
  const std::string line = "Port 3 - Открытие файла";
  std::vector<uint8_t> packet(line.size() + 1);
  packet[0] = static_cast<uint8_t>(line.size());
  std::memcpy(packet.data() + 1, line.data(), line.size());
  COPYDATASTRUCT data{123456, static_cast<uint32_t>(packet.size()), packet.data()};
  EXPECT_EQ(SendMessage(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  EXPECT_EQ(received, packet);
  EXPECT_EQ(receivedTag, 123456u);
  EXPECT_EQ(receivedOn, viewer.id());
}

// ---- timers -----------------------------------------------------------------

class ManualTimer : public ::testing::Test {
 protected:
  void SetUp() override { SetTestClock(&clock_); }
  void TearDown() override { SetTestClock(nullptr); }
  ManualClock clock_{1'000'000};
};

TEST_F(ManualTimer, FiresWhenDueOnceEvenWhenLateAndStopsWhenKilled) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  ASSERT_EQ(SetTimer(window.get(), 5, 100), 5u);

  clock_.advance(99);
  EXPECT_FALSE(HasPendingMessages());
  EXPECT_FALSE(PumpMessages());

  clock_.advance(1);
  EXPECT_TRUE(HasPendingMessages());
  EXPECT_TRUE(PumpMessages());
  ASSERT_EQ(recorder.count(WM_TIMER), 1u);
  EXPECT_EQ(recorder.messages()[0].wParam, 5u);
  EXPECT_EQ(recorder.messages()[0].lParam, 0);
  EXPECT_FALSE(PumpMessages()) << "rescheduled, not due again yet";

  clock_.advance(1000);  // ten intervals late: one WM_TIMER
  EXPECT_TRUE(PumpMessages());
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(recorder.count(WM_TIMER), 2u);

  EXPECT_TRUE(KillTimer(window.get(), 5));
  EXPECT_FALSE(KillTimer(window.get(), 5));
  clock_.advance(1000);
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(recorder.count(WM_TIMER), 2u);
}

TEST_F(ManualTimer, SettingAgainRestartsTheInterval) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  SetTimer(window.get(), 1, 100);
  clock_.advance(60);
  SetTimer(window.get(), 1, 100);
  clock_.advance(60);
  EXPECT_FALSE(PumpMessages());
  clock_.advance(40);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(recorder.count(WM_TIMER), 1u);
}

TEST_F(ManualTimer, TimersOfOneWindowAreIndependentAndGoWithTheWindow) {
  Recorder recorder;
  HWND window = CreateMessageWindow(recorder.handler());
  SetTimer(window, 1, 100);
  SetTimer(window, 2, 300);
  clock_.advance(300);
  EXPECT_TRUE(PumpMessages());
  std::set<WPARAM> ids;
  for (const Message& m : recorder.messages()) ids.insert(m.wParam);
  EXPECT_EQ(ids, (std::set<WPARAM>{1, 2}));

  DestroyWindow(window);
  clock_.advance(1000);
  EXPECT_FALSE(HasPendingMessages());
  EXPECT_EQ(SetTimer(window, 3, 100), 0u);
  EXPECT_FALSE(KillTimer(window, 1));
}

TEST_F(ManualTimer, AHandlerThatPumpsDoesNotGetItsOwnTimerAgain) {
  int depth = 0;
  int maxDepth = 0;
  int ticks = 0;
  ScopedWindow window([&](HWND, uint32_t message, WPARAM, LPARAM) {
    if (message == WM_TIMER) {
      ++ticks;
      maxDepth = std::max(maxDepth, ++depth);
      PumpMessages();
      --depth;
    }
    return LRESULT{0};
  });
  SetTimer(window.get(), 1, 50);
  clock_.advance(50);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(maxDepth, 1);
}

TEST_F(ManualTimer, TimerIdZeroIsRefused) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  EXPECT_EQ(SetTimer(window.get(), 0, 100), 0u);
}

TEST(RealTimer, WakesAWaitingPump) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  ASSERT_EQ(SetTimer(window.get(), 7, 20), 7u);
  EXPECT_TRUE(WaitMessageAndPump(kHang));
  EXPECT_EQ(recorder.count(WM_TIMER), 1u);
  EXPECT_TRUE(PumpUntil([&] { return recorder.count(WM_TIMER) >= 3; }, kHang));
  KillTimer(window.get(), 7);
}

TEST(RealTimer, CallsTheWakeHookWhenDue) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  auto due = std::make_shared<Event>(true, false);
  SetQueueWakeHook(CurrentThreadId(), [due] { due->set(); });
  SetTimer(window.get(), 1, 20);
  EXPECT_TRUE(due->wait(kHang));
  EXPECT_TRUE(HasPendingMessages());
  SetQueueWakeHook(CurrentThreadId(), {});
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(recorder.count(WM_TIMER), 1u);
}

// ---- waiting ----------------------------------------------------------------

TEST(Pump, WaitMessageAndPumpReturnsOnAPostFromAnotherThread) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  Thread poster([&] {
    Sleep(20);
    PostMessage(window.get(), WM_PING, 0, 0);
  });
  poster.resume();
  EXPECT_TRUE(WaitMessageAndPump(kHang));
  EXPECT_EQ(recorder.count(WM_PING), 1u);
  ASSERT_TRUE(poster.join(kHang));
}

TEST(Pump, WaitsGiveUpAtTheirTimeout) {
  EXPECT_FALSE(WaitMessageAndPump(0));
  EXPECT_FALSE(WaitMessageAndPump(20));
  EXPECT_FALSE(PumpUntil([] { return false; }, 20));
  EXPECT_TRUE(PumpUntil([] { return true; }, 0));
}

TEST(Pump, PumpUntilSeesAPredicateChangedWithoutAMessage) {
  std::atomic<bool> flag{false};
  Thread setter([&] {
    Sleep(20);
    flag = true;
  });
  setter.resume();
  EXPECT_TRUE(PumpUntil([&] { return flag.load(); }, kHang));
  ASSERT_TRUE(setter.join(kHang));
}

TEST(Pump, ProcessMessagesPumpsWithoutAHookAndTheHookBelongsToItsThread) {
  Recorder recorder;
  ScopedWindow window(recorder.handler());
  int hooked = 0;
  SetProcessMessagesHook([&] {
    ++hooked;
    PumpMessages();
  });
  PostMessage(window.get(), WM_PING, 0, 0);
  ProcessMessages();
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(recorder.count(WM_PING), 1u);

  // Another thread still pumps its own messages the plain way.
  std::atomic<size_t> otherHandled{0};
  Thread other([&] {
    Recorder own;
    ScopedWindow ownWindow(own.handler());
    PostMessage(ownWindow.get(), WM_PONG, 0, 0);
    ProcessMessages();
    otherHandled = own.count(WM_PONG);
  });
  other.resume();
  ASSERT_TRUE(other.join(kHang));
  EXPECT_EQ(otherHandled.load(), 1u);
  EXPECT_EQ(hooked, 1);

  SetProcessMessagesHook(nullptr);
  PostMessage(window.get(), WM_PING, 0, 0);
  ProcessMessages();
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(recorder.count(WM_PING), 2u);
}
