// H.264 frames through the codec library's stream decoder object: making
// and releasing the object and decoding one frame to a picture (Y0 U Y1 V,
// 2 bytes a pixel).
// Thread-safety: one decoder object is used by one thread at a time (the
// owning list's DecodeLock); different objects are independent.
#pragma once

#include <cstdint>
#include <span>

class IDataBuffer;
class IObjectH264Decoder;

namespace brisca {

// A decoder ready for frames, or null (no codec library, or it refused).
IObjectH264Decoder* CreateH264Decoder();
// 0; -1 for null.
int32_t ReleaseH264Decoder(IObjectH264Decoder* decoder);

// A decoded picture in the codec's data buffer, taken over from the header
// that brought it: the record holds that reference and gives it back when
// it goes, so the codec can fill the buffer again.
struct H264Picture {
  H264Picture() = default;
  ~H264Picture();
  H264Picture(const H264Picture&) = delete;
  H264Picture& operator=(const H264Picture&) = delete;

  // The picture's bytes; empty without a buffer.
  std::span<const uint8_t> Bytes() const;

  IDataBuffer* buffer = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t colour = 0;
};
// Feeds one frame (with the end marker), after lead (parameter sets the
// decoder has not seen, or empty), and decodes what it completes.
// 0 with *picture filled; -1 when no picture came out (or an argument is
// null or empty); another negative code on a failure. Every header the
// decoder handed out has been given back by then, on failures too.
int32_t DecodeH264Frame(IObjectH264Decoder* decoder, std::span<const uint8_t> frame, uint32_t frameIndex,
                        H264Picture* picture, std::span<const uint8_t> lead = {});

}  // namespace brisca
