// The MP4 writer as its clients see it: through the loaded library's
// kvContainer, with the written files read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/command_output.h"
#include "fennick/fennick_api.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"
#include "x264_streams.h"

namespace fennick_tests {
namespace {

using testing_support::CommandOutput;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The units of a 25 fps baseline stream with an IDR every 12 pictures.
const std::vector<Bytes>& Stream() {
  // Encoded once, on the first call, and shared by the tests, which only read it. Its 30 pictures
  // put an IDR at 0, 12 and 24, and the tests pick units by those positions.
  static const std::vector<Bytes> units = EncodeStream({kWidth, kHeight, 30, "baseline", 12});
  return units;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Probe(const std::string& path, const std::string& entries) {
  // csv=p=0 drops the section name from each line, leaving the bare values joined by commas, the
  // form the expectations compare with.
  return Lines(CommandOutput("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 '" + path +
                             "'"));
}

// Empty when ffmpeg decodes the whole file without a word.
std::string DecodingErrors(const std::string& path) {
  int status = 0;
  // -xerror turns a decoding error into a failing exit, and 2>&1 brings the messages into the
  // captured text. Either sign makes the result non-empty, as the status is appended even when
  // nothing was said.
  const std::string said = CommandOutput("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1", &status);
  return status == 0 && said.empty() ? std::string() : said + " (status " + std::to_string(status) + ")";
}

// The types of the file's top-level boxes, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> boxes;
  uint64_t offset = 0;
  const uint64_t size = std::filesystem::file_size(path);
  // Each box starts with a 32-bit big-endian size and a four-character type. The size counts the
  // header too, so adding it to the offset lands on the next box: 00 00 00 20 moves on by 32
  // bytes.
  while (offset + 8 <= size) {
    // Zeroed for each box, as a last box shorter than 16 bytes fills only part of it.
    uint8_t header[16] = {};
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(header), 16);
    uint64_t boxSize = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    // A size of 1 says that the real size is the 64-bit number after the type; a size of 0 says
    // that the box runs to the end of the file.
    if (boxSize == 1) {
      boxSize = 0;
      for (int i = 8; i < 16; ++i) boxSize = (boxSize << 8) | header[i];
    } else if (boxSize == 0) {
      boxSize = size - offset;
    }
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    // A size below 8 cannot cover its own header; going on would read the same place again or land
    // inside the box.
    if (boxSize < 8) break;
    offset += boxSize;
  }
  return boxes;
}

// Each test loads the library in SetUp and passes one record to its calls. The record carries the
// writer from call to call: state is set once a name is taken and is null again after a close,
// which is how TearDown tells an unfinished test.
class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::LoadLibrary("Fennick.dll");
    ASSERT_NE(nullptr, module_);
    container_ = platform::GetProc<KvContainerFn>(module_, "kvContainer");
    ASSERT_NE(nullptr, container_);
  }
  void TearDown() override {
    // The close has to come before FreeLibrary, because container_ points into the module.
    if (record_.state) container_(command(kContainerClose));
    platform::FreeLibrary(module_);
  }
  // Only the three request fields change; state and the picture size stay as they were. The
  // defaults clear the data pointer and length, so a close does not carry those of the write
  // before it.
  CONTAINER_RECORD* command(uint32_t code, const void* data = nullptr, uint32_t length = 0) {
    record_.command = code;
    record_.data = data;
    record_.length = length;
    return &record_;
  }
  int32_t setName(const std::string& name) {
    return container_(command(kContainerSetFileName, name.c_str(), static_cast<uint32_t>(name.size())));
  }
  int32_t write(const Bytes& unit) {
    return container_(command(kContainerWrite, unit.data(), static_cast<uint32_t>(unit.size())));
  }
  int32_t close() { return container_(command(kContainerClose)); }

  platform::ModuleHandle module_ = nullptr;
  KvContainerFn container_ = nullptr;
  CONTAINER_RECORD record_{0, nullptr, 0, 0, nullptr, 0, kWidth, kHeight, 0};
  testing_support::TempFolder folder_;
};

