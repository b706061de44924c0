// The list export answers with the result of the last file it wrote, and
// tells the client of every file that failed, one that cannot be opened
// included: (index, -1) through the list callback and a log line naming
// the file. The AVI holds the files that were written, reported once it is
// closed. With one AVI a file,
// files of one name from different folders each get an AVI of their own.
#include <algorithm>
#include <filesystem>
#include <set>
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
                 {{0, 0}, {1, 0}, {1, -1}, {2, 0}, {0, 1}, {2, 1}}, 2},
        ListCase{"missing_last", {"good", "missing"}, true, {{0, 0}, {1, 0}, {1, -1}, {0, 1}}, 1},
        ListCase{"unwritten_last", {"good", "single"}, false, {{0, 0}, {1, 0}, {1, -1}, {0, 1}}, 1},
        ListCase{"unwritten_first", {"single", "good"}, true, {{0, 0}, {0, -1}, {1, 0}, {1, 1}}, 1},
        ListCase{"nothing_written", {"missing"}, false, {{0, 0}, {0, -1}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An old AVI of a listed file's name is replaced; a name this export has
// already written is not, and the later file's AVI takes a numbered name,
// told in the log. Each AVI shows its own camera's pictures.
class OneAviAFile : public LoggedExportClient {};

TEST_F(OneAviAFile, FilesOfOneNameEachGetAnAviOfTheirOwn) {
  constexpr int kWidth = 320, kHeight = 240;
  archive_gen::FragmentSpec spec = GreySpec(kWidth, kHeight);
  spec.frames = 10;
  Names names;
  for (const char* folder : {"a", "b", "c"}) {
    std::filesystem::create_directory(folder_ / folder);
    Write(std::string(folder) + "/cam.kvf", spec);
    names.names.push_back(folder_ / (std::string(folder) + "/cam.kvf"));
    ++spec.camera;
  }
  const std::string out = folder_ / "out";
  std::filesystem::create_directory(out);
  ASSERT_TRUE(archive_gen::WriteBytes(out + "/cam.avi", {'o', 'l', 'd'}));
  listReports.clear();
  ASSERT_EQ(exportList_(0x101, &names, (out + "/x.avi").c_str(), RecordListReport), 1);
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));

  const std::string avis[] = {out + "/cam.avi", out + "/cam_2.avi", out + "/cam_3.avi"};
  std::set<std::string> listing;
  for (const auto& entry : std::filesystem::directory_iterator(out)) listing.insert(entry.path().string());
  EXPECT_EQ(listing, std::set<std::string>(std::begin(avis), std::end(avis)));
  const std::vector<std::string> log = LogLines();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(avis[i]);
    EXPECT_EQ(DecodeErrors(avis[i]), "");
    const auto stamps = StampsOf(avis[i], kWidth, kHeight);
    EXPECT_EQ(stamps.size(), 10u);
    for (const auto& [position, stamp] : stamps) {
      ASSERT_TRUE(stamp.has_value()) << position;
      EXPECT_EQ(stamp->camera, SampleSpec().camera + i) << position;
    }
    if (i == 0) continue;
    const std::string told = "Korv_Play_ExportListToAvi: File " + names.names[static_cast<size_t>(i)] + " for I=" +
                             std::to_string(i) + " is written as " + avis[i] + ": " + avis[0] +
                             " is this export's AVI of another file";
    EXPECT_EQ(std::count(log.begin(), log.end(), told), 1) << told;
  }
}

}  // namespace
