// What lands in the play window: every frame kind through the renderer and
// through GDI (stamps read back from the window's pixels), Y0 U Y1 V
// pictures pixel for pixel as their U Y0 V Y1 copies, the GDI way when the
// renderer fails, zoom rectangles, the sound-only placeholder and the text
// panel of version-3 files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "archive/frame_list_v3.h"
#include "engine_fixtures.h"
#include "glimmet/glimmet_api.h"
#include "media/display_mode.h"
#include "media/media_hooks.h"
#include "media/still_images.h"
#include "media_test_support.h"
#include "picture_checks.h"
#include "platform/directdraw.h"
#include "platform/gdi.h"
#include "platform/window_surface.h"

namespace {

using archive_gen::FrameKind;
namespace dd = platform::dd;

// Fixture for the tests below: a message window to draw into, a temp folder for generated files
// and the fragment last built. Drawing mode and injected failures are global to the process, not
// to the fixture, so TearDown has to put them back for the next test.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    media_test::BindServices();
    // The static runs the lambda once per process, however many tests use the fixture. It must
    // come after BindServices, since InitDDVideo is looked up among the bound services and skipped
    // when the lookup gives nothing.
    static const bool started = [] {
      if (auto init = brisca::Bound<InitDDVideoFn>(brisca::ServiceFunction::InitDDVideo)) init();
      return true;
    }();
    (void)started;
    window_ = platform::CreateMessageWindow(
        [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  }
  void TearDown() override {
    // A test that stops early at an ASSERT leaves the mode it had set. Tests such as the
    // device-context one set no mode themselves and rely on it being off.
    brisca::SetDirectDrawMode(false);
    // A count of 0, where the fallback test passes 1, leaves no Blt failure armed for the next
    // test if this one ended before using it up.
    dd::FailNext(dd::Operation::Blt, 0, dd::E_FAIL);
    platform::DestroyWindow(window_);
  }

  // Writes a fragment and opens it.
  std::unique_ptr<brisca::TFrameList> Open(const archive_gen::FragmentSpec& spec, const std::string& name = "f.frg") {
    std::string error;
    fragment_ = archive_gen::BuildFragment(spec, &error);
    // EXPECT rather than ASSERT, because the function returns a value and gtest's ASSERT macros
    // need a void one. Callers get null for a failed build or write and must assert on it before
    // using the list.
    EXPECT_TRUE(fragment_) << error;
    if (!fragment_ || !archive_gen::WriteBytes(folder_ / name, fragment_->bytes)) return nullptr;
    return brisca::CreateFrameList(0, folder_ / name);
  }

  // Empty when no stamp can be read from the window's pixels, so tests assert has_value before
  // they look at ms.
  std::optional<archive_gen::Stamp> WindowStamp() { return playback_testing::WindowStamp(window_); }

  // Four frames of a kind (H.264: one group) from the engine tests' start time.
  static archive_gen::FragmentSpec FourFrames(FrameKind kind) {
    archive_gen::FragmentSpec spec;
    spec.kind = kind;
    spec.frames = 4;
    spec.gop = 4;
    spec.startMs = engine_test::kStartMs;
    return spec;
  }

  // The frame lists opened from this folder are locals of the test bodies, so they are destroyed
  // before it.
  testing_support::TempFolder folder_;
  // What the last Open built, replaced by each further call. Tests take the expected times and
  // types from here.
  std::optional<archive_gen::Fragment> fragment_;
  platform::HWND window_ = nullptr;
};

// The names have spaces and serve only as text in failure messages. This suite has no name
// generator, so gtest numbers its cases.
struct DisplayCase {
  const char* name;
  FrameKind kind;
  bool directDraw;
};

class DisplayKinds : public Display, public ::testing::WithParamInterface<DisplayCase> {};

// Runs each frame through decode, show and draw, then reads the time stamp back from the window
// and compares it with the time the generator gave that frame. A picture that is stale, scrambled
// or from the wrong frame fails on the stamp.
TEST_P(DisplayKinds, WindowShowsTheFramesStamp) {
  const DisplayCase& c = GetParam();
  const archive_gen::FragmentSpec spec = FourFrames(c.kind);
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  // Twice the picture each way, so both drawing ways have to stretch as well as copy.
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 2 * spec.width, 2 * spec.height));
  brisca::SetDirectDrawMode(c.directDraw);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  // Frames are shown singly here, which is also why DecodeFrame gets -1 as the paired frame.
  list->FullFrameMode = false;
  for (int32_t i = 0; i < 3; ++i) {
    brisca::DecodedPicture picture;
    list->CurrentFrame = i;
    ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(i), -1, &picture)) << c.name << " frame " << i;
    ASSERT_EQ(picture.frame, i) << "every frame gives its own picture";
    list->LastDecoded = i;
    // DrawFrame takes its pixels from ShownBuf, as the field pair test shows by filling that
    // buffer by hand. This call therefore belongs between decoding and drawing.
    brisca::ShowDecodedPicture(*list);
    ASSERT_TRUE(hooks.DrawFrame(*list, picture, window_)) << c.name;
    // DrawFrame also returns true when the renderer fails and GDI steps in, but then LastError is
    // 17. Without this check a renderer case could pass on GDI's work.
    EXPECT_EQ(list->LastError, 0) << c.name;
    const auto stamp = WindowStamp();
    ASSERT_TRUE(stamp.has_value()) << c.name << " frame " << i;
    EXPECT_EQ(stamp->ms, fragment_->frames[static_cast<size_t>(i)].ms) << c.name;
    i = picture.frame;
  }
}

