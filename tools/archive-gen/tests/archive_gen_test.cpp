// The generator's own promises: stamps that survive coding, the disk layout
// and names, and the calendar.
#include <algorithm>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "calendar.h"
#include "disk_writer.h"
#include "fragment_builder.h"
#include "ondrel/ondrel_api.h"
#include "ondrel/wavelet_format.h"
#include "picture.h"
#include "picture_coders.h"
#include "testing/temp_folder.h"

namespace {

using namespace archive_gen;

std::vector<uint8_t> DataOf(const Fragment& f, const ExpectedFrame& e) {
  return {f.bytes.begin() + e.offset, f.bytes.begin() + e.offset + e.size};
}

// libavcodec's decoding of a fragment's H.264 frames from frame `from` on:
// the width and the stamp of each picture, and the stream's profile.
struct DecodedFrames {
  std::vector<int> widths;
  std::vector<Stamp> stamps;
  int profile = 0;
};
DecodedFrames DecodeH264(const Fragment& fragment, size_t from) {
  DecodedFrames decoded;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(context, codec, nullptr) == 0) {
    const auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        decoded.widths.push_back(frame->width);
        if (auto s = ReadStamp(frame->data[0], frame->width, frame->height, frame->linesize[0], 1)) {
          decoded.stamps.push_back(*s);
        }
      }
    };
    for (size_t i = from; i < fragment.frames.size(); ++i) {
      auto data = DataOf(fragment, fragment.frames[i]);
      packet->data = data.data();
      packet->size = static_cast<int>(data.size());
      if (avcodec_send_packet(context, packet) == 0) receive();
    }
    if (avcodec_send_packet(context, nullptr) == 0) receive();
    decoded.profile = context->profile;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return decoded;
}

TEST(Calendar, DayNumbersMatchTDateTime) {
  EXPECT_EQ(CalendarToMs({1899, 12, 30}), 0);
  EXPECT_EQ(CalendarToMs({2024, 3, 15}) / 86'400'000, 45'366);
  const CalendarTime t = MsToCalendar(CalendarToMs({2024, 2, 29, 23, 59, 58, 999}));
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.millisecond, 999);
  EXPECT_FALSE(ParseLocalTime("2024-13-01").has_value());
}

TEST(Stamp, SurvivesRawAndJpegCoding) {
  for (bool colour : {false, true}) {
    const Stamp stamp{1003, CalendarToMs({2024, 3, 15, 12, 34, 56, 780})};
    const Picture picture = DrawPicture(176, 72, colour, stamp, 5, 9);
    EXPECT_EQ(ReadPictureStamp(picture), stamp);
    const auto jpeg = EncodeJpeg(picture, 50);
    ASSERT_TRUE(jpeg.has_value());
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> grey(176 * 72);
    ASSERT_EQ(tjDecompress2(handle, jpeg->data(), jpeg->size(), grey.data(), 176, 0, 72, TJPF_GRAY, 0), 0);
    tjDestroy(handle);
    EXPECT_EQ(ReadStamp(grey.data(), 176, 72, 176, 1), stamp) << colour;
  }
}

// Both codings: the quickest (a clean picture, baseline profile) and a
// camera's (sensor noise, CABAC and deblocking: not baseline); 4:4:4 and
// luma alone (profiles above baseline) of an odd width.
TEST(Stamp, SurvivesH264CodingInAGeneratedFile) {
  struct Row {
    const char* name;
    bool cameraLike;
    H264Chroma chroma;
    int width;
  };
  const Row rows[] = {{"quickest", false, H264Chroma::Yuv420, 176},
                      {"camera-like", true, H264Chroma::Yuv420, 176},
                      {"4:4:4", false, H264Chroma::Yuv444, 175},
                      {"luma alone", false, H264Chroma::Grey, 175}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool cameraLike = row.cameraLike;
    FragmentSpec spec;
    spec.kind = FrameKind::H264;
    spec.frames = 8;
    spec.gop = 4;
    spec.camera = 1017;
    spec.cameraLike = cameraLike;
    spec.h264Chroma = row.chroma;
    spec.width = row.width;
    std::string error;
    const auto fragment = BuildFragment(spec, &error);
    ASSERT_TRUE(fragment.has_value()) << error;
    const DecodedFrames decoded = DecodeH264(*fragment, 0);
    for (const int width : decoded.widths) EXPECT_EQ(width, spec.width);
    const std::vector<Stamp>& seen = decoded.stamps;
    const int profile = decoded.profile;
    EXPECT_EQ(profile == FF_PROFILE_H264_CONSTRAINED_BASELINE || profile == FF_PROFILE_H264_BASELINE,
              !cameraLike && row.chroma == H264Chroma::Yuv420)
        << profile;
    ASSERT_EQ(seen.size(), fragment->frames.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i], (Stamp{1017, fragment->frames[i].ms}));
      EXPECT_EQ(fragment->frames[i].type, i % 4 == 0 ? 17 : 16);
    }
  }
}

