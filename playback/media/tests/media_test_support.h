// Shared by the media tests: the real service libraries bound once per
// process, and the stamp of a decoded picture.
#pragma once

#include <optional>

#include "media/still_images.h"
#include "picture.h"
#include "services/service_libraries.h"

namespace media_test {

inline void BindServices() {
  static const bool bound = [] {
    brisca::LoadServiceLibraries();
    brisca::LoadJpegLibrary();
    brisca::LoadLaterServiceLibraries();
    return true;
  }();
  (void)bound;
}

// The stamp of a normalised picture (grey, or U Y0 V Y1).
inline std::optional<archive_gen::Stamp> StampOf(const std::vector<uint8_t>& picture, int width, int height,
                                                 bool colour) {
  if (picture.empty()) return std::nullopt;
  return archive_gen::ReadStamp(picture.data() + (colour ? 1 : 0), width, height, width * (colour ? 2 : 1),
                                colour ? 2 : 1);
}

}  // namespace media_test
