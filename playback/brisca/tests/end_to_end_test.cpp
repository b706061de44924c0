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

// A buffer's BMP image (bare rows) as a BMP file, rows padded to 4 bytes.
std::vector<uint8_t> AsBmpFile(const std::vector<uint8_t>& image, size_t offset, size_t rowBytes, size_t rows) {
  const size_t padded = (rowBytes + 3) & ~size_t{3};
  std::vector<uint8_t> file(image.begin(), image.begin() + static_cast<ptrdiff_t>(offset));
  for (size_t y = 0; y < rows; ++y) {
    const auto row = image.begin() + static_cast<ptrdiff_t>(offset + y * rowBytes);
    file.insert(file.end(), row, row + static_cast<ptrdiff_t>(rowBytes));
    file.insert(file.end(), padded - rowBytes, uint8_t{0});
  }
  const uint32_t fileSize = static_cast<uint32_t>(file.size());
  const uint32_t imageSize = static_cast<uint32_t>(file.size() - offset);
  std::memcpy(&file[2], &fileSize, 4);
  std::memcpy(&file[34], &imageSize, 4);
  return file;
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

// The exports the tests call, bound by name from the loaded library.
struct BriscaExports {
  decltype(&Korv_Play_CloseFile) closeFile = nullptr;
  decltype(&Korv_Play_ConvertFrameToBmpBuf) convertFrameToBmpBuf = nullptr;
  decltype(&Korv_Play_ConvertFrameToBmpFile) convertFrameToBmpFile = nullptr;
  decltype(&Korv_Play_ConvertToBmpBuf) convertToBmpBuf = nullptr;
  decltype(&Korv_Play_ConvertToBmpFile) convertToBmpFile = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort = nullptr;
  decltype(&Korv_Play_GetPlayPort) getPlayPort = nullptr;
  decltype(&Korv_Play_OpenFile) openFile = nullptr;
  decltype(&Korv_Play_Pause) pause = nullptr;
  decltype(&Korv_Play_PlayEx) playEx = nullptr;
  decltype(&Korv_Play_RefreshPlay) refreshPlay = nullptr;
  decltype(&Korv_Play_SaveCurrentFrameToFile) saveCurrentFrameToFile = nullptr;
  decltype(&Korv_Play_SetFileEndMsg) setFileEndMsg = nullptr;
  decltype(&Korv_Play_SetPostFrameMsg) setPostFrameMsg = nullptr;
  decltype(&Korv_Play_Stop) stop = nullptr;

  bool Bind(platform::ModuleHandle library) {
    bool all = true;
#define BRISCA_BIND(field, name)                                      \
  field = platform::GetProc<decltype(&name)>(library, #name);        \
  all = all && field != nullptr
    BRISCA_BIND(closeFile, Korv_Play_CloseFile);
    BRISCA_BIND(convertFrameToBmpBuf, Korv_Play_ConvertFrameToBmpBuf);
    BRISCA_BIND(convertFrameToBmpFile, Korv_Play_ConvertFrameToBmpFile);
    BRISCA_BIND(convertToBmpBuf, Korv_Play_ConvertToBmpBuf);
    BRISCA_BIND(convertToBmpFile, Korv_Play_ConvertToBmpFile);
    BRISCA_BIND(freePlayPort, Korv_Play_FreePlayPort);
    BRISCA_BIND(getPlayPort, Korv_Play_GetPlayPort);
    BRISCA_BIND(openFile, Korv_Play_OpenFile);
    BRISCA_BIND(pause, Korv_Play_Pause);
    BRISCA_BIND(playEx, Korv_Play_PlayEx);
    BRISCA_BIND(refreshPlay, Korv_Play_RefreshPlay);
    BRISCA_BIND(saveCurrentFrameToFile, Korv_Play_SaveCurrentFrameToFile);
    BRISCA_BIND(setFileEndMsg, Korv_Play_SetFileEndMsg);
    BRISCA_BIND(setPostFrameMsg, Korv_Play_SetPostFrameMsg);
    BRISCA_BIND(stop, Korv_Play_Stop);
#undef BRISCA_BIND
    return all;
  }
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    ASSERT_TRUE(api_.Bind(brisca_)) << "every export the tests call is bound";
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

  // A port of the fragment played into the window (as large as a picture)
  // until a frame is shown, then paused; -1 on failure.
  int32_t PausedAtAShownFrame(const archive_gen::FragmentSpec& spec, int32_t user) {
    const std::string path = WriteFragment(spec);
    if (!platform::SetWindowClientSize(window_, spec.width, spec.height)) return -1;
    const int32_t port = api_.getPlayPort(user);
    if (port < 0 || !api_.openFile(port, path.c_str()) || !api_.setPostFrameMsg(port, window_, kFrameMsg) ||
        !api_.playEx(port, window_, 1) || !platform::PumpUntil([&] { return frameMessages_ > 0; }, kWaitMs) ||
        !api_.pause(port, 1)) {
      return -1;
    }
    return port;
  }

  void Close(int32_t port) {
    EXPECT_TRUE(api_.stop(port));
    EXPECT_TRUE(api_.closeFile(port));
    EXPECT_EQ(api_.freePlayPort(port), 0);
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  BriscaExports api_;
  platform::HWND window_ = nullptr;
  std::optional<archive_gen::Fragment> fragment_;
  int frameMessages_ = 0;
  int endMessages_ = 0;
  std::function<void()> onFrame_;
};

TEST_F(EndToEnd, PlaysIntoTheWindowAndEndsOnce) {

  archive_gen::FragmentSpec spec;
  spec.version = 3;
  spec.kind = FrameKind::JpegColour;
  spec.frames = 10;
  spec.width = 352;
  spec.height = 288;
  spec.startMs = 3'982'000'000'000LL;
  const std::string path = WriteFragment(spec);
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 352, 288));

  const int32_t port = api_.getPlayPort(0x71);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(api_.openFile(port, path.c_str()));
  ASSERT_TRUE(api_.setFileEndMsg(port, window_, kEndMsg));
  ASSERT_TRUE(api_.setPostFrameMsg(port, window_, kFrameMsg));
  std::vector<int> shownFrames;
  onFrame_ = [&] {
    api_.refreshPlay(port);
    if (const auto stamp = WindowStamp()) shownFrames.push_back(FrameOf(*stamp, spec));
  };
  ASSERT_TRUE(api_.playEx(port, window_, 1));
  EXPECT_TRUE(platform::PumpUntil([&] { return endMessages_ > 0; }, kWaitMs));
  // Messages still queued after the end are handled before counting.
  platform::PumpMessages();

  EXPECT_EQ(endMessages_, 1);
  EXPECT_GE(frameMessages_, 1);
  ASSERT_FALSE(shownFrames.empty()) << "a refresh drew a readable frame";
  for (int frame : shownFrames) EXPECT_GE(frame, 0) << "the window shows a frame of the file";
  EXPECT_TRUE(std::is_sorted(shownFrames.begin(), shownFrames.end()));

  EXPECT_TRUE(api_.stop(port));
  EXPECT_TRUE(api_.closeFile(port));
  EXPECT_EQ(api_.freePlayPort(port), 0);
}

// Six pictures (or fields) of a kind and size.
archive_gen::FragmentSpec StillSpec(FrameKind kind, int width, int height) {
  archive_gen::FragmentSpec spec;
  spec.kind = kind;
  spec.frames = 6;
  spec.width = width;
  spec.height = height;
  spec.startMs = 3'982'000'000'000LL;
  return spec;
}

struct StillCase {
  FrameKind kind;
  int width, height;
  const char* name;     // saved under
  const char* written;  // the file that comes out
  int bmpBits;          // 0: a JPEG
  int storedType = 0;   // the Type in the frame headers, when not the kind's
};

class ShownFrameStills : public EndToEnd, public ::testing::WithParamInterface<StillCase> {};

TEST_P(ShownFrameStills, SavedFileShowsTheCurrentFrame) {
  const StillCase& c = GetParam();
  archive_gen::FragmentSpec spec = StillSpec(c.kind, c.width, c.height);
  spec.storedType = c.storedType;
  const int32_t port = PausedAtAShownFrame(spec, 0x72);
  ASSERT_GE(port, 0);

  ASSERT_TRUE(api_.saveCurrentFrameToFile(port, (folder_ / c.name).c_str()));
  const std::string name = folder_ / c.written;
  const std::vector<uint8_t> file = ReadAll(name);
  ASSERT_GT(file.size(), 54u) << name;
  if (c.bmpBits == 0) {
    EXPECT_EQ(file[0], 0xFF) << "a JPEG";
  } else {
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[28], c.bmpBits);
    EXPECT_EQ(file[10] | file[11] << 8, c.bmpBits == 8 ? 1078 : 54) << "pixel offset";
  }
  EXPECT_EQ(ProbeSize(name), std::to_string(c.width) + "," + std::to_string(c.height));
  const std::vector<uint8_t> grey = DecodeGrey(name);
  ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height);
  const auto stamp = archive_gen::ReadStamp(grey.data(), c.width, c.height, c.width, 1);
  ASSERT_TRUE(stamp.has_value());
  const int frame = FrameOf(*stamp, spec);
  ASSERT_GE(frame, 0);
  const bool colour = c.kind != FrameKind::JpegGrey;
  EXPECT_LT(MeanDifference(grey, archive_gen::DrawPicture(c.width, c.height, colour, *stamp, frame, spec.seed)), 6.0);
  Close(port);
}

