#include "platform/compressor_dialog.h"

#include <memory>
#include <mutex>

#include "platform/log.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

std::mutex compressorHookMutex;
NeverDestroyed<std::shared_ptr<const CompressorDialogHook>> installedCompressorHook;

}  // namespace

void SetCompressorDialogHook(CompressorDialogHook hook) {
  auto next = hook ? std::make_shared<const CompressorDialogHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(compressorHookMutex);
  installedCompressorHook->swap(next);  // the old hook is released after the lock
}

bool ShowCompressorDialog(AVICOMPRESSOPTIONS& options) {
  std::shared_ptr<const CompressorDialogHook> hook;
  {
    std::lock_guard lock(compressorHookMutex);
    hook = *installedCompressorHook;
  }
  // Called unlocked: the chooser is modal and its hook may run an event loop.
  if (hook) return (*hook)(options);
  PlatformLog("Compressor chooser: no chooser, options kept");
  return false;
}

}  // namespace platform
