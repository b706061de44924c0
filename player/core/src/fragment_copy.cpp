#include "veltro/fragment_copy.h"

#include <string>

#include "platform/files.h"

namespace veltro {
namespace {

// Temporary names tried beside the target; one left over by a crash is passed by.
constexpr int kTemporaryNames = 100;

}  // namespace

bool CopyFragmentFile(std::string_view source, std::string_view target) {
  if (target.empty() || platform::FileExists(target) || platform::DirectoryExists(target)) return false;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string temporary = std::string(target) + ".part" + (attempt == 0 ? "" : std::to_string(attempt));
    const uint32_t copied = platform::CopyFile(source, temporary, true);
    if (copied == platform::ERROR_FILE_EXISTS) continue;
    if (copied != platform::ERROR_SUCCESS) {
      // Whatever part of the copy reached the disk goes again.
      platform::DeleteFile(temporary);
      return false;
    }
    // The rename never replaces a file that appeared at the target meanwhile.
    if (platform::MoveFile(temporary, target) == platform::ERROR_SUCCESS) return true;
    platform::DeleteFile(temporary);
    return false;
  }
  return false;
}

}  // namespace veltro
