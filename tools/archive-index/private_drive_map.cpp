#include "private_drive_map.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/drives.h"
#include "platform/registry.h"

namespace archive_index {
namespace {

std::string MakeStoreFolder(std::string& error) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "archive-index-XXXXXX").string();
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return {};
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = "cannot make a temporary folder in " + pattern;
    return {};
  }
  return name.data();
}

}  // namespace

uint32_t SerialOfPath(const std::string& absolutePath) {
  uint32_t hash = 2166136261u;
  for (const unsigned char c : absolutePath) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

PrivateDriveMap::PrivateDriveMap(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(root)) {
    error_ = "not a folder: " + folder;
    return;
  }
  storeFolder_ = MakeStoreFolder(error_);
  if (storeFolder_.empty()) return;
  previousStore_ = platform::RegistryFilePath();
  platform::UseRegistryFile(storeFolder_ + "/registry.ini");
  platform::DriveMapping drive;
  drive.letter = kLetter;
  drive.folder = root.string();
  drive.volumeSerial = volumeSerial_ = SerialOfPath(root.string());
  if (!platform::SetDrive(drive)) error_ = "cannot map " + root.string() + " as a drive";
}

PrivateDriveMap::~PrivateDriveMap() {
  if (storeFolder_.empty()) return;
  platform::UseRegistryFile(previousStore_);
  std::error_code ec;
  std::filesystem::remove_all(storeFolder_, ec);
}

}  // namespace archive_index
