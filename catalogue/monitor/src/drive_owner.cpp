/*
 * Finds the name of the server that owns a drive by reading two files in the drive's archive
 * folder. ReadDriveOwner takes the database header's name first and lets a settings name replace
 * it. Both helpers report a missing, unreadable or nameless source as nullopt, and upper-case what
 * they find, so that names match whatever their case.
 */
#include "drive_owner.h"

#include <exception>

#include "catalogue/disk_settings.h"
#include "catalogue/header_params.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace korvane {

namespace {

constexpr std::string_view kArchiveFolder = "\\Korvane\\";
constexpr std::string_view kDatabaseFile = "Dorrel.vab";

std::optional<std::string> HeaderOwner(const std::string& root) {
  TUserParams params;
  if (ReadHeldHeader(root + std::string(kDatabaseFile), params) != 0 || params.valid != 1) return std::nullopt;
  // A header without a name names no server.
  if (params.ownerName.empty()) return std::nullopt;
  return platform::AnsiUpperCase(params.ownerName);
}

std::optional<std::string> SettingsOwner(const std::string& root) {
  const std::string path = root + std::string(kDiskSettingsFileName);
  if (!platform::FileExists(path)) return std::nullopt;
  try {
    const platform::IniFile ini(path, platform::TextEncoding::Cp1251);
    const std::string name = ini.readString(kSettingsServerSection, kSettingsServerKey, "");
    if (name.empty()) return std::nullopt;
    return platform::AnsiUpperCase(name);
  } catch (const std::exception&) {
    // A settings file that cannot be read counts as one that names nobody, so the header's owner
    // stands.
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ReadDriveOwner(std::string_view drive) {
  const std::string root = std::string(drive) + std::string(kArchiveFolder);
  std::optional<std::string> owner = HeaderOwner(root);
  // A header naming Rec7 beside a ServerName of Rec1 yields REC1; an empty ServerName leaves REC7.
  if (std::optional<std::string> named = SettingsOwner(root)) owner = std::move(named);
  return owner;
}

}  // namespace korvane
