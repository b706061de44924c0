// A tiny library for the loader's tests: one export with a known answer, and
// one that loads a library itself, so that a test can place it in a folder of
// its own and see what is found beside it.
#include "platform/export.h"
#include "platform/loader.h"

KORVANE_EXPORT int LoaderProbeValue() { return 42; }

KORVANE_EXPORT void* LoaderProbeLoad(const char* name) {
  void* module = platform::LoadLibrary(name);
  // Keeps the call from becoming a jump, which would make the loader see
  // the test program as the caller.
  asm volatile("" : "+r"(module));
  return module;
}
