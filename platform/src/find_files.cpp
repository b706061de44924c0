#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "file_faults_hook.h"
#include "host_errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600;

int64_t FileTimeOf(const struct timespec& time) {
  return (static_cast<int64_t>(time.tv_sec) + kFileTimeEpochOffset) * 10'000'000 + time.tv_nsec / 100;
}

// Code points of UTF-8 text, so that '?' stands for one letter, Cyrillic
// included. A byte that starts no valid sequence stands for itself.
std::u32string CodePoints(std::string_view text) {
  std::u32string points;
  points.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && i + length <= text.size();
    char32_t point = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      points.push_back(0x110000 + byte);  // outside Unicode: never equal to a real letter
      ++i;
      continue;
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

bool WildcardMatch(std::u32string_view pattern, std::u32string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::u32string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      starAt = p++;
      starName = n;
    } else if (starAt != std::u32string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// As Windows: a pattern ending in ".*" also takes names without that dot,
// so "*.*" lists every name and "name.*" finds "name".
bool NameMatches(std::u32string_view pattern, std::u32string_view name) {
  if (WildcardMatch(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == U".*" &&
         WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

uint32_t ListFolder(std::string_view pattern, std::vector<FindData>& found) {
  found.clear();
  size_t separator = pattern.find_last_of("\\/");
  if (separator == std::string_view::npos) return ERROR_PATH_NOT_FOUND;
  std::u32string namePattern = CodePoints(AnsiUpperCase(pattern.substr(separator + 1)));
  if (namePattern.empty()) return ERROR_INVALID_NAME;
  std::optional<std::string> folder = ResolvePath(pattern.substr(0, separator + 1));
  if (!folder) return ERROR_PATH_NOT_FOUND;
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  if (uint32_t injected = detail::InjectedFileFault(FileQuery::ListFolder, *folder)) return injected;

  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder->c_str()), closedir);
  if (!dir) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : detail::ErrorFromErrno(errno, *folder);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      const uint32_t error = detail::ErrorFromErrno(errno, *folder);
      found.clear();
      return error;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!NameMatches(namePattern, CodePoints(AnsiUpperCase(name)))) continue;
    struct stat info {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &info, 0) != 0) {
      // An entry that vanished meanwhile, or a dangling link, is not listed;
      // one the folder will not show is a listing that failed.
      if (errno == ENOENT || errno == ELOOP) continue;
      const uint32_t error = detail::ErrorFromErrno(errno, *folder + "/" + entry->d_name);
      found.clear();
      return error;
    }
    FindData data;
    data.name = std::string(name);
    data.isDirectory = S_ISDIR(info.st_mode);
    data.size = data.isDirectory ? 0 : static_cast<uint64_t>(info.st_size);
    data.lastWriteTime = FileTimeOf(info.st_mtim);
    found.push_back(std::move(data));
  }
  std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
    int order = CompareTextIgnoreCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return ERROR_SUCCESS;
}

std::vector<FindData> FindFiles(std::string_view pattern) {
  std::vector<FindData> found;
  ListFolder(pattern, found);
  return found;
}

}  // namespace platform
