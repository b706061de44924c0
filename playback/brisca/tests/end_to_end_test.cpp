// The built library with the real service libraries beside it: a generated
// file plays into a window (frame-ready messages answered by a refresh,
// whose drawing carries the frame's stamp, and one file-end message), and
// still images of the shown frame and of a client's pictures read back by
// ffmpeg match the pictures drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "picture.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "platform/window.h"
#include "platform/window_surface.h"
#include "testing/temp_folder.h"

namespace {

using archive_gen::FrameKind;
using playback_testing::DecodeGrey;
using playback_testing::ReadAll;
using playback_testing::RunCommand;

constexpr uint32_t kFrameMsg = platform::WM_USER + 7;
constexpr uint32_t kEndMsg = platform::WM_USER + 8;
constexpr uint32_t kWaitMs = 60'000;

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The file's size as ffprobe sees it, "width,height".
std::string ProbeSize(const std::string& path) {
  const std::string out = RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + path + "'");
  return out.substr(0, out.find('\n'));
}

// Mean absolute difference between decoded luma and the picture's.
double MeanDifference(const std::vector<uint8_t>& grey, const archive_gen::Picture& picture) {
  int64_t sum = 0;
  for (size_t i = 0; i < grey.size(); ++i) {
    sum += std::abs(static_cast<int>(grey[i]) - (picture.colour ? picture.bytes[2 * i + 1] : picture.bytes[i]));
  }
  return grey.empty() ? 255.0 : static_cast<double>(sum) / static_cast<double>(grey.size());
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    window_ = platform::CreateMessageWindow([this](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) {
      if (message == kFrameMsg) {
        ++frameMessages_;
        if (onFrame_) onFrame_();
      } else if (message == kEndMsg) {
        ++endMessages_;
      }
      return platform::LRESULT{0};
    });
  }
  void TearDown() override {
    platform::DestroyWindow(window_);
    if (brisca_ != nullptr) platform::FreeLibrary(brisca_);
  }

  template <class Function>
  Function Get(const char* name) {
    auto function = platform::GetProc<Function>(brisca_, name);
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  std::string WriteFragment(const archive_gen::FragmentSpec& spec) {
    std::string error;
    fragment_ = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment_) << error;
    const std::string path = folder_ / "f.frg";
    if (fragment_) {
      EXPECT_TRUE(archive_gen::WriteBytes(path, fragment_->bytes));
    }
    return path;
  }

  // The frame of the fragment that carries the stamp, or -1.
  int FrameOf(const archive_gen::Stamp& stamp, const archive_gen::FragmentSpec& spec) const {
    if (stamp.camera != spec.camera) return -1;
    for (size_t i = 0; i < fragment_->frames.size(); ++i) {
      if (fragment_->frames[i].ms == stamp.ms) return static_cast<int>(i);
    }
    return -1;
  }

  std::optional<archive_gen::Stamp> WindowStamp() { return playback_testing::WindowStamp(window_); }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  platform::HWND window_ = nullptr;
  std::optional<archive_gen::Fragment> fragment_;
  int frameMessages_ = 0;
  int endMessages_ = 0;
  std::function<void()> onFrame_;
};

TEST_F(EndToEnd, PlaysIntoTheWindowAndEndsOnce) {
  auto getPort = Get<decltype(&Korv_Play_GetPlayPort)>("Korv_Play_GetPlayPort");
  auto open = Get<decltype(&Korv_Play_OpenFile)>("Korv_Play_OpenFile");
  auto setEnd = Get<decltype(&Korv_Play_SetFileEndMsg)>("Korv_Play_SetFileEndMsg");
  auto setFrame = Get<decltype(&Korv_Play_SetPostFrameMsg)>("Korv_Play_SetPostFrameMsg");
  auto play = Get<decltype(&Korv_Play_PlayEx)>("Korv_Play_PlayEx");
  auto refresh = Get<decltype(&Korv_Play_RefreshPlay)>("Korv_Play_RefreshPlay");
  auto stop = Get<decltype(&Korv_Play_Stop)>("Korv_Play_Stop");
  auto close = Get<decltype(&Korv_Play_CloseFile)>("Korv_Play_CloseFile");
  auto freePort = Get<decltype(&Korv_Play_FreePlayPort)>("Korv_Play_FreePlayPort");
  ASSERT_TRUE(getPort && open && setEnd && setFrame && play && refresh && stop && close && freePort);

  archive_gen::FragmentSpec spec;
  spec.version = 3;
  spec.kind = FrameKind::JpegColour;
  spec.frames = 10;
  spec.width = 352;
  spec.height = 288;
  spec.startMs = 3'982'000'000'000LL;
  const std::string path = WriteFragment(spec);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 352, 288));

  const int32_t port = getPort(0x71);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(open(port, path.c_str()));
  ASSERT_TRUE(setEnd(port, window_, kEndMsg));
  ASSERT_TRUE(setFrame(port, window_, kFrameMsg));
  std::vector<int> shownFrames;
  onFrame_ = [&] {
    refresh(port);
    if (const auto stamp = WindowStamp()) shownFrames.push_back(FrameOf(*stamp, spec));
  };
  ASSERT_TRUE(play(port, window_, 1));
  EXPECT_TRUE(platform::PumpUntil([&] { return endMessages_ > 0; }, kWaitMs));
  // Messages still queued after the end are handled before counting.
  platform::PumpMessages();

  EXPECT_EQ(endMessages_, 1);
  EXPECT_GE(frameMessages_, 1);
  ASSERT_FALSE(shownFrames.empty()) << "a refresh drew a readable frame";
  for (int frame : shownFrames) EXPECT_GE(frame, 0) << "the window shows a frame of the file";
  EXPECT_TRUE(std::is_sorted(shownFrames.begin(), shownFrames.end()));

  EXPECT_TRUE(stop(port));
  EXPECT_TRUE(close(port));
  EXPECT_EQ(freePort(port), 0);
}

