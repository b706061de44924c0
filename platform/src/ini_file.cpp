#include "platform/ini_file.h"

#include <memory>
#include <set>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr uint64_t kMaxIniSize = 64u << 20;
constexpr std::string_view kBlanks = " \t\v\f\r";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool FitsOnOneLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool ValidSection(std::string_view section) {
  return !Trim(section).empty() && FitsOnOneLine(section) && section.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view key) {
  std::string_view trimmed = Trim(key);
  return !trimmed.empty() && FitsOnOneLine(key) && key.find('=') == std::string_view::npos && trimmed[0] != '[' &&
         trimmed[0] != ';';
}

// Values in matching quotes lose them on reading.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Decimal, or hexadecimal after "0x" or "$" (32 bits, taken as signed); an optional sign before either.
std::optional<int32_t> ParseInteger(std::string_view text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  uint32_t base = 10;
  if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
    base = 16;
    at += 2;
  } else if (text.substr(at, 1) == "$") {
    base = 16;
    at += 1;
  }
  if (at == text.size()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

}  // namespace

IniFile::IniFile(std::string path, TextEncoding encoding) : path_(std::move(path)), encoding_(encoding) {
  uint32_t error = ERROR_SUCCESS;
  std::unique_ptr<File> file = OpenFile(path_, OpenOptions{}, &error);
  if (!file) {
    exists_ = unreadable_ = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    return;
  }
  exists_ = true;
  std::optional<uint64_t> size = file->size();
  if (!size || *size > kMaxIniSize) {
    unreadable_ = true;
    return;
  }
  std::string content(static_cast<size_t>(*size), '\0');
  size_t got = 0;
  if (file->readSomeAt(0, std::span(reinterpret_cast<uint8_t*>(content.data()), content.size()), &got) !=
      ERROR_SUCCESS) {
    unreadable_ = true;
    return;
  }
  content.resize(got);

  std::string_view rest = content;
  if (encoding_ == TextEncoding::Utf8 && rest.starts_with(kUtf8Bom)) {
    utf8Bom_ = true;
    rest.remove_prefix(kUtf8Bom.size());
  }
  size_t firstNewline = rest.find('\n');
  if (firstNewline != std::string_view::npos) newline_ = firstNewline > 0 && rest[firstNewline - 1] == '\r' ? "\r\n" : "\n";
  endsWithNewline_ = rest.empty() || rest.back() == '\n';

  std::string section;
  bool inSection = false;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view raw = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string text = encoding_ == TextEncoding::Cp1251 ? Cp1251ToUtf8(raw) : std::string(raw);
    Line line = Parse(std::string(raw), std::move(text), section, inSection);
    if (line.isSection) {
      section = line.section;
      inSection = true;
    }
    lines_.push_back(std::move(line));
  }
}

IniFile::Line IniFile::Parse(std::string raw, std::string text, const std::string& section, bool inSection) {
  Line line;
  line.raw = std::move(raw);
  line.text = std::move(text);
  line.section = section;
  std::string_view trimmed = Trim(line.text);
  if (trimmed.starts_with('[')) {
    // A header without ']' names the rest of its line.
    std::string_view name = trimmed.substr(1);
    line.section = std::string(Trim(name.substr(0, name.find(']'))));
    line.isSection = true;
  } else if (inSection && !trimmed.starts_with(';')) {
    size_t equals = trimmed.find('=');
    if (equals != std::string_view::npos) {
      line.key = std::string(Trim(trimmed.substr(0, equals)));
      if (!line.key.empty()) line.value = std::string(Trim(trimmed.substr(equals + 1)));
    }
  }
  return line;
}

IniFile::Line IniFile::makeLine(std::string text, const std::string& section, bool inSection) const {
  if (encoding_ == TextEncoding::Utf8) {
    std::string raw = text;
    return Parse(std::move(raw), std::move(text), section, inSection);
  }
  // Keep memory as the file will read back (letters cp1251 lacks become '?').
  std::string raw = Utf8ToCp1251(text);
  std::string stored = Cp1251ToUtf8(raw);
  return Parse(std::move(raw), std::move(stored), section, inSection);
}

ptrdiff_t IniFile::findSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isSection && SameTextIgnoreCase(lines_[i].section, section)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

size_t IniFile::sectionEnd(size_t header) const {
  size_t end = header + 1;
  while (end < lines_.size() && !lines_[end].isSection) ++end;
  return end;
}

