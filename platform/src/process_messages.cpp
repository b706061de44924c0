// Message processing on behalf of a waiting handler: the GUI installs its own
// way (its events and the platform's messages) for its thread.
#include <functional>
#include <utility>

#include "platform/window.h"

namespace platform {

namespace {

thread_local std::function<void()> processHook;

}  // namespace

void ProcessMessages() {
  if (processHook) {
    processHook();
    return;
  }
  PumpMessages();
}

void SetProcessMessagesHook(std::function<void()> hook) { processHook = std::move(hook); }

}  // namespace platform
