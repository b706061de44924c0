// An export whose target is no regular file (a FIFO, or a device node where
// the test may make one) answers false and leaves the node as it was: no
// export deletes what is not a file, and none writes a file in its place.
// The same file exports to a regular target afterwards, read back by ffmpeg.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <functional>
#include <utility>

#include "export_client.h"

namespace {

using namespace export_client;

struct Node {
  const char* kind;
  std::function<int(const char* path)> make;
  mode_t type;
};

const Node kNodes[] = {
    {"FIFO", [](const char* path) { return mkfifo(path, 0600); }, S_IFIFO},
    // The null device's numbers, made in the scratch folder.
    {"character device", [](const char* path) { return mknod(path, S_IFCHR | 0600, makedev(1, 3)); }, S_IFCHR},
};

class ExportOntoANode : public ExportClient {
 protected:
  void SetUp() override {
    ExportClient::SetUp();
    Write("in.kvf", SampleSpec());
    spec_ = SampleSpec();
    spec_.startMs += 60'000;
    Write("more.kvf", spec_);
    port_ = Open(folder_ / "in.kvf");
    listReports.clear();
  }
  // The node's type, or 0 when the path is missing or another kind of entry.
  static mode_t TypeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
  }

  archive_gen::FragmentSpec spec_;
  int32_t port_ = -1;
};

TEST_F(ExportOntoANode, EveryExportRefusesANodeAndLeavesIt) {
  ASSERT_GE(port_, 0);
  Names names;
  names.names = {folder_ / "in.kvf", folder_ / "more.kvf"};
  const std::pair<const char*, std::function<brisca_api::Bool(const std::string&)>> exports[] = {
      {"ExportToAvi", [&](const std::string& t) { return exportToAvi_(port_, 0, 24, t.c_str()); }},
      {"ExportToWav", [&](const std::string& t) { return exportToWav_(port_, 0, 4, t.c_str()); }},
      {"ExportToFile", [&](const std::string& t) { return exportToFile_(port_, 0, 24, t.c_str()); }},
      {"SaveFileMap", [&](const std::string& t) { return saveFileMap_(port_, t.c_str()); }},
      {"one AVI of the list", [&](const std::string& t) {
         const brisca_api::Bool answer = exportList_(0x100, &names, t.c_str(), RecordListReport);
         // Its one AVI cannot be created: every file is reported failed.
         EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, -1}, {1, 0}, {1, -1}}));
         return answer;
       }},
      {"join", [&](const std::string& t) { return exportList_(0x1100, &names, t.c_str(), nullptr); }},
      // One AVI a file takes its name from the file: in.avi is the node.
      {"one AVI a file", [&](const std::string& t) {
         names.names = {folder_ / "more.kvf", folder_ / "in.kvf"};
         const brisca_api::Bool answer = exportList_(0x101, &names, t.c_str(), RecordListReport);
         names.names = {folder_ / "in.kvf", folder_ / "more.kvf"};
         return answer;
       }},
  };
  int nodesMade = 0;
  for (const Node& node : kNodes) {
    const std::string target = folder_ / "in.avi";
    if (node.make(target.c_str()) != 0) continue;  // not allowed here
    ++nodesMade;
    for (const auto& [name, run] : exports) {
      SCOPED_TRACE(std::string(name) + " onto a " + node.kind);
      listReports.clear();
      EXPECT_EQ(run(target), 0);
      EXPECT_EQ(TypeOf(target), node.type) << "the node is kept";
    }
    // Of one AVI a file, the file before the node's is written; the node's is refused.
    EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, 1}, {1, 0}, {1, -1}}));
    ASSERT_EQ(unlink(target.c_str()), 0);
  }
  EXPECT_GE(nodesMade, 1);

  // A regular target takes the export.
  const std::string avi = folder_ / "in.avi";
  ASSERT_TRUE(exportToAvi_(port_, 0, 24, avi.c_str()));
  EXPECT_EQ(DecodeErrors(avi), "");
  EXPECT_EQ(Probe(avi, "-select_streams a:0 -show_entries stream=codec_name,sample_rate"), "pcm_s16le,8000\n");
  const std::vector<uint8_t> expected = SoundBlocksOf(WriteFragment("again.kvf", SampleSpec()));
  EXPECT_TRUE(SoundOf(avi) == expected);
}

}  // namespace
