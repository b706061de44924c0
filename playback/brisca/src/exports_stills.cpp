// Still images: the current frame of a port, and pictures a client holds,
// written as BMP files (or JPEG for wide and H.264 pictures) or as BMP
// images in a client's buffer. A buffer image is exactly 54 bytes (1078
// with the grey palette) plus width x 3 (grey: width) bytes for each row,
// the size a client reserves. Korv_Play_ConvertToBmpBuf may be given the
// buffer's byte count in its third argument and then writes nothing into a
// buffer too small; 0 there means no count was given, as clients that size
// the buffer themselves pass. Korv_Play_ConvertFrameToBmpBuf has no count.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "media/media_hooks.h"
#include "media/still_images.h"

using brisca_api::Bool;

namespace brisca {
namespace {

// The bytes a client's picture of that size and Type spans; 0 for sizes
// outside 1..kMaxPictureSide.
uint64_t PictureSpan(int32_t width, int32_t height, int32_t type) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  return static_cast<uint64_t>(width) * height * (IsColourType(type) ? 2 : 1) + PictureOrigin(type);
}

bool SaveClientPicture(const void* picture, int32_t width, int32_t height, int32_t type, const char* name) {
  const uint64_t bytes = PictureSpan(width, height, type);
  if (picture == nullptr || name == nullptr || bytes == 0) return false;
  return SavePicture({static_cast<const uint8_t*>(picture), static_cast<size_t>(bytes)}, width, height, type, name);
}

// Two fields of a client, first on the even rows.
bool SaveClientFields(const void* first, const void* second, int32_t width, int32_t fieldHeight, int32_t type,
                      const char* name) {
  const uint64_t bytes = PictureSpan(width, fieldHeight, type);
  if (first == nullptr || second == nullptr || name == nullptr || bytes == 0) return false;
  return SaveFields({static_cast<const uint8_t*>(first), static_cast<size_t>(bytes)},
                    {static_cast<const uint8_t*>(second), static_cast<size_t>(bytes)}, width, fieldHeight, type,
                    false, name);
}

// Copies a BMP image into a client's buffer of capacity bytes; nothing is
// written when it does not fit.
bool PutImage(const std::vector<uint8_t>& image, void* output, uint64_t capacity) {
  if (image.empty() || output == nullptr || image.size() > capacity) return false;
  std::memcpy(output, image.data(), image.size());
  return true;
}

}  // namespace
}  // namespace brisca

using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_SaveCurrentFrameToFile(int32_t port, const char* fileName) {
  if (fileName == nullptr) return 0;
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    TFrameList& list = engine.List();
    platform::CriticalSectionLock lock(list.BufferLock);
    return AsBool(SaveCurrentFrame(list, engine.CurrentPicture(), fileName));
  });
}

KORVANE_EXPORT Bool Korv_Play_ConvertToBmpFile(const void* picture, int32_t, int32_t width, int32_t height,
                                               int32_t type, const char* fileName) {
  try {
    return AsBool(SaveClientPicture(picture, width, height, type, fileName));
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_ConvertFrameToBmpFile(const void* firstField, const void* secondField, int32_t width,
                                                    int32_t fieldHeight, int32_t type, const char* fileName) {
  try {
    return AsBool(SaveClientFields(firstField, secondField, width, fieldHeight, type, fileName));
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_ConvertToBmpBuf(const void* picture, void* output, int32_t outputBytes, int32_t width,
                                              int32_t height, int32_t type) {
  try {
    const uint64_t bytes = PictureSpan(width, height, type);
    if (picture == nullptr || bytes == 0 || outputBytes < 0) return 0;
    const std::vector<uint8_t> image =
        BmpImage({static_cast<const uint8_t*>(picture), static_cast<size_t>(bytes)}, width, height, type);
    const uint64_t capacity = outputBytes == 0 ? image.size() : static_cast<uint64_t>(outputBytes);
    return AsBool(PutImage(image, output, capacity));
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_ConvertFrameToBmpBuf(const void* firstField, const void* secondField, void* output,
                                                   int32_t width, int32_t fieldHeight, int32_t type) {
  try {
    const uint64_t bytes = PictureSpan(width, fieldHeight, type);
    if (firstField == nullptr || secondField == nullptr || bytes == 0) return 0;
    const std::vector<uint8_t> image =
        FieldsBmpImage({static_cast<const uint8_t*>(firstField), static_cast<size_t>(bytes)},
                       {static_cast<const uint8_t*>(secondField), static_cast<size_t>(bytes)}, width, fieldHeight, type);
    return AsBool(PutImage(image, output, image.size()));
  } catch (...) {
    return 0;
  }
}
