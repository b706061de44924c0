// The built library: a port export holds the port's file while the progress
// window lets the client's handlers run. A handler that closes the port, or
// opens another file on it, during the export is refused with the port's
// error (PLAY_ERR_EXPORTING); the export writes its whole file, and the port
// can be closed once it has ended.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "archive_write_support.h"
#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "platform/progress_dialog.h"
#include "testing/temp_folder.h"

namespace {

using brisca_api::Bool;
using playback_testing::RunCommand;

// Frames in the source file, and the number the read-back checks count against. The second file
// has 30 frames instead of 50, so a port that took it on during the export would show in its frame
// total.
constexpr int32_t kFrames = 50;
constexpr int32_t kOtherFrames = 30;

// Progress windows that run the client's handler on the export's fifth
// update (a file map opens one window a map).
class HandlerOnFifthUpdate final : public platform::ProgressWindow {
 public:
  // Both arguments are kept by reference and must outlive the window. The count belongs to the
  // test, so it runs on from one window of an export to the next.
  HandlerOnFifthUpdate(int& updates, const std::function<void()>& handler) : updates_(updates), handler_(handler) {}
  void Update(int64_t, int64_t, int64_t) override {
    // The test is for equality, so the handler runs once however many updates follow. With a first
    // window of three updates, the fifth is the second update of the next window.
    if (++updates_ == 5) handler_();
  }
  // A window that reported a cancel could end the export early, and the whole-file checks need it
  // to run to its end.
  bool Cancelled() override { return false; }

 private:
  int& updates_;
  const std::function<void()>& handler_;
};

// Entry points looked up in the loaded module. Each pointer takes its type from the API header's
// declaration, so a changed signature there breaks the build here and not the call at run time.
struct Library {
  platform::ModuleHandle module = nullptr;
  decltype(&Korv_Play_GetPlayPort) getPlayPort = nullptr;
  decltype(&Korv_Play_OpenFile) openFile = nullptr;
  decltype(&Korv_Play_OpenFileInfo) openFileInfo = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort = nullptr;
  decltype(&Korv_Play_GetLastError) getLastError = nullptr;
  decltype(&Korv_Play_GetFileTotalFrames) totalFrames = nullptr;
  decltype(&Korv_Play_ExportToAvi) exportToAvi = nullptr;
  decltype(&Korv_Play_ExportToFile) exportToFile = nullptr;
  decltype(&Korv_Play_ExportToWav) exportToWav = nullptr;
  decltype(&Korv_Play_SaveFileMap) saveFileMap = nullptr;
};

// One export to try: `run` starts it on an open port, and `fault` reads the result back and
// returns what is wrong as text, which the test prints when it fails.
struct PortExport {
  const char* name;
  const char* target;
  std::function<Bool(const Library&, int32_t port, const char* target)> run;
  // Empty when the written file is whole.
  std::function<std::string(const std::string& target)> fault;
};

// The decoder's error stream is merged into its output, so anything it prints becomes the returned
// fault.
std::string AviFault(const std::string& path) {
  const std::string errors = RunCommand("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1");
  if (!errors.empty()) return errors;
  const std::string frames =
      RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                 path + "'");
  // The leading "0" keeps `std::stoi` from throwing on empty output: "" is read as 0 and fails,
  // "50" as 050, which is decimal 50. One frame fewer than the source, 49, is accepted.
  return std::stoi("0" + frames) >= kFrames - 1 ? "" : "frames: " + frames;
}

std::string WavFault(const std::string& path) {
  const std::string probe =
      RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 '" + path + "' 2>&1");
  return probe == "pcm_s16le,8000\n" ? "" : probe;
}

std::string ArchiveFault(const std::string& path) {
  const archive_write_test::WalkedFile walked = archive_write_test::WalkV3(archive_write_test::ReadBytes(path));
  if (!walked.headerSealed || !walked.wellFormed || !walked.indexed) return "records or index damaged";
  int videos = 0;
  // Sound blocks are records too, so only those of type 2 are counted; all 50 must be there.
  for (const auto& record : walked.records) videos += record.recType == 2 ? 1 : 0;
  return videos == kFrames ? "" : "video records: " + std::to_string(videos);
}

std::string MapFault(const std::string& path) {
  const std::vector<uint8_t> bytes = playback_testing::ReadAll(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t video = text.find("VIDEO MAP"), sound = text.find("SOUND MAP");
  if (video == std::string::npos || sound == std::string::npos) return "maps missing";
  int lines = 0;
  // Only line breaks between the two titles count, 53 for 50 frames. Were the sound map first, the
  // loop would not run and the count of 0 would be returned as a fault.
  for (size_t at = video; at < sound; ++at) lines += text[at] == '\n' ? 1 : 0;
  // The title's end, the column line, a line a frame, and the line break
  // that opens the sound map.
  return lines == kFrames + 3 ? "" : "video map line breaks: " + std::to_string(lines);
}

const PortExport kExports[] = {
    {"ExportToAvi", "out.avi",
     [](const Library& l, int32_t port, const char* target) { return l.exportToAvi(port, 0, kFrames - 1, target); },
     AviFault},
    {"ExportToFile", "out.kvf",
     [](const Library& l, int32_t port, const char* target) { return l.exportToFile(port, 0, kFrames - 1, target); },
     ArchiveFault},
    {"ExportToWav", "out.wav",
     [](const Library& l, int32_t port, const char* target) { return l.exportToWav(port, 0, 1000, target); },
     WavFault},
    {"SaveFileMap", "out.txt",
     [](const Library& l, int32_t port, const char* target) { return l.saveFileMap(port, target); }, MapFault},
};

// A call the client makes from inside the export. `run` passes on the library's own answer, which
// the test expects to be false.
struct Handler {
  const char* name;
  std::function<Bool(const Library&, int32_t port, const std::string& other)> run;
};

const Handler kHandlers[] = {
    {"Close", [](const Library& l, int32_t port, const std::string&) { return l.closeFile(port); }},
    {"OpenAnother", [](const Library& l, int32_t port, const std::string& other) { return l.openFile(port, other.c_str()); }},
    {"OpenAnotherInfo",
     [](const Library& l, int32_t port, const std::string& other) { return l.openFileInfo(port, other.c_str()); }},
};

// Points into the two tables above, which have static storage, so the pointers stay valid for the
// whole run.
struct HoldCase {
  const PortExport* exported;
  const Handler* handler;
};

// GoogleTest finds this by argument-dependent lookup and prints the names in place of the struct's
// raw bytes.
void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.exported->name << " with " << c.handler->name; }

