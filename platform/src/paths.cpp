// A drive path must be absolute, "X:\..." (or "X:/..."): "C:a" and "C:"
// (relative to a current folder on the drive) are refused like "a\b", "\a"
// and UNC paths, since this system keeps no current folder per drive. Empty
// components and "." are dropped; ".." is refused outright, so a resolved
// path never climbs out of the drive's folder by its text. Symbolic links
// inside a drive's folder are followed like any folder: whoever places one
// there chose where it leads. The result has no trailing separator.
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/drives.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name is name without regard to case: the exact
// spelling when it exists, else the first match in byte order.
std::optional<std::string> MatchEntry(const std::string& folder, const std::string& name) {
  if (Exists(folder + "/" + name)) return name;
  DIR* listing = opendir(folder.empty() ? "/" : folder.c_str());
  if (listing == nullptr) return std::nullopt;
  const std::string upper = AnsiUpperCase(name);
  std::optional<std::string> best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (AnsiUpperCase(candidate) == upper && (!best || candidate < *best)) best = std::string(candidate);
  }
  closedir(listing);
  return best;
}

}  // namespace

std::optional<std::string> ResolvePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.front() == '/') {
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
  }
  const std::optional<char> letter = DriveLetterOf(path);
  if (!letter || path.size() < 3 || !IsSeparator(path[2])) return std::nullopt;

  std::vector<std::string> components;
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }

  const std::optional<DriveMapping> drive = GetDrive(*letter);
  if (!drive || !drive->present) return std::nullopt;
  struct stat st {};
  if (stat(drive->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

  std::string host = drive->folder;
  while (!host.empty() && host.back() == '/') host.pop_back();
  bool matching = true;
  for (const std::string& component : components) {
    if (matching) {
      if (std::optional<std::string> found = MatchEntry(host, component)) {
        host += "/" + *found;
        continue;
      }
      matching = false;  // nothing below a missing component can exist
    }
    host += "/" + component;
  }
  return host.empty() ? std::string("/") : host;
}

std::optional<char> DriveLetterOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'C' || letter > 'Z') return std::nullopt;
  return letter;
}

namespace {

// Position after the last separator, or after the colon of "X:name".
size_t NameStart(std::string_view path) {
  const size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) return last + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string IncludeTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty() || !IsSeparator(out.back())) out += '\\';
  return out;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
  if (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace platform
