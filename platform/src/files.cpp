#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <vector>

#include "host_errors.h"
#include "platform/never_destroyed.h"
#include "platform/paths.h"

namespace platform {
namespace {

using detail::ErrorFromErrno;

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

bool RangeFits(uint64_t offset, size_t size) {
  return offset <= kMaxOffset && size <= kMaxOffset - offset;
}

// Makes a new directory entry durable; failures only cost durability.
void SyncFolderOf(const std::string& hostPath) {
  int folder = open(detail::HostParent(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

class HostFile final : public File {
 public:
  HostFile(int fd, std::string hostPath, bool writable, bool created)
      : fd_(fd), hostPath_(std::move(hostPath)), writable_(writable), folderUnsynced_(created) {}
  ~HostFile() override { close(fd_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override {
    size_t done = 0;
    uint32_t error = readSomeAt(offset, data, &done);
    if (error != ERROR_SUCCESS) return error;
    return done == data.size() ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
  }

  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    size_t total = 0;
    if (done != nullptr) *done = 0;
    if (!RangeFits(offset, data.size())) return ERROR_INVALID_PARAMETER;
    while (total < data.size()) {
      ssize_t got = pread(fd_, data.data() + total, data.size() - total, static_cast<off_t>(offset + total));
      if (got < 0) {
        if (errno == EINTR) continue;
        if (done != nullptr) *done = total;
        return ErrorFromErrno(errno, hostPath_);
      }
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    if (done != nullptr) *done = total;
    return ERROR_SUCCESS;
  }

  uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return ERROR_ACCESS_DENIED;
    if (!RangeFits(offset, data.size())) return ERROR_INVALID_PARAMETER;
    size_t total = 0;
    while (total < data.size()) {
      ssize_t put = pwrite(fd_, data.data() + total, data.size() - total, static_cast<off_t>(offset + total));
      if (put < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno, hostPath_);
      }
      if (put == 0) return ERROR_DISK_FULL;
      total += static_cast<size_t>(put);
    }
    return ERROR_SUCCESS;
  }

  std::optional<uint64_t> size() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
  }

  uint32_t setSize(uint64_t size) override {
    if (!writable_) return ERROR_ACCESS_DENIED;
    if (size > kMaxOffset) return ERROR_INVALID_PARAMETER;
    while (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return ErrorFromErrno(errno, hostPath_);
    }
    return ERROR_SUCCESS;
  }

  uint32_t allocate(uint64_t size) override {
    if (!writable_) return ERROR_ACCESS_DENIED;
    if (size > kMaxOffset) return ERROR_INVALID_PARAMETER;
    if (size == 0) return ERROR_SUCCESS;
    // Only the range past the current end: the blocks below it are the
    // file's already, and reserving them again costs a walk of the whole file.
    const std::optional<uint64_t> current = this->size();
    if (!current) return ERROR_GEN_FAILURE;
    if (*current >= size) return ERROR_SUCCESS;
    int result;
    do {
      result = posix_fallocate(fd_, static_cast<off_t>(*current), static_cast<off_t>(size - *current));
    } while (result == EINTR);
    if (result == EOPNOTSUPP || result == EINVAL) return allocateByWriting(size);
    return result == 0 ? ERROR_SUCCESS : ErrorFromErrno(result, hostPath_);
  }

  uint32_t sync() override {
    if (fdatasync(fd_) != 0 && (errno != EINVAL || fsync(fd_) != 0)) return ErrorFromErrno(errno, hostPath_);
    if (folderUnsynced_.exchange(false)) SyncFolderOf(hostPath_);
    return ERROR_SUCCESS;
  }

  const std::string& hostPath() const override { return hostPath_; }

 private:
  // For file systems without block reservation: zeros written past the
  // current end take the blocks just the same.
  uint32_t allocateByWriting(uint64_t size) {
    std::optional<uint64_t> current = this->size();
    if (!current) return ERROR_GEN_FAILURE;
    // Never destroyed: a file may still grow while the process's static objects go at exit.
    static const NeverDestroyed<std::vector<uint8_t>> zeros(size_t{1} << 20, uint8_t{0});
    for (uint64_t at = *current; at < size;) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(zeros->size(), size - at));
      uint32_t error = writeAt(at, std::span(zeros->data(), chunk));
      if (error != ERROR_SUCCESS) {
        setSize(*current);
        return error;
      }
      at += chunk;
    }
    return ERROR_SUCCESS;
  }

  const int fd_;
  const std::string hostPath_;
  const bool writable_;
  std::atomic<bool> folderUnsynced_;
};

uint32_t Fail(uint32_t code, uint32_t* error) {
  if (error != nullptr) *error = code;
  return code;
}

// True when an open-file description other than fd holds a write lock on the file.
bool HeldExclusivelyElsewhere(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

uint32_t OpenHost(const std::string& host, const OpenOptions& options, int* fdOut, bool* created) {
  const bool writable = options.access == Access::ReadWrite;
  const bool truncates = options.disposition == Disposition::CreateAlways;
  int flags = O_CLOEXEC | O_NONBLOCK | (writable || truncates ? O_RDWR : O_RDONLY);
  if (options.writeThrough) flags |= O_DSYNC;
  switch (options.disposition) {
    case Disposition::OpenExisting:
      break;
    case Disposition::CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::CreateAlways:
    case Disposition::OpenAlways:
      flags |= O_CREAT;
      break;
  }
  // Tell a file we made from one that was there: only a new entry needs its folder synced.
  *created = false;
  int fd = -1;
  for (;;) {
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
      fd = open(host.c_str(), flags & ~O_CREAT);
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      if (errno != ENOENT) return ErrorFromErrno(errno, host);
      fd = open(host.c_str(), flags | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // raced with another creator
      if (fd >= 0) *created = true;
    } else {
      fd = open(host.c_str(), flags, 0666);
      if (fd >= 0) *created = (flags & O_CREAT) != 0;
    }
    if (fd >= 0) break;
    if (errno != EINTR) return ErrorFromErrno(errno, host);
  }

  auto refuse = [fd](uint32_t code) {
    close(fd);
    return code;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return refuse(ErrorFromErrno(errno, host));
  // Folders, pipes and devices are not files for our callers (and a pipe would block).
  if (!S_ISREG(info.st_mode)) return refuse(ERROR_ACCESS_DENIED);
  int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(ErrorFromErrno(errno, host));

  if (options.lockExclusive) {
    struct flock lock {};
    // A write lock needs a descriptor open for writing; a reader holds the
    // file with a read lock, which still keeps every writer's lock out.
    lock.l_type = (flags & O_ACCMODE) == O_RDWR ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int cause = errno;
      return refuse(cause == EAGAIN || cause == EACCES ? ERROR_SHARING_VIOLATION : ErrorFromErrno(cause, host));
    }
  } else if (truncates && !*created && HeldExclusivelyElsewhere(fd)) {
    // Never empty a file that another open holds (a database in use).
    return refuse(ERROR_SHARING_VIOLATION);
  }
  // Only once the lock is ours: a refused open must leave the content alone.
  if (truncates && !*created && info.st_size != 0) {
    while (ftruncate(fd, 0) != 0) {
      if (errno != EINTR) return refuse(ErrorFromErrno(errno, host));
    }
  }
  *fdOut = fd;
  return ERROR_SUCCESS;
}

}  // namespace

std::unique_ptr<File> OpenFile(std::string_view path, const OpenOptions& options, uint32_t* error) {
  std::optional<std::string> host = ResolvePath(path);
  if (!host) {
    Fail(ERROR_PATH_NOT_FOUND, error);
    return nullptr;
  }
  int fd = -1;
  bool created = false;
  uint32_t code = OpenHost(*host, options, &fd, &created);
  if (code != ERROR_SUCCESS) {
    Fail(code, error);
    return nullptr;
  }
  Fail(ERROR_SUCCESS, error);
  return std::make_unique<HostFile>(fd, std::move(*host), options.access == Access::ReadWrite, created);
}

std::optional<std::string> ReadWholeFile(std::string_view path, uint32_t* error) {
  std::unique_ptr<File> file = OpenFile(path, OpenOptions{}, error);
  if (!file) return std::nullopt;
  std::string content;
  // The size only sizes the first read: the file may change while we read it.
  std::optional<uint64_t> expected = file->size();
  size_t chunk = static_cast<size_t>(std::clamp<uint64_t>(expected.value_or(0) + 1, 4096, 64u << 20));
  for (;;) {
    size_t at = content.size();
    content.resize(at + chunk);
    size_t got = 0;
    uint32_t code = file->readSomeAt(at, std::span(reinterpret_cast<uint8_t*>(content.data()) + at, chunk), &got);
    content.resize(at + got);
    if (code != ERROR_SUCCESS) {
      Fail(code, error);
      return std::nullopt;
    }
    if (got < chunk) break;
  }
  Fail(ERROR_SUCCESS, error);
  return content;
}

uint32_t WriteFileAtomically(std::string_view path, std::string_view content) {
  std::optional<std::string> host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  std::string folder = detail::HostParent(*host);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return ERROR_PATH_NOT_FOUND;
  struct stat targetInfo {};
  bool targetExists = stat(host->c_str(), &targetInfo) == 0;
  if (targetExists && !S_ISREG(targetInfo.st_mode)) return ERROR_ACCESS_DENIED;

  size_t slash = host->find_last_of('/');
  std::string baseName = slash == std::string::npos ? *host : host->substr(slash + 1);
  static std::atomic<uint32_t> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // Unique within the process by the counter; O_EXCL settles any clash with another process.
    temp = folder + "/." + baseName + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) return ErrorFromErrno(errno, temp);
  }
  auto abandon = [&](uint32_t code) {
    close(fd);
    unlink(temp.c_str());
    return code;
  };
  if (targetExists) fchmod(fd, targetInfo.st_mode & 07777);
  for (size_t done = 0; done < content.size();) {
    ssize_t put = write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return abandon(ErrorFromErrno(errno, temp));
    if (put == 0) return abandon(ERROR_DISK_FULL);
    done += static_cast<size_t>(put);
  }
  if (fsync(fd) != 0) return abandon(ErrorFromErrno(errno, temp));
  if (close(fd) != 0) {
    int cause = errno;
    unlink(temp.c_str());
    return ErrorFromErrno(cause, temp);
  }
  if (rename(temp.c_str(), host->c_str()) != 0) {
    int cause = errno;
    unlink(temp.c_str());
    return ErrorFromErrno(cause, *host);
  }
  SyncFolderOf(*host);
  return ERROR_SUCCESS;
}

}  // namespace platform
