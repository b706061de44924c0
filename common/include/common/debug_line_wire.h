// The debug-log viewer's line as it travels in WM_COPYDATA: lpData points to
// one length byte followed by that many characters (no NUL), cbData is the
// length + 1 and dwData the sender's tick count. The program and the
// playback library send their lines in this one form. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// Longer texts are cut to this many characters.
constexpr size_t kDebugLineMaxLength = 255;

// The length byte and the text, cut to kDebugLineMaxLength.
std::string DebugLinePayload(std::string_view text);

}  // namespace korvane
