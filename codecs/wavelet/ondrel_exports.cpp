// The exported entries of libOndrel.so. The picture entries share one set of
// working storage under a library-wide lock; the step entries use only what
// the caller passes.
#include "ondrel/ondrel_api.h"

#include "bit_reader.h"
#include "inverse_transform.h"
#include "ondrel/wavelet_format.h"
#include "picture_packer.h"
#include "platform/export.h"
#include "platform/never_destroyed.h"
#include "stream_decoder.h"

#include <mutex>
#include <span>
#include <vector>

namespace {

using ondrel::FrameGeometry;

// Records and planes of the picture entries, kept across calls so that a
// decode allocates nothing.
struct WorkingStorage {
  std::vector<int16_t> y = std::vector<int16_t>(ondrel::kMaxBlocks * size_t{ondrel::kRecordValues});
  std::vector<int16_t> u = std::vector<int16_t>(ondrel::kMaxBlocks * size_t{ondrel::kRecordValues});
  std::vector<int16_t> v = std::vector<int16_t>(ondrel::kMaxBlocks * size_t{ondrel::kRecordValues});
  std::vector<uint8_t> yPlane = std::vector<uint8_t>(ondrel::kPlaneBytes);
  std::vector<uint8_t> uPlane = std::vector<uint8_t>(ondrel::kPlaneBytes);
  std::vector<uint8_t> vPlane = std::vector<uint8_t>(ondrel::kPlaneBytes);
};

std::mutex& StorageLock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: a client's thread may still decode while the process's
// static objects go at exit.
WorkingStorage& Storage() {
  static platform::NeverDestroyed<WorkingStorage> storage;
  return *storage;
}

struct PictureRequest {
  FrameGeometry geometry;
  size_t outputBytes;
  bool colour;
};

int32_t CheckPicture(int32_t colour, int32_t width, int32_t height, int32_t quality, PictureRequest& request) {
  if (quality < 0 || quality >= ondrel::kQualityCount) return kOndrelBadQuality;
  const FrameGeometry geometry{ondrel::PaddedWidth(width), ondrel::PaddedHeight(height)};
  if (geometry.paddedWidth == 0 || geometry.paddedHeight == 0 ||
      !ondrel::IsValidGeometry(geometry.paddedWidth, geometry.paddedHeight)) {
    return kOndrelUnsupportedSize;
  }
  request.colour = colour == 1;
  if (request.colour && width % 2 != 0) return kOndrelUnsupportedSize;
  request.geometry = geometry;
  request.outputBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * (request.colour ? 2 : 1);
  return kOndrelOk;
}

void DecodePicture(std::span<const uint8_t> stream, std::span<uint8_t> output, int32_t colour, int32_t width,
                   int32_t height, int32_t quality, const PictureRequest& request) {
  std::lock_guard<std::mutex> guard(StorageLock());
  WorkingStorage& s = Storage();
  const FrameGeometry& g = request.geometry;
  const ondrel::QualityShifts shifts = ondrel::kQualityShifts[static_cast<size_t>(quality)];
  ondrel::BitReader reader(stream.data(), stream.size());
  ondrel::DecodeFrameStream(reader, g, s.y.data(), s.u.data(), s.v.data(), colour != 0, request.colour);
  for (int16_t* records : {s.y.data(), s.u.data(), s.v.data()}) {
    if (records != s.y.data() && !request.colour) break;
    ondrel::Stage4(records, g);
    ondrel::Stage3(records, g);
    ondrel::Stage2(records, g, shifts.stage2);
    ondrel::Stage1(records, g, shifts.stage1);
  }
  ondrel::LumaLastStage(s.y.data(), s.yPlane.data(), g, shifts.last);
  if (request.colour) {
    ondrel::ChromaLastStage(s.u.data(), s.uPlane.data(), g, shifts.last);
    ondrel::ChromaLastStage(s.v.data(), s.vPlane.data(), g, shifts.last);
    ondrel::PackUyvy(s.yPlane.data(), s.uPlane.data(), s.vPlane.data(), g, width, height, output);
  } else {
    ondrel::PackGrey(s.yPlane.data(), g, width, height, output);
  }
}

bool ValidRecords(const int16_t* y, const int16_t* u, const int16_t* v, int32_t colour, int32_t paddedWidth,
                  int32_t paddedHeight) {
  if (!y || !ondrel::IsValidGeometry(paddedWidth, paddedHeight)) return false;
  return colour != 1 || (u && v);
}

uint32_t ShiftCount(int32_t shift) { return static_cast<uint32_t>(shift); }

}  // namespace

KORVANE_EXPORT int32_t qelWavToUYVYEx(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                      uint32_t destinationLength, int32_t colour, int32_t width, int32_t height,
                                      int32_t quality) {
  if (!destination || (!source && sourceLength != 0)) return kOndrelBadArgument;
  PictureRequest request{};
  if (const int32_t check = CheckPicture(colour, width, height, quality, request); check != kOndrelOk) return check;
  if (destinationLength < request.outputBytes) return kOndrelBadArgument;
  // The first word of the source is not part of the bit stream.
  constexpr uint32_t kSkipped = ondrel::kBitStreamOffset - ondrel::kStreamWordOffset;
  const std::span<const uint8_t> stream =
      sourceLength > kSkipped ? std::span<const uint8_t>(source + kSkipped, sourceLength - kSkipped)
                              : std::span<const uint8_t>();
  DecodePicture(stream, std::span<uint8_t>(destination, request.outputBytes), colour, width, height, quality,
                request);
  return kOndrelOk;
}

