// The seven functions every caller binds by name. Callers pass no lock and
// may call from any thread; every text argument may be null.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag_format.h"
#include "diag_sink.h"
#include "exception_filters.h"
#include "platform/export.h"

namespace {

std::string TextOf(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// One line per assertion. A non-zero result asks the caller to stop in the
// debugger; only TRASSET_DEBUG_BREAK=1 asks for that.
KORVANE_EXPORT int32_t DiagAssertA(int32_t code, const char* expression, const char* file, int32_t line) {
  std::string text = "Assertion failed: " + TextOf(expression) + ", file " + TextOf(file) + ", line " + std::to_string(line);
  if (code != 0) text += ", code " + std::to_string(code);
  trasset::WriteDiagLine(text);
  const char* debugBreak = std::getenv("TRASSET_DEBUG_BREAK");
  return (debugBreak != nullptr && std::strcmp(debugBreak, "1") == 0) ? 1 : 0;
}

// The values after the format are 32-bit integers, read only as far as the
// format's integer conversions go (at most seven). The one exception is the
// format "%s" alone, which callers use to pass a finished line. Answers the length of
// the text written, without its line end.
KORVANE_EXPORT int32_t DiagOutputA(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list values;
  va_start(values, format);
  std::string text;
  if (std::strcmp(format, "%s") == 0) {
    // The database engine's one form: a ready-made line as the only value.
    text = TextOf(va_arg(values, const char*));
  } else {
    text = trasset::FormatDiagText(format, [&values] { return static_cast<int32_t>(va_arg(values, int)); });
  }
  va_end(values);
  trasset::WriteDiagLine(text);
  size_t length = text.size();
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  return static_cast<int32_t>(length);
}

KORVANE_EXPORT int32_t CreateExceptionFilterObject() { return trasset::CreateFilterObject(); }

KORVANE_EXPORT int32_t SetSpecialExceptionsFilter(int32_t mode) { return trasset::SetSpecialFilter(mode); }

KORVANE_EXPORT int32_t DeleteExceptionFilterObject() { return trasset::DeleteFilterObject(); }

KORVANE_EXPORT int32_t GetMaxLengthDiagString() { return static_cast<int32_t>(trasset::kMaxLineLength); }

KORVANE_EXPORT int32_t RemoveAllExceptions() { return trasset::RemoveAllFilterObjects(); }
