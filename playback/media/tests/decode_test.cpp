// Every frame kind of generated fragments decodes to the stamp drawn into
// it, through the service libraries loaded by name; damaged sizes and
// missing decoders fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixtures.h"
#include "media/media_hooks.h"
#include "media_test_support.h"

namespace {

using archive_gen::FrameKind;

// One kind of fragment with the format version and picture size to generate. The name labels
// failures and, cleaned up, the test itself.
struct DecodeCase {
  const char* name;
  FrameKind kind;
  int version;
  int width, height;
  // Not consulted for H.264, where the type can differ from frame to frame and is taken from the
  // generated fragment.
  int expectedType;  // after decoding
};

class DecodeKinds : public ::testing::TestWithParam<DecodeCase> {};

// Generates a fragment, writes it to a temporary folder, opens it as a frame list and decodes its
// frames in order with one MediaHooks. The stamp read back holds camera and time, so a picture
// from the wrong frame fails as surely as a garbled one.
TEST_P(DecodeKinds, EveryFrameShowsItsStamp) {
  media_test::BindServices();
  const DecodeCase& c = GetParam();
  testing_support::TempFolder folder;
  archive_gen::FragmentSpec spec;
  spec.version = c.version;
  spec.kind = c.kind;
  // Twelve frames with a gop of 5 make more than one group, so decoding has to carry on across
  // group boundaries.
  spec.frames = 12;
  spec.gop = 5;
  spec.width = c.width;
  spec.height = c.height;
  spec.startMs = engine_test::kStartMs;
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  ASSERT_TRUE(archive_gen::WriteBytes(folder / "f.frg", fragment->bytes));
  auto list = brisca::CreateFrameList(0, folder / "f.frg");
  ASSERT_NE(list, nullptr);

  // Created once outside the loop, so that decoder state lasts from frame to frame.
  brisca::MediaHooks hooks;
  const bool h264 = c.kind == FrameKind::H264;
  for (int32_t i = 0; i < static_cast<int32_t>(fragment->frames.size()); ++i) {
    const brisca::TFrameInfo info = list->GetFrameInfo(i);
    brisca::DecodedPicture picture;
    // The test plays the caller's part: it sets CurrentFrame before each decode and LastDecoded
    // after it.
    list->CurrentFrame = i;
    ASSERT_TRUE(hooks.DecodeFrame(*list, info, -1, &picture)) << c.name << " frame " << i;
    // Every frame gives its own picture at once, H.264 ones too.
    const int32_t current = picture.frame;
    ASSERT_EQ(current, i);
    list->LastDecoded = current;
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.type, h264 ? fragment->frames[static_cast<size_t>(current)].type : c.expectedType);
    const auto bytes = brisca::BufferBytes(list->PictureBuf);
    const bool colour = brisca::IsColourType(picture.type);
    // Normalising removes the leading byte and the differences in colour order, so one stamp
    // reader serves all the kinds.
    const auto normal = brisca::NormalisedPicture(bytes, picture.width, picture.height, picture.type);
    const auto stamp = media_test::StampOf(normal, picture.width, picture.height, colour);
    ASSERT_TRUE(stamp.has_value()) << c.name << " frame " << i;
    EXPECT_EQ(*stamp, (archive_gen::Stamp{spec.camera, fragment->frames[static_cast<size_t>(current)].ms}))
        << c.name << " frame " << i;
    // The list's own entry must agree with the decoded picture, so it is read again after
    // decoding.
    const brisca::TFrameInfo after = list->GetFrameInfo(current);
    EXPECT_EQ(after.Width, c.width);
    EXPECT_EQ(after.BWC, colour ? 1 : 0);
    EXPECT_EQ(after.Type, picture.type);
  }
  // An H.264 decoder must exist after an H.264 fragment and must not have been created for any
  // other kind.
  EXPECT_EQ(hooks.HasH264Decoder(), c.kind == FrameKind::H264);
}

