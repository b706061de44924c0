#include "veltro/settings_folders.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace veltro {
namespace {

bool CreateOneLevel(const std::string& folder) {
  if (platform::DirectoryExists(folder)) return true;
  if (!platform::DirectoryExists(platform::ExtractFilePath(folder))) return false;
  return platform::CreateDirectoryTree(folder) == platform::ERROR_SUCCESS;
}

}  // namespace

TSettingsFolders FindSettingsFolders(std::string_view programFolder) {
  std::string folder(programFolder);
  if (auto key = platform::RegistryKey::Open(platform::RootKey::LocalMachine, kSettingsRegistryKey)) {
    // An empty or missing value would make the root folder the settings
    // folder; the program's own folder is the better guess then.
    if (auto path = key->readString("path"); path && !path->empty()) folder = *path;
  }
  TSettingsFolders folders;
  folders.SettingsFolder = platform::IncludeTrailingBackslash(folder);
  folders.ImageFolder = folders.SettingsFolder + "Image";
  folders.ExportFolder = folders.SettingsFolder + "Export";
  return folders;
}

bool CreateSettingsSubfolders(const TSettingsFolders& folders) {
  const bool image = CreateOneLevel(folders.ImageFolder);
  const bool exports = CreateOneLevel(folders.ExportFolder);
  return image && exports;
}

}  // namespace veltro
