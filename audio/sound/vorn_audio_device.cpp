/*
 * Reads the board's blocks on a thread of its own and posts each full one to the client's window
 * as a descriptor. Buffers go round: startRead takes a free one and starts a read, deliver lends
 * it out with the block, and restart brings it back from the client. One read runs at a time.
 * prepare must succeed before start; stop or the destructor ends the thread before the buffers are
 * retired. Changed levels travel through params_ and controlEvent_, and the thread sends them.
 */
#include "vorn_audio_device.h"

#include <cstring>
#include <exception>
#include <string>

#include "capture_steps.h"
#include "capture_thread.h"
#include "diagnostics/diag_bridge.h"
#include "platform/window.h"
#include "retired_capture_blocks.h"
#include "vorn_driver.h"

namespace wrenna {
namespace {

using namespace platform;

constexpr uint32_t kNoDataMs = 1000;
// The pause keeps a driver that refuses reads from being called in a tight loop.
constexpr uint32_t kReadRetryMs = 10;

void ReportReadError(uint32_t error) {
  const std::string message = "uVornAudio: read error " + std::to_string(error);
  DiagAssertHook(message.c_str(), __FILE__, __LINE__, nullptr);
}

// Copies the bytes, so the header needs no alignment: word 3 is bytes 12 to 15.
uint32_t Word(const uint8_t* header, int word) {
  uint32_t value;
  std::memcpy(&value, header + word * 4, 4);
  return value;
}

}  // namespace

TVornAudioDevice::TVornAudioDevice(uint32_t id, int index, uint32_t blockSize)
    : id_(id),
      index_(index),
      blockSize_(blockSize),
      lent_(std::make_unique<CaptureBlocks>(kCaptureDescriptors, blockSize)) {}

TVornAudioDevice::~TVornAudioDevice() {
  endThread();
  // A start that reached the board and was given up: the board must not go on capturing.
  if (boardStarted_) tellBoardToStop();
  retireBlocks();
  CloseDevice(reads_);
  CloseDevice(commands_);
}

bool TVornAudioDevice::prepare() {
  // Two handles to one device: commands wait for their answer, while overlapped reads let the
  // thread wait for a block and for control events together.
  commands_ = CreateDeviceFile(VornDevicePath(index_), 0);
  reads_ = CreateDeviceFile(VornDevicePath(index_), FILE_FLAG_OVERLAPPED);
  if (commands_ == nullptr || reads_ == nullptr) return false;
  // Whatever its answer, the board may have started: a stop follows.
  boardStarted_ = true;
  const bool started = CallVornDriver(commands_, kVornStart);
  // Sends the levels kept in sentLevels_, so that applyChange later compares with what the board
  // was last given.
  const bool levelsSet = CallVornDriver(commands_, kVornSetLevels, sentLevels_[0], sentLevels_[1]);
  DIAG_ASSERT_MSG(levelsSet, "uVornAudio: channel levels not set");
  return started;
}

void TVornAudioDevice::changeParams(const TCaptureParam& param) {
  std::lock_guard lock(mutex_);
  // A new window counts from the next message posted; new levels wait until the thread wakes.
  params_ = {param.hWndNotify, {param.ChannelLevels[0], param.ChannelLevels[1]}};
  changed_ = true;
  controlEvent_.set();
}

bool TVornAudioDevice::start() {
  thread_ = StartCaptureThread([this] { run(); }, "board capture");
  return thread_ != nullptr;
}

void TVornAudioDevice::endThread() {
  // Raised before the events are set, so that the woken thread sees the stop.
  InterlockedIncrement(stops_);
  controlEvent_.set();
  bufferEvent_.set();
  if (thread_) thread_->join(kInfinite);
}

void TVornAudioDevice::stop() {
  endThread();
  tellBoardToStop();
  retireBlocks();
}

void TVornAudioDevice::retireBlocks() {
  // The driver writes into the buffer of a running read: end the read and
  // wait for it before the buffers may go.
  if (reading_ != nullptr) {
    CancelIo(reads_);
    uint32_t ignored = 0;
    GetOverlappedResult(reads_, &overlapped_, &ignored, true);
    reading_ = nullptr;
  }
  CaptureStepReached(CaptureStep::kStop);
  std::lock_guard lock(mutex_);
  RetireCaptureBlocks(std::move(lent_));
}

void TVornAudioDevice::tellBoardToStop() {
  boardStarted_ = false;
  CallVornDriver(commands_, kVornStop);
}

int32_t TVornAudioDevice::restart(TCaptureBuffer* buffer) {
  {
    std::lock_guard lock(mutex_);
    if (lent_) {
      if (!lent_->giveBack(buffer)) return -1;
      bufferEvent_.set();
      return 0;
    }
  }
  // Stopped meanwhile: lent_ went to the retired blocks under the lock.
  return GiveBackRetiredBlock(buffer) ? 0 : -1;
}

void TVornAudioDevice::putBuffer(uint8_t* buffer) {
  lent_->putBuffer(buffer);
  // Also after a failed read, so that the next one starts without waiting
  // for the client.
  bufferEvent_.set();
}

void TVornAudioDevice::run() {
  CreateDiagExceptionFilter();
  try {
    SetDiagExceptionsFilter();
    // Ends the first wait at once, so that the first read starts without a buffer having to come
    // back.
    bufferEvent_.set();
    while (stops_.load() <= 0) {
      // The second event depends on the state: the read's end while one runs, otherwise a buffer
      // coming back. Index 1 is therefore checked together with reading_ below.
      Event* const events[] = {&controlEvent_, reading_ ? &readEvent_ : &bufferEvent_};
      const int woken = WaitForAny(events, kNoDataMs);
      if (woken == 0) {
        // Reset before the stop count and the change flag are read: a signal set after this wakes
        // the loop again and is not lost.
        controlEvent_.reset();
        if (stops_.load() > 0) break;
        applyChange();
      } else if (woken == 1 && reading_) {
        deliver();
      } else if (woken == kWaitTimeout) {
        // No event for kNoDataMs: the board sent nothing, or the client holds the buffers. The
        // client is told with -1 and the loop goes on.
        HWND window;
        {
          std::lock_guard lock(mutex_);
          window = params_.window;
        }
        PostMessage(window, WM_SOUND_STATUS, static_cast<WPARAM>(id_), static_cast<LPARAM>(-1));
      }
      if (!reading_) startRead();
    }
  } catch (const std::exception& e) {
    DiagOutputLine((std::string("TVornAudioDevice.Execute exception message: ") + e.what()).c_str());
  } catch (...) {
    DiagOutputLine("TVornAudioDevice.Execute exception message: unknown");
  }
  DeleteDiagExceptionFilter();
}

void TVornAudioDevice::applyChange() {
  std::array<uint32_t, 2> levels;
  {
    std::lock_guard lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    // A change undone before the thread woke sends nothing: 3,5 to 4,5 and back to 3,5 ends here.
    if (params_.levels == sentLevels_) return;
    levels = sentLevels_ = params_.levels;
  }
  // Called without the lock, so that restart and changeParams do not wait for the driver.
  CallVornDriver(commands_, kVornSetLevels, levels[0], levels[1]);
}

void TVornAudioDevice::startRead() {
  // Reset before looking for a buffer: one given back just after the look sets the event again.
  // The other way round, that signal would be wiped out.
  bufferEvent_.reset();
  uint8_t* buffer;
  {
    std::lock_guard lock(mutex_);
    buffer = lent_->takeBuffer();
  }
  if (buffer == nullptr) return;
  std::memset(buffer, 0, blockSize_);
  uint32_t read = 0;
  const uint32_t error =
      DeviceIoControl(reads_, IOCTL_VORNAUDIO_READ, nullptr, 0, buffer, blockSize_, &read, &overlapped_);
  // Completed at once, the read has set its event already.
  if (error == ERROR_IO_PENDING || error == ERROR_SUCCESS) {
    // From here the driver owns the buffer, until deliver or retireBlocks sees the read end.
    reading_ = buffer;
    return;
  }
  ReportReadError(error);
  // Sleeps before taking the lock, so that the client's calls are not held up.
  Sleep(kReadRetryMs);
  std::lock_guard lock(mutex_);
  putBuffer(buffer);
}

void TVornAudioDevice::deliver() {
  uint32_t read = 0;
  const uint32_t error = GetOverlappedResult(reads_, &overlapped_, &read, false);
  // The read still runs: reading_ stays set, so the loop starts no second one.
  if (error == ERROR_IO_INCOMPLETE) return;
  uint8_t* const buffer = reading_;
  reading_ = nullptr;
  std::lock_guard lock(mutex_);
  // Only whole blocks go out: with 32 header and 4096 audio bytes, a read of 4000 is reported and
  // its buffer reused.
  if (error != ERROR_SUCCESS || read < blockSize_) {
    if (error != ERROR_SUCCESS)
      ReportReadError(error);
    else
      DiagAssertHook("uVornAudio: short block", __FILE__, __LINE__, nullptr);
    putBuffer(buffer);
    return;
  }
  // Without a descriptor to lend, the block is dropped and its buffer is free for the next read.
  TCaptureBuffer* descriptor = lent_->lend(buffer);
  if (descriptor == nullptr) {
    putBuffer(buffer);
    return;
  }
  *descriptor = TCaptureBuffer{5,
                               id_,
                               blockSize_ - kVornHeaderSize,
                               buffer + kVornHeaderSize,
                               Word(buffer, 3),
                               Word(buffer, 4),
                               Word(buffer, 0),
                               Word(buffer, 2),
                               Word(buffer, 1)};
  // The message carries only the pointer, so descriptor and buffer stay lent until restart. If
  // posting fails, no client will return them, and they are taken back here.
  if (!PostMessage(params_.window, WM_SOUND_BUFFER, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(descriptor))) {
    DiagAssertHook("uVornAudio: block not handed over", __FILE__, __LINE__, nullptr);
    lent_->giveBack(descriptor);
    bufferEvent_.set();
  }
}

}  // namespace wrenna
