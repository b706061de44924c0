// Text at the on-disk boundary: the recorder writes camera names, table names
// and ini files on archive disks in the Windows Cyrillic code page (cp1251);
// inside the system every text is UTF-8. Pure functions: thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Cp1251ToUtf8(std::string_view cp1251);
// Characters cp1251 has no code for become '?'; invalid UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);

// Upper case as Windows does it for the ANSI code page: ASCII and Cyrillic
// letters (cp1251's alphabet, Ё included); other characters unchanged.
std::string AnsiUpperCase(std::string_view utf8);
// Compares two UTF-8 texts without regard to case (as AnsiUpperCase);
// negative, 0 or positive.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);
inline bool SameTextIgnoreCase(std::string_view a, std::string_view b) { return CompareTextIgnoreCase(a, b) == 0; }

}  // namespace platform