// The print copy ("tmp.bmp") is a 24-bit BMP whatever the picture.
INSTANTIATE_TEST_SUITE_P(
    KindsSizesNames, ShownFrameStills,
    ::testing::Values(StillCase{FrameKind::JpegColour, 704, 576, "shown.bmp", "shown.bmp", 24},
                      StillCase{FrameKind::JpegGrey, 704, 576, "shown.bmp", "shown.bmp", 8},
                      StillCase{FrameKind::JpegColour, 354, 288, "shown.bmp", "shown.bmp", 24},
                      StillCase{FrameKind::JpegGrey, 354, 288, "shown.bmp", "shown.bmp", 8},
                      StillCase{FrameKind::JpegGrey, 354, 288, "tmp.bmp", "tmp.bmp", 24},
                      StillCase{FrameKind::JpegColour, 1280, 720, "shown.bmp", "shown.jpg", 0},
                      StillCase{FrameKind::JpegColour, 1280, 720, "tmp.bmp", "tmp.bmp", 24},
                      StillCase{FrameKind::H264, 352, 288, "shown.bmp", "shown.jpg", 0},
                      StillCase{FrameKind::H264, 352, 288, "tmp.bmp", "tmp.bmp", 24},
                      // A JPEG is saved as it decodes, whatever Type its header gives.
                      StillCase{FrameKind::JpegColour, 354, 288, "shown.bmp", "shown.bmp", 24, 1},
                      StillCase{FrameKind::JpegGrey, 354, 288, "shown.bmp", "shown.bmp", 8, 2}));

