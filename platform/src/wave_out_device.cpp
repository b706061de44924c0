#include "wave_out_device.h"

#include <algorithm>

namespace platform::wave {

namespace {

// About 20 ms a chunk: pause and reset take effect within one.
size_t ChunkBytes(const WAVEFORMATEX& format) {
  size_t align = std::max<size_t>(format.nBlockAlign, 1);
  return std::max(align, format.nAvgBytesPerSec / 50 / align * align);
}

}  // namespace

WaveOutDevice::WaveOutDevice(HWAVEOUT handle, uint32_t number, HWND window, const WAVEFORMATEX& format,
                             SampleExpander expander, std::unique_ptr<WaveSink> sink)
    : handle_(handle),
      number_(number),
      window_(window),
      chunkBytes_(ChunkBytes(format)),
      expander_(expander),
      playedChannels_(format.nChannels),
      playedBits_(expander ? 16 : format.wBitsPerSample),
      sink_(std::move(sink)) {
  post(MM_WOM_OPEN, nullptr);
  thread_.resume();
}

WaveOutDevice::~WaveOutDevice() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  thread_.join(kInfinite);
}

void WaveOutDevice::post(uint32_t message, WAVEHDR* header) {
  if (window_)
    PostMessage(window_, message, reinterpret_cast<WPARAM>(handle_), reinterpret_cast<LPARAM>(header));
}

MMRESULT WaveOutDevice::prepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  header.dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::unprepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header.dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::write(WAVEHDR& header) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!(header.dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header.dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header.dwFlags = (header.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header.lpNext = nullptr;
    queue_.push_back(&header);
  }
  changed_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::pause() {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  paused_ = true;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::restart() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    paused_ = false;
  }
  changed_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::reset() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    ++resetCount_;
    while (!queue_.empty()) finishHead();
  }
  changed_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    closed_ = true;
  }
  changed_.notify_all();
  if (thread_.id() != CurrentThreadId()) thread_.join(kInfinite);
  post(MM_WOM_CLOSE, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::setVolume(uint32_t volume) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  volume_ = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::getVolume(uint32_t& volume) {
  std::lock_guard lock(mutex_);
  if (closed_) return MMSYSERR_INVALHANDLE;
  volume = volume_;
  return MMSYSERR_NOERROR;
}

void WaveOutDevice::finishHead() {
  WAVEHDR* header = queue_.front();
  queue_.pop_front();
  headOffset_ = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  // Posted under the lock, so that the messages keep the order of the blocks.
  post(MM_WOM_DONE, header);
}

void WaveOutDevice::play() {
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> expanded;
  std::unique_lock lock(mutex_);
  while (true) {
    if (!closed_ && (paused_ || queue_.empty())) {
      sink_->idle();
      changed_.wait(lock, [this] { return closed_ || (!paused_ && !queue_.empty()); });
    }
    if (closed_) return;
    WAVEHDR* header = queue_.front();
    if (headOffset_ < header->dwBufferLength && header->lpData) {
      // A copy: once a reset returns the block, its owner may free it.
      size_t length = std::min<size_t>(chunkBytes_, header->dwBufferLength - headOffset_);
      const auto* data = reinterpret_cast<const uint8_t*>(header->lpData) + headOffset_;
      chunk.assign(data, data + length);
      uint64_t resets = resetCount_;
      const uint32_t volume = volume_;
      lock.unlock();
      if (expander_) ExpandCodes(expander_, chunk, expanded);
      std::vector<uint8_t>& played = expander_ ? expanded : chunk;
      ApplyVolume(volume, playedChannels_, playedBits_, played);
      sink_->write(played);
      lock.lock();
      if (resets != resetCount_) continue;
      RecordPlayed(number_, played);
      headOffset_ += length;
      if (headOffset_ < header->dwBufferLength) continue;
    }
    finishHead();
  }
}

}  // namespace platform::wave
