// Which archive server a drive belongs to, as the drive itself says: the
// owner name in its database's header, overruled by a non-empty ServerName
// in its settings file. Reads files only; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The owner name, upper-cased, of the drive ("D:"); nullopt when neither a
// readable header nor the settings file names one. An empty ServerName
// beside a header that names an owner leaves the header's owner.
std::optional<std::string> ReadDriveOwner(std::string_view drive);

}  // namespace korvane
