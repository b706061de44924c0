#include "media/still_images.h"

#include <cstring>
#include <fstream>

#include "media/colour_tables.h"
#include "media/jpeg_routines.h"
#include "media/media_hooks.h"

namespace brisca {
namespace {

constexpr int32_t kJpegQuality = 50;
constexpr int32_t kWidestBmp = 750;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

std::string WithJpegExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + ".jpg";
}

// 24-bit BMP of the normalised picture, each row written repeat times.
std::vector<uint8_t> BuildBmp(const std::vector<uint8_t>& picture, int32_t width, int32_t height, bool colour,
                              int32_t repeat) {
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 3;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const uint64_t rows = static_cast<uint64_t>(height) * repeat;
  const uint64_t imageBytes = stride * rows;
  std::vector<uint8_t> bgr;
  if (colour) {
    bgr.resize(rowBytes * height);
    if (!UyvyToBgr24(picture, bgr, height, width)) return {};
  } else {
    bgr.resize(rowBytes * height);
    for (size_t i = 0; i < picture.size(); ++i) std::memset(&bgr[i * 3], picture[i], 3);
  }
  std::vector<uint8_t> out;
  out.reserve(54 + imageBytes);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, static_cast<uint32_t>(54 + imageBytes));
  PutU32(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, static_cast<uint32_t>(width));
  PutU32(out, static_cast<uint32_t>(rows));
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);
  PutU32(out, static_cast<uint32_t>(imageBytes));
  for (int i = 0; i < 4; ++i) PutU32(out, 0);
  for (int64_t row = height - 1; row >= 0; --row) {
    const uint8_t* line = bgr.data() + static_cast<uint64_t>(row) * rowBytes;
    for (int32_t k = 0; k < repeat; ++k) {
      out.insert(out.end(), line, line + rowBytes);
      out.insert(out.end(), stride - rowBytes, uint8_t{0});
    }
  }
  return out;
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

}  // namespace

int32_t PictureOrigin(int32_t type) { return type == 3 || type == 4 ? 1 : 0; }

bool LumaFirst(int32_t type) { return type == 2 || type == 8 || type == 16 || type == 17; }

bool IsColourType(int32_t type) { return type == 16 || type == 17 || (type > 0 && type % 2 == 0); }

std::vector<uint8_t> NormalisedPicture(std::span<const uint8_t> buffer, int32_t width, int32_t height,
                                       int32_t type) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return {};
  const bool colour = IsColourType(type);
  const uint64_t bytes = static_cast<uint64_t>(width) * height * (colour ? 2 : 1);
  const uint64_t origin = static_cast<uint64_t>(PictureOrigin(type));
  if (buffer.size() < origin + bytes) return {};
  std::vector<uint8_t> picture(buffer.begin() + origin, buffer.begin() + origin + bytes);
  if (colour && LumaFirst(type)) {
    for (size_t i = 0; i + 1 < picture.size(); i += 2) std::swap(picture[i], picture[i + 1]);
  }
  return picture;
}

bool SavePicture(std::span<const uint8_t> buffer, int32_t width, int32_t height, int32_t type,
                 const std::string& name, std::string* written) {
  if (!KnownType(type)) return false;
  const bool colour = IsColourType(type);
  const std::vector<uint8_t> picture = NormalisedPicture(buffer, width, height, type);
  if (picture.empty()) return false;
  // Half frames are shown with each row twice.
  const bool halfFrame = (width == 720 || width == 704) && (height == 272 || height == 288);
  if ((width > kWidestBmp && type != 6) || type == 16 || type == 17) {
    const std::string path = WithJpegExtension(name);
    if (written) *written = path;
    return WriteJpeg(picture, width, height, colour, path);
  }
  const std::vector<uint8_t> bmp = BuildBmp(picture, width, height, colour, halfFrame ? 2 : 1);
  if (bmp.empty()) return false;
  if (written) *written = name;
  return WriteFile(name, bmp);
}

bool HasPairPicture(TFrameList& list, const DecodedPicture& picture) {
  const int32_t paired = list.PairedFrame;
  if (!list.FullFrameMode || paired < 0 || paired == list.CurrentFrame || PictureOrigin(picture.type) != 0) {
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * picture.bytesPerPixel;
  const TFrameInfo pair = list.GetFrameInfo(paired);
  return list.PairPictureBuf.size() * 4 >= bytes && pair.Width == picture.width && pair.Height == picture.height;
}

bool SaveCurrentFrame(TFrameList& list, const DecodedPicture& picture, const std::string& name) {
  const std::span<uint8_t> first = BufferBytes(list.PictureBuf);
  const uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * picture.bytesPerPixel;
  if (picture.width <= 0 || picture.height <= 0 || first.size() < bytes + PictureOrigin(picture.type)) return false;
  if (!HasPairPicture(list, picture)) return SavePicture(first, picture.width, picture.height, picture.type, name);
  // The two fields interleaved, first field on the even rows.
  const std::span<uint8_t> second = BufferBytes(list.PairPictureBuf);
  const size_t row = static_cast<size_t>(picture.width) * picture.bytesPerPixel;
  std::vector<uint8_t> merged(bytes * 2);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(&merged[(2 * y) * row], &first[y * row], row);
    std::memcpy(&merged[(2 * y + 1) * row], &second[y * row], row);
  }
  return SavePicture(merged, picture.width, picture.height * 2, picture.type, name);
}

}  // namespace brisca
