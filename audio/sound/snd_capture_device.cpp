/*
 * Records from a wave-in device on a thread of its own and posts the recorded audio to a window,
 * one message per channel. The device fills the wave blocks, collectRecorded queues the finished
 * ones in ready_, and handOver copies them into lent buffers. A buffer given back through restart
 * sets bufferEvent_, which resumes blocks that had to wait. Callers leave new parameters and
 * changed_ under mutex_, and the thread applies them by closing and opening the device. The thread
 * must have ended before lent_ is retired.
 */
#include "snd_capture_device.h"

#include <algorithm>
#include <cstring>

#include "capture_steps.h"
#include "capture_thread.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "retired_capture_blocks.h"

namespace wrenna {
namespace {

using namespace platform;

// A wake without any recorded block for this long, while the device holds
// blocks to record, is reported (and the wait goes on).
constexpr uint32_t kBlockWaitMs = 2000;
// 15,000,000 units of 100 ns, which is 1.5 seconds.
constexpr uint64_t kRebaseAfter = 1500 * 10'000;  // FILETIME units

// Samples a channel records in one block: about a quarter of a second.
uint32_t SamplesPerBlock(int32_t rate) { return (static_cast<uint32_t>(rate) / 1024 + 1) * 256; }

// The device changes these header fields while the thread polls them; the acquire load keeps later
// reads of the block from moving ahead of it.
uint32_t Acquired(uint32_t& field) { return std::atomic_ref(field).load(std::memory_order_acquire); }

}  // namespace

TSoundDevice::TSoundDevice(uint32_t id) : id_(id) { bufferEvent_.set(); }

// The thread uses wave_ without a lock, so it must have ended before close. After an earlier stop
// lent_ is already null, which RetireCaptureBlocks ignores.
TSoundDevice::~TSoundDevice() {
  stop();
  if (wave_) close();
}

void TSoundDevice::changeParams(const TCaptureParam& param, int32_t mode) {
  if (mode == -1) return;
  std::lock_guard lock(mutex_);
  const bool wasOff = params_.enable == 0;
  params_ = {param.Enable, param.Channels, param.SamplesPerSec, param.BitsPerSample, param.hWndNotify};
  changed_ = true;
  // Other changes need no wake of their own: an open device's next block or returned buffer wakes
  // the thread, which then finds changed_ set.
  if (wasOff && params_.enable != 0) controlEvent_.set();
}

bool TSoundDevice::start() {
  thread_ = StartCaptureThread([this] { run(); }, "wave-in capture");
  return thread_ != nullptr;
}

void TSoundDevice::stop() {
  // Raised before the events are set, so the thread that wakes from them sees the stop.
  InterlockedIncrement(stops_);
  controlEvent_.set();
  bufferEvent_.set();
  if (thread_) thread_->join(kInfinite);
  CaptureStepReached(CaptureStep::kStop);
  std::lock_guard lock(mutex_);
  // handOver uses lent_ without a null check, so this must follow the join. The list's own mutex
  // is taken inside mutex_; restart releases mutex_ before it takes the other.
  RetireCaptureBlocks(std::move(lent_));
}

bool TSoundDevice::restart(TCaptureBuffer* buffer) {
  {
    std::lock_guard lock(mutex_);
    if (lent_) {
      if (!lent_->giveBack(buffer)) return false;
      bufferEvent_.set();
      return true;
    }
  }
  // Stopped meanwhile: lent_ went to the retired blocks under the lock.
  return GiveBackRetiredBlock(buffer);
}

void TSoundDevice::run() {
  CreateDiagExceptionFilter();
  try {
    SetDiagExceptionsFilter();
    Event* const events[] = {&controlEvent_, &waveEvent_, &bufferEvent_};
    while (stops_.load() <= 0) {
      // With no device open, or with all five blocks waiting in ready_, nothing is being recorded,
      // so a long silence is no error and the wait has no limit.
      const bool recording = wave_ && ready_.size() < kCaptureWaveBlocks;
      const int woken = WaitForAny(events, recording ? kBlockWaitMs : kInfinite);
      if (woken == kWaitTimeout) {
        DiagOutputLine1("Error Waiting Buffer From Sound Capture Device(Id=%d)", static_cast<int32_t>(id_));
        continue;
      }
      bool changed;
      {
        std::lock_guard lock(mutex_);
        changed = changed_;
      }
      // The indexes follow events: 0 control, 1 wave, 2 buffer. A pending change goes first,
      // whichever event woke the thread.
      if (woken == 1 && !changed) {
        // Reset before the blocks are looked at: one that finishes during the scan sets the event
        // again, while a later reset would lose that wake.
        waveEvent_.reset();
        collectRecorded();
        handOver();
      } else if (woken == 2 && !changed) {
        bufferEvent_.reset();
        handOver();
      } else {
        controlEvent_.reset();
        if (stops_.load() > 0) break;
        Params params;
        {
          // Read and cleared together: the open below applies exactly these,
          // so no change stays pending to close the device at its first block.
          std::lock_guard lock(mutex_);
          params = params_;
          changed_ = false;
        }
        // A change closes an open device even when only the window differs, since handOver works
        // from the values copied at the open.
        if (wave_ && (params.enable != 1 || changed)) close();
        if (!wave_ && params.enable == 1) open(params);
      }
    }
  } catch (...) {
  }
  DeleteDiagExceptionFilter();
}

void TSoundDevice::open(const Params& params) {
  const int32_t id = static_cast<int32_t>(id_);
  const bool widthOk = params.bits == 8 || params.bits == 16 || params.bits == 32;
  // One channel's share of a block must fit a data buffer, and a block must
  // find its descriptors among the four.
  const bool fits = widthOk && params.rate > 0 && params.channels >= 1 && params.channels <= kCaptureDescriptors &&
                    uint64_t{SamplesPerBlock(params.rate)} * (params.bits / 8) <= kWrennaCaptureBufferSize;
  if (!fits) {
    DiagOutputLine2("Error Open Sound Capture Device(Id=%d) Error=%d", id, static_cast<int32_t>(WAVERR_BADFORMAT));
    return;
  }
  const uint16_t align = static_cast<uint16_t>(params.bits * params.channels / 8);
  const WAVEFORMATEX format{WAVE_FORMAT_PCM,
                            static_cast<uint16_t>(params.channels),
                            static_cast<uint32_t>(params.rate),
                            uint32_t{align} * static_cast<uint32_t>(params.rate),
                            align,
                            static_cast<uint16_t>(params.bits),
                            0};
  waveEvent_.reset();
  MMRESULT result = waveInOpen(&wave_, id_, &format, reinterpret_cast<uintptr_t>(&waveEvent_), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    // The thread takes a non-null wave_ for an open device. After a failed open it stays closed
    // until the next change.
    wave_ = nullptr;
    DiagOutputLine2("Error Open Sound Capture Device(Id=%d) Error=%d", id, static_cast<int32_t>(result));
    return;
  }
  opened_ = params;
  // At 8000 Hz, 8000 / 1024 + 1 = 8, times 256 gives 2048 samples; 16-bit stereo has align 4, so
  // the block is 8192 bytes.
  const uint32_t blockSize = SamplesPerBlock(params.rate) * align;
  for (int i = 0; i < kCaptureWaveBlocks; ++i) {
    blockBytes_[i].assign(blockSize, 0);
    blocks_[i] = WAVEHDR{};
    blocks_[i].lpData = blockBytes_[i].data();
    blocks_[i].dwBufferLength = blockSize;
    result = waveInPrepareHeader(wave_, &blocks_[i], sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR)
      DiagOutputLine2("Error Prepare Buffer Header for Sound Capture Device(Id=%d) Error=%d", id,
                      static_cast<int32_t>(result));
    result = waveInAddBuffer(wave_, &blocks_[i], sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR)
      DiagOutputLine2("Error Add Buffer Header to Sound Capture Device(Id=%d) Error=%d", id,
                      static_cast<int32_t>(result));
  }
  nextBlock_ = 0;
  ready_.clear();
  // Opening signals the event as well. It is cleared before recording starts, so no signal of a
  // finished block can be lost here.
  waveEvent_.reset();
  timeBase_ = lastStamp_ = GetSystemTimeAsFileTime();
  blockCount_ = 0;
  waveInStart(wave_);
}

// The reset takes the queued blocks back from the device, which unpreparing and closing both need.
// Recorded blocks still in ready_ are dropped, and the signals made by the reset and the close are
// cleared.
void TSoundDevice::close() {
  waveInReset(wave_);
  for (WAVEHDR& block : blocks_) waveInUnprepareHeader(wave_, &block, sizeof(WAVEHDR));
  waveInClose(wave_);
  wave_ = nullptr;
  ready_.clear();
  waveEvent_.reset();
}

// Stops at the first unfinished block, which keeps the recording order. A block in ready_ still
// carries WHDR_DONE, so without the size limit the loop would go round and queue it twice.
void TSoundDevice::collectRecorded() {
  // Every block recorded since the last wake, not only the next one: the
  // device may finish several before the thread runs.
  while (ready_.size() < kCaptureWaveBlocks && (Acquired(blocks_[nextBlock_].dwFlags) & WHDR_DONE)) {
    ready_.push_back(nextBlock_);
    nextBlock_ = (nextBlock_ + 1) % kCaptureWaveBlocks;
  }
}

// Stamps follow the sample count, not the moment of hand-over. At 8000 Hz a block lasts 2048 *
// 10,000,000 / 8000 = 2,560,000 units (256 ms), so with blockCount_ 3 the stamp is timeBase_ +
// 7,680,000. Multiplying the count before dividing keeps rounding from adding up.
uint64_t TSoundDevice::stamp() {
  const uint64_t samples = SamplesPerBlock(opened_.rate);
  const uint64_t rate = static_cast<uint64_t>(opened_.rate);
  const uint64_t duration = samples * 10'000'000 / rate;
  const uint64_t now = GetSystemTimeAsFileTime();
  // The clock may have been set back; a plain unsigned difference would wrap.
  const uint64_t apart = now > lastStamp_ ? now - lastStamp_ : lastStamp_ - now;
  uint64_t time;
  if (apart > kRebaseAfter) {
    // Starts anew four blocks in the past, 1.024 s at 8000 Hz; the fourth stamp after this one
    // equals now.
    timeBase_ = now - 4 * duration;
    blockCount_ = 0;
    time = timeBase_;
  } else {
    time = timeBase_ + samples * blockCount_ * 10'000'000 / rate;
  }
  lastStamp_ = time;
  ++blockCount_;
  return time;
}

void TSoundDevice::handOver() {
  while (wave_ && !ready_.empty()) {
    WAVEHDR& block = blocks_[ready_.front()];
    const size_t channels = static_cast<size_t>(opened_.channels);
    const size_t width = static_cast<size_t>(opened_.bits / 8);
    const uint32_t bytes = Acquired(block.dwBytesRecorded);
    const size_t share = std::min<size_t>(bytes / channels, kWrennaCaptureBufferSize);
    DIAG_ASSERT_MSG(bytes != 0 && bytes / channels <= kWrennaCaptureBufferSize, "uSndCapture: recorded size");
    {
      std::lock_guard lock(mutex_);
      // Waits for the client to give enough back (the buffer event).
      if (lent_->freeDescriptors() < channels || lent_->freeBuffers() < channels) return;
      // Taken only once the block can go out, so a retry does not advance the count. All channels
      // share the stamp; id_ * 10 + c tells them apart, 21 for channel 1 of device 2.
      const uint64_t time = stamp();
      for (size_t c = 0; c < channels; ++c) {
        uint8_t* data = lent_->takeBuffer();
        // restart sets this event under the same lock, so a buffer given back cannot slip between
        // the check and the reset.
        if (lent_->freeBuffers() == 0) bufferEvent_.reset();
        TCaptureBuffer* descriptor = lent_->lend(data);
        if (channels == 1) {
          std::memcpy(data, block.lpData, share);
        } else {
          const size_t samples = share / width;
          // Picks one channel out of the interleaved samples: in 16-bit stereo, sample 5 of
          // channel 1 moves from byte (5 * 2 + 1) * 2 = 22 to byte 10.
          for (size_t s = 0; s < samples; ++s)
            std::memcpy(data + s * width, block.lpData + (s * channels + c) * width, width);
        }
        *descriptor = TCaptureBuffer{2,
                                     sizeof(uint32_t) * 9,
                                     static_cast<uint32_t>(share),
                                     data,
                                     static_cast<uint32_t>(time),
                                     static_cast<uint32_t>(time >> 32),
                                     static_cast<uint32_t>(id_ * 10 + c),
                                     static_cast<uint32_t>(opened_.rate),
                                     static_cast<uint32_t>(opened_.bits)};
        if (!PostMessage(opened_.window, WM_SOUND_BUFFER, static_cast<WPARAM>(id_),
                         reinterpret_cast<LPARAM>(descriptor))) {
          // No window to take it: the block is lost, but not the descriptor.
          lent_->giveBack(descriptor);
          // The event may have been reset just above when the last buffer was taken; now one is
          // free again.
          bufferEvent_.set();
        }
      }
    }
    // Only now may the device record over the block; until then its audio stays intact in ready_.
    waveInAddBuffer(wave_, &block, sizeof(WAVEHDR));
    ready_.pop_front();
  }
}

}  // namespace wrenna