// Grey JPEG is drawn only by the renderer and grey wavelet only by GDI; the other kinds go both
// ways.
INSTANTIATE_TEST_SUITE_P(Kinds, DisplayKinds,
                         ::testing::Values(DisplayCase{"raw grey dd", FrameKind::RawGrey, true},
                                           DisplayCase{"raw grey gdi", FrameKind::RawGrey, false},
                                           DisplayCase{"raw uyvy dd", FrameKind::RawUyvy, true},
                                           DisplayCase{"raw uyvy gdi", FrameKind::RawUyvy, false},
                                           DisplayCase{"jpeg grey dd", FrameKind::JpegGrey, true},
                                           DisplayCase{"jpeg colour gdi", FrameKind::JpegColour, false},
                                           DisplayCase{"jpeg colour dd", FrameKind::JpegColour, true},
                                           DisplayCase{"wavelet grey gdi", FrameKind::WaveletGrey, false},
                                           DisplayCase{"wavelet colour dd", FrameKind::WaveletColour, true},
                                           DisplayCase{"wavelet colour gdi", FrameKind::WaveletColour, false},
                                           DisplayCase{"h264 dd", FrameKind::H264, true},
                                           DisplayCase{"h264 gdi", FrameKind::H264, false}));

// JPEG and H.264 pictures come as Y0 U Y1 V and go to the renderer and to
// GDI's libraries as they are: the window shows what the same picture shows
// when it comes as U Y0 V Y1, whole, halved by the renderer, or as fields
// merged or reduced to the first one.
struct LumaFirstCase {
  const char* name;
  FrameKind kind;
  bool fields;
  // Matters only with fields: true merges the two fields, false shows the first one alone.
  bool deinterlace;
  int32_t windowWidth, windowHeight;  // the pictures are 176 x 144
  bool directDraw;
};

class LumaFirstPictures : public Display, public ::testing::WithParamInterface<LumaFirstCase> {};

