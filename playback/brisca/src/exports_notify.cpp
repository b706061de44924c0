// Client notifications, the debug window and the per-file last error.
#include "debug_lines.h"
#include "export_helpers.h"

using brisca_api::Bool;
using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_SetFileEndMsg(int32_t port, brisca_api::HWND window, uint32_t message) {
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    engine.SetFileEndMsg(window, message);
    return Bool{1};
  });
}

KORVANE_EXPORT Bool Korv_Play_SetPostFrameMsg(int32_t port, brisca_api::HWND window, uint32_t message) {
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    engine.SetPostFrameMsg(window, message);
    return Bool{1};
  });
}

KORVANE_EXPORT Bool Korv_Play_SetDisplayCallBack(int32_t port, brisca_api::TDisplayCallBack callback) {
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    if (callback == nullptr) {
      engine.SetDisplayCallback({});
      return Bool{1};
    }
    engine.SetDisplayCallback([callback](const DisplayFrame& frame) {
      callback(frame.port, frame.picture.data(), static_cast<int32_t>(frame.picture.size()), frame.width,
               frame.height, 0, frame.type, frame.window);
    });
    return Bool{1};
  });
}

KORVANE_EXPORT Bool Korv_Play_SetFileRefCallBack(int32_t, void*, void*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_SetDebugWindow(brisca_api::HWND window) {
  brisca::SetDebugWindow(window);
  SendDebugLine("SetDebugWindow");
  return 1;
}

KORVANE_EXPORT int32_t Korv_Play_GetLastError(int32_t port) {
  return WithEngine(port, int32_t{0}, [](PlayEngine& engine, OpenPort&) { return engine.LastError(); });
}