struct FieldPairCase {
  int width, height;  // of the pair
  bool merged;
};

class FieldPairStills : public EndToEnd, public ::testing::WithParamInterface<FieldPairCase> {};

// The current frame of a field pair is saved with its second field merged
// in when the fields are wider than 360 pixels; narrower fields are saved
// as the current field alone.
TEST_P(FieldPairStills, MergedOnlyWhenWiderThan360) {
  const FieldPairCase& c = GetParam();
  archive_gen::FragmentSpec spec = StillSpec(FrameKind::JpegGrey, c.width, c.height);
  spec.fields = true;
  const int32_t port = PausedAtAShownFrame(spec, 0x73);
  ASSERT_GE(port, 0);

  const std::string name = folder_ / "pair.bmp";
  ASSERT_TRUE(api_.saveCurrentFrameToFile(port, name.c_str()));
  const int fileHeight = c.merged ? spec.height : spec.height / 2;
  EXPECT_EQ(ProbeSize(name), std::to_string(c.width) + "," + std::to_string(fileHeight));
  const std::vector<uint8_t> grey = DecodeGrey(name);
  ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * fileHeight);
  // The current field (Odd 0) on the even rows, or alone.
  const auto stamp = archive_gen::ReadStamp(grey.data(), c.width, spec.height / 2, c.merged ? 2 * c.width : c.width, 1);
  ASSERT_TRUE(stamp.has_value());
  const int frame = FrameOf(*stamp, spec);
  ASSERT_GE(frame, 0);
  EXPECT_EQ(fragment_->frames[static_cast<size_t>(frame)].odd, 0);
  Close(port);
}

INSTANTIATE_TEST_SUITE_P(Widths, FieldPairStills,
                         ::testing::Values(FieldPairCase{352, 288, false}, FieldPairCase{360, 288, false},
                                           FieldPairCase{362, 288, true}, FieldPairCase{704, 576, true}));