// The NAL unit types of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& unit) {
  std::vector<int> types;
  for (size_t at = 0; at + 3 < unit.size(); ++at) {
    if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1) types.push_back(unit[at + 3] & 0x1F);
  }
  return types;
}

TEST(Stamp, H264FilesStartingInAGroupWithParameterSetsOnce) {
  FragmentSpec spec;
  spec.kind = FrameKind::H264;
  spec.frames = 12;
  spec.gop = 5;
  spec.camera = 1017;
  spec.h264StartInGroup = 2;
  spec.h264ParameterSetsOnce = true;
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  ASSERT_EQ(fragment->frames.size(), 12u);
  EXPECT_EQ(fragment->frames[0].ms, spec.startMs) << "the file's first frame is at its start time";
  for (size_t i = 0; i < fragment->frames.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedFrame& e = fragment->frames[i];
    const bool key = (i + 2) % 5 == 0;
    EXPECT_EQ(e.type, key ? 17 : 16);
    EXPECT_EQ(e.sIdx, key || i < 3 ? -1 : static_cast<int32_t>((i + 2) / 5 * 5 - 2));
    const std::vector<int> types = NalTypes(DataOf(*fragment, e));
    const bool sets = std::count(types.begin(), types.end(), 7) + std::count(types.begin(), types.end(), 8) > 0;
    EXPECT_EQ(sets, i == 3) << "parameter sets in the first key frame alone";
    EXPECT_EQ(std::count(types.begin(), types.end(), 5), key ? 1 : 0);
  }
  // Decoded from the first key frame on, every frame shows its own stamp.
  const std::vector<Stamp> seen = DecodeH264(*fragment, 3).stamps;
  ASSERT_EQ(seen.size(), 9u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (Stamp{1017, fragment->frames[i + 3].ms}));

  spec.h264StartInGroup = 5;
  EXPECT_FALSE(BuildFragment(spec, &error).has_value()) << "a start beyond the group";
}

// The entropy_coding_mode_flag of the picture set in an access unit whose
// set ids are 0 (coded as single 1 bits); -1 without a picture set.
int Entropy(const std::vector<uint8_t>& unit) {
  for (size_t at = 0; at + 4 < unit.size(); ++at) {
    if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1 && (unit[at + 3] & 0x1F) == 8) {
      return unit[at + 4] >> 5 & 1;
    }
  }
  return -1;
}

// Streams whose camera changes its settings at frame 8, or keeps its
// picture set to the first key frame: which frames carry which sets, what
// the pictures are, and every picture's own stamp decoded in file order.
struct SetsCase {
  const char* name;
  bool setsOnce, ppsOnce;
  int changeAt;
  int changeWidth, changeHeight;
  bool toCabac;
  std::vector<int> sps, pps;  // frames that carry them
};

class H264Sets : public ::testing::TestWithParam<SetsCase> {};

