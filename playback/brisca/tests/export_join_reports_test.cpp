// A join through the built library (the list export's flag 0x1000) answers
// true only when every input was joined to its end. Of [good, missing,
// version 2, cut short, garbage] it answers false: each input after the
// first is reported -1, the one cut short with a log line of the records it
// gave, and the joined file, walked record by record, holds the first
// input's records and those of the cut one before its cut.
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

class JoinReports : public LoggedExportClient {
 protected:
  void SetUp() override {
    LoggedExportClient::SetUp();
    listReports.clear();
  }
};

// What identifies a record: its type, time and data size.
std::vector<std::tuple<int32_t, double, int32_t>> Records(const std::vector<WalkedRecord>& walked) {
  std::vector<std::tuple<int32_t, double, int32_t>> records;
  for (const WalkedRecord& r : walked) records.emplace_back(r.recType, r.time, r.size);
  return records;
}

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

  const std::vector<WalkedRecord> beforeTheCut = WalkV3(cut.bytes).records;
  ASSERT_FALSE(beforeTheCut.empty());
  ASSERT_LT(beforeTheCut.size(), cut.frames.size() + cut.sounds.size());
  auto expected = Records(WalkV3(good.bytes).records);
  const auto fromTheCut = Records(beforeTheCut);
  expected.insert(expected.end(), fromTheCut.begin(), fromTheCut.end());
  const playback_testing::WalkedFile walked = WalkV3(ReadAll(joined));
  EXPECT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed);
  EXPECT_EQ(Records(walked.records), expected);

  const std::vector<std::string> log = LogLines();
  const std::string inPart = "Korv_Play_ExportListToAvi: Only part exported of file " + names.names[3] +
                             " for I=3 (" + std::to_string(beforeTheCut.size()) + " records joined)";
  EXPECT_EQ(std::count(log.begin(), log.end(), inPart), 1) << "the input cut short is told as joined in part";
}

}  // namespace