TEST_F(Container, WrittenFileIs25FpsKeyedAtIdrWithIndexFirst) {
  const std::string path = folder_ / "stream.mp4";
  ASSERT_EQ(kContainerOk, setName(path));
  for (const Bytes& unit : Stream()) ASSERT_EQ(kContainerOk, write(unit));
  EXPECT_EQ(kContainerOk, close());
  EXPECT_EQ(nullptr, record_.state);

  EXPECT_EQ(std::vector<std::string>{"h264,320,240,25/1,25/1,30"},
            Probe(path, "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames"));
  const std::vector<std::string> packets = Probe(path, "packet=pts_time,flags");
  ASSERT_EQ(30u, packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    char expected[32];
    // At 25 fps a picture lasts 0.04 s: packet 12 must read 0.480000,K_ and packet 13 0.520000,__.
    std::snprintf(expected, sizeof expected, "%.6f,%s", static_cast<double>(i) * 0.04, i % 12 == 0 ? "K_" : "__");
    EXPECT_EQ(expected, packets[i]) << "packet " << i;
  }
  const std::vector<std::string> boxes = TopLevelBoxes(path);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(boxes.end(), moov);
  ASSERT_NE(boxes.end(), mdat);
  EXPECT_LT(moov, mdat) << "the index goes ahead of the data";
  EXPECT_EQ("", DecodingErrors(path));
}

TEST_F(Container, FirstUnitsThatOpenOrNot) {
  const Bytes delimiter = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};
  // The parameter sets alone open the file without becoming a picture.
  Bytes parameterSets;
  for (const Bytes& nal : SplitNalUnits(Stream()[0])) {
    if (NalType(nal) == 7 || NalType(nal) == 8) parameterSets = Join({parameterSets, nal});
  }
  struct Case {
    const char* name;
    std::vector<Bytes> units;
    // Only the answer to the first unit varies; the units after it must be accepted, even the P
    // pictures that are then left out of the file.
    int32_t firstResult;
    int written;  // pictures in the file, -1 for no file
  };
  // In the second case units 1 and 2 are P pictures with no IDR before them, while 12 is an IDR
  // and 13 the P picture after it, which leaves two pictures in the file.
  const std::vector<Case> cases = {
      {"delimiter before the SPS", {Join({delimiter, Stream()[0]}), Stream()[1], Stream()[2]}, kContainerOk, 3},
      {"P pictures before the first IDR are dropped",
       {parameterSets, Stream()[1], Stream()[2], Stream()[12], Stream()[13]},
       kContainerOk,
       2},
      {"a slice first opens nothing", {Stream()[1]}, kContainerRefused, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / ("case" + std::to_string(i) + ".mp4");
    ASSERT_EQ(kContainerOk, setName(path));
    EXPECT_EQ(c.firstResult, write(c.units[0]));
    for (size_t u = 1; u < c.units.size(); ++u) EXPECT_EQ(kContainerOk, write(c.units[u]));
    EXPECT_EQ(kContainerOk, close());
    if (c.written < 0) {
      // The name was taken, but with no unit accepted the file is not created.
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{std::to_string(c.written)}, Probe(path, "stream=nb_frames"));
    EXPECT_EQ("K_", Probe(path, "packet=flags").at(0));
    EXPECT_EQ("", DecodingErrors(path));
  }
}

TEST_F(Container, RefusedFirstUnitCanBeRetried) {
  const std::string path = folder_ / "retry.mp4";
  ASSERT_EQ(kContainerOk, setName(path));
  // The refusal leaves the name in place, so the next write can open the file without another
  // setName.
  EXPECT_EQ(kContainerRefused, write(Stream()[1]));
  EXPECT_EQ(kContainerOk, write(Stream()[0]));
  EXPECT_EQ(kContainerRefused, setName(folder_ / "other.mp4")) << "the file is already open";
  EXPECT_EQ(kContainerOk, close());
  EXPECT_EQ(std::vector<std::string>{"1"}, Probe(path, "stream=nb_frames"));
}

