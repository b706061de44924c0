// The FFmpeg H.264 encoder behind the encoder object: x264 at the baseline
// profile, tuned for low latency, fed planar 4:2:0 converted from the
// client's pictures. A context belongs to one thread; open and close take
// the library's codec lock themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <memory>

#include "events_heap.h"
#include "fennick/fennick_api.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace fennick {

struct EncoderSettings {
  uint32_t width = 0;   // rounded down to even by the encoder
  uint32_t height = 0;
  int64_t bitRate = 0;  // bits per second
  int32_t gopSize = 12;
};

// The picture to encode: packed is U Y0 V Y1 (two bytes a pixel), otherwise
// luma only (one byte a pixel, grey chroma). Rows are width bytes (packed:
// 2 x width) without padding.
struct EncoderInput {
  uint32_t width = 0;
  uint32_t height = 0;
  bool packed = false;
  const uint8_t* bytes = nullptr;
  uint32_t stampLow = 0;
  uint32_t stampHigh = 0;
};

// Packet node slots.
inline constexpr uint32_t kPacketSlots = 7;
inline constexpr size_t kPacketFlags = 0, kPacketWidth = 1, kPacketHeight = 2, kPacketStampLow = 3,
                        kPacketStampHigh = 4, kPacketBytes = 5;
inline constexpr uintptr_t kPacketReference = 4, kPacketKey = 2;

class EncoderContext {
 public:
  ~EncoderContext();
  EncoderContext(const EncoderContext&) = delete;
  EncoderContext& operator=(const EncoderContext&) = delete;

  // 0; -6 no memory, -12 no H.264 encoder, -7 no codec context, -13 the
  // encoder refused the settings, -8 no frame; -15 for sizes below 2x2.
  static int32_t Open(const EncoderSettings& settings, std::unique_ptr<EncoderContext>& out);

  // Encodes one picture. Every packet that comes out is appended to packets
  // as a node whose bytes end with FILLER_END_MARKER. 0 with or without packets; -15 for a picture smaller
  // than the context; -16 no memory; a negative encoder result.
  int32_t encode(const EncoderInput& input, EventList& packets);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  EncoderContext() = default;
  int32_t fillFrame(const EncoderInput& input);
  int32_t takePackets(EventList& packets);
  uint64_t stampOf(int64_t pts);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int64_t nextPts_ = 0;
  std::deque<std::pair<int64_t, uint64_t>> stamps_;  // pictures sent, by pts
};

}  // namespace fennick
