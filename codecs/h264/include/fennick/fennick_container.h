// kvContainer, libFennick.so's MP4 writer: an H.264 elementary stream, given
// access unit by access unit in Annex B form, goes into an MP4 file at 25
// pictures per second, its index ahead of the data. The caller keeps the
// command record in place between the calls: set the file name, write the
// units (the first begins with the sequence parameter set, after at most one
// access unit delimiter), close. One record belongs to one thread.
#pragma once

#include <cstdint>

// Commands.
inline constexpr uint32_t kContainerSetFileName = 0;
inline constexpr uint32_t kContainerClose = 1;
inline constexpr uint32_t kContainerWrite = 2;
inline constexpr uint32_t kContainerNothing = 3;

// Results.
inline constexpr int32_t kContainerOk = 0;
// A bad record, command, name, state or first unit; a command out of order.
inline constexpr int32_t kContainerRefused = -1;
// No output format; a packet or the file's end could not be written.
inline constexpr int32_t kContainerWriteFailed = -2;
inline constexpr int32_t kContainerOpenFailed = -3;
inline constexpr int32_t kContainerHeaderFailed = -4;

// Field order is fixed; pointer fields are pointer-sized.
struct CONTAINER_RECORD {
  uint32_t command;
  // The file name (command 0; it ends at its first zero or after length
  // bytes) or the access unit's bytes (command 2).
  const void* data;
  uint32_t length;
  uint32_t reserved3;
  // Owned by the library: null before the first command, set by command 0,
  // null again after command 1.
  void* state;
  uint32_t value5;  // these four are read at the first write
  uint32_t width;
  uint32_t height;
  uint32_t value8;
};

extern "C" {
// Write: kContainerOk also for a unit dropped before the first one with an
// IDR slice. A failed first write opens nothing and may be retried with the
// next unit; a failed later one leaves the file open. Close: kContainerOk, or
// kContainerWriteFailed when the file's end could not be written; the state
// goes either way.
int32_t kvContainer(CONTAINER_RECORD* record);
}

using KvContainerFn = int32_t (*)(CONTAINER_RECORD*);