TEST_F(Container, WriteFailuresAreReported) {
  // The name is taken although its folder is missing; the failure shows only when the first unit
  // has to open the file.
  ASSERT_EQ(kContainerOk, setName(folder_ / "no-such-folder/stream.mp4"));
  EXPECT_EQ(kContainerOpenFailed, write(Stream()[0]));
  EXPECT_EQ(kContainerOk, close()) << "nothing was open";

  // A device that takes no byte refuses the file's header; nothing opens.
  ASSERT_EQ(kContainerOk, setName("/dev/full"));
  EXPECT_EQ(kContainerHeaderFailed, write(Stream()[0]));
  EXPECT_EQ(kContainerHeaderFailed, write(Stream()[0]));
  EXPECT_EQ(kContainerOk, close());

  // The index is moved ahead of the data at the end by reading the file back
  // under its name; without it the file's end cannot be written.
  const std::string path = folder_ / "vanishing.mp4";
  ASSERT_EQ(kContainerOk, setName(path));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kContainerOk, write(Stream()[i]));
  ASSERT_TRUE(std::filesystem::remove(path));
  // Close reports the failure and still clears the state, so the record is not left holding a
  // broken file.
  EXPECT_EQ(kContainerWriteFailed, close());
  EXPECT_EQ(nullptr, record_.state);
}

TEST_F(Container, NameIsTakenWithinItsLength) {
  const std::string path = folder_ / "bounded.mp4";
  const std::string buffer = path + "-and-what-follows";  // no zero where the name ends
  // The length covers only the path, and the byte after it is not a terminator. Reading on to the
  // zero would create the longer name, which the last check rules out.
  ASSERT_EQ(kContainerOk, container_(command(kContainerSetFileName, buffer.data(), static_cast<uint32_t>(path.size()))));
  ASSERT_EQ(kContainerOk, write(Stream()[0]));
  ASSERT_EQ(kContainerOk, close());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(buffer));
}

TEST_F(Container, BadArgumentsAreRefused) {
  EXPECT_EQ(kContainerRefused, container_(nullptr));
  const std::string overlong(4096, 'a');
  const char empty[1] = {0};
  struct Case {
    const char* name;
    uint32_t command;
    const void* data;
    uint32_t length;
  };
  // Every row runs with a null state, and each refusal must leave it null, so no row affects the
  // next.
  const Case withoutState[] = {
      {"close", kContainerClose, nullptr, 0},
      {"write", kContainerWrite, Stream()[0].data(), static_cast<uint32_t>(Stream()[0].size())},
      {"nothing", kContainerNothing, nullptr, 0},
      {"unknown command", 4, nullptr, 0},
      {"null name", kContainerSetFileName, nullptr, 5},
      {"name of length 0", kContainerSetFileName, "a.mp4", 0},
      {"empty name", kContainerSetFileName, empty, 1},
      {"overlong name", kContainerSetFileName, overlong.data(), static_cast<uint32_t>(overlong.size())},
  };
  for (const Case& c : withoutState) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kContainerRefused, container_(command(c.command, c.data, c.length)));
    EXPECT_EQ(nullptr, record_.state);
  }

  ASSERT_EQ(kContainerOk, setName(folder_ / "arguments.mp4"));
  void* const state = record_.state;
  EXPECT_EQ(kContainerOk, container_(command(kContainerNothing)));
  EXPECT_EQ(kContainerRefused, container_(command(5)));
  EXPECT_EQ(kContainerRefused, container_(command(kContainerWrite, nullptr, 10)));
  EXPECT_EQ(kContainerRefused, container_(command(kContainerWrite, Stream()[0].data(), 0)));
  record_.width = 0;
  EXPECT_EQ(kContainerRefused, write(Stream()[0])) << "no picture width";
  record_.width = kWidth;
  int madeUp = 0;
  // The real pointer is put back afterwards; without it the open state could not be closed.
  record_.state = &madeUp;
  EXPECT_EQ(kContainerRefused, close()) << "a state the library did not make";
  record_.state = state;
  EXPECT_EQ(kContainerOk, close());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "arguments.mp4"));
}

}  // namespace
}  // namespace fennick_tests
