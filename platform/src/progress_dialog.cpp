#include "platform/progress_dialog.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "platform/never_destroyed.h"

namespace platform {
namespace {

class HeadlessProgressWindow final : public ProgressWindow {
 public:
  void Update(int64_t, int64_t, int64_t) override {}
  bool Cancelled() override { return false; }
};

std::mutex progressHookMutex;
// Never destroyed: a read may open a window while static objects go at exit.
NeverDestroyed<std::shared_ptr<const ProgressDialogHook>> installedProgressHook;

}  // namespace

std::unique_ptr<ProgressWindow> OpenProgressWindow() {
  std::shared_ptr<const ProgressDialogHook> hook;
  {
    std::lock_guard lock(progressHookMutex);
    hook = *installedProgressHook;
  }
  std::unique_ptr<ProgressWindow> window;
  if (hook) window = (*hook)();
  if (window == nullptr) window = std::make_unique<HeadlessProgressWindow>();
  return window;
}

void SetProgressDialogHook(ProgressDialogHook hook) {
  auto next = hook ? std::make_shared<const ProgressDialogHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(progressHookMutex);
  installedProgressHook->swap(next);
}

int32_t ProgressPercent(int64_t low, int64_t high, int64_t position) {
  if (high == low) return 99;
  const int64_t percent = (position - low) * 100 / (high - low);
  return static_cast<int32_t>(percent < INT32_MIN ? INT32_MIN : percent > INT32_MAX ? INT32_MAX : percent);
}

std::string ProgressCaption(int32_t percent, int64_t low, int64_t high, int64_t position) {
  char text[96];
  std::snprintf(text, sizeof text, " %d%s (%" PRId64 "/%" PRId64 ") ", percent, "%", position - low, high - low);
  return text;
}

}  // namespace platform
