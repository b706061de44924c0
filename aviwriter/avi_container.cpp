/*
 * Writes an AVI file with one video stream and an optional sound stream, continued in further AVIX
 * RIFFs when one is full. Chunks go out in sequence at position_, each with an Entry kept in
 * memory; closeRiff turns the entries into indexes and fills in the sizes. The header has a fixed
 * room at the front, written by start and again by finish, when totals and index places are known.
 * The order is start, chunks, finish, with addSound before any sound chunk. The first file error
 * stays in failure_ and stops all later writing.
 */
#include "avi_container.h"

#include <algorithm>
#include <limits>

#include "le_bytes.h"

namespace pellum {
namespace {

// The header lists and their JUNK filler end here; the first movi list
// follows, so the header can be rewritten in place at finish.
constexpr uint64_t kMoviListOffset = 8192;
constexpr uint32_t kKeyFrameFlag = 0x10;         // idx1: AVIIF_KEYFRAME
constexpr uint32_t kNotKeyFrameBit = 0x80000000;  // standard index: size bit 31
// These two are flags of the main header avih: AVIF_HASINDEX and AVIF_ISINTERLEAVED.
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIsInterleaved = 0x100;
constexpr uint32_t kFramesPerSecond = 25;
// Stays below bit 31, so that a chunk size never collides with kNotKeyFrameBit.
constexpr uint32_t kMaxChunk = 0x7FFFFFF0;
// RIFF, its size and AVIX, then LIST, its size and movi.
constexpr uint64_t kExtensionHeader = 24;

// Holds at the top of 32 bits and does not wrap: 5000000000 becomes 4294967295, not 705032704.
uint32_t Clamp32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

AviContainer::AviContainer(std::unique_ptr<platform::File> file, const VideoStreamInfo& video,
                           uint64_t riffDataLimit)
    : file_(std::move(file)), video_(video), riffDataLimit_(riffDataLimit) {}

// REQUIRES: nBlockAlign above 0, as durations and the stream length are divided by it.
void AviContainer::addSound(const platform::WAVEFORMATEX& format) {
  sound_ = format;
  sound_.cbSize = 0;
  hasSound_ = true;
}

uint32_t AviContainer::chunkId(int stream) const { return stream == kVideo ? FourCc("00dc") : FourCc("01wb"); }

// Appends at position_, which moves on only after a successful write.
uint32_t AviContainer::write(std::span<const uint8_t> data) {
  if (failure_ != 0) return failure_;
  const uint32_t error = file_->writeAt(position_, data);
  if (error != 0) {
    failure_ = error;
    return error;
  }
  position_ += data.size();
  return 0;
}

// Overwrites four bytes written earlier and leaves position_ alone, so appending goes on at the
// end.
uint32_t AviContainer::patchU32(uint64_t offset, uint32_t value) {
  if (failure_ != 0) return failure_;
  LeBytes bytes;
  bytes.u32(value);
  const uint32_t error = file_->writeAt(offset, bytes.view());
  if (error != 0) failure_ = error;
  return error;
}

// Counts in the units of the stream header's rate: frames for video, sample blocks for sound. 8000
// sound bytes with nBlockAlign 2 last 4000.
uint32_t AviContainer::durationOf(int stream, size_t first, size_t end) const {
  const std::vector<Entry>& entries = streams_[stream].entries;
  if (stream == kVideo) return static_cast<uint32_t>(end - first);
  uint64_t bytes = 0;
  for (size_t i = first; i < end; ++i) bytes += entries[i].size;
  return Clamp32(bytes / sound_.nBlockAlign);
}

uint32_t AviContainer::writeHeader() {
  const Stream& video = streams_[kVideo];
  const Stream& sound = streams_[kSound];
  const uint32_t videoFrames = static_cast<uint32_t>(video.entries.size());
  // avih counts the first RIFF's frames, dmlh those of the whole file: with 1000 frames in the
  // first RIFF and 500 after it, they say 1000 and 1500.
  const uint32_t firstRiffFrames = firstRiffEnd_ != 0 ? static_cast<uint32_t>(firstRiffVideo_) : videoFrames;
  const uint32_t largest = std::max(video.largest, sound.largest);
  const uint32_t soundRate = hasSound_ ? sound_.nAvgBytesPerSec : 0;

  LeBytes h;
  h.fourCc("RIFF");
  h.u32(Clamp32((firstRiffEnd_ != 0 ? firstRiffEnd_ : position_) - 8));
  h.fourCc("AVI ");
  const size_t hdrl = h.open(FourCc("LIST"), FourCc("hdrl"));

  const size_t avih = h.open(FourCc("avih"));
  h.u32(1000000 / kFramesPerSecond);
  // An upper bound of bytes per second: a largest frame of 20000 bytes and sound at 32000 give
  // 20000 * 25 + 32000 = 532000.
  h.u32(Clamp32(uint64_t{video.largest} * kFramesPerSecond + soundRate));
  h.u32(0);
  h.u32(kHasIndex | kIsInterleaved);
  h.u32(firstRiffFrames);
  h.u32(0);
  h.u32(hasSound_ ? 2 : 1);
  h.u32(largest + 8);
  h.u32(static_cast<uint32_t>(video_.width));
  h.u32(static_cast<uint32_t>(video_.height));
  h.zeros(16);
  h.close(avih);

  // Lists where each standard index of the stream lies, one entry per RIFF that has chunks of it.
  auto superIndex = [&](int stream) {
    const Stream& s = streams_[stream];
    const size_t indx = h.open(FourCc("indx"));
    // Four 32-bit words per entry: 8 bytes of offset, 4 of size and 4 of duration.
    h.u16(4);
    h.u8(0);
    h.u8(0);  // an index of indexes
    h.u32(static_cast<uint32_t>(s.indexes.size()));
    h.u32(chunkId(stream));
    h.zeros(12);
    for (const SuperEntry& entry : s.indexes) {
      h.u64(entry.offset);
      h.u32(entry.size);
      h.u32(entry.duration);
    }
    // Unused places are filled, so that the chunk is as long at start as at finish. makeRoom's
    // limit on RIFFs keeps the count within kMaxRiffs.
    h.zeros(16 * (kMaxRiffs - s.indexes.size()));
    h.close(indx);
  };

  const size_t videoList = h.open(FourCc("LIST"), FourCc("strl"));
  const size_t videoHeader = h.open(FourCc("strh"));
  h.fourCc("vids");
  h.u32(video_.handler);
  h.u32(0);
  h.u16(0);
  h.u16(0);
  h.u32(0);
  // Scale 1 and rate 25: one unit of the stream is one frame.
  h.u32(1);
  h.u32(kFramesPerSecond);
  h.u32(0);
  h.u32(videoFrames);
  h.u32(video.largest);
  h.u32(0xFFFFFFFF);
  h.u32(0);
  h.u16(0);
  h.u16(0);
  h.u16(static_cast<uint16_t>(video_.width));
  h.u16(static_cast<uint16_t>(video_.height));
  h.close(videoHeader);
  const size_t videoFormat = h.open(FourCc("strf"));
  // A BITMAPINFOHEADER of 40 bytes; the 16 zeros at its end are the resolution and palette fields.
  h.u32(40);
  h.u32(static_cast<uint32_t>(video_.width));
  h.u32(static_cast<uint32_t>(video_.height));
  h.u16(1);
  h.u16(24);
  h.u32(video_.compression);
  h.u32(video_.imageSize);
  h.zeros(16);
  h.close(videoFormat);
  superIndex(kVideo);
  h.close(videoList);

  if (hasSound_) {
    const size_t soundList = h.open(FourCc("LIST"), FourCc("strl"));
    const size_t soundHeader = h.open(FourCc("strh"));
    h.fourCc("auds");
    h.u32(0);
    h.u32(0);
    h.u16(0);
    h.u16(0);
    h.u32(0);
    h.u32(1);
    // With scale 1, one unit is one sample block, and the length below is counted in the same
    // unit.
    h.u32(sound_.nSamplesPerSec);
    h.u32(0);
    h.u32(Clamp32(sound.bytes / sound_.nBlockAlign));
    h.u32(sound.largest);
    h.u32(0xFFFFFFFF);
    h.u32(sound_.nBlockAlign);
    h.zeros(8);
    h.close(soundHeader);
    const size_t soundFormat = h.open(FourCc("strf"));
    h.u16(sound_.wFormatTag);
    h.u16(sound_.nChannels);
    h.u32(sound_.nSamplesPerSec);
    h.u32(sound_.nAvgBytesPerSec);
    h.u16(sound_.nBlockAlign);
    h.u16(sound_.wBitsPerSample);
    h.close(soundFormat);
    superIndex(kSound);
    h.close(soundList);
  }

  const size_t odml = h.open(FourCc("LIST"), FourCc("odml"));
  const size_t dmlh = h.open(FourCc("dmlh"));
  h.u32(videoFrames);
  h.zeros(244);
  h.close(dmlh);
  h.close(odml);
  h.close(hdrl);

  // The 8 bytes are the JUNK chunk's own header. A header that does not fit is refused here,
  // before it could overwrite the movi list.
  if (h.size() + 8 > kMoviListOffset) return platform::ERROR_GEN_FAILURE;
  const size_t junk = h.open(FourCc("JUNK"));
  // Fills up to the movi list exactly: a header of 3000 bytes is 3008 after the JUNK header, which
  // leaves 5184 zeros.
  h.zeros(kMoviListOffset - h.size());
  h.close(junk);

  if (failure_ != 0) return failure_;
  // Written at 0 directly and not through write(), so that position_ stays at the end of the data.
  const uint32_t error = file_->writeAt(0, h.view());
  if (error != 0) failure_ = error;
  return error;
}

uint32_t AviContainer::start() {
  riffs_ = 1;
  // This first header reserves the room; its totals are still empty and finish writes them.
  if (writeHeader() != 0) return failure_;
  position_ = kMoviListOffset;
  moviListStart_ = position_;
  LeBytes movi;
  movi.open(FourCc("LIST"), FourCc("movi"));
  return write(movi.view());
}

// How many chunks of chunkBytes, header and padding included, still fit: with a limit of 1000 and
// 900 used, 12 of 8 bytes.
uint64_t AviContainer::chunksLeftInRiff(uint64_t chunkBytes) const {
  const uint64_t used = position_ - riffStart_;
  const uint64_t fit = used < riffDataLimit_ ? (riffDataLimit_ - used) / chunkBytes : 0;
  // A RIFF without chunks takes one of any size.
  const bool riffHasChunks = position_ > moviListStart_ + 12;
  return riffHasChunks ? fit : std::max<uint64_t>(fit, 1);
}

// Tells beforehand whether count equal chunks fit into this RIFF and those that may still be
// opened. With a limit of 1024, 101 data bytes take 110 with header and pad, so an extension holds
// (1024 - 24) / 110 = 9.
bool AviContainer::hasRoomFor(uint64_t count, uint64_t dataBytes) const {
  const uint64_t chunkBytes = 8 + dataBytes + (dataBytes & 1);
  const uint64_t perExtension =
      std::max<uint64_t>(riffDataLimit_ > kExtensionHeader ? (riffDataLimit_ - kExtensionHeader) / chunkBytes : 0, 1);
  return count <= chunksLeftInRiff(chunkBytes) + (kMaxRiffs - riffs_) * perExtension;
}

// Opens the next RIFF when the chunk would pass the limit. Indexes are not counted: closeRiff adds
// them on top of it. kNoRoom is not kept in failure_.
uint32_t AviContainer::makeRoom(uint64_t bytes) {
  const bool riffHasChunks = position_ > moviListStart_ + 12;
  if (!riffHasChunks || position_ - riffStart_ + bytes <= riffDataLimit_) return 0;
  // Checked before the RIFF is closed, so that the file can still be finished.
  if (riffs_ >= kMaxRiffs) return kNoRoom;
  if (closeRiff() != 0 || openExtension() != 0) return failure_;
  return 0;
}

// An empty chunk stands for a frame without new data, so a player keeps showing the last one.
// Batches written before an error stay in the file; hasRoomFor can be asked first.
uint32_t AviContainer::writeEmptyVideoChunks(uint64_t count) {
  // Written in batches: a long gap is many thousands of them.
  constexpr uint64_t kBatch = 4096;
  constexpr uint64_t kEmptyChunk = 8;
  Stream& s = streams_[kVideo];
  while (count > 0) {
    if (failure_ != 0) return failure_;
    if (finished_) return platform::ERROR_INVALID_PARAMETER;
    if (const uint32_t error = makeRoom(kEmptyChunk)) return error;
    // makeRoom has left room for at least one, so every round gets on. A count of 10000 in a roomy
    // RIFF goes as 4096, 4096 and 1808.
    const uint64_t batch = std::min({count, kBatch, chunksLeftInRiff(kEmptyChunk)});
    const uint64_t first = position_;
    LeBytes headers;
    for (uint64_t i = 0; i < batch; ++i) {
      headers.u32(chunkId(kVideo));
      headers.u32(0);
    }
    if (write(headers.view()) != 0) return failure_;
    for (uint64_t i = 0; i < batch; ++i) s.entries.push_back({first + i * kEmptyChunk, 0, false});
    count -= batch;
  }
  return 0;
}

uint32_t AviContainer::writeChunk(int stream, std::span<const uint8_t> data, bool key) {
  if (failure_ != 0) return failure_;
  if (finished_ || data.size() > kMaxChunk || (stream == kSound && !hasSound_)) return platform::ERROR_INVALID_PARAMETER;
  // The pad byte takes room but is not in the size field: 5 data bytes are written as size 5 and
  // fill 14 bytes.
  const uint64_t total = 8 + data.size() + (data.size() & 1);
  if (const uint32_t error = makeRoom(total)) return error;
  const uint64_t offset = position_;
  LeBytes header;
  header.u32(chunkId(stream));
  header.u32(static_cast<uint32_t>(data.size()));
  if (write(header.view()) != 0) return failure_;
  if (!data.empty() && write(data) != 0) return failure_;
  if (data.size() % 2 != 0) {
    const uint8_t pad = 0;
    if (write({&pad, 1}) != 0) return failure_;
  }
  Stream& s = streams_[stream];
  // Recorded after the whole chunk is out, so that the indexes do not name a chunk cut short.
  // Sound chunks all count as key.
  s.entries.push_back({offset, static_cast<uint32_t>(data.size()), stream == kSound || key});
  s.bytes += data.size();
  s.largest = std::max(s.largest, static_cast<uint32_t>(data.size()));
  return 0;
}

uint32_t AviContainer::writeStandardIndex(int stream) {
  Stream& s = streams_[stream];
  const uint64_t base = moviListStart_;
  const size_t count = s.entries.size() - s.firstInRiff;
  LeBytes ix;
  const size_t at = ix.open(stream == kVideo ? FourCc("ix00") : FourCc("ix01"));
  ix.u16(2);
  ix.u8(0);
  ix.u8(1);  // an index of chunks
  ix.u32(static_cast<uint32_t>(count));
  ix.u32(chunkId(stream));
  ix.u64(base);
  ix.u32(0);
  for (size_t i = s.firstInRiff; i < s.entries.size(); ++i) {
    const Entry& entry = s.entries[i];
    // Points at the data behind the 8-byte chunk header, relative to the 64-bit base: with the
    // list at 8192 and its first chunk at 8204, this is 20.
    ix.u32(static_cast<uint32_t>(entry.offset + 8 - base));
    ix.u32(entry.size | (entry.key ? 0 : kNotKeyFrameBit));
  }
  ix.close(at);
  // Taken before the write, while position_ is still the place where the index begins.
  s.indexes.push_back({position_, static_cast<uint32_t>(ix.size()), durationOf(stream, s.firstInRiff, s.entries.size())});
  return write(ix.view());
}

// Runs while the first RIFF is closed, so the entries it finds are those of that RIFF.
uint32_t AviContainer::writeOldIndex() {
  const uint64_t moviTag = moviListStart_ + 8;
  const std::vector<Entry>& video = streams_[kVideo].entries;
  const std::vector<Entry>& sound = streams_[kSound].entries;
  LeBytes idx;
  const size_t at = idx.open(FourCc("idx1"));
  size_t v = 0;
  size_t a = 0;
  // Both lists are in file order; idx1 wants the chunks in file order too.
  while (v < video.size() || a < sound.size()) {
    const bool takeVideo = a == sound.size() || (v < video.size() && video[v].offset < sound[a].offset);
    const Entry& entry = takeVideo ? video[v++] : sound[a++];
    idx.u32(chunkId(takeVideo ? kVideo : kSound));
    idx.u32(entry.key ? kKeyFrameFlag : 0);
    // Points at the chunk header, counted from the movi tag: for the list at 8192 the tag is at
    // 8200, and a chunk at 8204 gets 4.
    idx.u32(static_cast<uint32_t>(entry.offset - moviTag));
    idx.u32(entry.size);
  }
  idx.close(at);
  return write(idx.view());
}

// The order follows the nesting: standard indexes lie inside the movi list and come before its
// size is set, while idx1 lies behind the list but inside the RIFF and comes before the RIFF's
// size.
uint32_t AviContainer::closeRiff() {
  for (int stream : {kVideo, kSound}) {
    if (streams_[stream].entries.size() > streams_[stream].firstInRiff && writeStandardIndex(stream) != 0) return failure_;
  }
  if (patchU32(moviListStart_ + 4, Clamp32(position_ - moviListStart_ - 8)) != 0) return failure_;
  if (riffs_ == 1) {
    if (writeOldIndex() != 0) return failure_;
    firstRiffEnd_ = position_;
    firstRiffVideo_ = streams_[kVideo].entries.size();
  }
  if (patchU32(riffStart_ + 4, Clamp32(position_ - riffStart_ - 8)) != 0) return failure_;
  // The next RIFF's standard indexes begin with the chunks after these.
  for (Stream& s : streams_) s.firstInRiff = s.entries.size();
  return 0;
}

uint32_t AviContainer::openExtension() {
  riffStart_ = position_;
  // The list begins behind the 12 bytes of RIFF, size and AVIX. Both sizes are filled in by
  // closeRiff.
  moviListStart_ = position_ + 12;
  ++riffs_;
  LeBytes header;
  header.fourCc("RIFF");
  header.u32(0);
  header.fourCc("AVIX");
  header.open(FourCc("LIST"), FourCc("movi"));
  return write(header.view());
}

uint32_t AviContainer::finish() {
  if (finished_) return failure_;
  // Set before the work, so that chunks are refused afterwards even if finishing fails; a second
  // call returns the kept error or 0.
  finished_ = true;
  if (failure_ != 0) return failure_;
  if (closeRiff() != 0) return failure_;
  // Last, because it needs the index places and the first RIFF's end from closeRiff.
  return writeHeader();
}

}  // namespace pellum