// Draws the decoded picture in one window, swaps its bytes in place, draws it again as type 6 in a
// second window and compares the two pixel by pixel. The expected picture thus comes from the same
// decode, and lossy coding cannot cause a difference.
TEST_P(LumaFirstPictures, ShowAsTheirUyvyCopies) {
  const LumaFirstCase& c = GetParam();
  archive_gen::FragmentSpec spec = FourFrames(c.kind);
  spec.fields = c.fields;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  list->FullFrameMode = c.fields;
  list->DeinterlaceMode = c.deinterlace;
  list->CurrentFrame = 0;
  // Field cases show frame 0 together with frame 1; -1 means that there is no second field.
  list->PairedFrame = c.fields ? 1 : -1;
  brisca::MediaHooks hooks;
  brisca::DecodedPicture picture;
  bool decoded = false;
  // H.264 holds the first frame back.
  for (int32_t i = 0; i < 2 && !decoded; ++i) {
    decoded = hooks.DecodeFrame(*list, list->GetFrameInfo(i), list->PairedFrame, &picture);
  }
  ASSERT_TRUE(decoded);
  // The swap below makes a U Y0 V Y1 copy only from a luma-first picture. With any other order the
  // reference itself would be wrong.
  ASSERT_TRUE(brisca::IsColourType(picture.type) && brisca::LumaFirst(picture.type)) << picture.type;

  // The same picture as U Y0 V Y1, drawn in a second window of the same size.
  const platform::HWND reference = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  // Equal client sizes make both pictures scale alike, which the pixel by pixel comparison needs.
  for (const platform::HWND window : {window_, reference}) {
    ASSERT_TRUE(platform::SetWindowClientSize(window, c.windowWidth, c.windowHeight));
  }
  brisca::SetDirectDrawMode(c.directDraw);
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  brisca::ShowDecodedPicture(*list);
  ASSERT_TRUE(hooks.DrawFrame(*list, picture, window_));
  EXPECT_EQ(list->LastError, 0);
  // Read before the swap below, which changes the list's own buffers and leaves no copy of the
  // decoded order.
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);

  // Exchanges the two bytes of each pair, so Y0 U Y1 V becomes U Y0 V Y1. A 176 x 144 picture
  // takes 2 * 176 * 144 = 50688 bytes; the span is cut to the picture's bytes, so whatever else
  // the buffer holds stays as it is.
  const auto swapPairs = [bytes = uint64_t{2} * picture.width * picture.height](std::vector<uint32_t>& buffer) {
    const std::span<uint8_t> packed = brisca::BufferBytes(buffer).first(bytes);
    for (size_t i = 0; i + 1 < packed.size(); i += 2) std::swap(packed[i], packed[i + 1]);
  };
  swapPairs(list->ShownBuf);
  // The second field has a buffer of its own. Left unswapped, its rows would be read with luma and
  // colour exchanged.
  if (c.fields) swapPairs(list->ShownPairBuf);
  brisca::MediaHooks referenceHooks;
  ASSERT_EQ(referenceHooks.BindWindow(*list, reference), 0);
  constexpr int32_t kUyvyType = 6;
  // Same size and 2 bytes per pixel as before; only the type changes, and it has to agree with the
  // swapped bytes.
  ASSERT_TRUE(referenceHooks.DrawFrame(*list, {picture.width, picture.height, 2, kUyvyType}, reference));
  EXPECT_EQ(list->LastError, 0);
  const platform::WindowPixels expected = platform::ReadWindowPixels(reference);
  platform::DestroyWindow(reference);

  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(c.windowWidth) * c.windowHeight);
  ASSERT_EQ(expected.pixels.size(), shown.pixels.size());
  // Counting the differences gives one number on failure instead of a message for each pixel.
  size_t differing = 0;
  for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != expected.pixels[i];
  EXPECT_EQ(differing, 0u);
  // Two blank windows would also be equal. More than 16 different pixel values show that a real
  // picture was drawn.
  EXPECT_GT(std::set<uint32_t>(shown.pixels.begin(), shown.pixels.end()).size(), 16u) << "a picture in colour";
}

