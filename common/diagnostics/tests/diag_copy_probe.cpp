// A library that carries its own copy of the bridge, so that a test can load
// two of them into one process and tell their states apart.
#include "diagnostics/diag_bridge.h"
#include "platform/export.h"

KORVANE_EXPORT void DiagCopyLoad() { LoadDiagLibrary(); }
KORVANE_EXPORT void DiagCopyFree() { FreeDiagLibrary(); }
KORVANE_EXPORT void DiagCopyOutput(const char* text) { DiagOutputLine(text); }
KORVANE_EXPORT void DiagCopyAssert(const char* message) { DIAG_ASSERT_MSG(false, message); }
