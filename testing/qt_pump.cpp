#include "testing/qt_pump.h"

#include <QCoreApplication>

#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace testing_support {

bool PumpQtUntil(const std::function<bool()>& predicate, uint32_t timeoutMs) {
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (;;) {
    QCoreApplication::processEvents();
    platform::PumpMessages();
    if (predicate()) return true;
    if (platform::MonotonicMs() >= deadline) return false;
    platform::Sleep(2);
  }
}

}  // namespace testing_support