// Half of 176 x 144 is 88 x 72, so an 80 x 64 window is smaller than half the picture both ways,
// while 200 x 150 enlarges it.
INSTANTIATE_TEST_SUITE_P(
    Ways, LumaFirstPictures,
    ::testing::Values(LumaFirstCase{"jpeg dd", FrameKind::JpegColour, false, false, 176, 144, true},
                      LumaFirstCase{"jpeg dd halved", FrameKind::JpegColour, false, false, 80, 64, true},
                      LumaFirstCase{"h264 dd", FrameKind::H264, false, false, 200, 150, true},
                      LumaFirstCase{"h264 dd halved", FrameKind::H264, false, false, 80, 64, true},
                      LumaFirstCase{"jpeg fields dd merged", FrameKind::JpegColour, true, true, 176, 144, true},
                      LumaFirstCase{"jpeg fields dd first field", FrameKind::JpegColour, true, false, 80, 48, true},
                      LumaFirstCase{"jpeg gdi", FrameKind::JpegColour, false, false, 176, 144, false},
                      LumaFirstCase{"h264 gdi halved", FrameKind::H264, false, false, 80, 64, false},
                      LumaFirstCase{"jpeg fields gdi merged", FrameKind::JpegColour, true, true, 176, 144, false},
                      LumaFirstCase{"jpeg fields gdi first field", FrameKind::JpegColour, true, false, 80, 48,
                                    false}),
    [](const ::testing::TestParamInfo<LumaFirstCase>& info) {
      std::string name = info.param.name;
      // gtest accepts only letters, digits and underscores in the names of parameterized tests, so
      // "jpeg dd halved" becomes "jpeg_dd_halved".
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A JPEG is drawn as what it holds, colour or grey, whatever Type its frame
// header gives: the window shows what the same JPEG shows under its own Type.
struct LabelCase {
  const char* name;
  FrameKind kind;
  // Must not be 0: the test uses 0 for "the frame's own type" and picks the window by it.
  int32_t storedType;
  bool directDraw;
};

class MislabelledJpeg : public Display, public ::testing::WithParamInterface<LabelCase> {};

// Builds the same fragment twice, first with the wrong type in its frame headers and then with its
// own, and draws frame 1 of each in a separate window. Both windows must show the same pixels.
TEST_P(MislabelledJpeg, ShowsAsUnderItsOwnType) {
  const LabelCase& c = GetParam();
  archive_gen::FragmentSpec spec = FourFrames(c.kind);
  const platform::HWND reference = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  brisca::SetDirectDrawMode(c.directDraw);
  std::vector<platform::WindowPixels> shown;
  // The order matters afterwards: shown[0] is the mislabelled picture, shown[1] the reference, and
  // fragment_ is left holding the second build.
  for (const int32_t storedType : {c.storedType, 0}) {
    spec.storedType = storedType;
    // The type goes into the file name, so the second build does not overwrite the first.
    auto list = Open(spec, "type" + std::to_string(storedType) + ".frg");
    ASSERT_NE(list, nullptr);
    // Makes sure that the wrong type really reached the header; otherwise both rounds would draw
    // the same file and prove nothing.
    ASSERT_EQ(list->GetFrameInfo(1).Type, storedType != 0 ? storedType : fragment_->frames[1].type);
    const platform::HWND window = storedType != 0 ? window_ : reference;
    ASSERT_TRUE(platform::SetWindowClientSize(window, 2 * spec.width, 2 * spec.height));
    brisca::MediaHooks hooks;
    ASSERT_EQ(hooks.BindWindow(*list, window), 0);
    list->CurrentFrame = 1;
    list->PairedFrame = -1;
    brisca::DecodedPicture picture;
    ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(1), -1, &picture));
    brisca::ShowDecodedPicture(*list);
    ASSERT_TRUE(hooks.DrawFrame(*list, picture, window));
    EXPECT_EQ(list->LastError, 0);
    shown.push_back(platform::ReadWindowPixels(window));
  }
  platform::DestroyWindow(reference);
  // Reads window_, which holds the mislabelled picture. Two equally unreadable windows would pass
  // the comparison below but not this.
  const auto stamp = WindowStamp();
  ASSERT_TRUE(stamp.has_value()) << "the mislabelled frame's stamp is readable";
  // fragment_ comes from the round with the own type, but the two specs differ only in the stored
  // type, so the times are the same.
  EXPECT_EQ(stamp->ms, fragment_->frames[1].ms);
  ASSERT_EQ(shown[0].pixels.size(), shown[1].pixels.size());
  size_t differing = 0;
  for (size_t i = 0; i < shown[0].pixels.size(); ++i) differing += shown[0].pixels[i] != shown[1].pixels[i];
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Labels, MislabelledJpeg,
                         ::testing::Values(LabelCase{"colour labelled grey dd", FrameKind::JpegColour, 1, true},
                                           LabelCase{"colour labelled grey gdi", FrameKind::JpegColour, 1, false},
                                           LabelCase{"grey labelled colour dd", FrameKind::JpegGrey, 2, true},
                                           LabelCase{"grey labelled colour gdi", FrameKind::JpegGrey, 2, false}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// H.264 pictures of 4:4:4 or of luma alone may have an odd width: their
// rows reach the window straight, each as wide as the picture.
struct OddWidthCase {
  const char* name;
  archive_gen::H264Chroma chroma;
  bool directDraw;
};

class OddWidthH264 : public Display, public ::testing::WithParamInterface<OddWidthCase> {};

// Checks the picture twice: the stamp must be readable in the window, and the decoded luma must
// lie close to the generator's drawing of that same frame.
TEST_P(OddWidthH264, RowsAreNotSheared) {
  const OddWidthCase& c = GetParam();
  archive_gen::FragmentSpec spec = FourFrames(FrameKind::H264);
  // At 2 bytes per pixel a row is 350 bytes, not a whole number of 4-byte Y0 U Y1 V groups. Code
  // that rounded it up to 352 would be 2 bytes further off with each row, 144 bytes or 72 pixels
  // by row 72.
  spec.width = 175;
  spec.h264Chroma = c.chroma;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  // The picture's own size: the stamp's cells are whole pixels only there.
  ASSERT_TRUE(platform::SetWindowClientSize(window_, spec.width, spec.height));
  brisca::SetDirectDrawMode(c.directDraw);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  list->PairedFrame = -1;
  brisca::DecodedPicture picture;
  bool decoded = false;
  // The decoder may hold pictures back, so frames are fed until one comes out.
  for (int32_t i = 0; i < spec.frames && !decoded; ++i) {
    list->CurrentFrame = i;
    decoded = hooks.DecodeFrame(*list, list->GetFrameInfo(i), -1, &picture);
  }
  ASSERT_TRUE(decoded);
  ASSERT_EQ(picture.width, spec.width);
  brisca::ShowDecodedPicture(*list);
  ASSERT_TRUE(hooks.DrawFrame(*list, picture, window_));
  EXPECT_EQ(list->LastError, 0);
  const auto stamp = WindowStamp();
  ASSERT_TRUE(stamp.has_value());
  // The stamp tells which frame was shown, rather than the loop counter. Its position in the list
  // is needed below to draw the same picture again.
  const auto frame = std::find_if(fragment_->frames.begin(), fragment_->frames.end(),
                                  [&](const archive_gen::ExpectedFrame& f) { return f.ms == stamp->ms; });
  ASSERT_NE(frame, fragment_->frames.end());
  // The decoded picture against the one coded, pixel by pixel: a sheared
  // picture moves each row one more pixel along.
  const std::span<const uint8_t> bytes = brisca::BufferBytes(list->ShownBuf);
  const size_t row = static_cast<size_t>(picture.width) * picture.bytesPerPixel;
  // The same size, stamp, frame number and seed give the picture that was coded. It is read below
  // as one luma byte per pixel, in rows of spec.width.
  const archive_gen::Picture drawn = archive_gen::DrawPicture(
      spec.width, spec.height, false, *stamp, static_cast<int>(frame - fragment_->frames.begin()), spec.seed);
  int64_t difference = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      // The first byte of each pixel is its luma, whether a pixel takes one byte or two, so the
      // same index serves both layouts.
      const int luma = bytes[y * row + static_cast<size_t>(x) * picture.bytesPerPixel];  // Y0 U Y1 V
      difference += std::abs(luma - drawn.bytes[static_cast<size_t>(y) * spec.width + x]);
    }
  }
  // H.264 coding is lossy, so the pictures are close but not equal. The mean difference must stay
  // under 6 levels; for 175 x 144 = 25200 pixels that is a sum below 151200.
  EXPECT_LT(static_cast<double>(difference) / (picture.width * picture.height), 6.0);
}

