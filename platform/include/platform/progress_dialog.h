// Progress windows of long exports and reads. The GUI installs a hook that
// opens a window with a gauge and a Cancel button; without one (tests,
// headless runs) nothing is shown and nothing is ever cancelled.
// Thread-safe: the hook may be set and windows opened from any thread; a
// window is used by the thread that opened it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;  // closes the window when still open
  // Shows position within low..high and processes pending window messages.
  // A percentage of 100 or more closes the window.
  virtual void Update(int64_t low, int64_t high, int64_t position) = 0;
  // True once Cancel was pressed.
  virtual bool Cancelled() = 0;
};

// May answer null: the window is then a headless one.
using ProgressDialogHook = std::function<std::unique_ptr<ProgressWindow>()>;

// A new window; never null.
std::unique_ptr<ProgressWindow> OpenProgressWindow();
// An empty hook restores the headless windows.
void SetProgressDialogHook(ProgressDialogHook hook);

// 99 when high equals low, else (position - low) x 100 div (high - low).
int32_t ProgressPercent(int64_t low, int64_t high, int64_t position);
// The window's caption: " 42% (21/50) " for percent 42, position - low 21
// and high - low 50.
std::string ProgressCaption(int32_t percent, int64_t low, int64_t high, int64_t position);

}  // namespace platform
