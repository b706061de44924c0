// The RIFF AVI layout of one file: the header lists, the movi chunks of a
// video stream (00dc) and an optional sound stream (01wb), the idx1 index of
// the first RIFF, and OpenDML (AVIX extensions, ix00/ix01 standard indexes
// under indx super indexes, dmlh) so that files past 1 GiB stay readable.
// The header is written at start and again, complete, at finish.
//
// Thread-safety: REQUIRES external synchronization.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/wave_out.h"

namespace pellum {

struct VideoStreamInfo {
  uint32_t handler = 0;      // strh fccHandler
  uint32_t compression = 0;  // strf biCompression (0: raw rows)
  int32_t width = 0;
  int32_t height = 0;
  uint32_t imageSize = 0;
};

constexpr uint64_t kRiffDataLimit = uint64_t{1} << 30;
// The super indexes in the header have room for this many RIFFs.
constexpr size_t kMaxRiffs = 128;
// A chunk the file has no room for; not a failure of the file.
constexpr uint32_t kNoRoom = platform::ERROR_DISK_FULL;

class AviContainer {
 public:
  static constexpr int kVideo = 0;
  static constexpr int kSound = 1;

  // riffDataLimit: bytes of chunks in one RIFF before the next begins.
  AviContainer(std::unique_ptr<platform::File> file, const VideoStreamInfo& video,
               uint64_t riffDataLimit = kRiffDataLimit);
  AviContainer(const AviContainer&) = delete;
  AviContainer& operator=(const AviContainer&) = delete;

  // Writes the header and opens the first movi list. 0 or an error code.
  uint32_t start();
  // Adds the sound stream (PCM); once, before or after start.
  void addSound(const platform::WAVEFORMATEX& format);
  bool hasSound() const { return hasSound_; }
  // Appends one chunk; key marks a picture that decodes on its own (sound
  // chunks always do). 0 or an error code; after a failure every later
  // write fails too. A chunk past the last RIFF the file may have is refused
  // with kNoRoom, and the file stays whole.
  uint32_t writeChunk(int stream, std::span<const uint8_t> data, bool key);
  // Appends count empty video chunks: positions without a picture. As
  // writeChunk.
  uint32_t writeEmptyVideoChunks(uint64_t count);
  // Whether count more chunks of dataBytes each fit in the RIFFs the file
  // may still have.
  bool hasRoomFor(uint64_t count, uint64_t dataBytes) const;
  // Writes the indexes and the final header. 0 or an error code.
  uint32_t finish();

  size_t videoChunks() const { return streams_[kVideo].entries.size(); }
  uint64_t soundBytes() const { return streams_[kSound].bytes; }
  size_t riffCount() const { return riffs_; }

 private:
  struct Entry {
    uint64_t offset;  // of the chunk header
    uint32_t size;
    bool key;
  };
  struct SuperEntry {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
  };
  struct Stream {
    std::vector<Entry> entries;
    std::vector<SuperEntry> indexes;
    size_t firstInRiff = 0;
    uint64_t bytes = 0;
    uint32_t largest = 0;
  };

  uint32_t write(std::span<const uint8_t> data);
  // Opens the next RIFF when bytes more would pass the current one's limit.
  uint32_t makeRoom(uint64_t bytes);
  uint64_t chunksLeftInRiff(uint64_t chunkBytes) const;
  uint32_t writeHeader();
  uint32_t closeRiff();
  uint32_t openExtension();
  uint32_t writeStandardIndex(int stream);
  uint32_t writeOldIndex();
  uint32_t patchU32(uint64_t offset, uint32_t value);
  uint32_t durationOf(int stream, size_t first, size_t end) const;
  uint32_t chunkId(int stream) const;

  std::unique_ptr<platform::File> file_;
  VideoStreamInfo video_;
  platform::WAVEFORMATEX sound_{};
  bool hasSound_ = false;
  uint64_t riffDataLimit_;
  Stream streams_[2];
  uint64_t position_ = 0;
  uint64_t riffStart_ = 0;
  uint64_t moviListStart_ = 0;
  uint64_t firstRiffEnd_ = 0;
  size_t riffs_ = 0;
  size_t firstRiffVideo_ = 0;
  uint32_t failure_ = 0;
  bool finished_ = false;
};

}  // namespace pellum
