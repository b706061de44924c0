// The built library with the real AVI writer and decoders beside it: a
// version-3 file with sound exported through Korv_Play_ExportToAvi gives an
// AVI that ffprobe and ffmpeg read without error, with a picture per frame
// and the file's sound; its WAV export and its range as an archive file
// read back too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "picture_checks.h"
#include "platform/compressor_dialog.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace {

using playback_testing::RunCommand;

class ExportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    getPlayPort_ = platform::GetProc<decltype(&Korv_Play_GetPlayPort)>(brisca_, "Korv_Play_GetPlayPort");
    openFile_ = platform::GetProc<decltype(&Korv_Play_OpenFile)>(brisca_, "Korv_Play_OpenFile");
    closeFile_ = platform::GetProc<decltype(&Korv_Play_CloseFile)>(brisca_, "Korv_Play_CloseFile");
    freePlayPort_ = platform::GetProc<decltype(&Korv_Play_FreePlayPort)>(brisca_, "Korv_Play_FreePlayPort");
    exportToAvi_ = platform::GetProc<decltype(&Korv_Play_ExportToAvi)>(brisca_, "Korv_Play_ExportToAvi");
    exportToWav_ = platform::GetProc<decltype(&Korv_Play_ExportToWav)>(brisca_, "Korv_Play_ExportToWav");
    exportToFile_ = platform::GetProc<decltype(&Korv_Play_ExportToFile)>(brisca_, "Korv_Play_ExportToFile");
    ASSERT_TRUE(getPlayPort_ && openFile_ && closeFile_ && freePlayPort_ && exportToAvi_ && exportToWav_ &&
                exportToFile_);
  }

  // A second of 176 x 144 colour JPEG frames with 16-bit PCM sound, opened on a port.
  int32_t OpenSample() {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::JpegColour;
    spec.frames = 25;
    spec.sound = true;
    spec.startMs = 46'200LL * 86'400'000 + 11 * 3'600'000;
    std::string error;
    const auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment.has_value()) << error;
    if (!fragment) return -1;
    EXPECT_TRUE(archive_gen::WriteBytes(folder_ / "in.kvf", fragment->bytes));
    const int32_t port = getPlayPort_(0x77);
    EXPECT_GE(port, 0);
    EXPECT_TRUE(openFile_(port, (folder_ / "in.kvf").c_str()));
    return port;
  }

  static std::string Probe(const std::string& path, const std::string& what) {
    return RunCommand("ffprobe -v error " + what + " -of csv=p=0 '" + path + "'");
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  decltype(&Korv_Play_GetPlayPort) getPlayPort_ = nullptr;
  decltype(&Korv_Play_OpenFile) openFile_ = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile_ = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort_ = nullptr;
  decltype(&Korv_Play_ExportToAvi) exportToAvi_ = nullptr;
  decltype(&Korv_Play_ExportToWav) exportToWav_ = nullptr;
  decltype(&Korv_Play_ExportToFile) exportToFile_ = nullptr;
};

TEST_F(ExportEndToEnd, AnAviWavAndArchiveFileOfAPortsFileReadBack) {
  const int32_t port = OpenSample();
  ASSERT_GE(port, 0);

  const std::string avi = folder_ / "out.avi";
  ASSERT_TRUE(exportToAvi_(port, 0, 24, avi.c_str()));
  EXPECT_EQ(RunCommand("ffmpeg -v error -xerror -i '" + avi + "' -f null - 2>&1"), "");
  // Pictures below 240 rows are enlarged to 240, keeping their shape.
  EXPECT_EQ(Probe(avi, "-select_streams v:0 -show_entries stream=width,height"), "293,240\n");
  // Every frame of the file has its picture; positions left empty count too.
  const int frames = std::stoi("0" + Probe(avi, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames"));
  EXPECT_GE(frames, 24);
  EXPECT_EQ(Probe(avi, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"),
            "pcm_s16le,8000,1\n");

  const std::string wav = folder_ / "out.wav";
  ASSERT_TRUE(exportToWav_(port, 0, 4, wav.c_str()));
  EXPECT_EQ(Probe(wav, "-show_entries stream=codec_name,sample_rate"), "pcm_s16le,8000\n");

  const std::string copy = folder_ / "copy.kvf";
  ASSERT_TRUE(exportToFile_(port, 5, 20, copy.c_str()));
  const int32_t copyPort = getPlayPort_(0x78);
  ASSERT_GE(copyPort, 0);
  EXPECT_TRUE(openFile_(copyPort, copy.c_str()));
  for (int32_t p : {port, copyPort}) {
    closeFile_(p);
    freePlayPort_(p);
  }
}

// libav's warnings while the AVI's pictures are compressed (the scaler's,
// into MJPEG's full-range pictures) reach the diagnostics, written here into
// the file TRASSET_LOG names, and not the client's standard error.
TEST_F(ExportEndToEnd, AnMjpegAviExportPrintsNothingOnStandardError) {
  auto settings = platform::GetProc<decltype(&Korv_Play_ExportToAviSettings)>(brisca_, "Korv_Play_ExportToAviSettings");
  ASSERT_NE(settings, nullptr);
  // The writer's compressor, chosen as the user would.
  auto choose = [settings](uint32_t handler) {
    platform::SetCompressorDialogHook([handler](platform::AVICOMPRESSOPTIONS& options) {
      options.fccHandler = handler;
      return true;
    });
    const bool chosen = settings();
    platform::SetCompressorDialogHook(nullptr);
    return chosen;
  };
  ASSERT_TRUE(choose(0x47504A4D));  // "MJPG"
  struct BackToRaw {
    std::function<bool(uint32_t)> choose;
    ~BackToRaw() { choose(0x20424944); }  // "DIB "
  } backToRaw{choose};
  const std::string log = folder_ / "trasset.log";
  ASSERT_EQ(setenv("TRASSET_LOG", log.c_str(), 1), 0);
  const int32_t port = OpenSample();
  ASSERT_GE(port, 0);

  const std::string avi = folder_ / "out.avi";
  ::testing::internal::CaptureStderr();
  const bool exported = exportToAvi_(port, 0, 24, avi.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  unsetenv("TRASSET_LOG");
  EXPECT_TRUE(exported);
  EXPECT_EQ(Probe(avi, "-select_streams v:0 -show_entries stream=codec_name"), "mjpeg\n");
  const std::string lines = folder_.read("trasset.log");
  EXPECT_NE(lines.find("libav [swscaler] deprecated pixel format used"), std::string::npos) << lines;
  closeFile_(port);
  freePlayPort_(port);
}

}  // namespace
