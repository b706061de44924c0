// Diagnostic lines that carry a text beside their integer values: the text
// takes the place of the format's "%s" (its own '%' characters escaped), and
// the values go out as usual.
#pragma once

#include <cstdint>

namespace wrenna {

bool DiagOutputLineWithText3(const char* format, int32_t v1, int32_t v2, int32_t v3, const char* text);

}  // namespace wrenna
