// Where the program keeps its settings file, saved frames and exports.
//
// Thread-safe (reads the registry and the file system only).
#pragma once

#include <string>
#include <string_view>

namespace veltro {

// The recorder's key, whose string value "path" names the settings folder.
inline constexpr std::string_view kSettingsRegistryKey = "Software\\Korvane\\Korvane.exe";

struct TSettingsFolders {
  std::string SettingsFolder;  // always ends with a backslash
  std::string ImageFolder;     // SettingsFolder + "Image": saved frames, the print's temporary file
  std::string ExportFolder;    // SettingsFolder + "Export": where the fragment export dialog starts
  std::string SettingsFile() const { return SettingsFolder + "Veltro.ini"; }
};

// The folders beside the program's folder, or below the folder that the
// registry value "path" of HKEY_LOCAL_MACHINE\kSettingsRegistryKey names
// (when the key opens and the value is a non-empty text).
TSettingsFolders FindSettingsFolders(std::string_view programFolder);

// Creates ImageFolder and ExportFolder when missing, one level only (a
// missing settings folder is not created). True when both exist afterwards.
bool CreateSettingsSubfolders(const TSettingsFolders& folders);

}  // namespace veltro
