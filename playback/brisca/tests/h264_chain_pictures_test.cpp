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

// libavcodec's picture of each frame of the file, decoded in file order from
// frame 0; empty for a frame it makes no whole picture of.
std::vector<std::vector<uint8_t>> ReferencePictures(const archive_gen::Fragment& fragment) {
  std::vector<std::vector<uint8_t>> pictures(fragment.frames.size());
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
          pictures[static_cast<size_t>(index)] = PackedPicture(*frame);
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
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainPictures : public H264PortTest, public ::testing::WithParamInterface<ChainCase> {
 protected:
  void SetUp() override {
    H264PortTest::SetUp();
    const ChainCase& c = GetParam();
    auto spec = Spec(200, kWidth, kHeight);
    spec.h264ParameterSetsOnce = c.parameterSetsOnce;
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
    const std::vector<uint8_t>& picture = reference_[static_cast<size_t>(frame)];
    std::vector<uint8_t> bmp(54 + static_cast<size_t>(kWidth) * kHeight * 3);
    EXPECT_TRUE(api_.convertToBmpBuf(picture.data(), bmp.data(), static_cast<int32_t>(bmp.size()), kWidth, kHeight,
                                     kPackedColourType));
    return bmp;
  }

  void Check(const std::string& what) {
    const ChainCase& c = GetParam();
    const Still still = Capture();
    ++checks_;
    SCOPED_TRACE(what + ": frame " + std::to_string(still.frame));
    ASSERT_GE(still.frame, 0);
    ASSERT_LT(static_cast<size_t>(still.frame), reference_.size());
    if (reference_[static_cast<size_t>(still.frame)].empty()) {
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

  std::vector<std::vector<uint8_t>> reference_;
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

}  // namespace