// Luma alone is drawn both ways, 4:4:4 by the renderer only.
INSTANTIATE_TEST_SUITE_P(Samplings, OddWidthH264,
                         ::testing::Values(OddWidthCase{"luma alone dd", archive_gen::H264Chroma::Grey, true},
                                           OddWidthCase{"luma alone gdi", archive_gen::H264Chroma::Grey, false},
                                           OddWidthCase{"444 dd", archive_gen::H264Chroma::Yuv444, true}),
                         [](const ::testing::TestParamInfo<OddWidthCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// One failed Blt must not cost the user the picture: the draw still succeeds through GDI and
// LastError keeps the reason.
TEST_F(Display, RendererFailureFallsBackToGdi) {
  archive_gen::FragmentSpec spec;
  spec.kind = FrameKind::JpegColour;
  spec.frames = 2;
  spec.startMs = engine_test::kStartMs;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 352, 288));
  brisca::SetDirectDrawMode(true);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  brisca::DecodedPicture picture;
  ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(1), -1, &picture));
  // Armed after binding and decoding, so that the one failure is left for the draw itself.
  dd::FailNext(dd::Operation::Blt, 1, dd::E_FAIL);
  brisca::ShowDecodedPicture(*list);
  EXPECT_TRUE(hooks.DrawFrame(*list, picture, window_));
  // The error stays set although the draw returned true. The stamp below then shows that this
  // frame did reach the window.
  EXPECT_EQ(list->LastError, 17);
  const auto stamp = WindowStamp();
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->ms, fragment_->frames[1].ms);
}

