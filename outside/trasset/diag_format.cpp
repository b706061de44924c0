/*
 * Expands a printf-like format whose values come from a callback, one for each conversion it
 * honours. FormatDiagText parses the text and Convert prints a single value; anything else in the
 * format is copied as written.
 */
#include "diag_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace trasset {
namespace {

// Caps width and precision alike, which bounds the buffer in Convert.
constexpr int kMaxWidth = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to two digits' worth of number, capped, and moves past all digits.
int ReadNumber(const char*& cursor) {
  int number = 0;
  while (IsDigit(*cursor)) {
    // Capping at every digit keeps a long number from overflowing: "100" goes 1, 10, 64.
    number = std::min(number * 10 + (*cursor - '0'), kMaxWidth);
    ++cursor;
  }
  return number;
}

// One honoured conversion, printed through a printf format we build ourselves.
std::string Convert(char conversion, bool leftAlign, bool zeroPad, int width, int precision, int32_t value) {
  if (conversion == 'c') {
    unsigned char byte = static_cast<unsigned char>(value);
    std::string text(1, (byte < 0x20 || byte == 0x7F) ? '?' : static_cast<char>(byte));
    // Zero padding and precision have no effect on characters.
    if (static_cast<int>(text.size()) < width) text.insert(leftAlign ? text.size() : 0, width - text.size(), ' ');
    return text;
  }
  std::string printfFormat = "%";
  if (leftAlign) printfFormat += '-';
  if (zeroPad) printfFormat += '0';
  if (width > 0) printfFormat += std::to_string(width);
  if (precision >= 0) printfFormat += "." + std::to_string(precision);
  printfFormat += (conversion == 'i') ? 'd' : conversion;
  char buffer[kMaxWidth * 2 + 16];
  // The argument's type must match the format: int for d, unsigned for u, x and X.
  int length = (conversion == 'd' || conversion == 'i') ? std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), value)
                                                        : std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), static_cast<uint32_t>(value));
  if (length < 0) return {};
  return std::string(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
}

}  // namespace

std::string FormatDiagText(const char* format, const std::function<int32_t()>& nextValue) {
  std::string text;
  int taken = 0;
  const char* cursor = format;
  while (*cursor != '\0' && text.size() < kMaxLineLength) {
    if (*cursor != '%') {
      text += *cursor++;
      continue;
    }
    const char* start = cursor++;
    if (*cursor == '%') {
      text += '%';
      ++cursor;
      continue;
    }
    bool leftAlign = false;
    bool zeroPad = false;
    for (; *cursor == '-' || *cursor == '0'; ++cursor) (*cursor == '-' ? leftAlign : zeroPad) = true;
    int width = ReadNumber(cursor);
    int precision = -1;
    if (*cursor == '.') {
      ++cursor;
      precision = ReadNumber(cursor);
    }
    char conversion = *cursor;
    // strchr also finds the terminating zero, so the end of the format needs its own test.
    if (std::strchr("diuxXc", conversion) == nullptr || conversion == '\0' || taken == kMaxValues) {
      // Not ours to interpret: the text as written, up to the character that stopped us.
      text.append(start, cursor - start);
      // The stopping character is not consumed: in "%5%d" the text "%5" is copied and "%d" is then
      // converted.
      continue;
    }
    ++cursor;
    ++taken;
    text += Convert(conversion, leftAlign, zeroPad, width, precision, nextValue());
  }
  // The last conversion may overshoot the limit that the loop checks only beforehand.
  if (text.size() > kMaxLineLength) text.resize(kMaxLineLength);
  return text;
}

}  // namespace trasset
