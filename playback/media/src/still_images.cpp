/*
 * Turns decoded picture buffers into still images, as files or as BMP bytes in memory. Each buffer
 * is first normalised: a leading byte is dropped for the types that have one, and colour is put in
 * U Y V Y order. Two fields may then be merged into one picture of double height. Saving scales or
 * repeats half frames and chooses BMP or JPEG by width, type and requested format, while the
 * in-memory path makes BMP only. SaveCurrentFrame applies all this to the frame a list is showing,
 * with its paired field when that one fits.
 */
#include "media/still_images.h"

#include <cstring>
#include <fstream>
#include <optional>

#include "media/colour_tables.h"
#include "media/jpeg_routines.h"
#include "glimmet/glimmet_api.h"
#include "media/media_hooks.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "quenlet/quenlet_api.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

constexpr int32_t kJpegQuality = 50;
constexpr int32_t kWidestBmp = 750;
// A field up to this width is saved alone even when its pair is at hand; see SaveCurrentFrame.
constexpr int32_t kWidestUnpairedField = 360;

using IjlResizeFn = decltype(&ijlResize);

// BMP numbers are little-endian whatever the host: 0x1234 is stored as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  // Clients name the file in the system's form ("X:\Image\name.bmp"): the drive map gives the host file.
  const std::optional<std::string> host = platform::ResolvePath(path);
  if (!host) return false;
  std::ofstream file(*host, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so a write error that shows up only then is still caught by the
  // test below.
  file.close();
  return !file.fail();
}

std::string WithJpegExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // A dot counts only after the last separator: "a.b/c" becomes "a.b/c.jpg", while "a/c.bmp"
  // becomes "a/c.jpg".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + ".jpg";
}

// How a BMP image is laid out: grey as 8 bits with a grey palette or as 24
// bits, and rows padded to 4 bytes as files need, or bare as a client's
// buffer is sized.
struct BmpLayout {
  bool greyPalette;
  bool paddedRows;
};
constexpr BmpLayout kBmpFile{true, true};
constexpr BmpLayout kBmpFile24{false, true};
constexpr BmpLayout kBmpBuffer{true, false};

// BMP image of the normalised picture, each row written repeat times.
std::vector<uint8_t> BuildBmp(const std::vector<uint8_t>& picture, int32_t width, int32_t height, bool colour,
                              int32_t repeat, BmpLayout layout) {
  const bool eightBit = !colour && layout.greyPalette;
  // 14 bytes of file header and 40 of info header, then for 8-bit images 256 palette entries of 4
  // bytes, so the pixels start at 1078 instead of 54.
  const uint32_t offset = eightBit ? 54 + 1024 : 54;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * (eightBit ? 1 : 3);
  // Rounds up to a multiple of 4: a grey row of 354 bytes takes 356, and a 24-bit row of 1062
  // takes 1064.
  const uint64_t stride = layout.paddedRows ? (rowBytes + 3) & ~uint64_t{3} : rowBytes;
  const uint64_t rows = static_cast<uint64_t>(height) * repeat;
  const uint64_t imageBytes = stride * rows;
  // The header holds sizes in 32 bits, so a larger image is refused with an empty result, which
  // callers treat as failure.
  if (offset + imageBytes > UINT32_MAX) return {};
  std::vector<uint8_t> pixels;
  if (colour) {
    pixels.resize(rowBytes * height);
    if (!UyvyToBgr24(picture, pixels, height, width)) return {};
  } else if (eightBit) {
    pixels = picture;
  } else {
    pixels.resize(rowBytes * height);
    // Grey in 24 bits repeats each level in blue, green and red.
    for (size_t i = 0; i < picture.size(); ++i) std::memset(&pixels[i * 3], picture[i], 3);
  }
  std::vector<uint8_t> out;
  out.reserve(offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, static_cast<uint32_t>(offset + imageBytes));
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, 40);
  PutU32(out, static_cast<uint32_t>(width));
  // The height counts repeated rows: 288 rows with repeat 2 are declared as 576. Being positive,
  // it also tells readers that the bottom row comes first.
  PutU32(out, static_cast<uint32_t>(rows));
  PutU16(out, 1);
  PutU16(out, eightBit ? 8 : 24);
  PutU32(out, 0);
  PutU32(out, static_cast<uint32_t>(imageBytes));
  for (int i = 0; i < 4; ++i) PutU32(out, 0);
  if (eightBit) {
    // Entry i is blue, green and red all equal to i with a zero fourth byte, so a pixel's index is
    // its grey level.
    for (uint32_t i = 0; i < 256; ++i) PutU32(out, i | i << 8 | i << 16);
  }
  // Rows go out from last to first to match the positive height. The counter is signed so that the
  // loop can end below zero.
  for (int64_t row = height - 1; row >= 0; --row) {
    const uint8_t* line = pixels.data() + static_cast<uint64_t>(row) * rowBytes;
    for (int32_t k = 0; k < repeat; ++k) {
      out.insert(out.end(), line, line + rowBytes);
      out.insert(out.end(), stride - rowBytes, uint8_t{0});
    }
  }
  return out;
}

