// What runs when the library is loaded into and unloaded from the client's
// process. g721 stays loaded until the process ends, whatever happens here.
// Once the USB SDK was started the library stays loaded too (the SDK holds
// its callbacks), so the unload never has to stop the SDK.
#include "diagnostics/diag_bridge.h"
#include "g721_binding.h"
#include "retired_capture_blocks.h"

namespace {

__attribute__((constructor)) void OnLoad() {
  LoadDiagLibrary();
  // Without g721 only the G.72x slots refuse their blocks.
  wrenna::BindG721();
}

__attribute__((destructor)) void OnUnload() {
  // Clients that still had blocks of a stopped capture device are done with
  // them once they unload the library.
  wrenna::FreeRetiredCaptureBlocks();
  FreeDiagLibrary();
}

}  // namespace
