#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// The host's own conversion of one cp1251 byte, or nullopt when it has none.
std::optional<std::string> HostCp1251ToUtf8(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return std::nullopt;
  return std::string(out, sizeof out - outLeft);
}

}  // namespace

TEST(Cp1251, EveryByteConvertsAsTheHostConverterDoesAndUnmappedBecomesQuestionMark) {
  ASSERT_TRUE(HostCp1251ToUtf8('A')) << "the host has no cp1251 converter";
  int unmapped = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::optional<std::string> expected = HostCp1251ToUtf8(static_cast<uint8_t>(byte));
    if (expected) {
      EXPECT_EQ(Cp1251ToUtf8(one), *expected) << "byte " << byte;
      EXPECT_EQ(Utf8ToCp1251(*expected), one) << "byte " << byte << " does not come back";
    } else {
      ++unmapped;
      EXPECT_EQ(Cp1251ToUtf8(one), "?") << "byte " << byte;
    }
  }
  EXPECT_EQ(unmapped, 1) << "only 0x98 has no character";
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "?");
}

TEST(Cp1251, KnownTexts) {
  EXPECT_EQ(Cp1251ToUtf8("\xCA\xE0\xEC\xE5\xF0\xE0 1"), "Камера 1");
  EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8\xB9\x88"), "Ёё№€");
  EXPECT_EQ(Utf8ToCp1251("Архив"), "\xC0\xF0\xF5\xE8\xE2");
  EXPECT_EQ(Cp1251ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1251, Utf8ThatCp1251CannotHoldOrThatIsInvalidBecomesQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1251;
  };
  const std::vector<Case> cases = {
      {"日本", "??"},                       // outside the code page
      {"a\xC3\xA9z", "a?z"},                // é is not in cp1251
      {"\x80", "?"},                        // lone continuation byte
      {"\xC0\xAF", "??"},                   // overlong '/'
      {"\xE0\x80\xAF", "???"},              // overlong, three bytes
      {"\xED\xA0\x80", "???"},              // surrogate
      {"\xF4\x90\x80\x80", "????"},         // above U+10FFFF
      {"\xE2\x82", "??"},                   // cut short
      {"\xD0", "?"},                        // cut short at the end
      {"\xD0\x90\xFF\xD0\x91", "\xC0?\xC1"},  // bad byte between good letters
      {"\xF0\x9F\x98\x80!", "?!"},          // four-byte character
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(AnsiUpperCase, UpperCasesAsciiAndTheCodePagesCyrillicOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"korvane.exe", "KORVANE.EXE"},
      {"Камера ёж", "КАМЕРА ЁЖ"},
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ґєіїўђѓљњќћџјѕ", "ҐЄІЇЎЂЃЉЊЌЋЏЈЅ"},
      {"ß µ é ω", "ß µ é ω"},  // not letters of the code page: unchanged
      {"C:\\korvane\\", "C:\\KORVANE\\"},
      {"a\xFF" "b", "A\xFF" "B"},  // a byte that is not UTF-8 stays
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiUpperCase(c.in), c.out) << c.in;
}

TEST(CompareTextIgnoreCase, OrdersByUpperCaseInCodePageOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"ёлка", "ЁЛКА", 0},
      {"Korvane.exe", "KORVANE.EXE", 0},
      {"", "", 0},
      {"a", "B", -1},
      {"b", "A", 1},
      {"ab", "abc", -1},
      {"z", "а", -1},  // Latin before Cyrillic
      {"а", "Я", -1},
      {"Ё", "А", -1},  // cp1251 puts Ё before the alphabet
      {"я", "日", -1},  // characters outside the code page come after it
      {"日", "月", -1},
      {"a?", "a\xFF", -1},  // an invalid byte is not taken for '?'
      {"_", "a", 1},        // compared upper-cased: '_' (0x5F) after 'A' (0x41)
  };
  for (const Case& c : cases) {
    const int result = CompareTextIgnoreCase(c.a, c.b);
    const int reverse = CompareTextIgnoreCase(c.b, c.a);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    EXPECT_EQ(SameTextIgnoreCase(c.a, c.b), c.sign == 0);
  }
}
