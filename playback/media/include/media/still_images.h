// Still images of decoded pictures: BMP files (rows bottom first, padded to
// 4 bytes; colour as 24 bits, grey as 8 bits with a grey palette) and JPEG
// files (grey encoded as grey), the latter for pictures wider than 750
// pixels (except raw UYVY) and for H.264 pictures. The print copy of the
// current frame ("tmp.bmp") is always a 24-bit BMP, as the printing side
// loads it. BMP images in a client's buffer are laid out like the files but
// with bare rows (width x 3 or width bytes), the size its caller reserves.
// Half frames (720 or 704 x 272 or 288, and the same turned) are scaled to
// full size through the JPEG library when it is bound, else written with
// each row twice; buffers always repeat rows. Two fields merge through the
// renderer's field merge, filtered on request.
//
// A picture is read by its frame Type: wavelet pictures (3, 4) start at
// byte 1, the others at byte 0; colour is U Y0 V Y1 for wavelet and raw
// (4, 6) pictures and Y0 U Y1 V for JPEG and H.264 pictures (1, 2, 7, 8,
// 16, 17: a JPEG may hold colour whatever its Type says).
//
// Thread-safety: safe from any thread; each call works on its own buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/frame_list.h"
#include "engine/playback_hooks.h"

namespace brisca {

// Byte where the picture of a frame Type begins in a decoded buffer.
int32_t PictureOrigin(int32_t type);
// Whether a colour picture of the Type comes as Y0 U Y1 V (JPEG, H.264).
bool LumaFirst(int32_t type);
// Whether the Type is a colour picture (even Types, H.264).
bool IsColourType(int32_t type);
// The Type whose layout a decoded picture has: a JPEG frame's decoded
// colour, not the Type its header gives, chooses between the grey and the
// colour JPEG Type. Other Types are their pictures' own.
int32_t PictureLayoutType(const DecodedPicture& picture);
// The picture as U Y0 V Y1 (colour) or grey bytes from a decoded buffer;
// empty when the buffer is too small or the sizes are not positive.
std::vector<uint8_t> NormalisedPicture(std::span<const uint8_t> buffer, int32_t width, int32_t height,
                                       int32_t type);
// Two fields of fieldHeight rows (from byte 0) merged into one normalised
// picture of 2 x fieldHeight rows, the second filtered against the first
// when deinterlace is set; empty when a buffer is too small or the merge fails.
std::vector<uint8_t> NormalisedFields(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width,
                                      int32_t fieldHeight, int32_t type, bool deinterlace);

// ByPicture: BMP or JPEG by the picture's Type and width, grey BMPs with 8
// bits. Bmp24: a 24-bit BMP whatever the picture.
enum class StillFormat { ByPicture, Bmp24 };

// The file name (without folder, any case) of the current frame's print copy.
inline constexpr std::string_view kPrintCopyName = "tmp.bmp";
bool IsPrintCopyName(std::string_view name);

// Writes two fields of fieldHeight rows (first field on the even rows) as
// one picture under name, the second field filtered against the first when
// deinterlace is set. Fields must start at byte 0 (every Type but 3 and 4).
bool SaveFields(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width, int32_t fieldHeight,
                int32_t type, bool deinterlace, const std::string& name, std::string* written = nullptr,
                StillFormat format = StillFormat::ByPicture);

// The BMP image (headers, palette for grey, bare rows bottom first) of a
// picture or of two merged fields: 54 bytes (1078 for grey) plus width x 3
// (grey: width) bytes a row. Empty for Types other than 1 to 8 and for the
// refusals of SavePicture.
std::vector<uint8_t> BmpImage(std::span<const uint8_t> buffer, int32_t width, int32_t height, int32_t type);
std::vector<uint8_t> FieldsBmpImage(std::span<const uint8_t> first, std::span<const uint8_t> second, int32_t width,
                                    int32_t fieldHeight, int32_t type);

// Whether the list's ShownPairBuf holds the second field of picture: full
// frame mode, a paired frame of the same size, a picture from byte 0.
bool HasPairPicture(TFrameList& list, const DecodedPicture& picture);

// Writes the picture under name (a JPEG goes under name with ".jpg");
// false for Type 0, Types 9 to 15 and above 17, a buffer too small for the
// sizes, or a failed write. *written gets the path written.
bool SavePicture(std::span<const uint8_t> buffer, int32_t width, int32_t height, int32_t type,
                 const std::string& name, std::string* written = nullptr,
                 StillFormat format = StillFormat::ByPicture);

// The list's current picture (and in full-frame mode its paired field,
// merged when the fields are wider than 360 pixels, filtered in deinterlace
// mode) under name; as a 24-bit BMP when name is the print copy's.
// REQUIRES: the list's BufferLock held.
bool SaveCurrentFrame(TFrameList& list, const DecodedPicture& picture, const std::string& name);

}  // namespace brisca
