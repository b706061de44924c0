// Exports that meet a full disk, through the built library with the real
// AVI writer: wherever the disk fills (among the pictures or sound, or at the
// indexes an AVI's close writes) an AVI or range copy answers false and its
// file is gone, so that no reader takes a part for the whole. What a list
// export reported written is never deleted: the one AVI of a list reports its
// files only once it is kept, and a join keeps the inputs it reported joined
// in a finished file that opens, the inputs after reported failed.
#include <ostream>

#include "archive_walker.h"
#include "export_client.h"
#include "platform/files.h"
#include "testing/file_size_limit.h"

namespace {

using namespace export_client;
using testing_support::FileSizeLimit;

class ExportOnAFullDisk : public ExportClient {
 protected:
  void SetUp() override {
    ExportClient::SetUp();
    Write("in.kvf", SampleSpec());
    port_ = Open(folder_ / "in.kvf");
    listReports.clear();
  }
  static uint64_t SizeOf(const std::string& path) {
    const auto found = platform::FindFiles(path);
    return found.empty() ? 0 : found[0].size;
  }

  int32_t port_ = -1;
};

// Where the disk fills, as bytes of room less than the whole file needs.
struct Room {
  const char* where;
  double share;     // of the whole file
  uint64_t short_;  // bytes short of it
  uint64_t Of(uint64_t whole) const { return static_cast<uint64_t>(static_cast<double>(whole) * share) - short_; }
};
constexpr Room kRooms[] = {{"a third in", 1.0 / 3, 0}, {"at the end", 1.0, 1}, {"its last bytes", 1.0, 64}};

TEST_F(ExportOnAFullDisk, AnAviOrWavWhoseWriteFailedIsGone) {
  ASSERT_GE(port_, 0);
  const std::string avi = folder_ / "out.avi";
  const std::string wav = folder_ / "out.wav";
  ASSERT_TRUE(exportToAvi_(port_, 0, 24, avi.c_str()));
  ASSERT_TRUE(exportToWav_(port_, 0, 4, wav.c_str()));
  const uint64_t aviBytes = SizeOf(avi);
  const uint64_t wavBytes = SizeOf(wav);
  for (const Room& room : kRooms) {
    SCOPED_TRACE(room.where);
    bool aviWritten, wavWritten;
    {
      FileSizeLimit full(room.Of(aviBytes));
      aviWritten = exportToAvi_(port_, 0, 24, avi.c_str());
    }
    {
      FileSizeLimit full(room.Of(wavBytes));
      wavWritten = exportToWav_(port_, 0, 4, wav.c_str());
    }
    EXPECT_FALSE(aviWritten);
    EXPECT_FALSE(wavWritten);
    EXPECT_FALSE(platform::FileExists(avi));
    EXPECT_FALSE(platform::FileExists(wav));
  }
  // With room for the whole file both are written again.
  ASSERT_TRUE(exportToAvi_(port_, 0, 24, avi.c_str()));
  ASSERT_TRUE(exportToWav_(port_, 0, 4, wav.c_str()));
  EXPECT_EQ(DecodeErrors(avi), "");
  EXPECT_EQ(DecodeErrors(wav), "");
}

TEST_F(ExportOnAFullDisk, AOneAviListReportsAFileWrittenOnlyOnceItsAviIsKept) {
  archive_gen::FragmentSpec spec = SampleSpec();
  Names names;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "list" + std::to_string(i) + ".kvf";
    Write(name, spec);
    names.names.push_back(folder_ / name);
    spec.startMs += 60'000;
  }
  const std::string avi = folder_ / "all.avi";
  // Room for the first file's pictures and half the second's.
  ASSERT_TRUE(exportToAvi_(port_, 0, 24, avi.c_str()));
  const uint64_t oneFile = SizeOf(avi);
  int32_t answer;
  {
    FileSizeLimit full(oneFile * 3 / 2);
    answer = exportList_(0x100, &names, avi.c_str(), RecordListReport);
  }
  EXPECT_EQ(answer, 0);
  // The AVI could not be finished: the file written into it is not done
  // either, and every file after the full disk is reported too.
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {1, 0}, {1, -1}, {2, 0}, {2, -1}, {3, 0}, {3, -1}, {0, -1}}));
  EXPECT_FALSE(platform::FileExists(avi));
}

