// The archive-gen program as a user runs it: the H.264 it writes is coded as
// asked, read back by the archive readers and probed with ffmpeg's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "testing/command_output.h"
#include "testing/temp_folder.h"

namespace {

constexpr int kKeyFrameType = 17;

std::string RunArchiveGen(const std::string& arguments, int* status) {
  return testing_support::CommandOutput(std::string("'") + ARCHIVE_GEN_PATH + "' " + arguments + " 2>&1", status);
}

// The frames of a fragment file as the readers find them.
struct ReadFrames {
  std::vector<uint8_t> stream;  // the access units one after another
  std::vector<int> types;
};

ReadFrames ReadH264(const std::string& path) {
  ReadFrames read;
  auto list = brisca::CreateFrameList(-1, path);
  if (!list) return read;
  std::ifstream file(path, std::ios::binary);
  for (int32_t i = 0; i < list->ListCount(); ++i) {
    const brisca::TFrameInfo info = list->GetFrameInfo(i);
    read.types.push_back(info.Type);
    std::vector<uint8_t> unit(static_cast<size_t>(info.Size));
    file.seekg(info.Offset);
    file.read(reinterpret_cast<char*>(unit.data()), info.Size);
    read.stream.insert(read.stream.end(), unit.begin(), unit.end());
  }
  return read;
}

// Every value ffmpeg's header trace gives a syntax element of the stream.
std::vector<int> TracedValues(const std::string& trace, const std::string& element) {
  std::vector<int> values;
  const std::regex line("\\b" + element + "\\s+[01]+ = (\\d+)");
  for (auto m = std::sregex_iterator(trace.begin(), trace.end(), line); m != std::sregex_iterator(); ++m) {
    values.push_back(std::stoi((*m)[1]));
  }
  return values;
}

struct CodingCase {
  const char* name;
  const char* command;  // after --out; the fragment holds kFrames frames
  bool disk;            // the path of the file is printed, one a line
  int gop;
  bool cameraLike;
};

constexpr int kFrames = 15;

void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.name; }

const CodingCase kCodingCases[] = {
    {"FileAsACameraCodes", "file --type h264 --width 320 --height 240 --frames 15 --gop 7 --camera-like", false, 7,
     true},
    {"FileTheQuickestWay", "file --type h264 --width 320 --height 240 --frames 15 --gop 4", false, 4, false},
    {"DiskAsACameraCodes",
     "disk --cameras 1 --days 1 --fragments 1 --type h264 --width 320 --height 240 --frames 15 --gop 5 --camera-like",
     true, 5, true},
};

class CommandLineH264 : public testing::TestWithParam<CodingCase> {};

TEST_P(CommandLineH264, CodesEntropyDeblockingAndKeyFramesAsAsked) {
  const CodingCase& c = GetParam();
  testing_support::TempFolder folder;
  const std::string out = c.disk ? folder.path() : folder / "camera.frg";
  int status = -1;
  const std::string printed = RunArchiveGen(std::string(c.command) + " --out '" + out + "'", &status);
  ASSERT_EQ(status, 0) << printed;
  const std::string fragment = c.disk ? printed.substr(0, printed.find('\n')) : out;

  const ReadFrames read = ReadH264(fragment);
  ASSERT_EQ(read.types.size(), static_cast<size_t>(kFrames)) << fragment;
  for (size_t i = 0; i < read.types.size(); ++i) {
    EXPECT_EQ(read.types[i] == kKeyFrameType, i % static_cast<size_t>(c.gop) == 0) << i;
  }
  const std::string h264 = folder / "stream.h264";
  std::ofstream(h264, std::ios::binary).write(reinterpret_cast<const char*>(read.stream.data()),
                                              static_cast<std::streamsize>(read.stream.size()));

  // CABAC and the deblocking filter of every picture, as the headers say.
  const std::string trace = testing_support::CommandOutput(
      "ffmpeg -hide_banner -nostdin -i '" + h264 + "' -c copy -bsf:v trace_headers -f null - 2>&1");
  const std::vector<int> cabac = TracedValues(trace, "entropy_coding_mode_flag");
  const std::vector<int> deblockingOff = TracedValues(trace, "disable_deblocking_filter_idc");
  ASSERT_FALSE(cabac.empty()) << trace;
  ASSERT_EQ(deblockingOff.size(), static_cast<size_t>(kFrames)) << trace;
  for (const int on : cabac) EXPECT_EQ(on, c.cameraLike ? 1 : 0);
  for (const int off : deblockingOff) EXPECT_EQ(off, c.cameraLike ? 0 : 1);

  // The pictures that decode on their own, as libavcodec finds them.
  const std::string probe =
      testing_support::CommandOutput("ffprobe -v error -show_entries frame=key_frame -of flat '" + h264 + "'");
  std::string keys, expected;
  const std::regex keyFrame(R"(frames\.frame\.\d+\.key_frame=(\d))");
  for (auto m = std::sregex_iterator(probe.begin(), probe.end(), keyFrame); m != std::sregex_iterator(); ++m) {
    keys += (*m)[1];
  }
  for (int i = 0; i < kFrames; ++i) expected += i % c.gop == 0 ? "1" : "0";
  EXPECT_EQ(keys, expected) << probe;
}

INSTANTIATE_TEST_SUITE_P(Codings, CommandLineH264, testing::ValuesIn(kCodingCases),
                         [](const testing::TestParamInfo<CodingCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, RefusesCodingItCannotDo) {
  const struct {
    const char* arguments;
    const char* message;
  } kRefused[] = {
      {"file --type jpeg --camera-like", "--camera-like needs --type h264"},
      {"disk --type wavelet --camera-like", "--camera-like needs --type h264"},
      {"file --type h264 --gop 0", "--gop must be at least 1"},
  };
  testing_support::TempFolder folder;
  for (const auto& r : kRefused) {
    int status = -1;
    const std::string printed = RunArchiveGen(std::string(r.arguments) + " --out '" + (folder / "x.frg") + "'", &status);
    EXPECT_EQ(status, 2) << r.arguments;
    EXPECT_NE(printed.find(r.message), std::string::npos) << printed;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