TEST_P(H264Sets, AreSentWhereAsked) {
  const SetsCase& c = GetParam();
  FragmentSpec spec;
  spec.kind = FrameKind::H264;
  spec.frames = 14;
  spec.gop = 4;
  spec.camera = 1017;
  spec.width = 352;
  spec.height = 288;
  spec.h264ParameterSetsOnce = c.setsOnce;
  spec.h264PictureSetOnce = c.ppsOnce;
  spec.h264ChangeAt = c.changeAt;
  spec.h264ChangeWidth = c.changeWidth;
  spec.h264ChangeHeight = c.changeHeight;
  spec.h264ChangeToCabac = c.toCabac;
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  std::vector<int> sps, pps;
  for (size_t i = 0; i < fragment->frames.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedFrame& e = fragment->frames[i];
    const std::vector<uint8_t> data = DataOf(*fragment, e);
    const std::vector<int> types = NalTypes(data);
    if (std::count(types.begin(), types.end(), 7) > 0) sps.push_back(static_cast<int>(i));
    if (std::count(types.begin(), types.end(), 8) > 0) pps.push_back(static_cast<int>(i));
    const bool after = c.changeAt > 0 && static_cast<int>(i) >= c.changeAt;
    const int groupStart = after ? c.changeAt : 0;
    EXPECT_EQ(e.type, (static_cast<int>(i) - groupStart) % 4 == 0 ? 17 : 16);
    EXPECT_EQ(e.width, after && c.changeWidth > 0 ? c.changeWidth : 352);
    if (Entropy(data) >= 0) {
      EXPECT_EQ(Entropy(data), c.toCabac && after ? 1 : 0);
    }
  }
  EXPECT_EQ(sps, c.sps);
  EXPECT_EQ(pps, c.pps);
  const DecodedFrames decoded = DecodeH264(*fragment, 0);
  ASSERT_EQ(decoded.stamps.size(), fragment->frames.size());
  for (size_t i = 0; i < decoded.stamps.size(); ++i) {
    EXPECT_EQ(decoded.stamps[i], (Stamp{1017, fragment->frames[i].ms}));
    EXPECT_EQ(decoded.widths[i], fragment->frames[i].width);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChangesAndSetsOnce, H264Sets,
    ::testing::Values(SetsCase{"SizeChangeSetsOnce", true, false, 8, 176, 144, false, {0, 8}, {0, 8}},
                      SetsCase{"SizeChangeSetsInEveryKeyFrame", false, false, 8, 176, 144, false, {0, 4, 8, 12},
                               {0, 4, 8, 12}},
                      SetsCase{"CavlcToCabacSetsOnce", true, false, 8, 0, 0, true, {0, 8}, {0, 8}},
                      SetsCase{"PpsOnce", false, true, 0, 0, 0, false, {0, 4, 8, 12}, {0}},
                      SetsCase{"PpsOnceWithAChange", false, true, 6, 0, 0, true, {0, 4, 6, 10}, {0, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stray units beside the first key frame's sets: a picture set cut to 68 80
// after them, or a 65,530-byte sequence set of id 1 before them; libavcodec
// still shows every picture.
TEST(Stamp, H264StrayParameterSets) {
  for (const H264StrayUnit stray : {H264StrayUnit::ShortPictureSet, H264StrayUnit::LargeSequenceSet}) {
    FragmentSpec spec;
    spec.kind = FrameKind::H264;
    spec.frames = 8;
    spec.gop = 4;
    spec.camera = 1017;
    spec.h264ParameterSetsOnce = true;
    spec.h264StrayUnit = stray;
    std::string error;
    const auto fragment = BuildFragment(spec, &error);
    ASSERT_TRUE(fragment.has_value()) << error;
    const std::vector<uint8_t> first = DataOf(*fragment, fragment->frames[0]);
    const std::vector<int> types = NalTypes(first);
    const auto slice = std::find(types.begin(), types.end(), 5) - types.begin();
    if (stray == H264StrayUnit::ShortPictureSet) {
      ASSERT_GE(slice, 3);
      EXPECT_EQ(types[static_cast<size_t>(slice) - 1], 8);
      const uint8_t cut[] = {0, 0, 1, 0x68, 0x80, 0, 0};
      EXPECT_NE(std::search(first.begin(), first.end(), std::begin(cut), std::end(cut)), first.end());
    } else {
      EXPECT_EQ(std::count(types.begin(), types.end(), 7), 2);
      EXPECT_GT(first.size(), 65'530u);
      EXPECT_EQ(first[4], 0x67) << "the large set comes first";
      EXPECT_EQ(first[8], 0x56) << "its id 1";
    }
    const DecodedFrames decoded = DecodeH264(*fragment, 0);
    ASSERT_EQ(decoded.stamps.size(), fragment->frames.size());
    for (size_t i = 0; i < decoded.stamps.size(); ++i) {
      EXPECT_EQ(decoded.stamps[i], (Stamp{1017, fragment->frames[i].ms}));
    }
  }
}

struct WaveletCase {
  FrameKind kind;
  int width;
  int height;
  bool fields;
  int quality;
};

class WaveletStamp : public ::testing::TestWithParam<WaveletCase> {};

// Decoded by the wavelet library's length-checked entry, as a player would.
TEST_P(WaveletStamp, SurvivesWaveletCodingInAGeneratedFile) {
  const WaveletCase& c = GetParam();
  FragmentSpec spec;
  spec.kind = c.kind;
  spec.frames = 4;
  spec.width = c.width;
  spec.height = c.height;
  spec.fields = c.fields;
  spec.waveletQuality = c.quality;
  spec.camera = 1021;
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  const bool colour = c.kind == FrameKind::WaveletColour;
  for (const auto& e : fragment->frames) {
    EXPECT_EQ(colour ? 4 : 3, e.type);
    const std::vector<uint8_t> data = DataOf(*fragment, e);
    ASSERT_GT(data.size(), ondrel::kStreamWordOffset);
    std::vector<uint8_t> picture(static_cast<size_t>(e.width) * e.height * (colour ? 2 : 1));
    ASSERT_EQ(kOndrelOk, qelWavToUYVYEx(data.data() + ondrel::kStreamWordOffset,
                                        static_cast<uint32_t>(data.size() - ondrel::kStreamWordOffset),
                                        picture.data(), static_cast<uint32_t>(picture.size()), colour ? 1 : 0,
                                        e.width, e.height, c.quality));
    const int step = colour ? 2 : 1;
    EXPECT_EQ(ReadStamp(picture.data() + (colour ? 1 : 0), e.width, e.height, ptrdiff_t{e.width} * step, step),
              (Stamp{1021, e.ms}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaveletStamp,
                         ::testing::Values(WaveletCase{FrameKind::WaveletGrey, 176, 144, false, 5},
                                           WaveletCase{FrameKind::WaveletColour, 352, 288, false, 5},
                                           WaveletCase{FrameKind::WaveletColour, 720, 544, true, 14},
                                           WaveletCase{FrameKind::WaveletGrey, 64, 48, false, 14}));

TEST(Stamp, WaveletSizesTheDecoderCannotHoldAreRefused) {
  FragmentSpec spec;
  spec.kind = FrameKind::WaveletGrey;
  spec.width = 640;
  spec.height = 480;
  std::string error;
  EXPECT_FALSE(BuildFragment(spec, &error).has_value());
  EXPECT_NE(std::string::npos, error.find("wavelet")) << error;
}

TEST(Stamp, FieldsOfAPairAreTwentyMsApart) {
  FragmentSpec spec;
  spec.kind = FrameKind::RawGrey;
  spec.fields = true;
  spec.frames = 4;
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  for (size_t i = 0; i < 4; ++i) {
    const auto& e = fragment->frames[i];
    const auto data = DataOf(*fragment, e);
    EXPECT_EQ(ReadStamp(data.data(), e.width, e.height, e.width, 1), (Stamp{1001, e.ms}));
  }
  EXPECT_EQ(fragment->frames[1].ms - fragment->frames[0].ms, 20);
  EXPECT_EQ(fragment->frames[1].odd, 1);
}

// At 15 a second each frame is stored at its exact time, a fraction of a ms
// past the whole ms its stamp and `ms` give, and the sound runs to the end
// of the last frame's period.
TEST(Stamp, FramesASecondAreStoredAtTheirExactTimes) {
  FragmentSpec spec;
  spec.kind = FrameKind::RawGrey;
  spec.framesPerSecond = 15;
  spec.frames = 30;
  spec.sound = true;
  spec.startMs = 46'200LL * 86'400'000;
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  for (size_t i = 0; i < fragment->frames.size(); ++i) {
    const auto& e = fragment->frames[i];
    EXPECT_EQ(e.ms, spec.startMs + static_cast<int64_t>(i) * 1000 / 15) << i;
    const double exactMs = (e.time - MsToDateTime(spec.startMs)) * 86'400'000;
    EXPECT_NEAR(exactMs, static_cast<double>(i) * 1000 / 15, 0.01) << i;
    const auto data = DataOf(*fragment, e);
    EXPECT_EQ(ReadStamp(data.data(), e.width, e.height, e.width, 1), (Stamp{1001, e.ms}));
  }
  EXPECT_EQ(fragment->sounds.size(), 10u);  // 2 s in blocks of 200 ms
}

TEST(Layout, OpaqueFramesTakeTheirListedSizes) {
  FragmentSpec spec;
  spec.kind = FrameKind::Opaque;
  spec.frames = 4;
  spec.opaqueSize = 100;
  spec.opaqueSizes = {7, 0, 5000};
  std::string error;
  const auto fragment = BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  const int32_t sizes[] = {7, 0, 5000, 100};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fragment->frames[i].size, sizes[i]) << i;
    if (i > 0) {
      EXPECT_EQ(fragment->frames[i].headerOffset, fragment->frames[i - 1].offset + sizes[i - 1]) << i;
    }
  }
}

// Each damage breaks the frame chosen, and the frames listed stay where the
// file holds them.
TEST(Layout, FrameDamagesKeepTheListedFramesInPlace) {
  struct Row {
    FrameDamage damage;
    size_t frames;  // listed after the damage
  };
  const Row rows[] = {{FrameDamage::Zeroed, 10},          {FrameDamage::Cut, 10},
                      {FrameDamage::BadHeaderCheck, 10},  {FrameDamage::NoParameterSets, 10},
                      {FrameDamage::RecordRemoved, 9},    {FrameDamage::FileEndsInside, 6}};
  FragmentSpec spec;
  spec.kind = FrameKind::H264;
  spec.frames = 10;
  spec.gop = 5;
  std::string error;
  const auto whole = BuildFragment(spec, &error);
  ASSERT_TRUE(whole.has_value()) << error;
  for (const Row& row : rows) {
    SCOPED_TRACE(FrameDamageName(row.damage));
    Fragment f = *whole;
    ASSERT_TRUE(DamageFrame(f, 5, row.damage));
    ASSERT_EQ(f.frames.size(), row.frames);
    for (const ExpectedFrame& e : f.frames) {
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + e.headerOffset), 8), "IDHEADER");
    }
    // The frame after the damaged one keeps its data (one place earlier
    // when the damaged record is gone).
    if (row.frames > 6) {
      const ExpectedFrame& moved = f.frames[row.frames == 9 ? 5 : 6];
      const ExpectedFrame& was = whole->frames[6];
      EXPECT_TRUE(std::equal(f.bytes.begin() + moved.offset, f.bytes.begin() + moved.offset + moved.size,
                             whole->bytes.begin() + was.offset, whole->bytes.begin() + was.offset + was.size));
    }
    EXPECT_NE(f.bytes, whole->bytes);
  }
  Fragment grey = *whole;
  EXPECT_FALSE(DamageFrame(grey, 10, FrameDamage::Zeroed)) << "no such frame";
  EXPECT_FALSE(DamageFrame(grey, 1, FrameDamage::NoParameterSets)) << "a dependent frame carries none";
}

TEST(Disk, RecorderLayoutWithGaps) {
  testing_support::TempFolder folder;
  DiskSpec spec;
  spec.seed = 3;
  spec.cameras = 2;
  spec.fragmentsPerDay = 3;
  spec.fragment.kind = FrameKind::Opaque;
  spec.fragment.frames = 50;
  spec.broken = true;
  std::vector<WrittenFragment> written;
  std::string error;
  ASSERT_TRUE(WriteDisk(folder.path(), spec, &written, &error)) << error;
  ASSERT_EQ(written.size(), 6u);
  const std::regex name(R"(.*/Korvane/events/(\d{4})_(\d\d)_(\d\d)/(\d{4})/\1 \2 \3  \d\dh \d\dm \d\ds   camera \4\.frg)");
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_TRUE(std::regex_match(written[i].path, name)) << written[i].path;
    EXPECT_TRUE(std::filesystem::exists(written[i].path));
    std::string relative = FragmentRelativeName(written[i].camera, written[i].startMs);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_TRUE(written[i].path.ends_with(relative));
    EXPECT_EQ(written[i].damage != Damage::None, i % 3 == 2);
    if (i % 3 != 0) {
      EXPECT_GE(written[i].startMs - written[i - 1].startMs, 2000 + 5000);
    }
  }
}

}  // namespace