// Changes U Y V Y to Y U Y V and back again; applied twice, it restores the picture. An odd last
// byte stays where it is.
void SwapPairs(std::vector<uint8_t>& picture) {
  for (size_t i = 0; i + 1 < picture.size(); i += 2) std::swap(picture[i], picture[i + 1]);
}

bool HalfHeight(int32_t width, int32_t height) {
  return (width == 720 || width == 704) && (height == 272 || height == 288);
}
bool HalfWidth(int32_t width, int32_t height) {
  return (width == 288 || width == 272) && (height == 704 || height == 720);
}

// A half frame scaled to full size by the JPEG library; false (picture
// untouched) when it is not a half frame or the library cannot scale it.
bool ScaleHalfFrame(std::vector<uint8_t>& picture, int32_t& width, int32_t& height, bool colour) {
  const bool tall = HalfHeight(width, height);
  if (!tall && !HalfWidth(width, height)) return false;
  auto resize = Bound<IjlResizeFn>(ServiceFunction::ijlResize);
  if (resize == nullptr) return false;
  const int32_t bpp = colour ? 2 : 1;
  // Only the short side is doubled: 704 x 288 becomes 704 x 576, and 288 x 704 becomes 576 x 704.
  const int32_t toWidth = tall ? width : 2 * width;
  const int32_t toHeight = tall ? 2 * height : height;
  const int32_t toBytes = toWidth * toHeight * bpp;
  // The scaler takes Y0 U Y1 V.
  std::vector<uint8_t> from = picture;
  if (colour) SwapPairs(from);
  std::vector<uint8_t> to(static_cast<size_t>(toBytes) + 4);
  if (resize(from.data(), width, height, colour ? 1 : 0, width * bpp, to.data(), toWidth, toHeight, toBytes,
             QUENLET_RESIZE_BICUBIC) != QUENLET_OK) {
    return false;
  }
  to.resize(static_cast<size_t>(toBytes));
  if (colour) SwapPairs(to);
  picture = std::move(to);
  width = toWidth;
  height = toHeight;
  return true;
}

// Two normalised fields merged into one picture by the renderer, or row by
// row when the renderer is missing; empty when the merge fails.
std::vector<uint8_t> MergeFields(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                                 int32_t width, int32_t fieldHeight, bool colour, bool deinterlace) {
  // Both fields must hold fieldHeight rows of this many bytes; NormalisedFields ensures it by
  // cutting both to the same width, height and type.
  const size_t row = static_cast<size_t>(width) * (colour ? 2 : 1);
  std::vector<uint8_t> merged(2 * first.size());
  if (auto merge = Bound<DDCreateFrameYUVFn>(ServiceFunction::DDCreateFrameYUV)) {
    const uint32_t flags = (colour ? kGlimmetPacked : 0) | (deinterlace ? kGlimmetDeinterlace : 0);
    if (merge(flags, static_cast<uint32_t>(width), static_cast<uint32_t>(fieldHeight), first.data(), second.data(),
              merged.data()) != 0) {
      // A merge the renderer rejects ends here; the row-by-row path serves only when the function
      // is not bound at all.
      return {};
    }
    return merged;
  }
  // The first field fills rows 0, 2, 4 and so on, the second rows 1, 3, 5. Here the deinterlace
  // request has no effect.
  for (size_t y = 0; y < static_cast<size_t>(fieldHeight); ++y) {
    std::memcpy(&merged[2 * y * row], &first[y * row], row);
    std::memcpy(&merged[(2 * y + 1) * row], &second[y * row], row);
  }
  return merged;
}

bool WriteJpeg(const std::vector<uint8_t>& picture, int32_t width, int32_t height, bool colour,
               const std::string& path) {
  std::vector<uint8_t> input;
  if (colour) {
    // The encoder takes Y0 Cb Y1 Cr.
    input.resize(picture.size());
    for (size_t i = 0; i + 1 < picture.size(); i += 2) {
      input[i] = picture[i + 1];
      input[i + 1] = picture[i];
    }
  }
  // Room for a picture that hardly compresses, headers included.
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * (colour ? 2 : 1) + 65536);
  const int64_t count = JpegEncode(colour ? std::span<const uint8_t>(input) : std::span<const uint8_t>(picture),
                                   width, height, colour ? JpegInput::Ycbcr422 : JpegInput::Grey, kJpegQuality, out);
  if (count <= 0) return false;
  return WriteFile(path, std::span<const uint8_t>(out).first(static_cast<size_t>(count)));
}

