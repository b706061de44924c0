#include "veltro/debug_line.h"

#include <string>

#include "common/debug_line_wire.h"
#include "platform/clock.h"

namespace veltro {

platform::HWND TDebugWindowLink::FindViewer() { return platform::FindWindow(kDebugViewerTitle); }

bool TDebugWindowLink::SendDebugLine(std::string_view text) {
  if (viewer_ == nullptr) return false;
  std::string payload = korvane::DebugLinePayload(text);
  platform::COPYDATASTRUCT data{platform::GetTickCount(), static_cast<uint32_t>(payload.size()), payload.data()};
  platform::LRESULT result = 0;
  uint32_t error = 0;
  const bool sent = platform::SendMessageChecked(viewer_, platform::WM_COPYDATA, reinterpret_cast<platform::WPARAM>(sender_),
                                                 reinterpret_cast<platform::LPARAM>(&data), &result, &error);
  if (!sent && error == platform::ERROR_INVALID_WINDOW_HANDLE) {
    viewer_ = nullptr;
    return false;
  }
  return sent;
}

void TDebugWindowLink::SendPortDebugLine(int32_t port, std::string_view text) {
  SendDebugLine("Port " + std::to_string(port) + " - " + std::string(text));
}

void TDebugWindowLink::SendTraceLine(std::string_view unit, std::string_view step, std::string_view phase) {
  SendDebugLine(std::string(unit) + " - " + std::string(step) + " - " + std::string(phase));
}

}  // namespace veltro