// A window that is gone gives GDI no device context: the draw fails with
// that reason rather than the general drawing error.
TEST_F(Display, WindowWithoutDeviceContextSetsTheGetDcError) {
  archive_gen::FragmentSpec spec;
  spec.kind = FrameKind::RawGrey;
  spec.frames = 1;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  brisca::DecodedPicture picture;
  ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(0), -1, &picture));
  // The window drawn to is already destroyed and has no client area to take a rectangle from, so
  // the test supplies one.
  list->VideoRect = {0, 0, spec.width, spec.height};
  const platform::HWND gone = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  // The handle was valid once and is now dead. The hooks stay bound to window_, which still
  // exists.
  platform::DestroyWindow(gone);
  brisca::ShowDecodedPicture(*list);
  EXPECT_FALSE(hooks.DrawFrame(*list, picture, gone));
  // 14 stands for the missing device context here, distinct from the 17 left by a failed renderer.
  EXPECT_EQ(list->LastError, 14);
}

// A field pair goes to the renderer with the whole picture and the whole
// window as they are: the renderer merges both fields and the display
// stretches the merged picture over every pixel of the window.
struct FieldPairCase {
  int32_t windowWidth, windowHeight;
  bool rowsByField;  // the window is the picture's size: each row shows its own field
};

class FieldPairs : public Display, public ::testing::WithParamInterface<FieldPairCase> {};

// Grey as the display shows a luma with neutral colour.
uint32_t GreyOfLuma(int luma) {
  // Widens video luma 16..235 to 0..255 in integers, with 128 added to round. Luma 40 gives (298 *
  // 24 + 128) >> 8 = 28 and luma 200 gives 214; values outside the range are clamped.
  const uint32_t level = static_cast<uint32_t>(std::clamp((298 * (luma - 16) + 128) >> 8, 0, 255));
  return (level << 16) | (level << 8) | level;
}

