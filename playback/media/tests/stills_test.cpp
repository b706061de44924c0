// Still images read back by ffmpeg: the luma that lands in the file is the
// picture's, the stamp survives, BMP file rows are padded, grey BMPs carry
// 8 bits and the grey palette, grey JPEGs stay grey and wide pictures go to
// JPEG; the print copy of the current frame is a 24-bit BMP whatever the
// picture; images in a client's buffer have bare rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine_fixtures.h"
#include "media/media_hooks.h"
#include "media_test_support.h"
#include "picture_checks.h"
#include "testing/temp_folder.h"

namespace {

using playback_testing::DecodeGrey;
using playback_testing::ReadAll;
using playback_testing::RunCommand;

// Draws pictures that carry a stamp, hands them to the still-image writers and checks what comes
// out: header fields byte by byte, format through ffprobe, and content by decoding to grey and
// reading the stamp again. AsDecoded first turns a drawn picture into the decoder's layout for its
// Type, since the writers take that layout and not the drawn one. Small hand-written pictures
// cover row order, padding, paths and refusals, where exact bytes can be compared.
struct StillCase {
  int width, height;
  int32_t type;
  bool jpeg;
};

// The drawn picture laid out as the decoder leaves it for the Type.
std::vector<uint8_t> AsDecoded(const archive_gen::Picture& drawn, int32_t type) {
  // The four spare bytes leave room for Types whose picture does not start at byte 0; the drawn
  // bytes are copied in from PictureOrigin(type) onwards.
  std::vector<uint8_t> buffer(drawn.bytes.size() + 4, 0);
  const size_t origin = static_cast<size_t>(brisca::PictureOrigin(type));
  std::copy(drawn.bytes.begin(), drawn.bytes.end(), buffer.begin() + static_cast<ptrdiff_t>(origin));
  if (drawn.colour && brisca::LumaFirst(type)) {
    // Turns U Y0 V Y1 into Y0 U Y1 V. The pairs are counted from byte 0, so this relies on
    // luma-first Types having their origin at 0.
    for (size_t i = 0; i + 1 < drawn.bytes.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
  }
  return buffer;
}

// Gives 0 when the field does not lie wholly inside the bytes, so a cut file fails the comparison
// instead of being read past its end. The memcpy copes with unaligned offsets such as 2 and 10.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
  return value;
}
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
  uint16_t value = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&value, &bytes[at], 2);
  return value;
}

// Whether the 1024 bytes from offset 54 are the grey palette.
bool HasGreyPalette(const std::vector<uint8_t>& bmp) {
  // 1078 is the 54 header bytes plus 256 palette entries of 4 bytes.
  if (bmp.size() < 1078) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    // Entry i holds i in blue, green and red and 0 in the fourth byte: entry 7 reads as
    // 0x00070707.
    if (U32At(bmp, 54 + 4 * i) != (i | i << 8 | i << 16)) return false;
  }
  return true;
}

TEST(Stills, FilesDecodeToThePictureShown) {
  media_test::BindServices();
  // Width 354 makes padding matter in both BMP depths: a grey row of 354 bytes is stored as 356, a
  // colour row of 1062 as 1064.
  const StillCase cases[] = {
      {704, 576, 6, false}, {354, 288, 6, false}, {704, 576, 5, false}, {354, 288, 5, false},
      {354, 288, 4, false}, {354, 288, 3, false}, {1280, 720, 2, true},  {1280, 720, 1, true},
      {352, 288, 17, true},
  };
  testing_support::TempFolder folder;
  const archive_gen::Stamp stamp{1001, 3'982'000'000'000LL};
  for (const StillCase& c : cases) {
    const bool colour = brisca::IsColourType(c.type);
    const archive_gen::Picture drawn = archive_gen::DrawPicture(c.width, c.height, colour, stamp, 3, 7);
    const std::vector<uint8_t> buffer = AsDecoded(drawn, c.type);
    // The name asked for ends in .bmp even where a JPEG is expected; the path really used comes
    // back in written. Width and Type together keep the names of the cases apart.
    const std::string name = folder / ("still_" + std::to_string(c.width) + "_" + std::to_string(c.type) + ".bmp");
    std::string written;
    ASSERT_TRUE(brisca::SavePicture(buffer, c.width, c.height, c.type, name, &written)) << c.type;
    EXPECT_EQ(written.ends_with(".jpg"), c.jpeg) << written;

    const std::string probe =
        RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" + written + "'");
    // ffprobe reports an 8-bit palette BMP as pal8. A grey JPEG must be gray, with a single
    // component, while a colour one keeps the 4:2:2 sampling of the picture.
    const std::string expectedProbe = std::string(c.jpeg ? "mjpeg," : "bmp,") + std::to_string(c.width) + "," +
                                      std::to_string(c.height) + "," +
                                      (c.jpeg ? (colour ? "yuvj422p" : "gray") : (colour ? "bgr24" : "pal8"));
    EXPECT_EQ(probe.substr(0, probe.find('\n')), expectedProbe) << written;

    const std::vector<uint8_t> grey = DecodeGrey(written);
    ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height) << written;
    const auto shown = archive_gen::ReadPictureStamp(drawn);
    // Without this check, a drawing whose stamp cannot be read would compare equal to a file whose
    // stamp cannot be read either.
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width, 1), shown) << written;
    // Luma of the file against the picture's, pixel by pixel.
    int64_t difference = 0;
    for (size_t i = 0; i < grey.size(); ++i) {
      // In U Y0 V Y1 the luma sits on the odd bytes, so pixel 5 is byte 11; a grey picture has one
      // byte per pixel.
      const int y = colour ? drawn.bytes[2 * i + 1] : drawn.bytes[i];
      difference += std::abs(static_cast<int>(grey[i]) - y);
    }
    // The limit is on the mean difference per pixel, which leaves room for JPEG loss and for
    // rounding between YUV and RGB.
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(grey.size()), 6.0) << written;
  }
}

