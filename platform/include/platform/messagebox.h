// Message boxes. The GUI installs a hook that shows them; without one (tests,
// headless runs) the text is logged and the default button answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/window.h"

namespace platform {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHook = std::function<int(HWND owner, std::string_view text, std::string_view caption, uint32_t type)>;

// Texts are UTF-8. Returns the button pressed (IDOK...).
int MessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t type);
// An empty hook restores the headless behaviour.
void SetMessageBoxHook(MessageBoxHook hook);
// The button that answers a box of this type headless (the default button).
int DefaultButton(uint32_t type);

}  // namespace platform
