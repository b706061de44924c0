// H.264 pictures after jumps, through the built library with the real
// decoder, each held against libavcodec decoding the whole file in order:
// a stream that carries its parameter sets only in its first key frame
// shows every frame's own picture after seeks, steps and play at several
// speeds; a frame asked again after a frame without a picture, and the
// current frame when full-frame mode is switched, show their own picture
// or none, never one decoded onto other references.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "h264_port_fixture.h"

namespace {

using archive_gen::FrameDamage;
using playback_testing::H264PortTest;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr uint32_t kWaitMs = 60000;
// The client-picture conversion takes the Types 1 to 8: a colour JPEG's
// picture is laid out as a decoded H.264 one.
constexpr int32_t kPackedColourType = 2;

// A decoded 4:2:0 picture as Y0 U Y1 V, each chroma row given to both rows
// it covers.
std::vector<uint8_t> PackedPicture(const AVFrame& frame) {
  std::vector<uint8_t> packed(static_cast<size_t>(frame.width) * frame.height * 2);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* luma = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    const uint8_t* u = frame.data[1] + static_cast<ptrdiff_t>(y / 2) * frame.linesize[1];
    const uint8_t* v = frame.data[2] + static_cast<ptrdiff_t>(y / 2) * frame.linesize[2];
    uint8_t* row = packed.data() + static_cast<size_t>(y) * frame.width * 2;
    for (int x = 0; x < frame.width; ++x) {
      row[x * 2] = luma[x];
      row[x * 2 + 1] = x % 2 == 0 ? u[x / 2] : v[x / 2];
    }
  }
  return packed;
}

struct Reference {
  int width = 0, height = 0;
  std::vector<uint8_t> packed;  // empty: no picture
};

