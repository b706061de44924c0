/*
 * Puts the text into the format first and leaves the integers to DiagOutputLine3.
 */
#include "diag_text_line.h"

#include <string>

#include "diagnostics/diag_bridge.h"

namespace wrenna {

bool DiagOutputLineWithText3(const char* format, int32_t v1, int32_t v2, int32_t v3, const char* text) {
  std::string line(format);
  std::string escaped;
  // Null counts as empty. "50%" becomes "50%%", which the formatter prints as "50%".
  for (const char* c = text ? text : ""; *c != '\0'; ++c) {
    escaped += *c;
    if (*c == '%') escaped += '%';
  }
  if (size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, escaped);
  return DiagOutputLine3(line.c_str(), v1, v2, v3);
}

}  // namespace wrenna
