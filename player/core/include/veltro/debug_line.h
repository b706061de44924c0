// Lines to the outside debug-log viewer ("Korvane Debug Info"), sent with
// WM_COPYDATA in the viewer's wire form (common/debug_line_wire.h). Once a
// send finds the viewer gone, no further line is sent: a viewer started
// later is not looked for again.
//
// REQUIRES: external synchronization (the GUI thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window.h"

namespace veltro {

inline constexpr std::string_view kDebugViewerTitle = "Korvane Debug Info";

class TDebugWindowLink {
 public:
  // viewer: the viewer's window or null; sender: passed as wParam.
  explicit TDebugWindowLink(platform::HWND viewer = nullptr, platform::HWND sender = nullptr)
      : viewer_(viewer), sender_(sender) {}

  // The first window titled kDebugViewerTitle, or null.
  static platform::HWND FindViewer();

  // True when sent; false without a viewer, or when it has gone (the link
  // then forgets it).
  bool SendDebugLine(std::string_view text);
  // "Port %d - %s".
  void SendPortDebugLine(int32_t port, std::string_view text);
  // "%s - %s - %s": unit, step, "begin" or "end".
  void SendTraceLine(std::string_view unit, std::string_view step, std::string_view phase);

  platform::HWND Viewer() const { return viewer_; }
  void SetSender(platform::HWND sender) { sender_ = sender; }

 private:
  platform::HWND viewer_;
  platform::HWND sender_;
};

}  // namespace veltro
