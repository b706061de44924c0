// Still images read back by ffmpeg: the luma that lands in the file is the
// picture's, the stamp survives, BMP rows are padded, grey JPEGs stay grey
// and wide pictures go to JPEG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "media_test_support.h"
#include "picture_checks.h"
#include "testing/temp_folder.h"

namespace {

using playback_testing::DecodeGrey;
using playback_testing::ReadAll;
using playback_testing::RunCommand;

struct StillCase {
  int width, height;
  int32_t type;
  bool jpeg;
};

TEST(Stills, FilesDecodeToThePictureShown) {
  media_test::BindServices();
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
    // Lay the picture out as the decoder leaves it for this Type.
    std::vector<uint8_t> buffer(drawn.bytes.size() + 4, 0);
    const size_t origin = static_cast<size_t>(brisca::PictureOrigin(c.type));
    std::copy(drawn.bytes.begin(), drawn.bytes.end(), buffer.begin() + static_cast<ptrdiff_t>(origin));
    if (colour && (c.type == 2 || c.type == 16 || c.type == 17)) {
      for (size_t i = 0; i + 1 < drawn.bytes.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    const std::string name = folder / ("still_" + std::to_string(c.width) + "_" + std::to_string(c.type) + ".bmp");
    std::string written;
    ASSERT_TRUE(brisca::SavePicture(buffer, c.width, c.height, c.type, name, &written)) << c.type;
    EXPECT_EQ(written.ends_with(".jpg"), c.jpeg) << written;

    const std::string probe =
        RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" + written + "'");
    const std::string expectedProbe = std::string(c.jpeg ? "mjpeg," : "bmp,") + std::to_string(c.width) + "," +
                                      std::to_string(c.height) + "," +
                                      (c.jpeg ? (colour ? "yuvj422p" : "gray") : "bgr24");
    EXPECT_EQ(probe.substr(0, probe.find('\n')), expectedProbe) << written;

    const std::vector<uint8_t> grey = DecodeGrey(written);
    ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height) << written;
    const auto shown = archive_gen::ReadPictureStamp(drawn);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width, 1), shown) << written;
    // Luma of the file against the picture's, pixel by pixel.
    int64_t difference = 0;
    for (size_t i = 0; i < grey.size(); ++i) {
      const int y = colour ? drawn.bytes[2 * i + 1] : drawn.bytes[i];
      difference += std::abs(static_cast<int>(grey[i]) - y);
    }
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(grey.size()), 6.0) << written;
  }
}

TEST(Stills, BmpRowsArePaddedAndBottomFirst) {
  testing_support::TempFolder folder;
  // 3 x 2 grey: row 0 = 10, 20, 30; row 1 = 40, 50, 60.
  const std::vector<uint8_t> picture = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(brisca::SavePicture(picture, 3, 2, 5, folder / "tmp.bmp"));
  const std::vector<uint8_t> file = ReadAll(folder / "tmp.bmp");
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(file[28], 24) << "grey is written as 24-bit";
  const std::vector<uint8_t> rows(file.begin() + 54, file.end());
  EXPECT_EQ(rows, (std::vector<uint8_t>{40, 40, 40, 50, 50, 50, 60, 60, 60, 0, 0, 0,  //
                                        10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 0}));
}

TEST(Stills, RefusedPicturesWriteNothing) {
  testing_support::TempFolder folder;
  const std::vector<uint8_t> picture(100, 0);
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 0, folder / "a.bmp"));
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 9, folder / "b.bmp"));
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 6, folder / "c.bmp")) << "needs 200 bytes";
  EXPECT_FALSE(brisca::SavePicture(picture, 10, 10, 3, folder / "d.bmp")) << "needs 101 bytes";
  EXPECT_TRUE(ReadAll(folder / "a.bmp").empty());
  EXPECT_TRUE(ReadAll(folder / "c.bmp").empty());
}

}  // namespace
