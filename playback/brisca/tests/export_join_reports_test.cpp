// A join through the built library (the list export's flag 0x1000) answers
// true only when every input was joined to its end. Of [good, missing,
// version 2, cut short, garbage] it answers false: each input after the
// first is reported -1, the one cut short with a log line of the records it
// gave, and the joined file, walked record by record, holds the first
// input's records and those of the cut one before its cut. An input that
// ends inside a record header is cut short as one that ends inside a
// record's data.
#include <algorithm>
#include <random>
#include <tuple>

#include "archive_walker.h"
#include "export_client.h"

namespace {

using namespace export_client;
using playback_testing::ReadAll;
using playback_testing::WalkedRecord;
using playback_testing::WalkV3;

// What identifies a record: its type, time and data size.
std::vector<std::tuple<int32_t, double, int32_t>> Records(const std::vector<WalkedRecord>& walked) {
  std::vector<std::tuple<int32_t, double, int32_t>> records;
  for (const WalkedRecord& r : walked) records.emplace_back(r.recType, r.time, r.size);
  return records;
}

class JoinReports : public LoggedExportClient {
 protected:
  void SetUp() override {
    LoggedExportClient::SetUp();
    listReports.clear();
  }

  // The joined file holds the good input's records and the cut one's
  // before its cut, and the log lines from the first one on tell once that
  // entry `index`, the cut file, was joined in part.
  void ExpectJoinedInPart(const archive_gen::Fragment& good, const std::vector<uint8_t>& cut,
                          const std::string& joined, const std::string& cutFile, int32_t index, size_t firstLine) {
    const std::vector<WalkedRecord> beforeTheCut = WalkV3(cut).records;
    ASSERT_FALSE(beforeTheCut.empty());
    auto expected = Records(WalkV3(good.bytes).records);
    const auto fromTheCut = Records(beforeTheCut);
    expected.insert(expected.end(), fromTheCut.begin(), fromTheCut.end());
    const playback_testing::WalkedFile walked = WalkV3(ReadAll(joined));
    EXPECT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed);
    EXPECT_EQ(Records(walked.records), expected);

    const std::vector<std::string> log = LogLines();
    const std::string inPart = "Korv_Play_ExportListToAvi: Only part exported of file " + cutFile + " for I=" +
                               std::to_string(index) + " (" + std::to_string(beforeTheCut.size()) +
                               " records joined)";
    EXPECT_EQ(std::count(log.begin() + static_cast<std::ptrdiff_t>(firstLine), log.end(), inPart), 1)
        << "the input cut short is told as joined in part";
  }
};

TEST_F(JoinReports, AnInputPassedOverOrCutShortMakesTheAnswerFalse) {
  archive_gen::FragmentSpec spec = SampleSpec();
  const archive_gen::Fragment good = WriteFragment("good.kvf", spec);
  spec.startMs += 60'000;
  spec.version = 2;
  spec.sound = false;
  WriteFragment("older.kvf", spec);
  spec.startMs += 60'000;
  spec.version = 3;
  spec.sound = true;
  const archive_gen::Fragment cut = WriteFragment("cut.kvf", spec, archive_gen::Damage::CutMidRecord);
  std::mt19937 random(31);
  std::vector<uint8_t> garbage(4096);
  for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(random());
  ASSERT_TRUE(archive_gen::WriteBytes(folder_ / "garbage.kvf", garbage));

  Names names;
  for (const char* name : {"good.kvf", "missing.kvf", "older.kvf", "cut.kvf", "garbage.kvf"}) {
    names.names.push_back(folder_ / name);
  }
  const std::string joined = folder_ / "joined.kvf";
  EXPECT_EQ(exportList_(0x1000 | 0x100, &names, joined.c_str(), RecordListReport), 0);
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}, {2, 0}, {2, -1}, {3, 0}, {3, -1}, {4, 0}, {4, -1}}));

  ASSERT_LT(WalkV3(cut.bytes).records.size(), cut.frames.size() + cut.sounds.size());
  ExpectJoinedInPart(good, cut.bytes, joined, names.names[3], 3, 0);
}

// An input that ends inside a record, its header or its data, was copied in
// part: it is reported -1 with the records it gave, and the answer is false.
TEST_F(JoinReports, AnInputCutInsideARecordHeaderOrItsDataIsJoinedInPart) {
  archive_gen::FragmentSpec spec = SampleSpec();
  const archive_gen::Fragment good = WriteFragment("good.kvf", spec);
  spec.startMs += 60'000;
  std::string error;
  const auto whole = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(whole) << error;
  const archive_gen::ExpectedFrame& middle = whole->frames[12];
  const std::pair<const char*, int64_t> cuts[] = {{"inside a record header's first 16 bytes", middle.headerOffset + 10},
                                                  {"inside a record header", middle.headerOffset + 20},
                                                  {"inside a record's data", middle.offset + 5}};
  for (const auto& [where, cutAt] : cuts) {
    SCOPED_TRACE(where);
    const std::vector<uint8_t> cut(whole->bytes.begin(), whole->bytes.begin() + cutAt);
    ASSERT_TRUE(archive_gen::WriteBytes(folder_ / "cut.kvf", cut));
    Names names;
    names.names = {folder_ / "good.kvf", folder_ / "cut.kvf"};
    const std::string joined = folder_ / "joined.kvf";
    listReports.clear();
    const size_t linesBefore = LogLines().size();
    EXPECT_EQ(exportList_(0x1000 | 0x100, &names, joined.c_str(), RecordListReport), 0);
    EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}}));

    ASSERT_EQ(WalkV3(cut).records.size(), 12u + 3u) << "frames 0 to 11 and their sound blocks";
    ExpectJoinedInPart(good, cut, joined, names.names[1], 1, linesBefore);
  }
}

}  // namespace
