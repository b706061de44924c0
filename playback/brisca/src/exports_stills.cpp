// Still images: the current frame of a port, and pictures a client holds,
// written as BMP (or JPEG for wide and H.264 pictures).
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
  if (first == nullptr || second == nullptr || name == nullptr || bytes == 0 || PictureOrigin(type) != 0) {
    return false;
  }
  const size_t row = static_cast<size_t>(width) * (IsColourType(type) ? 2 : 1);
  std::vector<uint8_t> merged(2 * static_cast<size_t>(bytes));
  for (int32_t y = 0; y < fieldHeight; ++y) {
    std::memcpy(&merged[2 * y * row], static_cast<const uint8_t*>(first) + y * row, row);
    std::memcpy(&merged[(2 * y + 1) * row], static_cast<const uint8_t*>(second) + y * row, row);
  }
  return SavePicture(merged, width, 2 * fieldHeight, type, name);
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
