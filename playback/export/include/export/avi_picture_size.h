// The picture size of an AVI file, from the first frame of the file written
// into it. Pure functions.
#pragma once

#include <cstdint>

namespace brisca {

struct AviSize {
  int32_t width = 0;
  int32_t height = 0;
  bool Valid() const { return width > 0 && height > 0; }
};

enum class AviSizeRule {
  // Version-3 files and the list export: a field doubles the height, and the
  // width too when it is then below the height.
  FieldDoublesBoth,
  // Versions 0 to 2 of a port: a field doubles the height only.
  FieldDoublesHeight,
};

// Largest side of an AVI picture.
constexpr int32_t kMaxAviSide = 8192;

// The size for a first frame of width x height (a field when field is set):
// the field rule, then a picture at least twice as wide as high doubles its
// height, then heights above 1200 or below 240 are brought to that bound
// keeping the proportions. An invalid size (0 x 0) for a side that is not
// positive or a result beyond kMaxAviSide.
AviSize AviPictureSize(int32_t width, int32_t height, bool field, AviSizeRule rule);

// The fixed size of the list export's small-picture flags.
constexpr AviSize kSmallAviSize{360, 272};

}  // namespace brisca
