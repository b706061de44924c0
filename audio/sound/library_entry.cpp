// What runs when the library is loaded into and unloaded from the client's
// process. g721 stays loaded until the process ends, whatever happens here.
#include "diagnostics/diag_bridge.h"
#include "g721_binding.h"
#include "usb_capture.h"

namespace {

__attribute__((constructor)) void OnLoad() {
  LoadDiagLibrary();
  // Without g721 only the G.72x slots refuse their blocks.
  wrenna::BindG721();
}

__attribute__((destructor)) void OnUnload() {
  // The SDK holds our callbacks: it stops before our code goes.
  wrenna::ShutdownUsbCapture();
  FreeDiagLibrary();
}

}  // namespace
