/*
 * Builds the paths of date folders and fragment files, turns camera folder names into channels,
 * and tells whether a drive or archive path can be reached.
 */
#include "catalogue/disk_folders.h"

#include "catalogue/disk_channels.h"
#include "catalogue/fragment_names.h"
#include "common/channel.h"
#include "platform/files.h"

namespace korvane {

// The parts are joined as they are, so archivePath must bring its own backslashes: "D:" and
// "\arc\" give "D:\arc\events\" plus the date name.
std::string DateFolderPath(std::string_view drive, std::string_view archivePath, std::string_view dateName) {
  std::string folder(drive);
  folder += archivePath;
  folder += "events\\";
  folder += dateName;
  return folder;
}

std::string FragmentFilePath(std::string_view drive, std::string_view archivePath, ArcTime time, int32_t channel) {
  std::string file(drive);
  file += archivePath;
  file += FragmentRelativeName(time, ChannelToTabChannel(channel));
  return file;
}

int32_t CameraFolderChannel(std::string_view name) {
  // Leading zeros count: "0012" is read as 12, while "12" is refused.
  if (name.size() != 4) return -1;
  int32_t tabChannel = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    tabChannel = tabChannel * 10 + (c - '0');
  }
  const int32_t channel = TabChannelToChannel(tabChannel);
  // A name that maps onto another channel's number (such as 1030) names no camera either.
  if (channel < 0 || channel >= kChannelCount || ChannelToTabChannel(channel) != tabChannel) return -1;
  return channel;
}

bool DriveRootReachable(std::string_view drive) {
  // The backslash matters: on Windows a bare "D:" means the current folder of that drive, not its
  // root.
  return !drive.empty() && platform::DirectoryExists(std::string(drive) + "\\");
}

bool ArchivePathReachable(std::string_view drive, std::string_view archivePath) {
  return DriveRootReachable(drive) && platform::DirectoryExists(std::string(drive) + std::string(archivePath));
}

bool RemoveEmptyFolder(std::string_view folder) { return platform::RemoveDirectory(folder) == platform::ERROR_SUCCESS; }

}  // namespace korvane
