// Exports that meet a full disk, through the built library with the real
// AVI writer: wherever the disk fills (among the pictures or sound, or at the
// indexes an AVI's close writes) the answer is false and the file is gone,
// so that no reader takes a part for the whole. The list export stops at the
// first file its one AVI could not take. A join reports an input done only
// once its records are on the disk, and a join or range copy that could not
// be written whole is gone too.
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

TEST_F(ExportOnAFullDisk, TheListStopsAtTheFirstFileItsAviCannotTake) {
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
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}}));
  EXPECT_FALSE(platform::FileExists(avi));
}

TEST_F(ExportOnAFullDisk, AJoinOrRangeCopyThatMeetsAFullDiskIsGone) {
  ASSERT_GE(port_, 0);
  archive_gen::FragmentSpec spec = SampleSpec();
  Names names;
  for (int i = 0; i < 3; ++i) {
    spec.startMs += 60'000;
    const std::string name = "list" + std::to_string(i) + ".kvf";
    Write(name, spec);
    names.names.push_back(folder_ / name);
  }
  const std::string joined = folder_ / "joined.kvf";
  const std::string copy = folder_ / "copy.kvf";
  ASSERT_EQ(exportList_(0x1100, &names, joined.c_str(), RecordListReport), 1);
  ASSERT_TRUE(exportToFile_(port_, 0, 24, copy.c_str()));
  const uint64_t joinedBytes = SizeOf(joined);
  const uint64_t copyBytes = SizeOf(copy);
  bool copied;
  listReports.clear();
  {
    // Room for the first input and half the second.
    FileSizeLimit full(joinedBytes / 2);
    EXPECT_EQ(exportList_(0x1100, &names, joined.c_str(), RecordListReport), 0);
    FileSizeLimit fuller(copyBytes / 2);
    copied = exportToFile_(port_, 0, 24, copy.c_str());
  }
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}}));
  EXPECT_FALSE(copied);
  EXPECT_FALSE(platform::FileExists(joined));
  EXPECT_FALSE(platform::FileExists(copy));

  // With room for the whole files both are written again, and open on a port.
  ASSERT_EQ(exportList_(0x1100, &names, joined.c_str(), nullptr), 1);
  ASSERT_TRUE(exportToFile_(port_, 0, 24, copy.c_str()));
  EXPECT_GE(Open(joined), 0);
  EXPECT_GE(Open(copy), 0);
}

}  // namespace