// Skips decoding and writes both fields straight into the shown buffers, so the exact pixel values
// are known. Each window pixel must then be one of the four greys written.
TEST_P(FieldPairs, BothFieldsFillTheWindow) {
  const FieldPairCase& c = GetParam();
  constexpr int32_t kWidth = 720, kFieldHeight = 288;
  // Each field alternates two lumas column by column, so a renderer that
  // halved the picture itself would show their average.
  constexpr uint8_t kFirst[2] = {40, 200}, kSecond[2] = {80, 160};
  archive_gen::FragmentSpec spec;
  spec.kind = FrameKind::RawUyvy;
  spec.fields = true;
  spec.frames = 2;
  spec.width = kWidth;
  spec.height = 2 * kFieldHeight;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  // spec.height is that of the whole picture, while a frame of a field file holds one field: 576 /
  // 2 = 288 rows.
  ASSERT_EQ(list->GetFrameInfo(1).Height, kFieldHeight);
  const uint64_t bytes = uint64_t{kWidth} * kFieldHeight * 2;
  // The buffers need their full size before fill writes to them: 720 * 288 * 2 = 414720 bytes for
  // each field.
  ASSERT_TRUE(brisca::EnsureBytes(list->ShownBuf, bytes));
  ASSERT_TRUE(brisca::EnsureBytes(list->ShownPairBuf, bytes));
  // Writes U Y0 V Y1 groups of two pixels. Colour bytes of 128 are neutral, so red, green and blue
  // come out equal and GreyOfLuma can predict them.
  const auto fill = [&](std::span<uint8_t> field, const uint8_t (&luma)[2]) {
    for (uint64_t i = 0; i + 3 < bytes; i += 4) {
      field[i] = 128;
      field[i + 1] = luma[0];
      field[i + 2] = 128;
      field[i + 3] = luma[1];
    }
  };
  fill(brisca::BufferBytes(list->ShownBuf), kFirst);
  fill(brisca::BufferBytes(list->ShownPairBuf), kSecond);
  list->FullFrameMode = true;
  list->CurrentFrame = 0;
  list->PairedFrame = 1;
  ASSERT_TRUE(platform::SetWindowClientSize(window_, c.windowWidth, c.windowHeight));
  brisca::SetDirectDrawMode(true);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);

  // The height passed is that of one field; the second field comes from ShownPairBuf.
  ASSERT_TRUE(hooks.DrawFrame(*list, brisca::DecodedPicture{kWidth, kFieldHeight, 2, 6}, window_));
  EXPECT_EQ(list->LastError, 0) << "drawn by the renderer";
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(c.windowWidth) * c.windowHeight);
  const uint32_t first[2] = {GreyOfLuma(kFirst[0]), GreyOfLuma(kFirst[1])};
  const uint32_t second[2] = {GreyOfLuma(kSecond[0]), GreyOfLuma(kSecond[1])};
  const auto isOneOf = [](uint32_t pixel, const uint32_t (&levels)[2]) {
    return pixel == levels[0] || pixel == levels[1];
  };
  int32_t wrong = 0;
  for (int32_t y = 0; y < c.windowHeight; ++y) {
    for (int32_t x = 0; x < c.windowWidth; ++x) {
      const uint32_t pixel = shown.pixels[static_cast<size_t>(y) * c.windowWidth + x];
      // At 720 x 576 rows map one to one, so even rows must show the first field and odd rows the
      // second. In the smaller window a row may come from either field, so all four greys are
      // accepted.
      const bool fits = !c.rowsByField       ? isOneOf(pixel, first) || isOneOf(pixel, second)
                        : y % 2 == 0 ? isOneOf(pixel, first)
                                     : isOneOf(pixel, second);
      // Every misfit is counted, but only the first five are printed, so a wholly wrong window
      // does not flood the log.
      if (!fits && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel;
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, FieldPairs,
                         ::testing::Values(FieldPairCase{360, 288, false}, FieldPairCase{720, 576, true}));

struct ZoomCase {
  int32_t width, height;
  bool pair;
  double factor;
  // Offset of the zoomed part from the centred position, in picture pixels.
  int32_t x, y;
  platform::RECT expected;
};

class ZoomRects : public Display, public ::testing::WithParamInterface<ZoomCase> {};

// Needs only the list's zoom settings. The picture size comes from the case, not from the
// generated file, so one frame is enough.
TEST_P(ZoomRects, SourceStaysInsideThePicture) {
  const ZoomCase& c = GetParam();
  archive_gen::FragmentSpec spec;
  spec.frames = 1;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  // At factor 1 zoom is off, and the offsets 50, 50 of the first case must have no effect.
  list->ZoomOn = c.factor > 1;
  list->ZoomFactor = c.factor;
  list->ZoomX = c.x;
  list->ZoomY = c.y;
  const platform::RECT r = brisca::ZoomedSource(*list, c.width, c.height, c.pair);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
}

// Factor 2 on 704 x 576 leaves 352 x 288, centred at 176, 144. Offsets of 1000 and -1000 stop at
// the picture's edges, giving left 352 and top 0. Left and right stay even, since two pixels share
// one U and V: 264 - 3 = 261 becomes 260, and half of 355 becomes 178 wide, starting at 88.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomRects,
    ::testing::Values(ZoomCase{704, 576, false, 1.0, 50, 50, {0, 0, 704, 576}},
                      ZoomCase{704, 576, false, 2.0, 0, 0, {176, 144, 528, 432}},
                      ZoomCase{704, 576, false, 2.0, 1000, -1000, {352, 0, 704, 288}},
                      ZoomCase{704, 576, true, 4.0, -3, 5, {260, 221, 436, 365}},
                      ZoomCase{355, 288, false, 2.0, 0, 0, {88, 72, 266, 216}}));

struct PlaceholderCase {
  int32_t width, height;
};

class Placeholder : public Display, public ::testing::WithParamInterface<PlaceholderCase> {};

// A 16 x 12 grey picture marks sound without video.
TEST_P(Placeholder, SoundOnlyPictureShowsTheBackground) {
  const PlaceholderCase& c = GetParam();
  archive_gen::FragmentSpec spec;
  spec.frames = 1;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, c.width, c.height));
  // Gives the buffer the 16 * 12 bytes that a picture of this size would have; the test never sets
  // their values.
  ASSERT_TRUE(brisca::EnsureBytes(list->ShownBuf, 16 * 12));
  brisca::MediaHooks hooks;
  EXPECT_TRUE(hooks.DrawFrame(*list, brisca::DecodedPicture{16, 12, 1, 5}, window_));
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(c.width * c.height));
  // The window starts black; the placeholder covers all of it.
  EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), 0u), 0);
  // Only windows wider than 3 pixels have their corner colour checked, here 40 x 1 and 800 x 600.
  // For narrower ones the pixel is compared with itself.
  EXPECT_EQ(shown.pixels[0], c.width > 3 ? platform::PixelFromColor(0xEAD999) : shown.pixels[0]);
}