KORVANE_EXPORT int32_t qelWavToUYVY(const uint8_t* source, uint8_t* destination, int32_t colour, int32_t width,
                                    int32_t height, int32_t quality) {
  if (!source || !destination) return kOndrelBadArgument;
  PictureRequest request{};
  if (const int32_t check = CheckPicture(colour, width, height, quality, request); check != kOndrelOk) return check;
  constexpr uint32_t kSkipped = ondrel::kBitStreamOffset - ondrel::kStreamWordOffset;
  const size_t streamBytes = ondrel::MaxStreamBytes(request.geometry, colour != 0);
  DecodePicture(std::span<const uint8_t>(source + kSkipped, streamBytes),
                std::span<uint8_t>(destination, request.outputBytes), colour, width, height, quality, request);
  return kOndrelOk;
}

KORVANE_EXPORT int32_t DecodeStream(const uint8_t* stream, int16_t* y, int16_t* u, int16_t* v, int32_t parseChroma,
                                    int32_t storeChroma, int32_t paddedWidth, int32_t paddedHeight) {
  if (!stream || !ValidRecords(y, u, v, storeChroma, paddedWidth, paddedHeight)) return kOndrelBadArgument;
  const FrameGeometry geometry{paddedWidth, paddedHeight};
  ondrel::BitReader reader(stream, ondrel::MaxStreamBytes(geometry, parseChroma != 0));
  ondrel::DecodeFrameStream(reader, geometry, y, u, v, parseChroma != 0, storeChroma == 1);
  return 0;
}

namespace {

template <class Step>
int32_t RunStage(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth, int32_t paddedHeight,
                 Step step) {
  if (!ValidRecords(y, u, v, colour, paddedWidth, paddedHeight)) return kOndrelBadArgument;
  const FrameGeometry geometry{paddedWidth, paddedHeight};
  step(y, geometry);
  if (colour == 1) {
    step(u, geometry);
    step(v, geometry);
  }
  return 0;
}

}  // namespace

KORVANE_EXPORT int32_t iWaveletStage4(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                                      int32_t paddedHeight) {
  return RunStage(y, u, v, colour, paddedWidth, paddedHeight, ondrel::Stage4);
}

KORVANE_EXPORT int32_t iWaveletStage3(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                                      int32_t paddedHeight) {
  return RunStage(y, u, v, colour, paddedWidth, paddedHeight, ondrel::Stage3);
}

KORVANE_EXPORT int32_t iWaveletStage2(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                                      int32_t paddedHeight, int32_t shift) {
  return RunStage(y, u, v, colour, paddedWidth, paddedHeight,
                  [shift](int16_t* r, const FrameGeometry& g) { ondrel::Stage2(r, g, ShiftCount(shift)); });
}

KORVANE_EXPORT int32_t iWaveletStage1(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                                      int32_t paddedHeight, int32_t shift) {
  return RunStage(y, u, v, colour, paddedWidth, paddedHeight,
                  [shift](int16_t* r, const FrameGeometry& g) { ondrel::Stage1(r, g, ShiftCount(shift)); });
}

KORVANE_EXPORT int32_t iWaveletStageYbyte(const int16_t* y, uint8_t* yPlane, int32_t paddedWidth,
                                          int32_t paddedHeight, int32_t shift) {
  if (!y || !yPlane || !ondrel::IsValidGeometry(paddedWidth, paddedHeight)) return kOndrelBadArgument;
  ondrel::LumaLastStage(y, yPlane, FrameGeometry{paddedWidth, paddedHeight}, ShiftCount(shift));
  return 0;
}

KORVANE_EXPORT int32_t iWaveletStageCbyte(const int16_t* u, const int16_t* v, uint8_t* uPlane, uint8_t* vPlane,
                                          int32_t paddedWidth, int32_t paddedHeight, int32_t shift) {
  if (!u || !v || !uPlane || !vPlane || !ondrel::IsValidGeometry(paddedWidth, paddedHeight)) {
    return kOndrelBadArgument;
  }
  const FrameGeometry geometry{paddedWidth, paddedHeight};
  ondrel::ChromaLastStage(u, uPlane, geometry, ShiftCount(shift));
  ondrel::ChromaLastStage(v, vPlane, geometry, ShiftCount(shift));
  return 0;
}

KORVANE_EXPORT int32_t GetIcon(const int16_t* y, uint8_t* destination, int32_t paddedWidth, int32_t paddedHeight,
                               int32_t level) {
  constexpr int32_t kUnsupportedLevel = 3;
  if (level < 1 || level > 3) return kUnsupportedLevel;
  if (!y || !destination || !ondrel::IsValidGeometry(paddedWidth, paddedHeight)) return kOndrelBadArgument;
  ondrel::BuildIcon(y, FrameGeometry{paddedWidth, paddedHeight}, level, destination);
  return 0;
}

KORVANE_EXPORT uint32_t GetLibraryVersion() { return kOndrelLibraryVersion; }
