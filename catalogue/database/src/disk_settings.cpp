/*
 * Reads a disk's settings file from its archive root, and judges from the text alone whether a
 * path stored for an archive stays inside its folder.
 */
#include "catalogue/disk_settings.h"

#include "catalogue/archive_records.h"
#include "platform/files.h"

namespace korvane {

TDiskSettings ReadDiskSettings(std::string_view archiveRoot, std::string_view ownServerName) {
  TDiskSettings settings;
  settings.serverName = ownServerName;
  // The two parts are joined as they are; no separator is added between them.
  const std::string path = std::string(archiveRoot) + std::string(kDiskSettingsFileName);
  // Without a file, ini stays unset and the server name is the caller's own.
  if (!platform::FileExists(path)) return settings;
  settings.ini = std::make_unique<platform::IniFile>(path, platform::TextEncoding::Cp1251);
  settings.serverName = settings.ini->readString(kSettingsServerSection, kSettingsServerKey, ownServerName);
  settings.pathKeys = settings.ini->keys(kSettingsPathsSection);
  return settings;
}

ArchivePathCheck CheckArchivePath(std::string_view path) {
  if (path.empty() || path.front() != '\\' || path.back() != '\\') return ArchivePathCheck::NotAPath;
  if (StoredPathLength(path) > kMaxArchivePathLength) return ArchivePathCheck::Refused;
  // A drive or a second separator would let the path leave its folder.
  if (path.find_first_of(":/") != std::string_view::npos) return ArchivePathCheck::Refused;
  // A lone backslash is accepted here; in the loop its empty component would be refused.
  if (path.size() == 1) return ArchivePathCheck::Accepted;
  // The folder names between the leading and the trailing backslash.
  std::string_view inner = path.substr(1, path.size() - 2);
  while (true) {
    const size_t end = inner.find('\\');
    const std::string_view component = inner.substr(0, end);
    if (component.empty() || component == "." || component == "..") return ArchivePathCheck::Refused;
    if (end == std::string_view::npos) return ArchivePathCheck::Accepted;
    inner.remove_prefix(end + 1);
  }
}

}  // namespace korvane