TEST(Stills, BmpRowsArePaddedAndBottomFirst) {
  testing_support::TempFolder folder;
  // 3 x 2 grey: row 0 = 10, 20, 30; row 1 = 40, 50, 60.
  const std::vector<uint8_t> picture = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(brisca::SavePicture(picture, 3, 2, 5, folder / "tmp.bmp", nullptr, brisca::StillFormat::Bmp24));
  const std::vector<uint8_t> file = ReadAll(folder / "tmp.bmp");
  // Three pixels of 3 bytes make 9, padded to 12 so that each row is a multiple of 4; two rows
  // after 54 header bytes give 78.
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(file[28], 24) << "grey is written as 24-bit";
  const std::vector<uint8_t> rows(file.begin() + 54, file.end());
  // Row 1 comes first because BMP rows run from the bottom up, and each grey value is repeated for
  // blue, green and red.
  EXPECT_EQ(rows, (std::vector<uint8_t>{40, 40, 40, 50, 50, 50, 60, 60, 60, 0, 0, 0,  //
                                        10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 0}));

  ASSERT_TRUE(brisca::SavePicture(picture, 3, 2, 5, folder / "grey.bmp"));
  const std::vector<uint8_t> grey = ReadAll(folder / "grey.bmp");
  // With 8 bits a row is 3 bytes padded to 4, so the file has 1078 + 8 = 1086 bytes.
  ASSERT_EQ(grey.size(), 1078u + 2 * 4);
  EXPECT_EQ(U16At(grey, 28), 8);
  EXPECT_EQ(U32At(grey, 10), 1078u);
  EXPECT_TRUE(HasGreyPalette(grey));
  EXPECT_EQ(std::vector<uint8_t>(grey.begin() + 1078, grey.end()), (std::vector<uint8_t>{40, 50, 60, 0, 10, 20, 30, 0}));
}

TEST(Stills, AFileNamedInTheSystemsFormLandsInItsFolder) {
  testing_support::TempFolder folder;
  // Writing a file into Image makes sure the folder is there before the picture is saved into it.
  folder.write("Image/keep", "");
  const std::vector<uint8_t> picture = {10, 20, 30, 40, 50, 60};
  // The name mixes the folder's own path with backslashes; the file is then looked for under the
  // same name with forward slashes.
  ASSERT_TRUE(brisca::SavePicture(picture, 3, 2, 5, folder.path() + "\\Image\\frame.bmp"));
  EXPECT_FALSE(ReadAll(folder / "Image/frame.bmp").empty());
  EXPECT_FALSE(brisca::SavePicture(picture, 3, 2, 5, "relative.bmp")) << "not a system path";
}

enum class Written { Bmp8, Bmp24, Jpeg };

struct CurrentFrameCase {
  int32_t type;
  int width, height;
  // The name matters to the outcome: tmp.bmp, in capitals or not, is the print copy.
  const char* name;
  Written written;
  int fileHeight;  // half frames come out full height
};

class CurrentFrameStills : public ::testing::TestWithParam<CurrentFrameCase> {};

