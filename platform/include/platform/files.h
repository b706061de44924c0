// Files and folders. Every path is a system path (Windows form, resolved
// through the drive map, or an absolute host path). Errors are Windows error
// codes, so callers keep their given error handling.
//
// File is an interface so that a test can wrap one and inject faults (a
// failed or short write, a crash after write k). Reads and writes are
// positional: a File may be used from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
// Any other failure of the host system.
constexpr uint32_t ERROR_GEN_FAILURE = 31;

enum class Access { Read, ReadWrite };
enum class Disposition {
  OpenExisting,   // fails with ERROR_FILE_NOT_FOUND when missing
  CreateNew,      // fails with ERROR_FILE_EXISTS when present
  CreateAlways,   // truncates
  OpenAlways,     // creates when missing, keeps the content
};

struct OpenOptions {
  Access access = Access::Read;
  Disposition disposition = Disposition::OpenExisting;
  // Every write reaches the disk before it returns (O_DSYNC; O_DIRECT is not used).
  bool writeThrough = false;
  // Takes an exclusive open-file-description lock at open: a second open with
  // lockExclusive, in this process or another, fails with
  // ERROR_SHARING_VIOLATION. Plain opens are not blocked, except that
  // CreateAlways never empties a held file (ERROR_SHARING_VIOLATION too).
  // With Access::Read the hold is shared: it keeps out every ReadWrite
  // holder but not other Read holders.
  bool lockExclusive = false;
};

class File {
 public:
  virtual ~File() = default;
  // Reads exactly data.size() bytes at offset. A short read is a failure (ERROR_HANDLE_EOF).
  virtual uint32_t readAt(uint64_t offset, std::span<uint8_t> data) = 0;
  // Reads up to data.size() bytes; *done gets the count. Only I/O errors fail.
  virtual uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) = 0;
  // Writes exactly data.size() bytes at offset. A short write is a failure (ERROR_DISK_FULL).
  virtual uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual std::optional<uint64_t> size() = 0;
  virtual uint32_t setSize(uint64_t size) = 0;
  // Reserves disk blocks from the current end up to size (growing the file), so later writes there
  // cannot fail for space; a hole left below the end by setSize stays a hole.
  virtual uint32_t allocate(uint64_t size) = 0;
  // Makes written data and the file size durable.
  virtual uint32_t sync() = 0;
  virtual const std::string& hostPath() const = 0;
};

// The open file, or null with *error set.
std::unique_ptr<File> OpenFile(std::string_view path, const OpenOptions& options, uint32_t* error = nullptr);

// Whole-file helpers for small files (ini files, headers, fixtures).
std::optional<std::string> ReadWholeFile(std::string_view path, uint32_t* error = nullptr);
// Writes to a temporary file beside the target and renames it over the target.
uint32_t WriteFileAtomically(std::string_view path, std::string_view content);

struct FindData {
  std::string name;      // the name as on disk
  bool isDirectory = false;
  uint64_t size = 0;
  int64_t lastWriteTime = 0;  // FILETIME (100 ns since 1601-01-01, UTC)
};
// Entries of the folder of pattern whose names match its last component,
// with '?' and '*' wildcards, without regard to case, sorted by name
// (case-insensitively). "." and ".." are never listed. Empty when the folder
// does not exist.
std::vector<FindData> FindFiles(std::string_view pattern);
// FindFiles that tells a listing that failed from an empty one. Returns 0
// with the entries in found; ERROR_PATH_NOT_FOUND when the folder does not
// exist; ERROR_ACCESS_DENIED or another code when it cannot be read (found
// is then empty).
uint32_t ListFolder(std::string_view pattern, std::vector<FindData>& found);

bool FileExists(std::string_view path);
// 0 when a file is at path; ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when nothing is there; ERROR_ACCESS_DENIED when a folder is there or its
// folder may not be looked into; another code when it cannot be told.
uint32_t FileLookup(std::string_view path);
bool DirectoryExists(std::string_view path);
// Whether both paths reach one existing file: the same device and inode,
// whatever the spelling, case or link. False when either is missing.
bool SameFile(std::string_view a, std::string_view b);
// 0, ERROR_FILE_NOT_FOUND (the file is missing), ERROR_PATH_NOT_FOUND (its
// folder is missing), ERROR_ACCESS_DENIED (not allowed, or a folder).
uint32_t DeleteFile(std::string_view path);
// 0, ERROR_PATH_NOT_FOUND, ERROR_DIR_NOT_EMPTY or ERROR_ACCESS_DENIED.
uint32_t RemoveDirectory(std::string_view path);
// Creates the folder and any missing parents; 0 also when it already exists.
uint32_t CreateDirectoryTree(std::string_view path);
// Copies a file; failIfExists keeps an existing target.
uint32_t CopyFile(std::string_view from, std::string_view to, bool failIfExists);
uint32_t MoveFile(std::string_view from, std::string_view to);

// The running program's file, as an absolute host path.
std::string ProgramFileName();
// Its folder, without a trailing separator.
std::string ProgramFolder();

}  // namespace platform