bool KnownType(int32_t type) { return (type >= 1 && type <= 8) || type == 16 || type == 17; }

// Writes a normalised picture of a known Type.
bool SaveNormalised(std::vector<uint8_t> picture, int32_t width, int32_t height, int32_t type, StillFormat format,
                    const std::string& name, std::string* written) {
  const bool colour = IsColourType(type);
  // The order matters: ScaleHalfFrame updates width and height through references, and HalfHeight
  // is asked only if scaling did not happen. An unscaled 704 x 288 picture thus gets its rows
  // doubled in a BMP, while a scaled one, already 704 x 576, does not.
  const bool repeatRows = !ScaleHalfFrame(picture, width, height, colour) && HalfHeight(width, height);
  const bool bmp24 = format == StillFormat::Bmp24;
  // The width is the one after scaling. 750 still gives a BMP and 751 a JPEG, except that type 6
  // stays BMP at any width. Types 16 and 17 become JPEG at any width, and a Bmp24 request
  // overrides all of this.
  if (!bmp24 && ((width > kWidestBmp && type != 6) || type == 16 || type == 17)) {
    const std::string path = WithJpegExtension(name);
    // The name is reported before the write, so it is filled in even when writing the file then
    // fails.
    if (written) *written = path;
    return WriteJpeg(picture, width, height, colour, path);
  }
  const std::vector<uint8_t> bmp =
      BuildBmp(picture, width, height, colour, repeatRows ? 2 : 1, bmp24 ? kBmpFile24 : kBmpFile);
  if (bmp.empty()) return false;
  if (written) *written = name;
  return WriteFile(name, bmp);
}

// Buffers hold BMP images of Types 1 to 8 only; half frames repeat rows.
std::vector<uint8_t> BmpOfNormalised(const std::vector<uint8_t>& picture, int32_t width, int32_t height,
                                     int32_t type) {
  if (picture.empty() || type < 1 || type > 8) return {};
  // The JPEG library's scaler is not used here: 704 x 288 gives 576 rows by plain repetition, with
  // no padding at the row ends.
  return BuildBmp(picture, width, height, IsColourType(type), HalfHeight(width, height) ? 2 : 1, kBmpBuffer);
}

}  // namespace

// Index of the first picture byte in a decoded buffer: types 3 and 4 have one byte ahead of the
// picture.
int32_t PictureOrigin(int32_t type) { return type == 3 || type == 4 ? 1 : 0; }

// Types whose colour pixels come as Y U Y V and need swapping; types 4 and 6 are taken as U Y V Y
// already.
bool LumaFirst(int32_t type) {
  return type == 1 || type == 2 || type == 7 || type == 8 || type == 16 || type == 17;
}

// Even types are colour and odd ones grey, except 17, which is colour as well.
bool IsColourType(int32_t type) { return type == 16 || type == 17 || (type > 0 && type % 2 == 0); }

// The type can disagree with what was really decoded, so for JPEG types the bytes per pixel
// decide. Type 2 with 1 byte per pixel is treated as 1, and type 7 with 2 bytes as 8; other types
// pass unchanged.
int32_t PictureLayoutType(const DecodedPicture& picture) {
  const int32_t type = picture.type;
  const bool jpeg = type == 1 || type == 2 || type == 7 || type == 8;
  const bool colour = picture.bytesPerPixel == 2;
  if (!jpeg || IsColourType(type) == colour) return type;
  return colour ? type + 1 : type - 1;
}

std::vector<uint8_t> NormalisedPicture(std::span<const uint8_t> buffer, int32_t width, int32_t height,
                                       int32_t type) {
  // Bounding both sides here comes before any size is computed from them. An empty result stands
  // for failure in all the callers.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return {};
  const bool colour = IsColourType(type);
  const uint64_t bytes = static_cast<uint64_t>(width) * height * (colour ? 2 : 1);
  const uint64_t origin = static_cast<uint64_t>(PictureOrigin(type));
  // A longer buffer is fine and its tail is ignored. Type 4 at 352 x 288 needs 1 + 202752 bytes.
  if (buffer.size() < origin + bytes) return {};
  std::vector<uint8_t> picture(buffer.begin() + origin, buffer.begin() + origin + bytes);
  if (colour && LumaFirst(type)) {
    for (size_t i = 0; i + 1 < picture.size(); i += 2) std::swap(picture[i], picture[i + 1]);
  }
  return picture;
}