ptrdiff_t IniFile::findKey(std::string_view section, std::string_view key) const {
  ptrdiff_t header = findSection(section);
  if (header < 0) return -1;
  std::string_view wanted = Trim(key);
  for (size_t i = static_cast<size_t>(header) + 1, end = sectionEnd(static_cast<size_t>(header)); i < end; ++i) {
    if (!lines_[i].key.empty() && SameTextIgnoreCase(lines_[i].key, wanted)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
  ptrdiff_t at = findKey(Trim(section), key);
  if (at < 0) return std::string(fallback);
  return std::string(Unquoted(lines_[static_cast<size_t>(at)].value));
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  ptrdiff_t at = findKey(Trim(section), key);
  if (at < 0) return fallback;
  return ParseInteger(Unquoted(lines_[static_cast<size_t>(at)].value)).value_or(fallback);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
  ptrdiff_t at = findKey(Trim(section), key);
  if (at < 0) return fallback;
  std::string_view value = Unquoted(lines_[static_cast<size_t>(at)].value);
  if (SameTextIgnoreCase(value, "true")) return true;
  if (SameTextIgnoreCase(value, "false")) return false;
  std::optional<int32_t> number = ParseInteger(value);
  return number ? *number != 0 : fallback;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(Trim(section)) >= 0; }

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  return findKey(Trim(section), key) >= 0;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const Line& line : lines_) {
    if (line.isSection && seen.insert(AnsiUpperCase(line.section)).second) names.push_back(line.section);
  }
  return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  std::set<std::string> seen;
  ptrdiff_t header = findSection(Trim(section));
  if (header < 0) return names;
  for (size_t i = static_cast<size_t>(header) + 1, end = sectionEnd(static_cast<size_t>(header)); i < end; ++i) {
    const std::string& key = lines_[i].key;
    if (!key.empty() && seen.insert(AnsiUpperCase(key)).second) names.push_back(key);
  }
  return names;
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  if (unreadable_ || !ValidSection(section) || !ValidKey(key) || !FitsOnOneLine(value)) return false;
  section = Trim(section);
  key = Trim(key);
  std::vector<Line> before = lines_;
  ptrdiff_t at = findKey(section, key);
  if (at >= 0) {
    // Keep the key as the file spells it and the spacing around '='.
    Line& line = lines_[static_cast<size_t>(at)];
    size_t equals = line.text.find('=');
    size_t valueStart = line.text.find_first_not_of(kBlanks, equals + 1);
    if (valueStart == std::string::npos) valueStart = line.text.size();
    std::string text = line.text.substr(0, valueStart) + std::string(value);
    line = makeLine(std::move(text), line.section, true);
    return commit(std::move(before));
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  ptrdiff_t header = findSection(section);
  if (header >= 0) {
    size_t insertAt = sectionEnd(static_cast<size_t>(header));
    while (insertAt > static_cast<size_t>(header) + 1 && IsBlank(lines_[insertAt - 1].text)) --insertAt;
    const std::string name = lines_[static_cast<size_t>(header)].section;
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(insertAt), makeLine(std::move(entry), name, true));
    return commit(std::move(before));
  }
  std::string last = lines_.empty() ? std::string() : lines_.back().section;
  if (!lines_.empty() && !IsBlank(lines_.back().text)) lines_.push_back(makeLine("", last, false));
  Line headerLine = makeLine("[" + std::string(section) + "]", last, false);
  std::string name = headerLine.section;
  lines_.push_back(std::move(headerLine));
  lines_.push_back(makeLine(std::move(entry), name, true));
  return commit(std::move(before));
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value) {
  return writeString(section, key, std::to_string(value));
}

bool IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  return writeString(section, key, value ? "1" : "0");
}

bool IniFile::eraseSection(std::string_view section) {
  if (unreadable_) return false;
  section = Trim(section);
  std::vector<Line> before = lines_;
  bool erased = false;
  for (size_t i = 0; i < lines_.size();) {
    if (lines_[i].isSection && SameTextIgnoreCase(lines_[i].section, section)) {
      lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i), lines_.begin() + static_cast<ptrdiff_t>(sectionEnd(i)));
      erased = true;
    } else {
      ++i;
    }
  }
  return !erased || commit(std::move(before));
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
  if (unreadable_) return false;
  ptrdiff_t header = findSection(Trim(section));
  if (header < 0) return true;
  std::string_view wanted = Trim(key);
  std::vector<Line> before = lines_;
  bool erased = false;
  for (size_t i = static_cast<size_t>(header) + 1; i < sectionEnd(static_cast<size_t>(header));) {
    if (!lines_[i].key.empty() && SameTextIgnoreCase(lines_[i].key, wanted)) {
      lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
      erased = true;
    } else {
      ++i;
    }
  }
  return !erased || commit(std::move(before));
}

bool IniFile::commit(std::vector<Line> before) {
  if (save()) {
    exists_ = true;
    return true;
  }
  lines_ = std::move(before);
  return false;
}

bool IniFile::save() {
  std::string content;
  if (utf8Bom_) content += kUtf8Bom;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) content += newline_;
    content += lines_[i].raw;
  }
  if (!lines_.empty() && endsWithNewline_) content += newline_;
  return WriteFileAtomically(path_, content) == ERROR_SUCCESS;
}

}  // namespace platform
