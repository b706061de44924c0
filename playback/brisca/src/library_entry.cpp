// Start-up and stop run when the library is loaded into and unloaded from
// the client's process.
#include "library_startup.h"

namespace {

__attribute__((constructor)) void OnLoad() { brisca::BriscaStartup(); }
__attribute__((destructor)) void OnUnload() { brisca::BriscaShutdown(); }

}  // namespace
