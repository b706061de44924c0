#include "platform_qt/qt_message_backend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/threads.h"
#include "platform/window.h"

namespace platform_qt {

namespace {

// The event that asks the GUI thread to pump. It carries no data of ours:
// what a waking thread hands over travels through the platform's own queue,
// whose lock every thread sees.
const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One wake per burst: many posts between two runs of the loop need one pump.
struct WakeState {
  std::atomic<bool> queued{false};
};

// Counts the events built for posting from other threads. Qt's queue hands
// each event over inside a library the race detector cannot see into; the
// release after building an event and the acquire before reading one make
// that hand-over visible.
std::atomic<uint64_t> eventsBuilt{0};

// Catches the pump events posted to the application object. Posting to the
// application, which outlives the backend, means a wake that races with
// Remove lands on a live object and is simply not caught.
class PumpFilter : public QObject {
 public:
  explicit PumpFilter(std::shared_ptr<WakeState> state) : state_(std::move(state)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    SeePostedEvents();
    if (event->type() != kPumpEvent) return QObject::eventFilter(watched, event);
    // Cleared first: a message that arrives while we pump asks for another run.
    state_->queued.store(false);
    platform::PumpMessages();
    return true;
  }

 private:
  std::shared_ptr<WakeState> state_;
};

PumpFilter* installedFilter = nullptr;

}  // namespace

void InstallQtMessageBackend() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || installedFilter != nullptr) return;
  auto state = std::make_shared<WakeState>();
  installedFilter = new PumpFilter(state);
  application->installEventFilter(installedFilter);
  platform::SetQueueWakeHook(platform::CurrentThreadId(), [state, application] {
    if (state->queued.exchange(true)) return;
    PostEventFromAnyThread(application, new QEvent(kPumpEvent));
  });
  platform::SetProcessMessagesHook([] {
    QCoreApplication::processEvents();
    platform::PumpMessages();
  });
}

void PostEventFromAnyThread(QObject* receiver, QEvent* event) {
  eventsBuilt.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(receiver, event);
}

void SeePostedEvents() { eventsBuilt.load(std::memory_order_acquire); }

void RemoveQtMessageBackend() {
  platform::SetQueueWakeHook(platform::CurrentThreadId(), {});
  platform::SetProcessMessagesHook({});
  if (installedFilter != nullptr) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(installedFilter);
    delete installedFilter;
    installedFilter = nullptr;
  }
}

}  // namespace platform_qt
