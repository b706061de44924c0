// List exports that can write nothing, through the built library: a join
// or a one-AVI list whose target cannot be created (a missing folder, a
// FIFO, a completely full disk) or is one of the files listed answers
// false and reports every entry failed, each with a log line that says
// why; and no export leaves an empty file behind on a completely full disk.
// A join on a full disk keeps what it told joined of an input read in part.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "archive_walker.h"
#include "export_client.h"
#include "platform/files.h"
#include "testing/file_size_limit.h"

namespace export_refusals {

using namespace export_client;
using testing_support::FileSizeLimit;

class Refusals : public LoggedExportClient {
 protected:
  void SetUp() override {
    LoggedExportClient::SetUp();
    archive_gen::FragmentSpec spec = SampleSpec();
    for (const char* name : {"a.kvf", "b.kvf"}) {
      Write(name, spec);
      names_.names.push_back(folder_ / name);
      spec.startMs += 60'000;
    }
    listReports.clear();
  }
  // The names in the folder, sorted.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "diag.log") entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  Names names_;
};

struct Refusal {
  const char* name;
  int32_t flags;
  // Makes the target in the folder; its path.
  std::function<std::string(const std::filesystem::path& folder)> target;
  bool fullDisk;
};
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

std::string InAMissingFolder(const std::filesystem::path& folder) { return folder / "missing" / "out"; }
std::string AListedFile(const std::filesystem::path& folder) { return folder / "b.kvf"; }
std::string AFifo(const std::filesystem::path& folder) {
  const std::string path = folder / "fifo";
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path;
}
std::string APlainName(const std::filesystem::path& folder) { return folder / "out"; }

class ARefusedList : public Refusals, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ARefusedList, ReportsEveryEntryWithWhyAndLeavesNoFile) {
  const Refusal& r = GetParam();
  const std::string target = r.target(folder_.path());
  const std::vector<std::string> before = Entries();
  int32_t answer;
  {
    std::optional<FileSizeLimit> full;
    if (r.fullDisk) full.emplace(0);
    answer = exportList_(r.flags, &names_, target.c_str(), RecordListReport);
  }
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, -1}, {1, 0}, {1, -1}}));
  // The log lies on the full disk too.
  for (int q = 0; q < 2 && !r.fullDisk; ++q) {
    EXPECT_EQ(LogLinesWith(names_.names[static_cast<size_t>(q)] + " for I=" + std::to_string(q) + " ("), 1u) << q;
  }
  EXPECT_EQ(Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ARefusedList,
    ::testing::Values(Refusal{"join_into_a_missing_folder", 0x1100, InAMissingFolder, false},
                      Refusal{"join_onto_a_listed_file", 0x1100, AListedFile, false},
                      Refusal{"join_onto_a_fifo", 0x1100, AFifo, false},
                      Refusal{"join_on_a_full_disk", 0x1100, APlainName, true},
                      Refusal{"one_avi_into_a_missing_folder", 0x100, InAMissingFolder, false},
                      Refusal{"one_avi_onto_a_listed_file", 0x100, AListedFile, false},
                      Refusal{"one_avi_on_a_full_disk", 0x100, APlainName, true},
                      Refusal{"one_avi_a_file_on_a_full_disk", 0x101, APlainName, true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// On a disk with no room at all every export answers false and leaves no
// file, not even an empty one.
TEST_F(Refusals, NoExportLeavesAnEmptyFileOnACompletelyFullDisk) {
  const int32_t port = Open(names_.names[0]);
  ASSERT_GE(port, 0);
  const std::vector<std::string> before = Entries();
  const std::pair<const char*, std::function<brisca_api::Bool()>> exports[] = {
      {"ExportToAvi", [&] { return exportToAvi_(port, 0, 24, (folder_ / "out.avi").c_str()); }},
      {"ExportToWav", [&] { return exportToWav_(port, 0, 4, (folder_ / "out.wav").c_str()); }},
      {"ExportToFile", [&] { return exportToFile_(port, 0, 24, (folder_ / "out.frg").c_str()); }},
      {"join", [&] { return exportList_(0x1100, &names_, (folder_ / "joined.frg").c_str(), nullptr); }},
      {"one AVI of the list", [&] { return exportList_(0x100, &names_, (folder_ / "all.avi").c_str(), nullptr); }},
  };
  for (const auto& [name, run] : exports) {
    SCOPED_TRACE(name);
    brisca_api::Bool answer;
    {
      FileSizeLimit full(0);
      answer = run();
    }
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Entries(), before);
  }
}

// A one-AVI list whose every file went in, but whose AVI finds no room for
// its index at the close: nothing is kept, so nothing is done.
TEST_F(Refusals, AOneAviListWhoseAviCannotBeFinishedAnswersFalse) {
  const std::string avi = folder_ / "all.avi";
  ASSERT_EQ(exportList_(0x100, &names_, avi.c_str(), nullptr), 1);
  const uint64_t whole = platform::FindFiles(avi)[0].size;
  int32_t answer;
  {
    FileSizeLimit full(whole - 64);
    answer = exportList_(0x100, &names_, avi.c_str(), RecordListReport);
  }
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {1, 0}, {0, -1}, {1, -1}}));
  EXPECT_FALSE(platform::FileExists(avi));
}

// Inputs [whole, cut inside a record, whole] joined on a disk that fills in
// the third: the first input and the records of the second that the log
// tells joined are in the finished file.
TEST_F(Refusals, AJoinOnAFullDiskKeepsWhatItToldJoinedOfAnInputReadInPart) {
  archive_gen::FragmentSpec spec = GreySpec(320, 240);
  Names names;
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 0; i < 3; ++i) {
    spec.startMs += 60'000;
    const std::string name = "in" + std::to_string(i) + ".kvf";
    inputs.push_back(WriteFragment(name, spec, i == 1 ? archive_gen::Damage::CutMidRecord : archive_gen::Damage::None)
                         .bytes);
    names.names.push_back(folder_ / name);
  }
  const std::string joined = folder_ / "joined.kvf";
  ASSERT_EQ(exportList_(0x1100, &names, joined.c_str(), nullptr), 0);
  const auto whole = static_cast<double>(platform::FindFiles(joined)[0].size);
  const auto kept = playback_testing::WalkV3(inputs[1]).records;
  ASSERT_GT(kept.size(), 0u);
  listReports.clear();
  std::ofstream(folder_ / "diag.log", std::ios::trunc);
  {
    // Room for the first two inputs and part of the third.
    FileSizeLimit full(static_cast<uint64_t>(whole * 0.85));
    EXPECT_EQ(exportList_(0x1100, &names, joined.c_str(), RecordListReport), 0);
  }
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}, {2, 0}, {2, -1}}));
  EXPECT_EQ(LogLinesWith("Only part exported of file " + names.names[1] + " for I=1 (" +
                         std::to_string(kept.size()) + " records joined)"),
            1u);

  std::vector<playback_testing::WalkedRecord> expected = playback_testing::WalkV3(inputs[0]).records;
  expected.insert(expected.end(), kept.begin(), kept.end());
  const playback_testing::WalkedFile walked = playback_testing::WalkV3(playback_testing::ReadAll(joined));
  EXPECT_TRUE(walked.indexed);
  ASSERT_EQ(walked.records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walked.records[i].recType, expected[i].recType) << i;
    EXPECT_EQ(walked.records[i].time, expected[i].time) << i;
  }
}

}  // namespace export_refusals
