#include "wave_in_device.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace platform::wave {

WaveInDevice::WaveInDevice(HWAVEIN handle, WaveInCallback callback, std::unique_ptr<WaveSource> source)
    : handle_(handle), callback_(callback), source_(std::move(source)) {
  tell(MM_WIM_OPEN, nullptr);
  thread_.resume();
}

WaveInDevice::~WaveInDevice() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    interrupt();
  }
  changed_.notify_all();
  thread_.join(kInfinite);
}

void WaveInDevice::tell(uint32_t message, WAVEHDR* header) {
  if (callback_.kind == CALLBACK_WINDOW)
    PostMessage(reinterpret_cast<HWND>(callback_.target), message, reinterpret_cast<WPARAM>(handle_),
                reinterpret_cast<LPARAM>(header));
  else if (callback_.kind == CALLBACK_EVENT)
    reinterpret_cast<Event*>(callback_.target)->set();
}

void WaveInDevice::interrupt() {
  ++interrupts_;
  cancel_ = true;
}

MMRESULT WaveInDevice::prepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  header.dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::unprepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header.dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::add(WAVEHDR& header) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!(header.dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (!header.lpData || header.dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    std::atomic_ref(header.dwBytesRecorded).store(0, std::memory_order_relaxed);
    std::atomic_ref(header.dwFlags).store((header.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE, std::memory_order_relaxed);
    queue_.push_back(&header);
  }
  changed_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::start() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!started_) {
      // Taken here, not when the thread wakes: recorded time runs from the call.
      startedAtMs_ = MonotonicMs();
      ++starts_;
    }
    started_ = true;
  }
  changed_.notify_all();
  return MMSYSERR_NOERROR;
}

void WaveInDevice::finishHead(uint32_t bytes) {
  WAVEHDR* header = queue_.front();
  queue_.pop_front();
  // Stored atomically: callers poll these two fields from their own threads.
  std::atomic_ref(header->dwBytesRecorded).store(bytes, std::memory_order_release);
  std::atomic_ref(header->dwFlags).store((header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
  // Told under the lock, so that the messages keep the order of the blocks.
  tell(MM_WIM_DATA, header);
}

MMRESULT WaveInDevice::stop() {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  interrupt();
  // The block being recorded goes back with what it holds: none of it was
  // copied in yet, so nothing.
  if (started_ && !queue_.empty()) finishHead(0);
  started_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::reset() {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  interrupt();
  while (!queue_.empty()) finishHead(0);
  started_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    closed_ = true;
    interrupt();
  }
  changed_.notify_all();
  thread_.join(kInfinite);
  tell(MM_WIM_CLOSE, nullptr);
  return MMSYSERR_NOERROR;
}

void WaveInDevice::record() {
  std::unique_lock lock(mutex_);
  uint64_t starts = 0;
  while (true) {
    changed_.wait(lock, [this] { return closed_ || (started_ && !queue_.empty()); });
    if (closed_) return;
    if (starts_ != starts) {
      // Stopped since the last block: the pause is not recorded time.
      starts = starts_;
      source_->restart(startedAtMs_);
    }
    WAVEHDR* header = queue_.front();
    const uint64_t interrupts = interrupts_;
    cancel_ = false;
    // Recorded into a buffer of the device's own: the caller's block may be
    // returned to it by a stop or reset meanwhile.
    scratch_.resize(header->dwBufferLength);
    lock.unlock();
    size_t bytes = source_->read(scratch_, cancel_);
    lock.lock();
    if (interrupts_ != interrupts) continue;
    std::memcpy(header->lpData, scratch_.data(), bytes);
    finishHead(static_cast<uint32_t>(bytes));
  }
}

}  // namespace platform::wave
