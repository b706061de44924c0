#include "archive/debug_line_sink.h"

#include <atomic>

namespace brisca {
namespace {

std::atomic<DebugLineSink> theSink{nullptr};

}  // namespace

void SetDebugLineSink(DebugLineSink sink) { theSink.store(sink); }

bool EmitDebugLine(std::string_view text) {
  const DebugLineSink sink = theSink.load();
  return sink != nullptr && sink(text);
}

}  // namespace brisca