// Saving the current frame: BMP or JPEG by Type and width, grey BMPs with
// 8 bits; under the print copy's name always a 24-bit BMP.
TEST_P(CurrentFrameStills, FormatByTypeWidthAndName) {
  media_test::BindServices();
  const CurrentFrameCase& c = GetParam();
  testing_support::TempFolder folder;
  const archive_gen::Stamp stamp{1001, 3'982'000'000'000LL};
  const bool colour = brisca::IsColourType(c.type);
  const archive_gen::Picture drawn = archive_gen::DrawPicture(c.width, c.height, colour, stamp, 3, 7);
  const std::vector<uint8_t> decoded = AsDecoded(drawn, c.type);
  engine_test::SyntheticList list(0, 3);
  // The buffer must have its full size before the memcpy below, hence the ASSERT.
  ASSERT_TRUE(brisca::EnsureBytes(list.ShownBuf, decoded.size()));
  std::memcpy(list.ShownBuf.data(), decoded.data(), decoded.size());
  const brisca::DecodedPicture picture{c.width, c.height, colour ? 2 : 1, c.type};

  const std::string name = folder / c.name;
  ASSERT_TRUE(brisca::SaveCurrentFrame(list, picture, name));
  // For a JPEG the extension of the requested name is replaced, so shown.bmp becomes shown.jpg.
  const std::string path = c.written == Written::Jpeg ? folder / "shown.jpg" : name;
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_FALSE(file.empty()) << path;
  if (c.written == Written::Jpeg) {
    EXPECT_TRUE(ReadAll(name).empty()) << "only the JPEG is written";
  } else {
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The size field must count the whole file: for 354 x 288 grey that is 1078 + 356 * 288 =
    // 103606.
    EXPECT_EQ(U32At(file, 2), file.size());
    const bool eightBit = c.written == Written::Bmp8;
    EXPECT_EQ(U32At(file, 10), eightBit ? 1078u : 54u);
    EXPECT_EQ(U16At(file, 28), eightBit ? 8 : 24);
    // Checked in both directions, so a 24-bit file must not carry the palette.
    EXPECT_EQ(HasGreyPalette(file), eightBit);
  }
  const std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                                       path + "'");
  EXPECT_EQ(probe.substr(0, probe.find('\n')), std::string(c.written == Written::Jpeg ? "mjpeg," : "bmp,") +
                                                   std::to_string(c.width) + "," + std::to_string(c.fileHeight));
  const std::vector<uint8_t> grey = DecodeGrey(path);
  ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.fileHeight) << path;
  // 2 for the 704 x 288 half frame stored as 576 rows, otherwise 1. The doubled stride below then
  // reads every second row, which gives back the 288 rows that were drawn.
  const int rowStep = c.fileHeight / c.height;
  EXPECT_EQ(archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width * rowStep, 1), stamp) << path;
}

