/*
 * Places pictures and PCM sound, stamped in milliseconds, into the chunks of one AVI file. Create
 * must succeed before anything can be written. A picture goes through the compressor, whose sink
 * passes each packet to writeVideoChunk with its own position, possibly in a later call. Sound
 * goes to the container uncompressed, after silence if it lags its time. lastPosition_ and
 * soundSamples_ track how far each stream has come, and finish ends writing for good.
 */
#include "avi_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "pellum/pellum_api.h"
#include "source_picture.h"

namespace pellum {
namespace {

constexpr uint16_t kPcm = 1;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr uint16_t kMaxChannels = 8;
// Silence goes out in pieces of at most this many bytes.
constexpr size_t kSilencePiece = 44100;

// Only these six fields decide; other bytes of the record cannot make equal formats differ.
bool SameFormat(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
         a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

bool IsUsablePcm(const platform::WAVEFORMATEX& format) {
  if (format.wFormatTag != kPcm || format.nChannels == 0 || format.nChannels > kMaxChannels) return false;
  // Below 8 bits a sample is no whole byte; a count of bits div 8 bytes would be 0.
  if (format.wBitsPerSample < 8 || format.wBitsPerSample > 32 || format.wBitsPerSample % 8 != 0) return false;
  if (format.nSamplesPerSec == 0 || format.nSamplesPerSec > kMaxSampleRate) return false;
  // 16-bit stereo at 44100 Hz must state a block align of 4 and a byte rate of 176400.
  return format.nBlockAlign == format.nChannels * (format.wBitsPerSample / 8) &&
         format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

}  // namespace pellum

CAviFile::~CAviFile() = default;

std::unique_ptr<CAviFile> CAviFile::Create(std::string_view path, int32_t width, int32_t height,
                                           const platform::WAVEFORMATEX* sound,
                                           const platform::AVICOMPRESSOPTIONS& options) {
  if (path.empty()) return nullptr;
  platform::OpenOptions open;
  open.access = platform::Access::ReadWrite;
  open.disposition = platform::Disposition::CreateAlways;
  std::unique_ptr<platform::File> file = platform::OpenFile(path, open);
  if (file == nullptr) return nullptr;
  return Create(std::move(file), width, height, sound, options);
}

std::unique_ptr<CAviFile> CAviFile::Create(std::unique_ptr<platform::File> file, int32_t width, int32_t height,
                                           const platform::WAVEFORMATEX* sound,
                                           const platform::AVICOMPRESSOPTIONS& options, uint64_t riffDataLimit) {
  if (file == nullptr || width <= 0 || height <= 0 || width > kPellumMaxSide || height > kPellumMaxSide) return nullptr;
  if (sound != nullptr && !pellum::IsUsablePcm(*sound)) return nullptr;
  std::unique_ptr<CAviFile> avi(new CAviFile());
  avi->options_ = options;
  avi->width_ = width;
  avi->height_ = height;
  // The compressor comes before the container, which needs its stream info. The sound stream is
  // added before start writes the first header.
  avi->compressor_ = pellum::MakeVideoCompressor(options, width, height);
  if (avi->compressor_ == nullptr) return nullptr;
  avi->container_ =
      std::make_unique<pellum::AviContainer>(std::move(file), avi->compressor_->streamInfo(), riffDataLimit);
  if (sound != nullptr) {
    avi->sound_ = *sound;
    avi->container_->addSound(*sound);
  }
  if (avi->container_->start() != 0) return nullptr;
  return avi;
}

uint32_t CAviFile::writeVideoChunk(uint32_t position, std::span<const uint8_t> bytes, bool key) {
  // Skipped positions get empty chunks, so every picture keeps its time: the
  // stream's chunk n stands for position n, whatever a write left behind.
  const uint64_t written = container_->videoChunks();
  // With 3 chunks written and position 5, two empty chunks fill 3 and 4. If the chunks already
  // reach the position, the data is simply appended.
  if (written < position) {
    if (const uint32_t error = container_->writeEmptyVideoChunks(position - written)) return error;
  }
  return container_->writeChunk(pellum::AviContainer::kVideo, bytes, key);
}

int32_t CAviFile::writePicture(const void* pixels, int64_t bytes, const platform::BITMAPINFOHEADER* header,
                               uint32_t timeMs) {
  if (finished_) return -1;
  const std::optional<pellum::SourcePicture> picture = pellum::ReadSourcePicture(header, pixels, bytes, kPellumMaxSide);
  if (!picture) return -1;
  uint32_t position = timeMs / 40;
  // A repeated or earlier time takes the next position: after 5, a picture at 210 ms computes 5
  // and becomes 6. A first picture at 0 ms lands on 1.
  if (position <= lastPosition_) position = lastPosition_ + 1;
  // The difference counts the skipped positions and the picture: going from 5 to 8 takes three
  // chunks. The compressed size is not known yet, hence 0.
  if (!container_->hasRoomFor(position - lastPosition_, 0)) return -1;
  const pellum::PacketSink sink = [this](uint32_t at, std::span<const uint8_t> data, bool key) {
    return writeVideoChunk(at, data, key);
  };
  if (compressor_->compress(*picture, position, sink) != 0) return -1;
  lastPosition_ = position;
  return 0;
}

// For 16-bit stereo this gives 11025 blocks. sound_ must already hold a usable format, or the
// division is by zero.
size_t CAviFile::silencePieceBlocks() const { return std::max<size_t>(1, pellum::kSilencePiece / sound_.nBlockAlign); }

bool CAviFile::soundFits(uint64_t silence, uint64_t blocks) const {
  // The stream's length in its header counts blocks in 32 bits.
  if (soundSamples_ + silence + blocks > std::numeric_limits<uint32_t>::max()) return false;
  const uint64_t pieceBlocks = silencePieceBlocks();
  // Silence rounds up to whole pieces, plus one chunk for the sound: 25000 blocks in pieces of
  // 11025 make 3 + 1. Each chunk is then counted at the larger size, so the estimate errs high.
  const uint64_t chunks = (silence + pieceBlocks - 1) / pieceBlocks + 1;
  return container_->hasRoomFor(chunks, std::max(pieceBlocks, blocks) * sound_.nBlockAlign);
}

uint32_t CAviFile::writeSilence(uint64_t samples) {
  // Unsigned 8-bit samples are silent at their middle value.
  const uint8_t silent = sound_.wBitsPerSample == 8 ? 0x80 : 0x00;
  const size_t block = sound_.nBlockAlign;
  const size_t pieceBlocks = silencePieceBlocks();
  const std::vector<uint8_t> piece(std::min<uint64_t>(samples, pieceBlocks) * block, silent);
  while (samples > 0) {
    const uint64_t blocks = std::min<uint64_t>(samples, pieceBlocks);
    const std::span<const uint8_t> data(piece.data(), blocks * block);
    if (const uint32_t error = container_->writeChunk(pellum::AviContainer::kSound, data, true)) return error;
    samples -= blocks;
    // Advancing per piece keeps the total right when a later piece fails.
    soundSamples_ += blocks;
  }
  return 0;
}

int32_t CAviFile::writeSound(const void* samples, int64_t bytes, const platform::WAVEFORMATEX* format,
                             uint32_t timeMs) {
  if (finished_ || format == nullptr || bytes < 0 || (bytes > 0 && samples == nullptr)) return -1;
  if (!pellum::IsUsablePcm(*format)) return -1;
  if (!container_->hasSound()) {
    sound_ = *format;
    container_->addSound(*format);
  } else if (!pellum::SameFormat(sound_, *format)) {
    return -1;
  }
  if (bytes % sound_.nBlockAlign != 0) return -1;

  const uint64_t rate = sound_.nSamplesPerSec;
  const uint64_t expected = uint64_t{timeMs} * rate / 1000;
  // A lag of up to an eighth of a second is tolerated. At 44100 Hz and 1000 ms, 40000 blocks get
  // no silence, while 38000 get 6100. Sound ahead of its time is appended unchanged.
  const uint64_t missing = soundSamples_ + rate / 8 < expected ? expected - soundSamples_ : 0;
  // Silence and data are checked together, so a refusal here leaves no stray silence behind.
  if (!soundFits(missing, static_cast<uint64_t>(bytes) / sound_.nBlockAlign)) return -1;
  if (missing > 0 && writeSilence(missing) != 0) return -1;
  if (bytes > 0) {
    const std::span<const uint8_t> data(static_cast<const uint8_t*>(samples), static_cast<size_t>(bytes));
    if (container_->writeChunk(pellum::AviContainer::kSound, data, true) != 0) return -1;
    soundSamples_ += static_cast<uint64_t>(bytes) / sound_.nBlockAlign;
  }
  return 0;
}

int32_t CAviFile::finish() {
  if (finished_) return -1;
  finished_ = true;
  const pellum::PacketSink sink = [this](uint32_t at, std::span<const uint8_t> data, bool key) {
    return writeVideoChunk(at, data, key);
  };
  // Packets still held by the codec must reach the container before it writes its indexes. The
  // container is finished even when the flush fails.
  const uint32_t flushed = compressor_->flush(sink);
  const uint32_t finished = container_->finish();
  return flushed == 0 && finished == 0 ? 0 : -1;
}
