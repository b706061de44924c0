#include "diagnostics.h"

#include <atomic>
#include <csignal>

namespace dorrel {

namespace {
std::atomic<AssertSink> g_sink{nullptr};
// The level of every check of this library.
constexpr int32_t kAssertLevel = 7;
}  // namespace

void SetAssertSink(AssertSink sink) { g_sink.store(sink); }

void ReportFailedCheck(const char* expression, const char* unit, int32_t line) {
  const AssertSink sink = g_sink.load();
  if (sink && sink(kAssertLevel, expression, unit, line) != 0) std::raise(SIGTRAP);
}

}  // namespace dorrel
