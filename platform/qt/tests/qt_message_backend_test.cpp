// The platform's messages and timers handled inside Qt's event loop, and
// Qt's events handled while a platform handler waits.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
