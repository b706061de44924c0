// The platform's messages and timers handled inside Qt's event loop, and
// Qt's events handled while a platform handler waits.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/window.h"
#include "platform_qt/qt_message_backend.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { application_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "backend_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr uint32_t kTestMessage = platform::WM_USER + 7;

class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() { platform_qt::InstallQtMessageBackend(); }
  ~QtBackendTest() override {
    platform_qt::RemoveQtMessageBackend();
    if (window_ != nullptr) platform::DestroyWindow(window_);
  }

  void MakeWindow(platform::WindowProc handler) { window_ = platform::CreateMessageWindow(std::move(handler)); }
  // Runs the loop until the handler quits it; a guard ends a loop that hangs.
  void ExecWithGuard() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
      timedOut_ = true;
      QCoreApplication::quit();
    });
    guard.start(10000);
    QCoreApplication::exec();
    EXPECT_FALSE(timedOut_);
  }

  platform::HWND window_ = nullptr;
  bool timedOut_ = false;
};

TEST_F(QtBackendTest, MessagesPostedFromAnotherThreadAreHandledInsideExec) {
  constexpr int kPosts = 200;
  int handled = 0;
  MakeWindow([&](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
    if (message != kTestMessage) return 0;
    EXPECT_EQ(static_cast<int>(wParam), handled);  // in posting order
    if (++handled == kPosts) QCoreApplication::quit();
    return 1;
  });
  std::thread poster([this] {
    for (int i = 0; i < kPosts; ++i) platform::PostMessage(window_, kTestMessage, static_cast<platform::WPARAM>(i), 0);
  });
  ExecWithGuard();
  poster.join();
  EXPECT_EQ(handled, kPosts);
}

// Hands a stage number between the GUI thread and a posting thread. A stage
// once reached stays reached: the GUI thread may handle a whole burst and
// want the next before the poster has said that it posted that burst.
class Baton {
 public:
  void Reach(int stage) {
    std::lock_guard hold(lock_);
    stage_ = std::max(stage_, stage);
    changed_.notify_all();
  }
  void AwaitStage(int stage) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return stage_ >= stage; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int stage_ = 0;
};

// Where the GUI thread is when the second burst arrives.
enum class GuiThreadIn { Loop, Pump, NestedProcessMessages, NestedLoop };

struct BurstCase {
  const char* name;
  GuiThreadIn where;
};

void PrintTo(const BurstCase& burstCase, std::ostream* out) { *out << burstCase.name; }

class BurstWakeTest : public QtBackendTest, public ::testing::WithParamInterface<BurstCase> {};

// A playback thread posts in bursts, some of which arrive while the GUI
// thread is handling the burst before, or waiting inside a handler. Each
// burst must wake the loop by itself: nothing else happens meanwhile.
TEST_P(BurstWakeTest, EveryBurstIsHandledWithoutAnotherEvent) {
  constexpr int kBurst = 10;
  constexpr int kBursts = 3;
  enum Stage { kSecondWanted = 1, kSecondPosted, kThirdWanted, kThirdPosted };
  const GuiThreadIn where = GetParam().where;
  Baton baton;
  int handled = 0;
  QEventLoop* nested = nullptr;
  MakeWindow([&](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
    if (message != kTestMessage) return 0;
    EXPECT_EQ(static_cast<int>(wParam), handled);  // in posting order
    ++handled;
    const bool firstOfFirst = wParam == 0;
    const bool lastOfFirst = wParam == kBurst - 1;
    const bool lastOfSecond = wParam == 2 * kBurst - 1;
    if (where == GuiThreadIn::Loop && lastOfFirst) baton.Reach(kSecondWanted);
    if (where != GuiThreadIn::Loop && firstOfFirst) {
      baton.Reach(kSecondWanted);
      baton.AwaitStage(kSecondPosted);
      if (where == GuiThreadIn::NestedProcessMessages) platform::ProcessMessages();
      if (where == GuiThreadIn::NestedLoop) {
        QEventLoop loop;
        nested = &loop;
        loop.exec();
        nested = nullptr;
      }
      if (where != GuiThreadIn::Pump) {
        // The third burst arrives while this handler is still running.
        baton.Reach(kThirdWanted);
        baton.AwaitStage(kThirdPosted);
      }
    }
    if (lastOfSecond) {
      if (nested != nullptr) nested->quit();
      if (where == GuiThreadIn::Loop || where == GuiThreadIn::Pump) baton.Reach(kThirdWanted);
    }
    if (handled == kBurst * kBursts) QCoreApplication::quit();
    return 1;
  });
  std::thread poster([&] {
    const auto burst = [&](int first) {
      for (int i = first; i < first + kBurst; ++i) {
        platform::PostMessage(window_, kTestMessage, static_cast<platform::WPARAM>(i), 0);
      }
    };
    burst(0);
    baton.AwaitStage(kSecondWanted);
    burst(kBurst);
    baton.Reach(kSecondPosted);
    baton.AwaitStage(kThirdWanted);
    burst(2 * kBurst);
    baton.Reach(kThirdPosted);
  });
  ExecWithGuard();
  // A loop given up by its guard releases the poster still waiting.
  baton.Reach(kThirdPosted);
  poster.join();
  EXPECT_EQ(handled, kBurst * kBursts);
}

INSTANTIATE_TEST_SUITE_P(WhereTheGuiThreadIs, BurstWakeTest,
                         ::testing::Values(BurstCase{"AsleepInTheLoop", GuiThreadIn::Loop},
                                           BurstCase{"InsideThePump", GuiThreadIn::Pump},
                                           BurstCase{"InsideANestedProcessMessages",
                                                     GuiThreadIn::NestedProcessMessages},
                                           BurstCase{"InsideANestedEventLoop", GuiThreadIn::NestedLoop}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

TEST_F(QtBackendTest, APlatformTimerTicksInsideExec) {
  int ticks = 0;
  MakeWindow([&](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
    if (message == platform::WM_TIMER && wParam == 5 && ++ticks == 3) QCoreApplication::quit();
    return 0;
  });
  ASSERT_EQ(platform::SetTimer(window_, 5, 20), 5u);
  ExecWithGuard();
  EXPECT_EQ(ticks, 3);
  platform::KillTimer(window_, 5);
}

TEST_F(QtBackendTest, AWaitingHandlerProcessesQtEventsAndPlatformMessages) {
  bool qtEventRan = false;
  bool messageRan = false;
  MakeWindow([&](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (message == kTestMessage) messageRan = true;
    return 0;
  });
  QTimer::singleShot(0, [&] { qtEventRan = true; });
  platform::PostMessage(window_, kTestMessage, 0, 0);
  // A handler waiting on something calls this instead of spinning the loop itself.
  for (int i = 0; i < 100 && !(qtEventRan && messageRan); ++i) platform::ProcessMessages();
  EXPECT_TRUE(qtEventRan);
  EXPECT_TRUE(messageRan);
}

TEST_F(QtBackendTest, AfterRemovalMessagesWaitForAPump) {
  platform_qt::RemoveQtMessageBackend();
  bool handled = false;
  MakeWindow([&](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (message == kTestMessage) handled = true;
    return 0;
  });
  QCoreApplication::processEvents();  // wakes queued before the removal
  platform::PostMessage(window_, kTestMessage, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(handled);
  platform::PumpMessages();
  EXPECT_TRUE(handled);
}

}  // namespace
