#include "platform_qt/qt_message_backend.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <memory>

#include "platform/threads.h"
#include "platform/window.h"

namespace platform_qt {

namespace {

// One wake per burst: many posts between two runs of the loop need one pump.
struct WakeState {
  std::atomic<bool> queued{false};
};

void PumpPlatformMessages(const std::shared_ptr<WakeState>& state) {
  // Cleared first: a message that arrives while we pump asks for another run.
  state->queued.store(false);
  platform::PumpMessages();
}

}  // namespace

void InstallQtMessageBackend() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  auto state = std::make_shared<WakeState>();
  platform::SetQueueWakeHook(platform::CurrentThreadId(), [state, application] {
    if (state->queued.exchange(true)) return;
    // Queued to the application object, so the pump runs on its (the GUI) thread.
    QMetaObject::invokeMethod(application, [state] { PumpPlatformMessages(state); }, Qt::QueuedConnection);
  });
  platform::SetProcessMessagesHook([] {
    QCoreApplication::processEvents();
    platform::PumpMessages();
  });
}

void RemoveQtMessageBackend() {
  platform::SetQueueWakeHook(platform::CurrentThreadId(), {});
  platform::SetProcessMessagesHook({});
}

}  // namespace platform_qt