// Covers versions 0 to 3, grey and colour, and a JPEG width of 354, which is not a multiple of 8
// and so ends in a partly filled block.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeKinds,
    ::testing::Values(DecodeCase{"raw grey", FrameKind::RawGrey, 3, 176, 144, 5},
                      DecodeCase{"raw uyvy", FrameKind::RawUyvy, 3, 176, 144, 6},
                      DecodeCase{"jpeg grey", FrameKind::JpegGrey, 3, 352, 288, 1},
                      DecodeCase{"jpeg colour", FrameKind::JpegColour, 2, 354, 288, 2},
                      DecodeCase{"jpeg colour v0", FrameKind::JpegColour, 0, 704, 576, 2},
                      DecodeCase{"wavelet grey", FrameKind::WaveletGrey, 3, 176, 144, 3},
                      DecodeCase{"wavelet colour", FrameKind::WaveletColour, 1, 352, 288, 4},
                      DecodeCase{"h264", FrameKind::H264, 3, 352, 288, 17}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // GoogleTest does not accept spaces in parameter names: "jpeg colour v0" becomes
        // "jpeg_colour_v0". Names must stay distinct after this change.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A wavelet header that lies about the picture, a Type nobody decodes and
// a size beyond the cap: each refused without touching the decoders.
TEST(DecodeFaults, DamagedHeadersAndUnknownTypesFail) {
  media_test::BindServices();
  struct Case {
    const char* what;
    // Used only when both type and size are 0; otherwise the file stays intact and the frame info
    // is altered instead.
    uint32_t headerWord;  // index of the wavelet header word changed
    uint32_t value;
    int32_t type;         // 0: keep
    int32_t size;         // 0: keep
  };
  const Case cases[] = {
      {"huge width", 2, 0x7FFFFFFF, 0, 0},
      {"zero height", 3, 0, 0, 0},
      {"quality beyond the table", 1, 99, 0, 0},
      {"type 9", 0, 0, 9, 0},
      {"size beyond the cap", 0, 0, 0, brisca::kMaxFrameBytes + 1},
      {"size below 1", 0, 0, 0, -5},
  };
  // Each case builds its own fragment and list, so damage from one cannot reach the next.
  for (const Case& c : cases) {
    testing_support::TempFolder folder;
    archive_gen::FragmentSpec spec;
    spec.kind = FrameKind::WaveletColour;
    spec.frames = 2;
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    ASSERT_TRUE(fragment) << error;
    if (c.type == 0 && c.size == 0) {
      // Words are 4 bytes, so word 2, the width, lies 8 bytes into the frame. The bytes are
      // changed before the file is written, and only in frame 0.
      const auto at = static_cast<size_t>(fragment->frames[0].offset) + 4 * c.headerWord;
      std::memcpy(&fragment->bytes[at], &c.value, 4);
    }
    ASSERT_TRUE(archive_gen::WriteBytes(folder / "f.frg", fragment->bytes));
    auto list = brisca::CreateFrameList(0, folder / "f.frg");
    ASSERT_NE(list, nullptr);
    // A local copy: changing its type or size leaves the list's own entry alone.
    brisca::TFrameInfo info = list->GetFrameInfo(0);
    if (c.type != 0) info.Type = c.type;
    if (c.size != 0) info.Size = c.size;
    brisca::MediaHooks hooks;
    brisca::DecodedPicture picture;
    // Taken before the decode, to show that a refused frame does not enlarge the buffer by the
    // size it claims.
    const size_t before = list->PictureBuf.size();
    EXPECT_FALSE(hooks.DecodeFrame(*list, info, -1, &picture)) << c.what;
    EXPECT_EQ(list->PictureBuf.size(), before) << c.what << ": no growth from a lying header";
    // The same hooks and list must then decode the undamaged frame 1, so a refusal may not leave
    // them unusable.
    EXPECT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(1), -1, &picture)) << c.what << ": next frame";
  }
}

}  // namespace
