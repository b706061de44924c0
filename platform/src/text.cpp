#include "platform/text.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// A noncharacter, never produced by the table.
constexpr char32_t kUnmapped = 0xFFFF;

// Upper half of cp1251. 0x98 has no character.
constexpr std::array<char32_t, 64> kHigh80 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kUnmapped, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};
// 0xC0..0xFF are U+0410..U+044F in order.

char32_t Cp1251ToCodePoint(uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHigh80[byte - 0x80];
}

// The cp1251 byte of a code point, or -1 when the code page has none.
int CodePointToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  if (cp == kUnmapped) return -1;
  for (size_t i = 0; i < kHigh80.size(); ++i) {
    if (kHigh80[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One step of strict UTF-8 decoding (no overlong forms, no surrogates, at most
// U+10FFFF). *length gets the bytes taken: the sequence, or 1 for an invalid byte.
bool DecodeUtf8(std::string_view text, size_t at, char32_t* cp, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  *length = 1;
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    *cp = lead;
    return true;
  }
  size_t count;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  if (text.size() - at < count) return false;
  for (size_t i = 1; i < count; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  *length = count;
  return true;
}

// Upper case of the letters of the ANSI Cyrillic code page and of ASCII.
char32_t UpperCodePoint(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 0x20;
  if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;  // а..я
  if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;  // ё, ђ, ѓ, є, ѕ, і, ї, ј, љ, њ, ћ, ќ, ў, џ
  if (cp == 0x0491) return 0x0490;                     // ґ
  return cp;
}

// Order of one character of an upper-cased text: cp1251 code first (so Latin
// sorts before Cyrillic), then characters outside the code page, then bytes
// that are not UTF-8. Distinct characters never compare equal.
uint32_t SortKey(std::string_view text, size_t at, size_t* length) {
  char32_t cp;
  if (!DecodeUtf8(text, at, &cp, length)) return 0x110000u + 0x100u + static_cast<uint8_t>(text[at]);
  const int ansi = CodePointToCp1251(cp);
  if (ansi >= 0) return static_cast<uint32_t>(ansi);
  return 0x100u + cp;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    const char32_t cp = Cp1251ToCodePoint(static_cast<uint8_t>(c));
    if (cp == kUnmapped) {
      out += '?';
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp;
    size_t length;
    if (DecodeUtf8(utf8, at, &cp, &length)) {
      const int ansi = CodePointToCp1251(cp);
      out += ansi >= 0 ? static_cast<char>(ansi) : '?';
    } else {
      out += '?';
    }
    at += length;
  }
  return out;
}

std::string AnsiUpperCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp;
    size_t length;
    if (DecodeUtf8(utf8, at, &cp, &length)) {
      AppendUtf8(out, UpperCodePoint(cp));
    } else {
      out += utf8[at];
    }
    at += length;
  }
  return out;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  const std::string upperA = AnsiUpperCase(a);
  const std::string upperB = AnsiUpperCase(b);
  size_t i = 0;
  size_t j = 0;
  while (i < upperA.size() && j < upperB.size()) {
    size_t lengthA;
    size_t lengthB;
    const uint32_t keyA = SortKey(upperA, i, &lengthA);
    const uint32_t keyB = SortKey(upperB, j, &lengthB);
    if (keyA != keyB) return keyA < keyB ? -1 : 1;
    i += lengthA;
    j += lengthB;
  }
  if (i < upperA.size()) return 1;
  if (j < upperB.size()) return -1;
  return 0;
}

}  // namespace platform