// The windows one or three pixels wide or high leave next to no room for a drawing, yet must be
// covered too.
INSTANTIATE_TEST_SUITE_P(Sizes, Placeholder,
                         ::testing::Values(PlaceholderCase{3, 3}, PlaceholderCase{1, 40}, PlaceholderCase{40, 1},
                                           PlaceholderCase{800, 600}));

// Follows LastTextShown from -1 before any draw, to record 0 with the first frame, to a later
// record once playback has moved on.
TEST_F(Display, TextRecordsReachThePanelOnce) {
  // Fixed character cells of 8 x 16 keep the result independent of the fonts installed; the zeros
  // at the end undo this.
  platform::SetFakeFontForTests(8, 16);
  archive_gen::FragmentSpec spec;
  spec.kind = FrameKind::RawGrey;
  spec.frames = 30;
  spec.text = true;
  spec.textEveryMs = 400;
  spec.startMs = engine_test::kStartMs;
  auto list = Open(spec);
  ASSERT_NE(list, nullptr);
  // With a single record there would be no later one for frame 20 to bring up.
  ASSERT_GT(list->GetTotalText(), 1);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 320, 240));
  brisca::SetDirectDrawMode(true);
  brisca::MediaHooks hooks;
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);
  ASSERT_EQ(hooks.BindWindow(*list, window_), 0);  // a second Play keeps the panel
  // A cast to a reference throws if the list is not a version 3 one, which fails the test at once.
  auto& v3 = dynamic_cast<brisca::TFrameList_v3&>(*list);
  EXPECT_EQ(v3.LastTextShown, -1);
  brisca::DecodedPicture picture;
  ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(0), -1, &picture));
  brisca::ShowDecodedPicture(*list);
  ASSERT_TRUE(hooks.DrawFrame(*list, picture, window_));
  EXPECT_EQ(v3.LastTextShown, 0);
  // Red text (the default colour) over the picture.
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  // The picture is grey, with equal red, green and blue, so pure red pixels can only come from the
  // text.
  EXPECT_NE(std::count(shown.pixels.begin(), shown.pixels.end(), 0xFF0000u), 0);
  list->CurrentFrame = 20;
  ASSERT_TRUE(hooks.DecodeFrame(*list, list->GetFrameInfo(20), -1, &picture));
  brisca::ShowDecodedPicture(*list);
  ASSERT_TRUE(hooks.DrawFrame(*list, picture, window_));
  EXPECT_GT(v3.LastTextShown, 0);
  platform::SetFakeFontForTests(0, 0);
}

}  // namespace
