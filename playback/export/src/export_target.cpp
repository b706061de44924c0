/*
 * Tells whether an export target is a file being read, and removes targets that are not to be
 * kept. Comparison goes through platform::SameFile instead of comparing spellings, and both
 * deleting functions share one path.
 */
#include "export/export_target.h"

#include <algorithm>
#include <filesystem>

#include "diagnostics/diag_bridge.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace brisca {

bool IsOneOfTheSources(std::string_view target, std::span<const std::string> sources) {
  return std::any_of(sources.begin(), sources.end(),
                     [&](const std::string& source) { return platform::SameFile(target, source); });
}

bool IsTheListsFile(std::string_view target, const TFrameList& list) {
  // The file as it was opened, even when its name was spelled otherwise.
  const std::string source = list.FileHandle != nullptr ? list.FileHandle->hostPath() : list.FileName;
  return platform::SameFile(target, source);
}

void DeleteWrittenTarget(std::string_view target) {
  const std::optional<std::string> hostPath = platform::ResolvePath(target);
  std::error_code error;
  // Only a regular file is deleted, so a directory or device given as target stays. With the error
  // code a failed check counts as false instead of throwing.
  if (hostPath && std::filesystem::is_regular_file(*hostPath, error)) platform::DeleteFile(target);
}

void DeleteUnfinishedTarget(const std::string& target, const char* exportName) {
  DeleteWrittenTarget(target);
  DiagOutputLine((std::string(exportName) + ": Error writing file " + target +
                  ": it could not be written whole and is deleted").c_str());
}

}  // namespace brisca
