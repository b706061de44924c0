#include "export/export_target.h"

#include <algorithm>

#include "platform/files.h"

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

}  // namespace brisca
