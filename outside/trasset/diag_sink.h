// Where Trasset's lines go: appended to the file named by the environment
// variable TRASSET_LOG, else to standard error. Each call writes one whole
// line in one write, so lines from many threads never interleave.
// Thread-safe.
#pragma once

#include <string_view>

namespace trasset {

// Line ends at the end of the text are dropped and other CR or LF characters
// become spaces; the line is written with a single '\n'.
void WriteDiagLine(std::string_view text);

}  // namespace trasset
