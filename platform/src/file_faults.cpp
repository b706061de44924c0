#include "platform/file_faults.h"

#include <memory>
#include <mutex>
#include <utility>

#include "file_faults_hook.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

std::mutex fileFaultHookMutex;
// Shared, so that a query runs a hook replaced meanwhile to its end.
NeverDestroyed<std::shared_ptr<const FileFaultHook>> installedFileFaultHook;

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
  auto next = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(fileFaultHookMutex);
  installedFileFaultHook->swap(next);  // the old hook is released after the lock
}

namespace detail {

uint32_t InjectedFileFault(FileQuery query, const std::string& hostPath) {
  std::shared_ptr<const FileFaultHook> hook;
  {
    std::lock_guard lock(fileFaultHookMutex);
    hook = *installedFileFaultHook;
  }
  return hook ? (*hook)(query, hostPath) : ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace platform
