#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "file_faults_hook.h"
#include "host_errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

using detail::ErrorFromErrno;

std::string WithoutTrailingSlashes(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

std::optional<std::string> Resolve(std::string_view path) {
  std::optional<std::string> host = ResolvePath(path);
  if (host) *host = WithoutTrailingSlashes(std::move(*host));
  return host;
}

// The last component of a system path as the caller spelled it.
std::string_view GivenName(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool Stat(const std::string& host, struct stat* info) { return stat(host.c_str(), info) == 0; }

uint32_t CopyContent(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorFromErrno(errno, {});
    if (got == 0) return ERROR_SUCCESS;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return ErrorFromErrno(errno, {});
      if (put == 0) return ERROR_DISK_FULL;
      done += put;
    }
  }
}

uint32_t CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0) return ErrorFromErrno(errno, from);
  struct stat info {};
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(source);
    return ERROR_ACCESS_DENIED;
  }
  struct stat existing {};
  if (Stat(to, &existing)) {
    uint32_t refusal = ERROR_SUCCESS;
    if (failIfExists) refusal = ERROR_FILE_EXISTS;
    else if (!S_ISREG(existing.st_mode)) refusal = ERROR_ACCESS_DENIED;
    // Truncating the target would empty the source too.
    else if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) refusal = ERROR_SHARING_VIOLATION;
    if (refusal != ERROR_SUCCESS) {
      close(source);
      return refusal;
    }
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  int target = open(to.c_str(), flags, info.st_mode & 0777);
  if (target < 0) {
    uint32_t code = ErrorFromErrno(errno, to);
    close(source);
    return code;
  }
  uint32_t code = CopyContent(source, target);
  if (code == ERROR_SUCCESS) {
    // A copy keeps the time of its last write, as the original did.
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(target, times);
  }
  close(source);
  if (close(target) != 0 && code == ERROR_SUCCESS) code = ErrorFromErrno(errno, to);
  // A half-written copy is worse than none.
  if (code != ERROR_SUCCESS) unlink(to.c_str());
  return code;
}

}  // namespace

bool FileExists(std::string_view path) { return FileLookup(path) == ERROR_SUCCESS; }

uint32_t FileLookup(std::string_view path) {
  std::optional<std::string> host = Resolve(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (uint32_t injected = detail::InjectedFileFault(FileQuery::LookUpFile, *host)) return injected;
  struct stat info {};
  if (!Stat(*host, &info)) return ErrorFromErrno(errno, *host);
  return S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

bool DirectoryExists(std::string_view path) {
  std::optional<std::string> host = Resolve(path);
  struct stat info {};
  return host && Stat(*host, &info) && S_ISDIR(info.st_mode);
}

bool SameFile(std::string_view a, std::string_view b) {
  const std::optional<std::string> hostA = Resolve(a);
  const std::optional<std::string> hostB = Resolve(b);
  struct stat infoA {}, infoB {};
  return hostA && hostB && Stat(*hostA, &infoA) && Stat(*hostB, &infoB) && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

uint32_t DeleteFile(std::string_view path) {
  std::optional<std::string> host = Resolve(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  struct stat info {};
  if (lstat(host->c_str(), &info) != 0) return ErrorFromErrno(errno, *host);
  if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (unlink(host->c_str()) != 0) return ErrorFromErrno(errno, *host);
  return ERROR_SUCCESS;
}

uint32_t RemoveDirectory(std::string_view path) {
  std::optional<std::string> host = Resolve(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (rmdir(host->c_str()) == 0) return ERROR_SUCCESS;
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOTEMPTY:
    case EEXIST:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case EINVAL:
      return ERROR_ACCESS_DENIED;
    default:
      return ErrorFromErrno(errno, *host);
  }
}

uint32_t CreateDirectoryTree(std::string_view path) {
  std::optional<std::string> host = Resolve(path);
  if (!host || host->empty() || host->front() != '/') return ERROR_PATH_NOT_FOUND;
  // Create from the root down; a component that exists must be a folder.
  for (size_t end = 1; end <= host->size(); ++end) {
    if (end < host->size() && (*host)[end] != '/') continue;
    if ((*host)[end - 1] == '/') continue;
    std::string part = host->substr(0, end);
    bool last = end == host->size();
    if (mkdir(part.c_str(), 0777) == 0) continue;
    int cause = errno;
    struct stat info {};
    if (Stat(part, &info)) {
      if (S_ISDIR(info.st_mode)) continue;
      return last ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND;
    }
    return ErrorFromErrno(cause, part);
  }
  return ERROR_SUCCESS;
}

uint32_t CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::optional<std::string> source = Resolve(from);
  std::optional<std::string> target = Resolve(to);
  if (!source || !target) return ERROR_PATH_NOT_FOUND;
  return CopyHostFile(*source, *target, failIfExists);
}

uint32_t MoveFile(std::string_view from, std::string_view to) {
  std::optional<std::string> source = Resolve(from);
  std::optional<std::string> target = Resolve(to);
  if (!source || !target) return ERROR_PATH_NOT_FOUND;
  struct stat sourceInfo {};
  if (lstat(source->c_str(), &sourceInfo) != 0) return ErrorFromErrno(errno, *source);
  struct stat targetInfo {};
  if (lstat(target->c_str(), &targetInfo) == 0) {
    if (targetInfo.st_dev != sourceInfo.st_dev || targetInfo.st_ino != sourceInfo.st_ino) return ERROR_ALREADY_EXISTS;
    // The resolver found the source itself under another case: a rename to that spelling.
    *target = detail::HostParent(*target) + "/" + std::string(GivenName(to));
    if (*target == *source) return ERROR_SUCCESS;
  }
  if (renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) return ERROR_SUCCESS;
  int cause = errno;
  if (cause == EINVAL && rename(source->c_str(), target->c_str()) == 0) return ERROR_SUCCESS;
  if (cause == EEXIST) return ERROR_ALREADY_EXISTS;
  if (cause != EXDEV) return ErrorFromErrno(cause, cause == ENOENT ? *target : *source);
  // Another volume: a file moves by copy and delete, a folder does not move.
  if (!S_ISREG(sourceInfo.st_mode)) return ERROR_ACCESS_DENIED;
  uint32_t code = CopyHostFile(*source, *target, true);
  if (code != ERROR_SUCCESS) return code;
  if (unlink(source->c_str()) != 0) {
    code = ErrorFromErrno(errno, *source);
    unlink(target->c_str());
  }
  return code;
}

std::string ProgramFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFolder() {
  std::string file = ProgramFileName();
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace platform
