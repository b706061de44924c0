// Host error numbers as the Windows error codes that the system's callers
// check. Shared by the file, folder and find functions. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

// The Windows code for errno `error` from a call on hostPath. A missing
// entry is ERROR_FILE_NOT_FOUND when its folder exists, else
// ERROR_PATH_NOT_FOUND, so hostPath must be the path the call was given.
uint32_t ErrorFromErrno(int error, const std::string& hostPath);

// The folder part of a host path ("/" for an entry of the root, "." without a slash).
std::string HostParent(const std::string& hostPath);

}  // namespace platform::detail