struct StillCase {
  FrameKind kind;
  int width, height;
};

class ShownFrameStills : public EndToEnd, public ::testing::WithParamInterface<StillCase> {};

TEST_P(ShownFrameStills, SavedFileShowsTheCurrentFrame) {
  const StillCase& c = GetParam();
  auto getPort = Get<decltype(&Korv_Play_GetPlayPort)>("Korv_Play_GetPlayPort");
  auto open = Get<decltype(&Korv_Play_OpenFile)>("Korv_Play_OpenFile");
  auto setFrame = Get<decltype(&Korv_Play_SetPostFrameMsg)>("Korv_Play_SetPostFrameMsg");
  auto play = Get<decltype(&Korv_Play_PlayEx)>("Korv_Play_PlayEx");
  auto pause = Get<decltype(&Korv_Play_Pause)>("Korv_Play_Pause");
  auto save = Get<decltype(&Korv_Play_SaveCurrentFrameToFile)>("Korv_Play_SaveCurrentFrameToFile");
  auto stop = Get<decltype(&Korv_Play_Stop)>("Korv_Play_Stop");
  auto close = Get<decltype(&Korv_Play_CloseFile)>("Korv_Play_CloseFile");
  auto freePort = Get<decltype(&Korv_Play_FreePlayPort)>("Korv_Play_FreePlayPort");
  ASSERT_TRUE(getPort && open && setFrame && play && pause && save && stop && close && freePort);

  archive_gen::FragmentSpec spec;
  spec.kind = c.kind;
  spec.frames = 6;
  spec.width = c.width;
  spec.height = c.height;
  spec.startMs = 3'982'000'000'000LL;
  const std::string path = WriteFragment(spec);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, c.width, c.height));
  const int32_t port = getPort(0x72);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(open(port, path.c_str()));
  ASSERT_TRUE(setFrame(port, window_, kFrameMsg));
  ASSERT_TRUE(play(port, window_, 1));
  ASSERT_TRUE(platform::PumpUntil([&] { return frameMessages_ > 0; }, kWaitMs));
  EXPECT_TRUE(pause(port, 1));

  const std::string name = folder_ / "shown.bmp";
  ASSERT_TRUE(save(port, name.c_str()));
  EXPECT_EQ(ProbeSize(name), std::to_string(c.width) + "," + std::to_string(c.height));
  const std::vector<uint8_t> grey = DecodeGrey(name);
  ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height);
  const auto stamp = archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width, 1);
  ASSERT_TRUE(stamp.has_value());
  const int frame = FrameOf(*stamp, spec);
  ASSERT_GE(frame, 0);
  const bool colour = c.kind == FrameKind::JpegColour;
  EXPECT_LT(MeanDifference(grey, archive_gen::DrawPicture(c.width, c.height, colour, *stamp, frame, spec.seed)), 6.0);

  EXPECT_TRUE(stop(port));
  EXPECT_TRUE(close(port));
  EXPECT_EQ(freePort(port), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShownFrameStills,
                         ::testing::Values(StillCase{FrameKind::JpegColour, 704, 576},
                                           StillCase{FrameKind::JpegGrey, 704, 576},
                                           StillCase{FrameKind::JpegColour, 354, 288},
                                           StillCase{FrameKind::JpegGrey, 354, 288}));

struct ClientCase {
  int width, height;
  int32_t type;  // raw pictures: 5 grey, 6 colour, from byte 0
};

class ClientStills : public EndToEnd, public ::testing::WithParamInterface<ClientCase> {};