// libavcodec's picture of each frame of the file, decoded in file order from
// frame 0; empty for a frame it makes no whole picture of.
std::vector<Reference> ReferencePictures(const archive_gen::Fragment& fragment) {
  std::vector<Reference> pictures(fragment.frames.size());
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) == 0) {
    const auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        const int64_t index = frame->pts;
        const bool whole = frame->decode_error_flags == 0 && (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0;
        if (whole && frame->format == AV_PIX_FMT_YUV420P && index >= 0 &&
            index < static_cast<int64_t>(pictures.size())) {
          pictures[static_cast<size_t>(index)] = {frame->width, frame->height, PackedPicture(*frame)};
        }
        av_frame_unref(frame);
      }
    };
    std::vector<uint8_t> padded;
    for (size_t i = 0; i < fragment.frames.size(); ++i) {
      const archive_gen::ExpectedFrame& e = fragment.frames[i];
      padded.assign(static_cast<size_t>(e.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      std::copy_n(fragment.bytes.begin() + e.offset, e.size, padded.begin());
      packet->data = padded.data();
      packet->size = e.size;
      packet->pts = static_cast<int64_t>(i);
      if (avcodec_send_packet(context, packet) == 0) receive();
    }
    if (avcodec_send_packet(context, nullptr) == 0) receive();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

enum class Move { Seek, Step, StepBack, Play, FullFrameOn };

struct Action {
  Move move;
  int frame = 0;         // Seek: the frame; Play: played until it is shown
  double divisor = 1.0;  // Play: the speed divisor
};

Action Seek(int frame) { return {Move::Seek, frame}; }
Action Play(int until, double divisor) { return {Move::Play, until, divisor}; }
const Action kStep{Move::Step};
const Action kStepBack{Move::StepBack};
const Action kFullFrameOn{Move::FullFrameOn};

struct ChainCase {
  const char* name;
  bool parameterSetsOnce = false;
  int startInGroup = 0;
  int damagedFrame = -1;  // with damage
  FrameDamage damage = FrameDamage::Zeroed;
  std::vector<Action> actions;
  // Frames that must show libavcodec's picture; any other frame shows it or
  // none, and a frame libavcodec makes none of shows none.
  int showFrom = 0, showTo = INT_MAX;
  // The file in place of 200 frames of 352 x 288, a key frame every 25.
  archive_gen::FragmentSpec (*stream)() = nullptr;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainPictures : public H264PortTest, public ::testing::WithParamInterface<ChainCase> {
 protected:
  void SetUp() override {
    H264PortTest::SetUp();
    const ChainCase& c = GetParam();
    auto spec = c.stream != nullptr ? c.stream() : Spec(200, kWidth, kHeight);
    spec.h264ParameterSetsOnce = spec.h264ParameterSetsOnce || c.parameterSetsOnce;
    spec.h264StartInGroup = c.startInGroup;
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    ASSERT_TRUE(fragment) << error;
    if (c.damagedFrame >= 0) {
      ASSERT_TRUE(archive_gen::DamageFrame(*fragment, c.damagedFrame, c.damage));
    }
    reference_ = ReferencePictures(*fragment);
    ASSERT_NO_FATAL_FAILURE(Open(*fragment, kWidth, kHeight));
    stillPath_ = folder_ / "tmp.bmp";
  }

  // The port's frame and the still of its picture (empty: no picture).
  struct Still {
    int32_t frame = -1;
    std::vector<uint8_t> bmp;
  };
  Still Capture() {
    Still still;
    // A clock step under way when the clock stopped may still move the port
    // once: the still counts when the frame is the same after it.
    for (int attempt = 0; attempt < 100; ++attempt) {
      still.frame = api_.getCurrentFrameNum(port_);
      still.bmp.clear();
      if (api_.saveCurrentFrameToFile(port_, stillPath_.c_str())) still.bmp = playback_testing::ReadAll(stillPath_);
      std::remove(stillPath_.c_str());
      if (api_.getCurrentFrameNum(port_) == still.frame) break;
    }
    return still;
  }

  // libavcodec's picture of frame as the library writes a still of it.
  std::vector<uint8_t> ExpectedStill(int32_t frame) {
    const Reference& picture = reference_[static_cast<size_t>(frame)];
    std::vector<uint8_t> bmp(54 + static_cast<size_t>(picture.width) * picture.height * 3);
    EXPECT_TRUE(api_.convertToBmpBuf(picture.packed.data(), bmp.data(), static_cast<int32_t>(bmp.size()),
                                     picture.width, picture.height, kPackedColourType));
    return bmp;
  }

  void Check(const std::string& what) {
    const ChainCase& c = GetParam();
    const Still still = Capture();
    ++checks_;
    SCOPED_TRACE(what + ": frame " + std::to_string(still.frame));
    ASSERT_GE(still.frame, 0);
    ASSERT_LT(static_cast<size_t>(still.frame), reference_.size());
    if (reference_[static_cast<size_t>(still.frame)].packed.empty()) {
      EXPECT_TRUE(still.bmp.empty()) << "a picture of a frame that libavcodec makes no picture of";
      return;
    }
    if (still.bmp.empty()) {
      EXPECT_FALSE(still.frame >= c.showFrom && still.frame <= c.showTo) << "no picture";
      return;
    }
    EXPECT_TRUE(still.bmp == ExpectedStill(still.frame)) << "a picture that is not libavcodec's of the frame";
  }

  // Plays from the current frame until frame `until` is shown, checking the
  // picture each time the port shows another frame (the clock stopped for
  // the check).
  void PlayUntil(int until, double divisor) {
    ASSERT_TRUE(api_.setCurrentSpeed(port_, divisor));
    onFrame_ = [this] { api_.refreshPlay(port_); };
    int32_t checked = api_.getCurrentFrameNum(port_);
    while (checked < until) {
      ASSERT_TRUE(api_.pause(port_, 0));
      ASSERT_TRUE(platform::PumpUntil([&] { return api_.getCurrentFrameNum(port_) != checked; }, kWaitMs))
          << "play moves on from frame " << checked;
      ASSERT_TRUE(api_.pause(port_, 1));
      int32_t width = 0, height = 0;
      api_.getPictureSize(port_, &width, &height);  // waits for a frame being shown
      checked = api_.getCurrentFrameNum(port_);
      Check("played at divisor " + std::to_string(divisor));
    }
    onFrame_ = nullptr;
    platform::PumpMessages();
  }

  void Run(const Action& action) {
    switch (action.move) {
      case Move::Seek:
        EXPECT_TRUE(api_.setCurrentFrameNum(port_, action.frame));
        Check("sought " + std::to_string(action.frame));
        break;
      case Move::Step:
        api_.oneByOne(port_);
        Check("stepped");
        break;
      case Move::StepBack:
        api_.oneByOneBack(port_);
        Check("stepped back");
        break;
      case Move::Play:
        PlayUntil(action.frame, action.divisor);
        break;
      case Move::FullFrameOn:
        api_.setFullFrameMode(port_, 1);
        Check("full-frame mode on");
        api_.setFullFrameMode(port_, 0);
        break;
    }
  }

  std::vector<Reference> reference_;
  std::string stillPath_;
  int checks_ = 0;
};

TEST_P(ChainPictures, ShowLibavcodecsPictureOfTheFrameOrNone) {
  for (const Action& action : GetParam().actions) {
    Run(action);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(checks_, 0);
}

// 200 frames, a key frame every 25; the parameter sets only in frame 0.
INSTANTIATE_TEST_SUITE_P(
    ParameterSetsOnce, ChainPictures,
    ::testing::Values(
        ChainCase{"SeeksAcrossGroups", true, 0, -1, FrameDamage::Zeroed,
                  {Seek(100), Seek(37), Seek(180), Seek(175), Seek(60), Seek(0), Seek(199), Seek(130), Seek(130)}},
        ChainCase{"StepsOverAKeyFrame", true, 0, -1, FrameDamage::Zeroed,
                  {Seek(70), kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, Seek(103), kStepBack, kStepBack,
                   kStepBack, kStepBack, kStepBack}},
        ChainCase{"PlaysAtNormalSpeedAfterAJump", true, 0, -1, FrameDamage::Zeroed, {Seek(140), Play(180, 1.0)}},
        ChainCase{"PlaysFourTimesFaster", true, 0, -1, FrameDamage::Zeroed, {Seek(20), Play(199, 0.25)}},
        ChainCase{"PlaysSixteenTimesFaster", true, 0, -1, FrameDamage::Zeroed,
                  {Seek(110), Play(199, 1.0 / 16), Seek(3), Play(199, 1.0 / 16)}}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A frame asked again after a frame shown without a picture, and full-frame
// mode switched on a frame without a key frame before it.
INSTANTIATE_TEST_SUITE_P(
    AskedAgain, ChainPictures,
    ::testing::Values(
        // Key frame 50 without its parameter sets: frame 156 lies in a whole group.
        ChainCase{"AfterAKeyFrameWithoutParameterSets", false, 0, 50, FrameDamage::NoParameterSets,
                  {Seek(60), Seek(156), Seek(60), Seek(156), Play(180, 1.0)}, 150, 199},
        ChainCase{"AfterAZeroedKeyFrame", false, 0, 50, FrameDamage::Zeroed,
                  {Seek(60), Seek(156), Seek(60), Seek(156), Play(180, 1.0)}, 150, 199},
        // The file starts 10 frames into a group: its first key frame is 15.
        ChainCase{"InAFileStartingInAGroup", false, 10, -1, FrameDamage::Zeroed,
                  {Seek(30), Seek(5), Seek(30), kStep, kStep, kStep}, 15},
        ChainCase{"FullFrameModeOnAFrameWithoutAKeyFrame", false, 10, -1, FrameDamage::Zeroed,
                  {Seek(30), Seek(5), kFullFrameOn, Seek(30), kFullFrameOn}, 15}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A camera whose user changes its settings at frame 100 of 200 (a key frame
// every 25): its sets of ids 0 only in frames 0 and 100. Seeks past the
// change and back, steps across it, and play across it at several speeds.
archive_gen::FragmentSpec SizeChange() {
  auto spec = H264PortTest::Spec(200, 704, 576);
  spec.h264ParameterSetsOnce = true;
  spec.h264ChangeAt = 100;
  spec.h264ChangeWidth = kWidth;
  spec.h264ChangeHeight = kHeight;
  return spec;
}

archive_gen::FragmentSpec CavlcToCabac() {
  auto spec = H264PortTest::Spec(200, kWidth, kHeight);
  spec.h264ParameterSetsOnce = true;
  spec.h264ChangeAt = 100;
  spec.h264ChangeToCabac = true;
  return spec;
}

const std::vector<Action> kPastTheChangeAndBack = {Seek(150), Seek(160), Seek(98), kStep, kStep, kStep, kStep,
                                                   Seek(30),  Seek(35),  Seek(120), Seek(30), Seek(175), Seek(60)};
// A chain that gave no picture once, then the picture of its key frame.
const std::vector<Action> kAChainAskedAgain = {Seek(160), Seek(98), kStep, kStep, kStep, Seek(150), Seek(160), kStep};
const std::vector<Action> kPlayAcrossTheChange = {Seek(120), Seek(80), Play(110, 1.0), Seek(90), Play(130, 0.25)};
const std::vector<Action> kPlayFastAcrossTheChange = {Seek(150), Seek(10), Play(199, 1.0 / 16)};

INSTANTIATE_TEST_SUITE_P(
    SettingsChangeMidFile, ChainPictures,
    ::testing::Values(ChainCase{.name = "SizeSoughtPastAndBack", .actions = kPastTheChangeAndBack, .stream = SizeChange},
                      ChainCase{.name = "SizeChainAskedAgain", .actions = kAChainAskedAgain, .stream = SizeChange},
                      ChainCase{.name = "SizePlayed", .actions = kPlayAcrossTheChange, .stream = SizeChange},
                      ChainCase{.name = "SizePlayedSixteenTimesFaster", .actions = kPlayFastAcrossTheChange,
                                .stream = SizeChange},
                      ChainCase{.name = "EntropyCoderSoughtPastAndBack", .actions = kPastTheChangeAndBack,
                                .stream = CavlcToCabac},
                      ChainCase{.name = "EntropyCoderChainAskedAgain", .actions = kAChainAskedAgain,
                                .stream = CavlcToCabac},
                      ChainCase{.name = "EntropyCoderPlayed", .actions = kPlayAcrossTheChange, .stream = CavlcToCabac}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A camera that repeats its SPS in every key frame but sends its PPS once.
archive_gen::FragmentSpec PpsOnce() {
  auto spec = H264PortTest::Spec(200, kWidth, kHeight);
  spec.h264PictureSetOnce = true;
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    PpsSentOnce, ChainPictures,
    ::testing::Values(ChainCase{.name = "Played", .actions = {Seek(10), Play(110, 1.0)}, .stream = PpsOnce},
                      ChainCase{.name = "PlayedFourTimesFaster", .actions = {Seek(60), Play(199, 0.25)},
                                .stream = PpsOnce},
                      ChainCase{.name = "Stepped",
                                .actions = {Seek(22), kStep, kStep, kStep, kStep, kStep, kStep, Seek(72), kStep, kStep,
                                            kStep, kStep, kStepBack, kStepBack, kStepBack, kStepBack},
                                .stream = PpsOnce},
                      ChainCase{.name = "Sought", .actions = {Seek(130), Seek(40), Seek(180), Seek(76)},
                                .stream = PpsOnce}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Stray units beside the sets of frame 0, the only frame that carries sets:
// a picture set cut to 68 80 after them, or a 65,530-byte sequence set of
// another id before them.
archive_gen::FragmentSpec ShortPps() {
  auto spec = H264PortTest::Spec(200, kWidth, kHeight);
  spec.h264ParameterSetsOnce = true;
  spec.h264StrayUnit = archive_gen::H264StrayUnit::ShortPictureSet;
  return spec;
}

archive_gen::FragmentSpec LargeSps() {
  auto spec = ShortPps();
  spec.h264StrayUnit = archive_gen::H264StrayUnit::LargeSequenceSet;
  return spec;
}

const std::vector<Action> kBackAndAbout = {Seek(120), kStepBack, kStepBack, kStepBack, Seek(53), kStepBack, kStepBack,
                                           Seek(190), Seek(140), Seek(27),  Play(60, 0.25)};

INSTANTIATE_TEST_SUITE_P(
    StrayParameterSets, ChainPictures,
    ::testing::Values(ChainCase{.name = "ShortPpsAfterTheSets", .actions = kBackAndAbout, .stream = ShortPps},
                      ChainCase{.name = "LargeSpsBeforeTheSets", .actions = kBackAndAbout, .stream = LargeSps}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
