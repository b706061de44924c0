// The per-disk settings file "Dorrel.ini" in the disk's archive root: the
// server that owns the disk ([Arhive] ServerName) and the disk's archive
// paths (the key names of [Paths]). Written in cp1251 by the recorder.
// REQUIRES: external synchronization (the disk thread).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace korvane {

inline constexpr std::string_view kDiskSettingsFileName = "Dorrel.ini";
inline constexpr std::string_view kSettingsServerSection = "Arhive";
inline constexpr std::string_view kSettingsServerKey = "ServerName";
inline constexpr std::string_view kSettingsPathsSection = "Paths";

struct TDiskSettings {
  // The file, or null when the archive root has none.
  std::unique_ptr<platform::IniFile> ini;
  // The owner server; the own server name when the file or the value is missing.
  std::string serverName;
  // The key names of [Paths], as written.
  std::vector<std::string> pathKeys;
};

// Reads archiveRoot + "Dorrel.ini" (archiveRoot ends with a backslash).
TDiskSettings ReadDiskSettings(std::string_view archiveRoot, std::string_view ownServerName);

enum class ArchivePathCheck {
  // "\...\" of at most 30 characters, made of plain folder names.
  Accepted,
  // Does not begin and end with a backslash: not an archive path at all.
  NotAPath,
  // Too long, or with an empty, "." or ".." component, a ':' or a '/' in it.
  Refused,
};
// Checks an archive path without drive letter before it joins a disk's path list.
ArchivePathCheck CheckArchivePath(std::string_view path);

}  // namespace korvane