// A client's picture and the same picture as two fields, through the file
// and buffer exports; the buffers refuse or bound what they write.
TEST_P(ClientStills, ExportsMatchThePicture) {
  const ClientCase& c = GetParam();
  auto toFile = Get<decltype(&Korv_Play_ConvertToBmpFile)>("Korv_Play_ConvertToBmpFile");
  auto toBuf = Get<decltype(&Korv_Play_ConvertToBmpBuf)>("Korv_Play_ConvertToBmpBuf");
  auto fieldsToFile = Get<decltype(&Korv_Play_ConvertFrameToBmpFile)>("Korv_Play_ConvertFrameToBmpFile");
  auto fieldsToBuf = Get<decltype(&Korv_Play_ConvertFrameToBmpBuf)>("Korv_Play_ConvertFrameToBmpBuf");
  ASSERT_TRUE(toFile && toBuf && fieldsToFile && fieldsToBuf);
  const bool colour = c.type == 6;
  const int bpp = colour ? 2 : 1;
  const archive_gen::Stamp stamp{1001, 3'982'000'040'000LL};
  const archive_gen::Picture full = archive_gen::DrawPicture(c.width, c.height, colour, stamp, 1, 5);
  const size_t row = static_cast<size_t>(c.width) * bpp;
  std::vector<uint8_t> even, odd;
  for (int y = 0; y < c.height; ++y) {
    auto& field = y % 2 == 0 ? even : odd;
    field.insert(field.end(), full.bytes.begin() + static_cast<ptrdiff_t>(y * row),
                 full.bytes.begin() + static_cast<ptrdiff_t>((y + 1) * row));
  }
  const std::string expectedSize = std::to_string(c.width) + "," + std::to_string(c.height);
  auto check = [&](const std::string& path, const char* what) {
    EXPECT_EQ(ProbeSize(path), expectedSize) << what;
    const std::vector<uint8_t> grey = DecodeGrey(path);
    ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height) << what;
    EXPECT_EQ(archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width, 1), stamp) << what;
    EXPECT_LT(MeanDifference(grey, full), 6.0) << what;
  };

  const std::string whole = folder_ / "whole.bmp";
  ASSERT_TRUE(toFile(full.bytes.data(), 0, c.width, c.height, c.type, whole.c_str()));
  check(whole, "picture to file");
  const std::string fields = folder_ / "fields.bmp";
  ASSERT_TRUE(fieldsToFile(even.data(), odd.data(), c.width, c.height / 2, c.type, fields.c_str()));
  check(fields, "fields to file");

  // Grey images carry a 1024-byte palette; rows are padded to 4 bytes.
  const size_t rowBytes = (static_cast<size_t>(c.width) * (colour ? 3 : 1) + 3) & ~size_t{3};
  const size_t imageBytes = (colour ? 54 : 1078) + rowBytes * c.height;
  constexpr uint8_t kCanary = 0xA5;
  std::vector<uint8_t> buffer(imageBytes + 64, kCanary);
  EXPECT_FALSE(toBuf(full.bytes.data(), buffer.data(), static_cast<int32_t>(imageBytes - 1), c.width, c.height,
                     c.type));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == kCanary; })) << "nothing written";
  ASSERT_TRUE(toBuf(full.bytes.data(), buffer.data(), static_cast<int32_t>(imageBytes), c.width, c.height, c.type));
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                          [](uint8_t b) { return b == kCanary; }));
  ASSERT_TRUE(WriteAll(folder_ / "buffer.bmp", {buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(imageBytes)}));
  check(folder_ / "buffer.bmp", "picture to buffer");

  std::fill(buffer.begin(), buffer.end(), kCanary);
  ASSERT_TRUE(fieldsToBuf(even.data(), odd.data(), buffer.data(), c.width, c.height / 2, c.type));
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                          [](uint8_t b) { return b == kCanary; }))
      << "writes exactly the image";
  ASSERT_TRUE(WriteAll(folder_ / "fields_buffer.bmp",
                       {buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(imageBytes)}));
  check(folder_ / "fields_buffer.bmp", "fields to buffer");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClientStills,
                         ::testing::Values(ClientCase{704, 576, 6}, ClientCase{704, 576, 5}, ClientCase{354, 288, 6},
                                           ClientCase{354, 288, 5}));

// A half frame becomes a full-size picture, scaled by the JPEG library.
TEST_F(EndToEnd, HalfFramesAreWrittenFullSize) {
  auto toFile = Get<decltype(&Korv_Play_ConvertToBmpFile)>("Korv_Play_ConvertToBmpFile");
  ASSERT_NE(toFile, nullptr);
  const archive_gen::Stamp stamp{1001, 3'982'000'080'000LL};
  for (const bool colour : {true, false}) {
    const archive_gen::Picture half = archive_gen::DrawPicture(704, 288, colour, stamp, 2, 5);
    const std::string path = folder_ / (colour ? "half_colour.bmp" : "half_grey.bmp");
    ASSERT_TRUE(toFile(half.bytes.data(), 0, 704, 288, colour ? 6 : 5, path.c_str()));
    EXPECT_EQ(ProbeSize(path), "704,576");
    const std::vector<uint8_t> grey = DecodeGrey(path);
    ASSERT_EQ(grey.size(), 704u * 576);
    EXPECT_EQ(archive_gen::ReadStamp(grey.data(), 704, 288, 2 * 704, 1), stamp) << "even rows hold the picture";
  }
}

}  // namespace
