// CAviFile: one AVI file being written, the handle the exports hand out.
// Pictures land on frame positions of 40 ms; the sound stream is kept in
// step with its time by silence. A gap in time, however long, becomes empty
// video chunks and silence; a write is refused only where the file would
// pass the format's limits (the RIFFs its header indexes, a sound stream of
// 2^32 blocks), and the file stays whole for what it holds. The positions
// are kept in memory, 16 bytes each, until the indexes are written.
//
// Thread-safety: REQUIRES external synchronization.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "avi_container.h"
#include "platform/compressor_dialog.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/wave_out.h"
#include "video_compressor.h"

namespace pellum {

// The PCM formats a sound stream accepts: whole bytes per sample, block
// align and byte rate that agree with channels and rate.
bool IsUsablePcm(const platform::WAVEFORMATEX& format);

}  // namespace pellum

class CAviFile {
 public:
  virtual ~CAviFile();
  CAviFile(const CAviFile&) = delete;
  CAviFile& operator=(const CAviFile&) = delete;

  // Opens path (created or emptied) for a width x height video stream
  // compressed by options, with a sound stream when sound is given. Null on
  // failure.
  static std::unique_ptr<CAviFile> Create(std::string_view path, int32_t width, int32_t height,
                                          const platform::WAVEFORMATEX* sound,
                                          const platform::AVICOMPRESSOPTIONS& options);
  // The same over an open file (tests wrap one to inject faults).
  static std::unique_ptr<CAviFile> Create(std::unique_ptr<platform::File> file, int32_t width, int32_t height,
                                          const platform::WAVEFORMATEX* sound,
                                          const platform::AVICOMPRESSOPTIONS& options,
                                          uint64_t riffDataLimit = pellum::kRiffDataLimit);

  // 0, or -1 for a bad picture, a time the file has no room for, or a
  // failed write.
  int32_t writePicture(const void* pixels, int64_t bytes, const platform::BITMAPINFOHEADER* header, uint32_t timeMs);
  int32_t writeSound(const void* samples, int64_t bytes, const platform::WAVEFORMATEX* format, uint32_t timeMs);
  // Hands out what the codec holds and writes the indexes and the header. 0 or -1.
  int32_t finish();

  uint32_t lastPosition() const { return lastPosition_; }
  uint64_t soundSamples() const { return soundSamples_; }
  const pellum::AviContainer& container() const { return *container_; }

 private:
  CAviFile() = default;
  uint32_t writeVideoChunk(uint32_t position, std::span<const uint8_t> bytes, bool key);
  uint32_t writeSilence(uint64_t samples);
  // Whether silence and then blocks more blocks fit in the sound stream.
  bool soundFits(uint64_t silence, uint64_t blocks) const;
  size_t silencePieceBlocks() const;

  platform::AVICOMPRESSOPTIONS options_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<pellum::AviContainer> container_;
  std::unique_ptr<pellum::VideoCompressor> compressor_;
  platform::WAVEFORMATEX sound_{};
  uint32_t lastPosition_ = 0;   // of the last picture given; positions start at 1
  uint64_t soundSamples_ = 0;   // blocks of all channels
  bool finished_ = false;
};
