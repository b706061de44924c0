// A folder mapped as a drive of a drive map of its own: the registry store
// is pointed at a file in a fresh temporary folder for as long as the
// object lives (then back at the store it used before), so the user's own
// drive map is never read or changed.
// The volume serial is derived from the folder's absolute path, so the
// same folder is the same volume at every run (a database keeps the serial
// of the volume it was made on). Not thread-safe: create it before any
// thread uses the registry or the drives.
#pragma once

#include <cstdint>
#include <string>

namespace archive_index {

class PrivateDriveMap {
 public:
  static constexpr char kLetter = 'K';

  // Maps folder as drive K:. ok() tells whether it worked; error() why not.
  explicit PrivateDriveMap(const std::string& folder);
  ~PrivateDriveMap();
  PrivateDriveMap(const PrivateDriveMap&) = delete;
  PrivateDriveMap& operator=(const PrivateDriveMap&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // "K:".
  std::string drive() const { return std::string(1, kLetter) + ":"; }
  uint32_t volumeSerial() const { return volumeSerial_; }

 private:
  std::string storeFolder_;
  std::string previousStore_;
  std::string error_;
  uint32_t volumeSerial_ = 0;
};

// FNV-1a of the text: a stable volume serial for a folder's path.
uint32_t SerialOfPath(const std::string& absolutePath);

}  // namespace archive_index
