// An export or a join whose target is a file it reads, however the target
// is spelled (another case through a drive letter, doubled separators, a
// hard or symbolic link), answers false before anything is opened for
// writing: the inputs keep their bytes and nothing appears beside them, and
// a list export or join reports every entry failed.
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "export_client.h"
#include "platform/drives.h"

namespace {

using namespace export_client;
using playback_testing::ReadAll;

class ExportOntoSource : public ExportClient {
 protected:
  void SetUp() override {
    ExportClient::SetUp();
    platform::DriveMapping drive;
    drive.letter = 'K';
    drive.folder = folder_.path();
    ASSERT_TRUE(platform::SetDrive(drive));
    archive_gen::FragmentSpec spec = SampleSpec();
    for (const char* name : {"Cam01.kvf", "Cam02.kvf", "Cam03.avi"}) {
      inputs_.emplace_back(name, Write(name, spec));
      spec.startMs += 60'000;
      ++spec.camera;
    }
    std::filesystem::create_hard_link(folder_ / "Cam01.kvf", folder_ / "hard.kvf");
    std::filesystem::create_symlink(folder_ / "Cam01.kvf", folder_ / "soft.kvf");
    listing_ = Listing();
    listReports.clear();
  }

  // Cam01.kvf, spelled every way that reaches it.
  std::vector<std::string> SpellingsOfTheFirst() const {
    return {folder_ / "Cam01.kvf", "K:\\CAM01.KVF",         "k:/cam01.Kvf",
            folder_.path() + "//./Cam01.kvf", folder_ / "hard.kvf", folder_ / "soft.kvf"};
  }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  void ExpectInputsKept(const std::string& what) {
    for (const auto& [name, bytes] : inputs_) {
      const std::vector<uint8_t> now = ReadAll(folder_ / name);
      EXPECT_TRUE(now == bytes) << name << " holds " << now.size() << " bytes of its " << bytes.size()
                                << " after " << what;
    }
    EXPECT_EQ(Listing(), listing_) << "nothing written beside the inputs by " << what;
  }

  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs_;
  std::set<std::string> listing_;
};

TEST_F(ExportOntoSource, EachPortExportRefusesItsOwnFile) {
  const int32_t port = Open(folder_ / "Cam01.kvf");
  ASSERT_GE(port, 0);
  const std::pair<const char*, std::function<brisca_api::Bool(const char*)>> exports[] = {
      {"ExportToFile", [&](const char* target) { return exportToFile_(port, 0, 24, target); }},
      {"ExportToAvi", [&](const char* target) { return exportToAvi_(port, 0, 24, target); }},
      {"ExportToWav", [&](const char* target) { return exportToWav_(port, 0, 4, target); }},
      {"SaveFileMap", [&](const char* target) { return saveFileMap_(port, target); }},
  };
  for (const auto& [name, run] : exports) {
    for (const std::string& target : SpellingsOfTheFirst()) {
      EXPECT_EQ(run(target.c_str()), 0) << name << " onto " << target;
      ExpectInputsKept(std::string(name) + " onto " + target);
    }
  }

  // The port's file still exports to another file.
  const std::string wav = folder_ / "out.wav";
  ASSERT_TRUE(exportToWav_(port, 0, 4, wav.c_str()));
  EXPECT_EQ(Probe(wav, "-show_entries stream=codec_name,sample_rate"), "pcm_s16le,8000\n");
  EXPECT_EQ(DecodeErrors(wav), "");
}

TEST_F(ExportOntoSource, ListExportsAndJoinsRefuseEachOfTheirFiles) {
  Names names;
  names.names = {folder_ / "Cam01.kvf", folder_ / "Cam02.kvf"};
  std::vector<std::string> targets = SpellingsOfTheFirst();
  targets.push_back("K:\\cam02.KVF");
  const std::pair<const char*, int32_t> kinds[] = {{"one AVI", 0x100}, {"join", 0x1100}};
  for (const auto& [kind, flags] : kinds) {
    for (const std::string& target : targets) {
      listReports.clear();
      EXPECT_EQ(exportList_(flags, &names, target.c_str(), RecordListReport), 0) << kind << " onto " << target;
      ExpectInputsKept(std::string(kind) + " onto " + target);
      // Nothing is written, and every entry is told so.
      EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, -1}, {1, 0}, {1, -1}})) << kind << " onto " << target;
    }
  }
  // One AVI per file is named after its file: here one of the listed files.
  names.names = {folder_ / "Cam01.kvf", folder_ / "Cam03.avi"};
  listReports.clear();
  EXPECT_EQ(exportList_(0x101, &names, (folder_ / "any.avi").c_str(), RecordListReport), 0);
  ExpectInputsKept("one AVI per file");
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {0, -1}, {1, 0}, {1, -1}}));
}

}  // namespace
