// The program's configuration: its folder, and where the local recorder keeps
// its archive on each drive (its installation folder, the archive roots
// registered under its registry key, and the camera archive paths of its
// device files). Creating it also fills the program-wide text tables.
// One instance for the whole run, made by the main window. Reads only; the
// recorder's registry keys and device files are never written.
//
// The catalogue's own settings live in HKEY_LOCAL_MACHINE\kCatalogueKey, a
// key of this program (the recorder's key lists archive roots in its
// subkeys, so nothing of ours goes there).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view kCatalogueKey = "Software\\Veltro\\Catalogue";
// String value: whose drive-release requests are obeyed, a list of IPv4
// addresses and subnets; missing or empty: this computer's programs only.
inline constexpr std::string_view kReleaseSendersValue = "ReleaseSenders";

class TConfig {
 public:
  // Takes the program folder from the running program's file, fills the
  // text tables and points the daily system log at the program folder.
  TConfig();
  explicit TConfig(std::string programFolder);

  // The program's folder, without a trailing separator.
  const std::string& ProgramFolder() const { return programFolder_; }

  // The recorder's installation folder with a trailing backslash, or "" when
  // it is not registered or is not a usable path.
  std::string GetRecorderFolder() const;
  // Appends the usable registry paths not yet in the list: the recorder
  // folder, then the "path" of every subkey of the recorder's key.
  void AddRegistryPaths(std::vector<std::string>& list) const;
  // Appends the usable camera paths of the recorder's device files 0..4 that
  // are not yet in the list. A null list is reported as a failed assertion.
  void AddDevicePaths(std::vector<std::string>* list) const;
  // The local archive paths on one drive ("e:" or "E:\"), appended to list;
  // found is 1 when any is there, else 0. Always answers 1.
  int GetLocalPaths(std::string_view drive, std::vector<std::string>& list, int& found) const;
  // The setting kReleaseSendersValue as it stands; "" when it is not there.
  std::string GetReleaseSenders() const;

 private:
  std::string programFolder_;
};

// A path is usable when it is longer than one character and its second is
// ':'; it is then given a trailing backslash. nullopt-like "" otherwise.
std::string UsableArchivePath(std::string_view path);

}  // namespace korvane
