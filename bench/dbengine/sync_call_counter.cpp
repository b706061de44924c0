/*
 * Interposes on the C library's open, write and flush calls and keeps one process-wide count of
 * the synchronous ones. Opening a descriptor records in a shared table whether it is synchronous,
 * the write functions look that mark up once the real call has succeeded, and close wipes it
 * because the number will be reused. The flush calls need no table and add to the count directly.
 * Count and table are atomics, so no lock is taken.
 */
#include "sync_call_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdarg>

namespace bench {
namespace {

std::atomic<uint64_t> g_synchronousWrites{0};
// Descriptors open with O_DSYNC or O_SYNC (which includes it).
std::array<std::atomic<bool>, 65536> g_syncDescriptors{};

// RTLD_NEXT looks past this definition to the following one in the search order; calling the
// function by its plain name would reach the wrapper again and recurse.
template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Count() { g_synchronousWrites.fetch_add(1, std::memory_order_relaxed); }

// Sets or clears the mark, so a reused number does not inherit the old file's state. A failed open
// and descriptors from 65536 up leave the table alone.
int Opened(int fd, int flags) {
  if (fd >= 0 && size_t(fd) < g_syncDescriptors.size()) g_syncDescriptors[size_t(fd)] = (flags & O_DSYNC) != 0;
  return fd;
}

template <class Result>
Result Written(int fd, Result result) {
  if (result >= 0 && fd >= 0 && size_t(fd) < g_syncDescriptors.size() && g_syncDescriptors[size_t(fd)]) Count();
  return result;
}

// The mode argument exists only with these flags, and reading an absent one is undefined.
// O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

}  // namespace

uint64_t SynchronousWritesSoFar() { return g_synchronousWrites.load(); }

}  // namespace bench

using bench::Count;
using bench::Next;
using bench::Opened;
using bench::Written;

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = bench::ModeOf(flags, arguments);
  va_end(arguments);
  return Opened(real(path, flags, mode), flags);
}

int openat(int folder, const char* path, int flags, ...) {
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = bench::ModeOf(flags, arguments);
  va_end(arguments);
  return Opened(real(folder, path, flags, mode), flags);
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  // Cleared before the real close: afterwards another thread could be given the same number, and
  // its fresh mark would be lost.
  Opened(fd, 0);
  return real(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Written(fd, real(fd, data, size));
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return Written(fd, real(fd, parts, count));
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Written(fd, real(fd, data, size, offset));
}

// With a 64-bit off_t the large-file forms are the same functions.
static_assert(sizeof(off_t) == sizeof(off64_t));
// An alias needs its target defined in this same source file.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) __attribute__((alias("pwrite")));

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  Count();
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  Count();
  return real(fd);
}

// MS_ASYNC only schedules the write back; it waits for nothing.
int msync(void* address, size_t length, int flags) {
  static const auto real = Next<int (*)(void*, size_t, int)>("msync");
  if ((flags & MS_SYNC) != 0) Count();
  return real(address, length, flags);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  static const auto real = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  Count();
  return real(fd, offset, count, flags);
}

}  // extern "C"