struct ClientCase {
  int width, height;
  int32_t type;  // raw pictures: 5 grey, 6 colour, from byte 0
};

class ClientStills : public EndToEnd, public ::testing::WithParamInterface<ClientCase> {};

// A client's picture and the same picture as two fields, through the file
// and buffer exports; the buffers refuse or bound what they write.
TEST_P(ClientStills, ExportsMatchThePicture) {
  const ClientCase& c = GetParam();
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
  ASSERT_TRUE(api_.convertToBmpFile(full.bytes.data(), 0, c.width, c.height, c.type, whole.c_str()));
  check(whole, "picture to file");
  const std::string fields = folder_ / "fields.bmp";
  ASSERT_TRUE(api_.convertFrameToBmpFile(even.data(), odd.data(), c.width, c.height / 2, c.type, fields.c_str()));
  check(fields, "fields to file");

  // Grey images carry a 1024-byte palette; rows are bare, as the caller
  // reserves them.
  const size_t rowBytes = static_cast<size_t>(c.width) * (colour ? 3 : 1);
  const size_t offset = colour ? 54 : 1078;
  const size_t imageBytes = offset + rowBytes * c.height;
  auto checkImage = [&](const std::vector<uint8_t>& image, const std::string& path, const char* what) {
    ASSERT_TRUE(WriteAll(path, AsBmpFile(image, offset, rowBytes, static_cast<size_t>(c.height))));
    check(path, what);
  };
  constexpr uint8_t kCanary = 0xA5;
  std::vector<uint8_t> buffer(imageBytes + 64, kCanary);
  EXPECT_FALSE(api_.convertToBmpBuf(full.bytes.data(), buffer.data(), static_cast<int32_t>(imageBytes - 1), c.width, c.height,
                     c.type));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == kCanary; })) << "nothing written";
  ASSERT_TRUE(api_.convertToBmpBuf(full.bytes.data(), buffer.data(), static_cast<int32_t>(imageBytes), c.width, c.height, c.type));
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                          [](uint8_t b) { return b == kCanary; }));
  const std::vector<uint8_t> sized(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(imageBytes));
  checkImage(sized, folder_ / "buffer.bmp", "picture to buffer");

  // A count of 0: the caller reserved the image's size itself.
  std::fill(buffer.begin(), buffer.end(), kCanary);
  ASSERT_TRUE(api_.convertToBmpBuf(full.bytes.data(), buffer.data(), 0, c.width, c.height, c.type));
  EXPECT_TRUE(std::equal(sized.begin(), sized.end(), buffer.begin())) << "the same image";
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                          [](uint8_t b) { return b == kCanary; }));

  std::fill(buffer.begin(), buffer.end(), kCanary);
  ASSERT_TRUE(api_.convertFrameToBmpBuf(even.data(), odd.data(), buffer.data(), c.width, c.height / 2, c.type));
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(imageBytes), buffer.end(),
                          [](uint8_t b) { return b == kCanary; }))
      << "writes exactly the image";
  checkImage({buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(imageBytes)}, folder_ / "fields_buffer.bmp",
             "fields to buffer");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClientStills,
                         ::testing::Values(ClientCase{704, 576, 6}, ClientCase{704, 576, 5}, ClientCase{354, 288, 6},
                                           ClientCase{354, 288, 5}));

// A half frame becomes a full-size picture, scaled by the JPEG library.
TEST_F(EndToEnd, HalfFramesAreWrittenFullSize) {
  const archive_gen::Stamp stamp{1001, 3'982'000'080'000LL};
  for (const bool colour : {true, false}) {
    const archive_gen::Picture half = archive_gen::DrawPicture(704, 288, colour, stamp, 2, 5);
    const std::string path = folder_ / (colour ? "half_colour.bmp" : "half_grey.bmp");
    ASSERT_TRUE(api_.convertToBmpFile(half.bytes.data(), 0, 704, 288, colour ? 6 : 5, path.c_str()));
    EXPECT_EQ(ProbeSize(path), "704,576");
    const std::vector<uint8_t> grey = DecodeGrey(path);
    ASSERT_EQ(grey.size(), 704u * 576);
    EXPECT_EQ(archive_gen::ReadStamp(grey.data(), 704, 288, 2 * 704, 1), stamp) << "even rows hold the picture";
  }
}

}  // namespace
