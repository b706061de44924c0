#include "platform/messagebox.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

constexpr uint32_t kTypeMask = 0xF;
constexpr uint32_t kDefaultButtonMask = 0xF00;

struct Buttons {
  size_t count;
  std::array<int, 3> ids;
};

// Buttons of each box type, left to right; unknown types show OK alone.
Buttons ButtonsOf(uint32_t type) {
  switch (type & kTypeMask) {
    case MB_OKCANCEL: return {2, {IDOK, IDCANCEL, 0}};
    case MB_ABORTRETRYIGNORE: return {3, {IDABORT, IDRETRY, IDIGNORE}};
    case MB_YESNOCANCEL: return {3, {IDYES, IDNO, IDCANCEL}};
    case MB_YESNO: return {2, {IDYES, IDNO, 0}};
    case MB_RETRYCANCEL: return {2, {IDRETRY, IDCANCEL, 0}};
    default: return {1, {IDOK, 0, 0}};
  }
}

std::mutex messageBoxHookMutex;
// Never destroyed: a box may still be shown while the process's static
// objects go at exit.
NeverDestroyed<std::shared_ptr<const MessageBoxHook>> installedMessageBoxHook;

}  // namespace

int DefaultButton(uint32_t type) {
  const Buttons buttons = ButtonsOf(type);
  const size_t index = (type & kDefaultButtonMask) >> 8;
  // Like Windows, a default past the last button falls back to the first.
  return buttons.ids[index < buttons.count ? index : 0];
}

void SetMessageBoxHook(MessageBoxHook hook) {
  auto next = hook ? std::make_shared<const MessageBoxHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(messageBoxHookMutex);
  installedMessageBoxHook->swap(next);  // the old hook is released after the lock
}

int MessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t type) {
  std::shared_ptr<const MessageBoxHook> hook;
  {
    std::lock_guard lock(messageBoxHookMutex);
    hook = *installedMessageBoxHook;
  }
  // Called unlocked: a box is modal and its hook may run a whole event loop.
  if (hook) return (*hook)(owner, text, caption, type);
  PlatformLog("MessageBox [" + std::string(caption) + "]: " + std::string(text));
  return DefaultButton(type);
}

}  // namespace platform
