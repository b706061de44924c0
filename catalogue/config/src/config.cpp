/*
 * Collects archive paths from the registry and from the recorder's device files into one list
 * without duplicates. Each candidate passes through AddUnique, which normalises it before
 * comparing, so the order of the sources decides whose spelling stays: recorder folder, subkeys,
 * then device files. GetLocalPaths runs both collectors and then filters by drive letter. Registry
 * keys are opened anew on each call; the object itself holds only the program folder.
 */
#include "catalogue/config.h"

#include <algorithm>
#include <optional>

#include "catalogue/program_texts.h"
#include "common/system_log.h"
#include "diagnostics/diag_bridge.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace korvane {
namespace {

constexpr std::string_view kRecorderKey = "Software\\Korvane\\Korvane.exe";
constexpr std::string_view kRecorderRoot = "Software\\Korvane";
constexpr int kDeviceFiles = 5;
constexpr int kCamerasPerDevice = 24;

// A missing key gives nullopt here; GetRecorderFolder turns that into "".
std::optional<std::string> ReadPathValue(std::string_view keyPath) {
  auto key = platform::RegistryKey::Open(platform::RootKey::LocalMachine, keyPath);
  if (!key) return std::nullopt;
  return key->readString("path");
}

bool Listed(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return platform::SameTextIgnoreCase(entry, path); });
}

// Comparing after normalising makes "F:" and "F:\" one entry. Unusable candidates, the empty
// string among them, are dropped silently.
void AddUnique(std::vector<std::string>& list, std::string_view candidate) {
  std::string path = UsableArchivePath(candidate);
  if (!path.empty() && !Listed(list, path)) list.push_back(std::move(path));
}

}  // namespace

std::string UsableArchivePath(std::string_view path) {
  // The length is tested first, so path[1] exists when it is read.
  if (path.size() <= 1 || path[1] != ':') return {};
  std::string usable(path);
  if (usable.back() != '\\') usable += '\\';
  return usable;
}

TConfig::TConfig() : TConfig(platform::ProgramFolder()) {}

TConfig::TConfig(std::string programFolder) : programFolder_(std::move(programFolder)) {
  FillProgramTexts();
  SetSystemLogFolder(programFolder_);
}

std::string TConfig::GetRecorderFolder() const {
  auto path = ReadPathValue(kRecorderKey);
  return path ? UsableArchivePath(*path) : std::string();
}

void TConfig::AddRegistryPaths(std::vector<std::string>& list) const {
  AddUnique(list, GetRecorderFolder());

  auto root = platform::RegistryKey::Open(platform::RootKey::LocalMachine, kRecorderRoot);
  if (!root) return;
  // Every subkey counts, the first in the enumeration as well: names come
  // back sorted, so skipping one would drop whichever sorts first.
  for (const std::string& name : root->subkeyNames()) {
    // The recorder's own key is one of these subkeys, so its path turns up again here and
    // AddUnique drops it.
    auto path = ReadPathValue(std::string(kRecorderRoot) + "\\" + name);
    if (path) AddUnique(list, *path);
  }
}

void TConfig::AddDevicePaths(std::vector<std::string>* list) const {
  DIAG_ASSERT_MSG(list != nullptr, "TConfig.AddDevicePaths: no list");
  if (list == nullptr) return;
  const std::string recorder = GetRecorderFolder();
  if (recorder.empty()) return;

  for (int device = 0; device < kDeviceFiles; ++device) {
    const std::string file = recorder + "Config\\Devices\\Dev" + std::to_string(device) + ".dev";
    // Device numbers may have gaps; a missing file does not end the loop.
    if (!platform::FileExists(file)) continue;
    platform::IniFile ini(file, platform::TextEncoding::Cp1251);
    for (int camera = 0; camera < kCamerasPerDevice; ++camera) {
      // A camera without a path reads as "", which AddUnique ignores.
      AddUnique(*list, ini.readString("Canal" + std::to_string(camera), "Path", ""));
    }
  }
}

// The filter covers the whole list, entries the caller passed in included, and found describes
// what remains.
int TConfig::GetLocalPaths(std::string_view drive, std::vector<std::string>& list, int& found) const {
  const std::string upperDrive = platform::AnsiUpperCase(drive);
  AddRegistryPaths(list);
  AddDevicePaths(&list);
  // No drive letter, no paths of it.
  std::erase_if(list, [&](const std::string& path) {
    // The empty tests come first because they guard both [0] accesses. Only first letters are
    // compared, so "e:" and "E:\" ask for the same drive.
    return upperDrive.empty() || path.empty() || platform::AnsiUpperCase(path.substr(0, 1))[0] != upperDrive[0];
  });
  found = list.empty() ? 0 : 1;
  return 1;
}

std::string TConfig::GetReleaseSenders() const {
  const auto key = platform::RegistryKey::Open(platform::RootKey::LocalMachine, kCatalogueKey);
  if (!key) return {};
  return key->readString(kReleaseSendersValue).value_or(std::string());
}

}  // namespace korvane
