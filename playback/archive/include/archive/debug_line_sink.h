// Debug-window lines of the archive readers and the playback engine. These
// layers do not know the debug window: the library that owns it installs a
// sink, and without one the lines go nowhere.
// Thread-safe: the sink may be changed while other threads send lines.
#pragma once

#include <string_view>

namespace brisca {

// Sends one line; the sink's answer tells whether it was sent.
using DebugLineSink = bool (*)(std::string_view text);

// Null removes the sink.
void SetDebugLineSink(DebugLineSink sink);
// Hands text to the sink; false (nothing sent) without one.
bool EmitDebugLine(std::string_view text);

}  // namespace brisca