INSTANTIATE_TEST_SUITE_P(
    TypesWidthsNames, CurrentFrameStills,
    ::testing::Values(CurrentFrameCase{5, 354, 288, "shown.bmp", Written::Bmp8, 288},
                      CurrentFrameCase{5, 354, 288, "tmp.bmp", Written::Bmp24, 288},
                      CurrentFrameCase{3, 176, 144, "shown.bmp", Written::Bmp8, 144},
                      CurrentFrameCase{3, 176, 144, "tmp.bmp", Written::Bmp24, 144},
                      CurrentFrameCase{1, 1280, 720, "shown.bmp", Written::Jpeg, 720},
                      CurrentFrameCase{1, 1280, 720, "tmp.bmp", Written::Bmp24, 720},
                      CurrentFrameCase{4, 354, 288, "shown.bmp", Written::Bmp24, 288},
                      CurrentFrameCase{6, 1280, 720, "shown.bmp", Written::Bmp24, 720},
                      CurrentFrameCase{2, 1280, 720, "shown.bmp", Written::Jpeg, 720},
                      CurrentFrameCase{2, 1280, 720, "TMP.BMP", Written::Bmp24, 720},
                      CurrentFrameCase{17, 352, 288, "shown.bmp", Written::Jpeg, 288},
                      CurrentFrameCase{17, 352, 288, "tmp.bmp", Written::Bmp24, 288},
                      CurrentFrameCase{16, 1280, 720, "tmp.bmp", Written::Bmp24, 720},
                      CurrentFrameCase{8, 704, 288, "tmp.bmp", Written::Bmp24, 576}),
    [](const auto& info) {
      const CurrentFrameCase& c = info.param;
      std::string name = "type" + std::to_string(c.type) + "_" + std::to_string(c.width) + "_" + c.name;
      for (char& ch : name) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // type5_354_shown.bmp becomes type5_354_shown_bmp. The cast matters because isalnum is
        // undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct BufferCase {
  int32_t type;
  int width, fieldHeight;
  uint32_t offset;     // of the pixels
  // For 354 grey pixels this is 354 and not the 356 of a file row.
  uint32_t rowBytes;   // bare
  int rowRepeat;       // half frames (704 x 288) repeat rows
};

class BufferImages : public ::testing::TestWithParam<BufferCase> {};

// A buffer image is exactly what its caller reserves: headers (and the
// palette for grey) plus bare rows; the rows run bottom first.
TEST_P(BufferImages, RowsAreBare) {
  media_test::BindServices();
  const BufferCase& c = GetParam();
  const bool colour = brisca::IsColourType(c.type);
  const archive_gen::Stamp stamp{1001, 3'982'000'000'000LL};
  const int height = 2 * c.fieldHeight;
  const archive_gen::Picture drawn = archive_gen::DrawPicture(c.width, height, colour, stamp, 3, 7);
  const std::vector<uint8_t> whole = AsDecoded(drawn, c.type);
  const size_t row = static_cast<size_t>(c.width) * (colour ? 2 : 1);
  // Splits the whole picture into its even and odd rows, so that the two fields together hold the
  // same rows as the picture.
  std::vector<uint8_t> even, odd;
  for (int y = 0; y < height; ++y) {
    auto& field = y % 2 == 0 ? even : odd;
    field.insert(field.end(), drawn.bytes.begin() + static_cast<ptrdiff_t>(y * row),
                 drawn.bytes.begin() + static_cast<ptrdiff_t>((y + 1) * row));
  }
  struct Image {
    const char* what;
    std::vector<uint8_t> bytes;
    int rows;
  };
  // Both ways of building the image must meet the same checks; the even rows are passed as the
  // first field.
  const Image images[] = {
      {"picture", brisca::BmpImage(whole, c.width, height, c.type), height * c.rowRepeat},
      {"fields", brisca::FieldsBmpImage(AsDecoded({c.width, c.fieldHeight, colour, even}, c.type),
                                        AsDecoded({c.width, c.fieldHeight, colour, odd}, c.type), c.width,
                                        c.fieldHeight, c.type),
       height * c.rowRepeat},
  };
  for (const Image& image : images) {
    // For 704 x 288 grey, with each row repeated, this is 1078 + 704 * 576 = 406582 bytes.
    const size_t expected = c.offset + static_cast<size_t>(c.rowBytes) * image.rows;
    ASSERT_EQ(image.bytes.size(), expected) << image.what;
    EXPECT_EQ(U32At(image.bytes, 2), expected) << image.what;
    EXPECT_EQ(U32At(image.bytes, 10), c.offset) << image.what;
    // The image size field counts the pixels alone, without headers and palette.
    EXPECT_EQ(U32At(image.bytes, 34), expected - c.offset) << image.what;
    // The stamp's luma, read from the bare rows (the top row is the last).
    std::vector<uint8_t> luma;
    // Starting from the last stored row puts the top row first in luma, as ReadStamp expects it.
    for (int y = image.rows - 1; y >= 0; --y) {
      const uint8_t* line = image.bytes.data() + c.offset + static_cast<size_t>(y) * c.rowBytes;
      for (int x = 0; x < c.width; ++x) {
        // Grey as is; colour B, G, R to its luma.
        luma.push_back(colour ? static_cast<uint8_t>((114 * line[3 * x] + 587 * line[3 * x + 1] +
                                                      299 * line[3 * x + 2]) / 1000)
                              : line[x]);
      }
    }
    // Where rows are repeated, 576 / 288 = 2 and the stamp is read from every second row.
    const int rowStep = image.rows / height;
    EXPECT_EQ(archive_gen::ReadStamp(luma.data(), c.width, height, c.width * rowStep, 1), stamp) << image.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BufferImages,
                         ::testing::Values(BufferCase{5, 354, 144, 1078, 354, 1},
                                           BufferCase{6, 354, 144, 54, 354 * 3, 1},
                                           BufferCase{5, 176, 72, 1078, 176, 1},
                                           BufferCase{2, 178, 72, 54, 178 * 3, 1},
                                           BufferCase{5, 704, 144, 1078, 704, 2},
                                           BufferCase{6, 704, 144, 54, 704 * 3, 2}));

TEST(Stills, RefusedPicturesWriteNothing) {
  testing_support::TempFolder folder;
  const std::vector<uint8_t> picture(100, 0);
  // The 100 bytes are enough for a 10 x 10 grey picture, so Types 0 and 9 are refused for the Type
  // and not for the size.
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 0, folder / "a.bmp"));
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 9, folder / "b.bmp"));
  // Colour takes two bytes per pixel, so 10 * 10 * 2 = 200.
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 6, folder / "c.bmp")) << "needs 200 bytes";
  // This Type's picture starts one byte into the buffer, so its 100 pixels end at byte 101.
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 3, folder / "d.bmp")) << "needs 101 bytes";
  // A refusal must come before the file is created, or an empty or partial still would be left
  // behind.
  EXPECT_TRUE(ReadAll(folder / "a.bmp").empty());
  EXPECT_TRUE(ReadAll(folder / "c.bmp").empty());
}

}  // namespace
