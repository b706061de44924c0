/*
 * Plays a client's audio through one wave-out device, decoding G.72x to 16-bit PCM on the way.
 * OpenSndPlayDevice comes first and CreateSndPlayBuffers second; until the ring exists Play finds
 * no block and answers busy. Play takes the next block from HandOut, fills it and writes it, and
 * GiveBack undoes the hand-out on a failure. countPlay_ rises with a hand-out and falls when
 * OnFreeBuffer hears that a block was played.
 */
#include "snd_play_device.h"

#include <cstring>
#include <exception>

#include "diag_text_line.h"
#include "diagnostics/diag_bridge.h"

namespace wrenna {

using namespace platform;

namespace {

constexpr uint32_t kHeaderSize = sizeof(WAVEHDR);

bool IsG72xTag(uint16_t tag) {
  return tag == WAVE_FORMAT_G723_ADPCM || tag == WAVE_FORMAT_G721_ADPCM || tag == WAVE_FORMAT_G726_ADPCM;
}

// Bits per coded sample choose the decoder: at 8000 samples a second, 3 bits make 24 kbit/s. Other
// widths give null.
G72xDecodeFn DecoderFor(const G721Decoders& g721, uint16_t bits) {
  switch (bits) {
    case 4: return g721.decode721k32;
    case 3: return g721.decode723k24;
    case 5: return g721.decode723k40;
    case 2: return g721.decode726k16;
    default: return nullptr;
  }
}

}  // namespace

TSndPlayDev::~TSndPlayDev() {
  if (handle_ == nullptr) return;
  // Blocks still queued cannot be unprepared, nor the device closed, so the reset comes first.
  // Each header is unprepared before its memory is freed.
  waveOutReset(handle_);
  while (!blocks_.empty()) {
    waveOutUnprepareHeader(handle_, &blocks_.back()->header, kHeaderSize);
    blocks_.pop_back();
  }
  waveOutClose(handle_);
}

bool TSndPlayDev::IsG72x() const { return IsG72xTag(requested_.wFormatTag); }

Code TSndPlayDev::OpenSndPlayDevice(const WAVEFORMATEX& requested, HWND callback, uint32_t callbackData,
                                    uint32_t deviceNumber) {
  callback_ = callback;
  callbackData_ = callbackData;
  requested_ = requested;
  opened_ = requested;
  if (IsG72x()) {
    // Checked before the device is touched, so a refused width opens nothing.
    if (requested.wBitsPerSample < 2 || requested.wBitsPerSample > 5) return MMSYSERR_INVALPARAM;
    opened_.wFormatTag = WAVE_FORMAT_PCM;
    opened_.wBitsPerSample = 16;
    // Mono at 8000 Hz gives 2 bytes a frame and 16000 bytes a second.
    opened_.nBlockAlign = static_cast<uint16_t>(2 * opened_.nChannels);
    opened_.nAvgBytesPerSec = opened_.nBlockAlign * opened_.nSamplesPerSec;
    // The decoder adapts to what it has decoded, so a new stream must not inherit the old state.
    state_ = kG72xInitialState;
  }
  // Formats other than PCM go through the wave mapper, which may convert them. G.72x already reads
  // as PCM in opened_ here.
  const uint32_t mapped = opened_.wFormatTag != WAVE_FORMAT_PCM ? WAVE_MAPPED : 0;
  Code code = static_cast<Code>(
      waveOutOpen(&handle_, deviceNumber, &opened_, reinterpret_cast<uintptr_t>(callback), 0, CALLBACK_WINDOW | mapped));
  started_ = false;
  if (code != 0) {
    handle_ = nullptr;
    return code;
  }
  // Paused until the client starts it.
  code = static_cast<Code>(waveOutPause(handle_));
  // The handle stays set, and the destructor closes the device.
  if (code != 0) {
    DiagOutputLine1("TSndPlayDev.OpenSndPlayDevice Error=%d", code);
    return code;
  }
  waveOutSetVolume(handle_, volume_);
  return 0;
}

Code TSndPlayDev::CreateSndPlayBuffers(uint32_t count) {
  std::lock_guard lock(mutex_);
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<RingBlock> block(new (std::nothrow) RingBlock);
    if (!block) return MMSYSERR_NOMEM;
    block->header = WAVEHDR{};
    block->header.lpData = reinterpret_cast<char*>(block->data);
    block->header.dwBufferLength = kWrennaBlockDataSize;
    block->header.dwFlags = WHDR_DONE;
    // The device keeps the header's address, so the ring holds pointers: the blocks stay in place
    // when the vector grows. Stored before the prepare, a block that fails there is still freed by
    // the destructor.
    blocks_.push_back(std::move(block));
    if (Code code = static_cast<Code>(waveOutPrepareHeader(handle_, &blocks_.back()->header, kHeaderSize)))
      return code;
  }
  // Set last: if a block fails while a new slot's ring is made, ringSize_ stays 0 and HandOut
  // gives nothing out.
  ringSize_ = count;
  countPlay_ = 0;
  ringIndex_ = 0;
  return 0;
}

