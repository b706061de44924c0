// Windows-style ini files. Section and key names ignore case, and the first
// match wins when a name appears twice. Writing keeps everything it does not
// change (unknown sections and keys, their order) and rewrites the file
// atomically at once, as the Windows profile functions do. A file in cp1251
// (the recorder's ini files on archive disks) is converted to and from UTF-8.
// REQUIRES: external synchronization.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TextEncoding { Utf8, Cp1251 };

class IniFile {
 public:
  // Reads the file at once; a missing or unreadable file reads as empty.
  // A file that is there but cannot be read (or is beyond 64 MiB) is never
  // written over: every write to it fails.
  explicit IniFile(std::string path, TextEncoding encoding = TextEncoding::Utf8);

  bool exists() const { return exists_; }
  const std::string& path() const { return path_; }

  // Keys are looked up in the first section of the name only. A value in
  // matching quotes loses them; surrounding blanks never count.
  std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // Decimal, or hexadecimal with "0x"/"$"; the fallback when absent or not a number.
  int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  // A number (true when not 0), or "true"/"false"; else the fallback.
  bool readBool(std::string_view section, std::string_view key, bool fallback) const;
  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  // Each write changes the file at once; false when it could not be written.
  // Names and values must fit on one line: a section or key that is empty,
  // or any text with a line break or NUL, a section with ']' or a key with
  // '=' is refused (false, nothing written).
  bool writeString(std::string_view section, std::string_view key, std::string_view value);
  bool writeInteger(std::string_view section, std::string_view key, int32_t value);
  bool writeBool(std::string_view section, std::string_view key, bool value);
  bool eraseSection(std::string_view section);
  bool deleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;     // the line as read (UTF-8), kept for rewriting
    std::string raw;      // the line's bytes in the file's encoding, written back as they are
    std::string section;  // the section it belongs to
    std::string key;      // empty for section headers, comments and blank lines
    std::string value;
    bool isSection = false;
  };
  static Line Parse(std::string raw, std::string text, const std::string& section, bool inSection);
  Line makeLine(std::string text, const std::string& section, bool inSection) const;
  // Index of the first section header of that name, or -1.
  ptrdiff_t findSection(std::string_view section) const;
  // One past the last line of the section whose header is at index header.
  size_t sectionEnd(size_t header) const;
  ptrdiff_t findKey(std::string_view section, std::string_view key) const;
  // Writes lines_ out; on failure puts back the lines as they were.
  bool commit(std::vector<Line> before);
  bool save();
  std::string path_;
  TextEncoding encoding_;
  bool exists_ = false;
  // A file that is there but could not be read is never overwritten.
  bool unreadable_ = false;
  bool utf8Bom_ = false;
  bool endsWithNewline_ = true;
  std::string newline_ = "\r\n";
  std::vector<Line> lines_;
};

}  // namespace platform