// Where the disk fills in a join of three inputs, and what the joined file
// keeps of it.
struct JoinRoom {
  const char* name;
  double share;  // of the whole joined file
  int64_t short_;
  ListReports reports;
  size_t inputsKept;
  bool indexed;  // false: no room was left for the index and tail
};
void PrintTo(const JoinRoom& room, std::ostream* out) { *out << room.name; }

class JoinOnAFullDisk : public ExportOnAFullDisk, public ::testing::WithParamInterface<JoinRoom> {};

TEST_P(JoinOnAFullDisk, KeepsTheInputsReportedJoinedInAFinishedFile) {
  const JoinRoom& room = GetParam();
  archive_gen::FragmentSpec spec = GreySpec(320, 240);
  Names names;
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 0; i < 3; ++i) {
    spec.startMs += 60'000;
    const std::string name = "list" + std::to_string(i) + ".kvf";
    inputs.push_back(Write(name, spec));
    names.names.push_back(folder_ / name);
  }
  const std::string joined = folder_ / "joined.kvf";
  ASSERT_EQ(exportList_(0x1100, &names, joined.c_str(), nullptr), 1);
  const auto whole = static_cast<double>(SizeOf(joined));
  listReports.clear();
  {
    FileSizeLimit full(static_cast<uint64_t>(whole * room.share - static_cast<double>(room.short_)));
    EXPECT_EQ(exportList_(0x1100, &names, joined.c_str(), RecordListReport), 0);
  }
  EXPECT_EQ(listReports, room.reports);

  std::vector<playback_testing::WalkedRecord> expected;
  for (size_t i = 0; i < room.inputsKept; ++i) {
    const auto records = playback_testing::WalkV3(inputs[i]).records;
    expected.insert(expected.end(), records.begin(), records.end());
  }
  const playback_testing::WalkedFile walked = playback_testing::WalkV3(playback_testing::ReadAll(joined));
  EXPECT_TRUE(walked.headerSealed);
  EXPECT_TRUE(walked.wellFormed);
  EXPECT_EQ(walked.indexed, room.indexed);
  ASSERT_EQ(walked.records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walked.records[i].recType, expected[i].recType) << i;
    EXPECT_EQ(walked.records[i].time, expected[i].time) << i;
    EXPECT_EQ(walked.records[i].size, expected[i].size) << i;
  }
  // It opens and plays its pictures into an AVI, stamp by stamp.
  const int32_t port = Open(joined);
  ASSERT_GE(port, 0);
  const std::string avi = folder_ / "joined.avi";
  ASSERT_TRUE(exportToAvi_(port, 0, static_cast<int32_t>(25 * room.inputsKept) - 1, avi.c_str()));
  EXPECT_EQ(DecodeErrors(avi), "");
  const auto stamps = StampsOf(avi, 320, 240);
  ASSERT_EQ(stamps.size(), 25 * room.inputsKept);
  EXPECT_EQ(stamps.rbegin()->second,
            (archive_gen::Stamp{spec.camera, SampleSpec().startMs + 60'000 * static_cast<int64_t>(room.inputsKept) +
                                                 24 * 40}));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, JoinOnAFullDisk,
    ::testing::Values(JoinRoom{"in_the_second_input", 0.5, 0, {{0, 0}, {0, 1}, {1, 0}, {1, -1}, {2, 0}, {2, -1}}, 1,
                               true},
                      JoinRoom{"in_the_third_input", 0.85, 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, -1}}, 2,
                               true},
                      JoinRoom{"at_the_index", 1.0, 64, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}, 3, false}),
    [](const ::testing::TestParamInfo<JoinRoom>& info) { return std::string(info.param.name); });

TEST_F(ExportOnAFullDisk, ARangeCopyThatMeetsAFullDiskIsGone) {
  ASSERT_GE(port_, 0);
  const std::string copy = folder_ / "copy.kvf";
  ASSERT_TRUE(exportToFile_(port_, 0, 24, copy.c_str()));
  const uint64_t copyBytes = SizeOf(copy);
  bool copied;
  {
    FileSizeLimit full(copyBytes / 2);
    copied = exportToFile_(port_, 0, 24, copy.c_str());
  }
  EXPECT_FALSE(copied);
  EXPECT_FALSE(platform::FileExists(copy));

  // With room for the whole file it is written again, and opens on a port.
  ASSERT_TRUE(exportToFile_(port_, 0, 24, copy.c_str()));
  EXPECT_GE(Open(copy), 0);
}

}  // namespace