RingBlock* TSndPlayDev::HandOut() {
  if (countPlay_ >= ringSize_) return nullptr;
  RingBlock* block = blocks_[ringIndex_].get();
  // CountPlay only counts reports, and a report may belong to a device this
  // slot replaced: the device itself says whether it still holds the block.
  if (waveOutUnprepareHeader(handle_, &block->header, kHeaderSize) == WAVERR_STILLPLAYING) return nullptr;
  // The unprepare above served as the test, so the header must be prepared again before it can be
  // written.
  if (waveOutPrepareHeader(handle_, &block->header, kHeaderSize) != MMSYSERR_NOERROR) return nullptr;
  ++countPlay_;
  ringIndex_ = (ringIndex_ + 1) % ringSize_;
  return block;
}

void TSndPlayDev::GiveBack() {
  if (countPlay_ > 0) --countPlay_;
  // Adding ringSize_ first keeps the unsigned step back from wrapping: in a ring of 8, index 0
  // becomes 7.
  ringIndex_ = (ringIndex_ + ringSize_ - 1) % ringSize_;
}

Code TSndPlayDev::Play(const uint8_t* data, uint32_t size, std::atomic<int32_t>& lastFailure) {
  std::lock_guard lock(mutex_);
  RingBlock* block = HandOut();
  if (block == nullptr) return MMSYSERR_HANDLEBUSY;
  if (requested_.wFormatTag == opened_.wFormatTag) {
    std::memcpy(block->data, data, size);
    block->header.dwBufferLength = size;
  } else if (Code code = ConvertToPCM(*block, data, size); code != 0) {
    GiveBack();
    // exchange stores the new code and returns the old one, so failures -1, -1, 11 write two
    // lines.
    if (code != lastFailure.exchange(code))
      DiagOutputLine4("Sound Play Device: TPlaySnd.ConvertToPCM ERROR: %d(FormatTag = %d,%d,%d)  ", code,
                      requested_.wFormatTag, requested_.wBitsPerSample, static_cast<int32_t>(requested_.nSamplesPerSec));
    return code;
  }
  lastFailure = 0;
  // A paused device accepts the block too and holds it until Start.
  const Code code = static_cast<Code>(waveOutWrite(handle_, &block->header, kHeaderSize));
  if (code != 0) {
    char text[120] = {};
    waveOutGetErrorTextA(static_cast<MMRESULT>(code), text, sizeof(text));
    // Written before GiveBack, so the CountPlay shown includes this block.
    DiagOutputLineWithText3("Sound Play Device: TPlaySnd.PlayBuffer ERROR2: %d(CountPlay = %d, szData = %d) - %s",
                            code, static_cast<int32_t>(countPlay_), static_cast<int32_t>(size), text);
    GiveBack();
  }
  return code;
}

Code TSndPlayDev::ConvertToPCM(RingBlock& block, const uint8_t* source, uint32_t size) {
  // Play comes here only when the two format tags differ, and only G.72x makes them differ.
  if (!IsG72x()) return 0;
  const G721Decoders* g721 = G721();
  if (g721 == nullptr) return WAVERR_BADFORMAT;
  const uint16_t bits = requested_.wBitsPerSample;
  // Refused whole: the decoded block must fit the ring block.
  const int64_t decoded = G721DecodedBytes(bits, static_cast<int32_t>(size));
  if (size >= kWrennaBlockDataSize || decoded > kWrennaBlockDataSize) return MMSYSERR_NOMEM;
  try {
    G72xDecodeFn decode = DecoderFor(*g721, bits);
    if (decode == nullptr) return MMSYSERR_INVALPARAM;
    block.header.dwBufferLength = static_cast<uint32_t>(decoded);
    // state_ runs on from block to block, so blocks must be decoded in playing order; Play's lock
    // sees to that.
    return decode(reinterpret_cast<int16_t*>(block.data), source, static_cast<int32_t>(size), &state_);
  } catch (const std::exception& error) {
    DiagOutputLineWithText3("TSndPlayDev.ConvertToPCM (%d,%d,%d) exception message: %s", requested_.wFormatTag, bits,
                            static_cast<int32_t>(size), error.what());
  } catch (...) {
    DiagOutputLineWithText3("TSndPlayDev.ConvertToPCM (%d,%d,%d) exception message: %s", requested_.wFormatTag, bits,
                            static_cast<int32_t>(size), "unknown exception");
  }
  return -1;
}

Code TSndPlayDev::SetVolume(uint32_t volume) {
  const Code code = static_cast<Code>(waveOutSetVolume(handle_, volume));
  // After a refusal volume_ keeps the last value, which the next open applies.
  if (code == 0) volume_ = volume;
  return code;
}

Code TSndPlayDev::Start() {
  std::lock_guard lock(mutex_);
  const Code code = static_cast<Code>(waveOutRestart(handle_));
  if (code == 0) started_ = true;
  return code;
}

Code TSndPlayDev::Stop() {
  std::lock_guard lock(mutex_);
  if (!started_) return 0;
  started_ = false;
  // The reset returns the queued blocks, but countPlay_ falls only as their reports reach
  // OnFreeBuffer.
  return static_cast<Code>(waveOutReset(handle_));
}

void TSndPlayDev::OnFreeBuffer(HWAVEOUT handle, WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  bool counts = handle == nullptr && header == nullptr;
  // A report from a device this slot no longer holds, or for a header outside its ring, leaves the
  // count alone.
  if (!counts && handle != nullptr && handle == handle_) {
    for (const auto& block : blocks_) counts = counts || &block->header == header;
  }
  // Without the zero check a surplus report would wrap the unsigned count to 4294967295, and
  // HandOut would take the ring for full.
  if (counts && countPlay_ > 0) --countPlay_;
}

}  // namespace wrenna
