// No export writes over what it reads: a target that is the same file as a
// source (the same device and inode, whatever the path's spelling, case or
// link) is refused before anything is opened for writing or deleted. What
// an export does not keep of its own target goes only when it is a file.
// Safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "archive/frame_list.h"

namespace brisca {

// Whether target reaches the same existing file as one of sources.
bool IsOneOfTheSources(std::string_view target, std::span<const std::string> sources);
// Whether target reaches the file that list reads.
bool IsTheListsFile(std::string_view target, const TFrameList& list);

// Deletes the target's file: an old one that an export writes anew, or one
// it wrote and does not keep. Only a regular file, never a device, pipe or
// folder named as the target (the export then fails to create its file).
void DeleteWrittenTarget(std::string_view target);

// Deletes, as DeleteWrittenTarget, a file that an export could not write
// whole, so that no reader takes a part for the whole, and logs it in a line
// opened by exportName.
void DeleteUnfinishedTarget(const std::string& target, const char* exportName);

}  // namespace brisca