class ExportHoldsThePort : public ::testing::TestWithParam<HoldCase> {
 protected:
  void SetUp() override {
    lib_.module = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(lib_.module, nullptr);
    // The slot's own type, with the reference removed, is the function pointer type to ask for. A
    // missing name is reported without stopping, so one run lists them all.
    auto bind = [&](auto& slot, const char* name) {
      slot = platform::GetProc<std::remove_reference_t<decltype(slot)>>(lib_.module, name);
      EXPECT_NE(slot, nullptr) << name;
    };
    bind(lib_.getPlayPort, "Korv_Play_GetPlayPort");
    bind(lib_.openFile, "Korv_Play_OpenFile");
    bind(lib_.openFileInfo, "Korv_Play_OpenFileInfo");
    bind(lib_.closeFile, "Korv_Play_CloseFile");
    bind(lib_.freePlayPort, "Korv_Play_FreePlayPort");
    bind(lib_.getLastError, "Korv_Play_GetLastError");
    bind(lib_.totalFrames, "Korv_Play_GetFileTotalFrames");
    bind(lib_.exportToAvi, "Korv_Play_ExportToAvi");
    bind(lib_.exportToFile, "Korv_Play_ExportToFile");
    bind(lib_.exportToWav, "Korv_Play_ExportToWav");
    bind(lib_.saveFileMap, "Korv_Play_SaveFileMap");
  }
  // The hook refers to locals of the test body, so it must be gone even when the body ends early.
  void TearDown() override { platform::SetProgressDialogHook({}); }

  std::string Write(const std::string& name, int32_t frames) {
    const std::string path = folder_ / name;
    // The LL suffix matters: 46,300 days are 4,000,320,000,000 ms, far past a 32-bit int.
    archive_write_test::WriteFragment(path, {.kind = archive_gen::FrameKind::RawGrey, .frames = frames, .width = 64,
                                             .height = 48, .startMs = 46'300LL * 86'400'000 + 9 * 3'600'000,
                                             .sound = true});
    return path;
  }

  testing_support::TempFolder folder_;
  Library lib_;
};

TEST_P(ExportHoldsThePort, AHandlerChangingThePortIsRefusedAndTheExportWritesItsWholeFile) {
  const PortExport& exported = *GetParam().exported;
  const Handler& handler = *GetParam().handler;
  const std::string source = Write("in.kvf", kFrames);
  const std::string other = Write("other.kvf", kOtherFrames);
  const int32_t port = lib_.getPlayPort(0x4e);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(lib_.openFile(port, source.c_str()));

  int updates = 0;
  int handled = 0;
  // Starts as true, so a handler that never ran cannot pass for one that was refused.
  Bool handlerResult = 1;
  const std::function<void()> onFifth = [&] {
    ++handled;
    handlerResult = handler.run(lib_, port, other);
  };
  // Called for each window the export opens; all of them share one count and one handler.
  platform::SetProgressDialogHook([&]() -> std::unique_ptr<platform::ProgressWindow> {
    return std::make_unique<HandlerOnFifthUpdate>(updates, onFifth);
  });
  const std::string target = folder_ / exported.target;
  EXPECT_TRUE(exported.run(lib_, port, target.c_str()));
  platform::SetProgressDialogHook({});

  EXPECT_EQ(1, handled) << "the export updates its progress at least five times";
  EXPECT_FALSE(handlerResult) << "the port is held by the export";
  EXPECT_EQ(brisca_api::PLAY_ERR_EXPORTING, lib_.getLastError(port));
  // 50 means the port still has its source; 30 would mean the handler's open had replaced it.
  EXPECT_EQ(kFrames, lib_.totalFrames(port)) << "the port keeps its file";
  EXPECT_EQ("", exported.fault(target));

  // In the Close cases this is the very call that was refused during the export.
  EXPECT_TRUE(lib_.closeFile(port)) << "the export has ended";
  lib_.freePlayPort(port);
}

// Pairs each export with each handler: 4 by 3 gives 12 cases.
std::vector<HoldCase> AllCases() {
  std::vector<HoldCase> cases;
  for (const PortExport& e : kExports) {
    for (const Handler& h : kHandlers) cases.push_back({&e, &h});
  }
  return cases;
}

// Gives names such as ExportToAvi_Close. GoogleTest needs them unique and made of letters, digits
// and underscores, which the tables' names must keep to.
INSTANTIATE_TEST_SUITE_P(Exports, ExportHoldsThePort, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.exported->name) + "_" + info.param.handler->name;
});

}  // namespace
