// Failed internal checks go to the outside diagnostics library when it is
// bound, with code 7; a nonzero answer asks for a debugger break (SIGTRAP).
// A failed check never changes a result or a state.
// Thread-safety: the sink is set at library load and unload only.
#pragma once

#include <cstdint>

namespace dorrel {

using AssertSink = int32_t (*)(int32_t code, const char* expression, const char* file, int32_t line);

void SetAssertSink(AssertSink sink);
void ReportFailedCheck(const char* expression, const char* unit, int32_t line);

}  // namespace dorrel

#define DORREL_CHECK(condition, unit) \
  ((condition) ? (void)0 : ::dorrel::ReportFailedCheck(#condition, unit, __LINE__))