std::vector<uint8_t> NormalisedFields(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width,
                                      int32_t fieldHeight, int32_t type, bool deinterlace) {
  // Types 3 and 4, whose pictures start one byte in, are never merged.
  if (PictureOrigin(type) != 0) return {};
  const std::vector<uint8_t> one = NormalisedPicture(first, width, fieldHeight, type);
  const std::vector<uint8_t> two = NormalisedPicture(second, width, fieldHeight, type);
  if (one.empty() || two.empty()) return {};
  return MergeFields(one, two, width, fieldHeight, IsColourType(type), deinterlace);
}

bool SavePicture(std::span<const uint8_t> buffer, int32_t width, int32_t height, int32_t type,
                 const std::string& name, std::string* written, StillFormat format) {
  if (!KnownType(type)) return false;
  std::vector<uint8_t> picture = NormalisedPicture(buffer, width, height, type);
  if (picture.empty()) return false;
  return SaveNormalised(std::move(picture), width, height, type, format, name, written);
}

bool SaveFields(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width, int32_t fieldHeight,
                int32_t type, bool deinterlace, const std::string& name, std::string* written, StillFormat format) {
  if (!KnownType(type)) return false;
  std::vector<uint8_t> merged = NormalisedFields(first, second, width, fieldHeight, type, deinterlace);
  if (merged.empty()) return false;
  // From here on the two fields count as one picture, so half-frame and width rules look at the
  // doubled height.
  return SaveNormalised(std::move(merged), width, 2 * fieldHeight, type, format, name, written);
}

// Compares only the part after the last separator and ignores case, so the folder plays no role.
bool IsPrintCopyName(std::string_view name) {
  const size_t separator = name.find_last_of("/\\");
  const std::string_view file = separator == std::string_view::npos ? name : name.substr(separator + 1);
  return platform::SameTextIgnoreCase(file, kPrintCopyName);
}

std::vector<uint8_t> BmpImage(std::span<const uint8_t> buffer, int32_t width, int32_t height, int32_t type) {
  if (type < 1 || type > 8) return {};
  return BmpOfNormalised(NormalisedPicture(buffer, width, height, type), width, height, type);
}

std::vector<uint8_t> FieldsBmpImage(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width,
                                    int32_t fieldHeight, int32_t type) {
  if (type < 1 || type > 8) return {};
  // Fields for a buffer are merged without deinterlacing.
  return BmpOfNormalised(NormalisedFields(first, second, width, fieldHeight, type, false), width, 2 * fieldHeight,
                         type);
}

// True only if the shown pair can be merged with this picture: full-frame mode is on, the pair is
// another frame, the type has no leading byte, and the pair has the same width and height.
// ShownPairBuf is counted in 4-byte elements, hence the factor.
bool HasPairPicture(TFrameList& list, const DecodedPicture& picture) {
  const int32_t paired = list.PairedFrame;
  if (!list.FullFrameMode || paired < 0 || paired == list.CurrentFrame || PictureOrigin(picture.type) != 0) {
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * picture.bytesPerPixel;
  const TFrameInfo pair = list.GetFrameInfo(paired);
  return list.ShownPairBuf.size() * 4 >= bytes && pair.Width == picture.width && pair.Height == picture.height;
}

bool SaveCurrentFrame(TFrameList& list, const DecodedPicture& picture, const std::string& name) {
  const std::span<uint8_t> first = BufferBytes(list.ShownBuf);
  const uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * picture.bytesPerPixel;
  // The leading byte of types 3 and 4 is part of the required size, since the picture ends one
  // byte later.
  if (picture.width <= 0 || picture.height <= 0 || first.size() < bytes + PictureOrigin(picture.type)) return false;
  const StillFormat format = IsPrintCopyName(name) ? StillFormat::Bmp24 : StillFormat::ByPicture;
  const int32_t type = PictureLayoutType(picture);
  // With a usable pair, a field of 704 x 288 is merged to 704 x 576, but one of 352 x 288 is saved
  // alone. Without a pair the field also goes alone, and SavePicture deals with half frames.
  if (!HasPairPicture(list, picture) || picture.width <= kWidestUnpairedField) {
    return SavePicture(first, picture.width, picture.height, type, name, nullptr, format);
  }
  return SaveFields(first, BufferBytes(list.ShownPairBuf), picture.width, picture.height, type,
                    list.DeinterlaceMode, name, nullptr, format);
}

}  // namespace brisca
