// Test seam of the folder listings and file lookups (ListFolder, FindFiles,
// FileLookup, FileExists): a hook consulted before each of them reaches the
// host, which may answer a Windows error code in its place, as a folder out
// of reach or denied to the program would. So a test can make a folder
// unreadable for a while, or for a user whom permissions do not bind.
//
// Thread-safe: the hook may be set from any thread; it is called on the
// thread that lists or looks, with no lock of this layer held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class FileQuery {
  ListFolder,  // hostPath: the folder to list
  LookUpFile,  // hostPath: the entry looked up
};

// Answers 0 to let the query reach the host, or the error code it fails with.
using FileFaultHook = std::function<uint32_t(FileQuery query, const std::string& hostPath)>;

// Installs the hook for every thread; an empty one removes it.
void SetFileFaultHook(FileFaultHook hook);

}  // namespace platform
