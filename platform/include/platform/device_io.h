// Device I/O: kernel-driver device objects opened by their path "\\.\Name"
// and driven with control requests, synchronous or overlapped.
//
// The caller's side stands in for CreateFile on a device path (always read
// and write access, shared read and write, open existing), DeviceIoControl,
// GetOverlappedResult, CancelIo and CloseHandle. Errors are Windows error
// codes. A request copies its input at the start and the bytes its device
// wrote into the caller's output buffer when it completes; once CancelIo or
// CloseDevice has returned, no request of that handle writes into a caller's
// buffer any more, so the buffer may be freed then.
//
// The driver's side: a DeviceObject registered under its name handles each
// request, completing it at once or later from any thread.
//
// Drivers come into a process the way the service manager starts them: when
// a path names no registered device object, every kernel driver service of
// HKLM "System\CurrentControlSet\Services\<service>" (DWORD "Type" = 1,
// string "ImagePath") not yet started is loaded through the loader, its
// image "X.sys" taken as "X.dll" (file name only, any folder dropped), and its
// export `uint32_t DriverEntry(const char* serviceKeyPath)` is called with
// "System\CurrentControlSet\Services\<service>". The driver registers its
// device objects there and answers 0; it stays loaded for the process's life.
// A driver whose image or entry is missing, or whose entry fails, is tried
// again at the next such open. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/threads.h"

namespace platform {

constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t ERROR_IO_PENDING = 997;

constexpr uint32_t FILE_FLAG_OVERLAPPED = 0x40000000;

class IoRequest;

// An open device; null is the invalid handle.
using HDEVICE = struct DeviceHandleTag*;

// An overlapped request's record: the caller owns it and keeps it until the
// request is over (GetOverlappedResult answered other than
// ERROR_IO_INCOMPLETE, or the handle was cancelled or closed).
struct OVERLAPPED {
  // Reset when the request starts, set when it completes. May be null.
  Event* hEvent = nullptr;
  // The platform's own.
  std::shared_ptr<IoRequest> request;
};

// The device or null with *error set (ERROR_INVALID_NAME for a path that is
// not "\\.\Name", ERROR_FILE_NOT_FOUND for no such device). flags: 0 or
// FILE_FLAG_OVERLAPPED.
HDEVICE CreateDeviceFile(std::string_view path, uint32_t flags, uint32_t* error = nullptr);

// Sends a control request. On a handle opened without FILE_FLAG_OVERLAPPED
// (or with a null overlapped) it waits until the request completes and
// answers its result. On an overlapped handle with a record it answers
// ERROR_IO_PENDING while the request runs, or its result when it completed
// at once (hEvent is set then too). *returned: the bytes written into out.
uint32_t DeviceIoControl(HDEVICE device, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned, OVERLAPPED* overlapped);

// The result of an overlapped request: ERROR_IO_INCOMPLETE while it runs and
// wait is false, else its result (ERROR_OPERATION_ABORTED once cancelled).
uint32_t GetOverlappedResult(HDEVICE device, OVERLAPPED* overlapped, uint32_t* transferred, bool wait);

// Ends every request of this handle still running with ERROR_OPERATION_ABORTED.
bool CancelIo(HDEVICE device);
// Cancels the handle's requests and closes it.
bool CloseDevice(HDEVICE device);

// One request as its device sees it.
class IoRequest {
 public:
  IoRequest(uint32_t code, std::span<const uint8_t> input, void* out, uint32_t outSize, Event* event);
  IoRequest(const IoRequest&) = delete;
  IoRequest& operator=(const IoRequest&) = delete;

  uint32_t code() const { return code_; }
  std::span<const uint8_t> input() const { return input_; }
  // The request's own buffer of the caller's output size; the device fills
  // it, and completion copies the bytes reported to the caller.
  std::span<uint8_t> output() { return output_; }
  // The first completion counts; later ones, and any after a cancel, do
  // nothing. bytes above the output size count as the output size.
  void complete(uint32_t error, uint32_t bytes);
  // Completed or cancelled.
  bool over() const;

  // The caller's side.
  void cancel();
  // Waits at most timeoutMs; true once over, with the result and the bytes.
  bool result(uint32_t timeoutMs, uint32_t* error, uint32_t* bytes) const;

 private:
  void finish(uint32_t error, uint32_t bytes);  // under mutex_

  const uint32_t code_;
  const std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  void* const callerOut_;
  Event* const event_;
  mutable std::mutex mutex_;
  mutable std::condition_variable over_;
  bool done_ = false;
  uint32_t error_ = ERROR_IO_INCOMPLETE;
  uint32_t bytes_ = 0;
};

// What a driver implements for each of its devices.
class DeviceObject {
 public:
  virtual ~DeviceObject() = default;
  // Completes the request now or later, from any thread. A request may be
  // cancelled meanwhile: completing it then does nothing.
  virtual void control(const std::shared_ptr<IoRequest>& request) = 0;
};

// False when a device of that name (ignoring case) is registered already.
bool RegisterDeviceObject(std::string_view name, std::shared_ptr<DeviceObject> device);
bool UnregisterDeviceObject(std::string_view name);

}  // namespace platform
