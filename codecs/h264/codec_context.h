// The FFmpeg decoder behind every Fennick decoder: whole packets in,
// pictures out as packed 4:2:2 (Y0 U Y1 V) in data buffers. One context
// belongs to one object and one thread at a time; open and close take the
// library's codec lock themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fennick/fennick_api.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct AVCodecParserContext;

namespace fennick {

// Results of the wrapper, passed through by the objects.
inline constexpr int32_t kContextNoPicture = 1;
inline constexpr int32_t kContextNoMemoryAtOpen = -6;
inline constexpr int32_t kContextNoCodecContext = -7;
inline constexpr int32_t kContextNoFrame = -8;
inline constexpr int32_t kContextNoPictureMemory = -9;
inline constexpr int32_t kContextCodecNotFound = -12;
inline constexpr int32_t kContextOpenFailed = -13;
inline constexpr int32_t kContextUnsupportedFormat = -14;

struct DecodedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  IDataBuffer* buffer = nullptr;  // one reference, the caller's
};

class CodecContext {
 public:
  ~CodecContext();
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;

  // codecId: 28 H.264, 13 MPEG-4 part 2 (the library's numbering).
  static int32_t Open(int32_t codecId, std::unique_ptr<CodecContext>& out);

  // Decodes one packet (null/empty: drain). Answers 0 with a picture ready,
  // kContextNoPicture when the codec has none for now (it wants more data or
  // the data was invalid), kFennickNoMemory when the codec ran out of memory.
  int32_t decodePacket(std::span<const uint8_t> packet);
  // Cuts a byte stream into whole packets (flush: whatever is left too).
  void cutStream(std::span<const uint8_t> data, bool flush, std::vector<std::vector<uint8_t>>& packets);
  // Converts the ready picture into reuse (kept when its capacity fits and
  // the caller's reference is its only one, else replaced) and hands it out
  // with reuse's reference. 0, kContextNoPicture, -9, -14.
  int32_t takePicture(IDataBuffer*& reuse, DecodedPicture& out);

 private:
  CodecContext() = default;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  std::vector<uint8_t> packetBytes_;
  bool pictureReady_ = false;
};

}  // namespace fennick
