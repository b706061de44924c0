// The list export answers with the result of the last file it wrote, and
// tells the client of every file that failed, one that cannot be opened
// included: (index, -1) through the list callback and a log line naming
// the file. The AVI holds the files that were written.
#include <algorithm>
#include <ostream>
#include <utility>

#include "export_client.h"

namespace {

using namespace export_client;
struct ListCase {
  const char* name;
  std::vector<std::string> files;  // "good", "other", "single" (one frame), "missing"
  bool result;
  ListReports reports;
  int written;  // files in the AVI
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ExportListReports : public LoggedExportClient, public ::testing::WithParamInterface<ListCase> {
 protected:
  void SetUp() override {
    LoggedExportClient::SetUp();
    archive_gen::FragmentSpec spec = SampleSpec();
    Write("good.kvf", spec);
    spec.startMs += 60'000;
    Write("other.kvf", spec);
    spec.frames = 1;
    Write("single.kvf", spec);
    listReports.clear();
  }
};

TEST_P(ExportListReports, ResultIsTheLastFilesAndEachFailureIsTold) {
  const ListCase& c = GetParam();
  Names names;
  for (const std::string& file : c.files) names.names.push_back(folder_ / (file + ".kvf"));
  const std::string avi = folder_ / "all.avi";
  EXPECT_EQ(exportList_(0x100, &names, avi.c_str(), RecordListReport), c.result ? 1 : 0);
  EXPECT_EQ(listReports, c.reports);

  const std::vector<std::string> log = LogLines();
  for (const auto& [index, state] : c.reports) {
    if (state == 0) continue;
    const std::string& file = names.names[static_cast<size_t>(index)];
    const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.starts_with("Korv_Play_ExportListToAvi: ") && line.find(file) != std::string::npos;
    });
    EXPECT_EQ(logged, state == -1) << file;
  }

  if (c.written == 0) return;
  EXPECT_EQ(DecodeErrors(avi), "");
  const int frames =
      std::stoi("0" + Probe(avi, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames"));
  EXPECT_GE(frames, 24 * c.written);
  EXPECT_LE(frames, 25 * c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ExportListReports,
    ::testing::Values(
        ListCase{"missing_between", {"good", "missing", "other"}, true,
                 {{0, 0}, {0, 1}, {1, 0}, {1, -1}, {2, 0}, {2, 1}}, 2},
        ListCase{"missing_last", {"good", "missing"}, true, {{0, 0}, {0, 1}, {1, 0}, {1, -1}}, 1},
        ListCase{"unwritten_last", {"good", "single"}, false, {{0, 0}, {0, 1}, {1, 0}, {1, -1}}, 1},
        ListCase{"unwritten_first", {"single", "good"}, true, {{0, 0}, {0, -1}, {1, 0}, {1, 1}}, 1},
        ListCase{"nothing_written", {"missing"}, false, {{0, 0}, {0, -1}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
