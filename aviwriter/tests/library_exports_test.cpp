// The library as its clients see it: loaded by file name, the exports bound
// by name, the temporary file beside the program, the options and the
// compressor chooser, and the checks of every argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "avi_tools.h"
#include "pellum/pellum_api.h"
#include "platform/compressor_dialog.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace pellum_tests {
namespace {

// Drives the library through function pointers looked up by name in the loaded module, so a
// missing or renamed export shows as a failure. The fixture loads the module, binds the exports
// and initialises the library before a test body runs, and undoes this afterwards. The options
// live in the library: tests change them by the setter or through the dialog hook, and a file
// created later follows them. Written files are closed first, then read back for errors, stream
// properties and pixels.
class LoadedPellum : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::LoadLibrary("Pellum.dll");
    // When loading fails this returns from SetUp at once with nothing bound; the test body is
    // skipped, but TearDown still runs.
    ASSERT_NE(nullptr, module_);
    init_ = Bind<int32_t (*)()>("InitVideoForWindows");
    deinit_ = Bind<int32_t (*)()>("DeinitVideoForWindows");
    create_ = Bind<CAviFile* (*)(const char*, int32_t, int32_t, const WAVEFORMATEX*)>("CreateAviFile");
    close_ = Bind<int32_t (*)(CAviFile*)>("CloseAviFile");
    writeDib_ = Bind<int32_t (*)(CAviFile*, const void*, int32_t, const BITMAPINFOHEADER*, uint32_t)>("WriteDibToAviFile");
    writeWave_ = Bind<int32_t (*)(CAviFile*, const void*, int32_t, const WAVEFORMATEX*, uint32_t)>("WriteWaveToAviFile");
    choose_ = Bind<int32_t (*)()>("SetOptionsAviFile");
    options_ = Bind<AVICOMPRESSOPTIONS* (*)()>("GetOptionsAviFile");
    setOptions_ = Bind<int32_t (*)(const AVICOMPRESSOPTIONS*)>("SetOptParamAviFile");
    ASSERT_EQ(0, init_());
  }
  void TearDown() override {
    // The hook goes first: the chooser test's captures a local of the test body by reference, and
    // that local is gone by now.
    platform::SetCompressorDialogHook(nullptr);
    // Null means SetUp stopped before binding. Deinit has to come before the module is freed,
    // since the pointer leads into its code.
    if (deinit_ != nullptr) {
      EXPECT_EQ(0, deinit_());
    }
    platform::FreeLibrary(module_);
  }
  template <class Function>
  Function Bind(const char* name) {
    auto function = platform::GetProc<Function>(module_, name);
    // EXPECT rather than ASSERT, because a fatal assertion can return only from a void function.
    EXPECT_NE(nullptr, function) << name;
    return function;
  }

  platform::ModuleHandle module_ = nullptr;
  int32_t (*init_)() = nullptr;
  int32_t (*deinit_)() = nullptr;
  CAviFile* (*create_)(const char*, int32_t, int32_t, const WAVEFORMATEX*) = nullptr;
  int32_t (*close_)(CAviFile*) = nullptr;
  int32_t (*writeDib_)(CAviFile*, const void*, int32_t, const BITMAPINFOHEADER*, uint32_t) = nullptr;
  int32_t (*writeWave_)(CAviFile*, const void*, int32_t, const WAVEFORMATEX*, uint32_t) = nullptr;
  int32_t (*choose_)() = nullptr;
  AVICOMPRESSOPTIONS* (*options_)() = nullptr;
  int32_t (*setOptions_)(const AVICOMPRESSOPTIONS*) = nullptr;
};

// The temporary files beside the program; other test processes sharing the
// folder may hold some of their own.
std::set<std::string> TemporaryFiles() {
  // Names without the folder, so a caller that opens one must join the folder again. The set keeps
  // them sorted, as the set difference in Added requires.
  std::set<std::string> names;
  for (const auto& found : platform::FindFiles(platform::ProgramFolder() + "/Temp_*.avi")) names.insert(found.name);
  return names;
}

// Gives the names that are new in the second set; with {a, b} before and {b, c} after, that is
// {c}.
std::vector<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  return added;
}

TEST_F(LoadedPellum, TheTemporaryFileLivesFromInitToDeinit) {
  const std::string folder = platform::ProgramFolder();
  // SetUp has already initialised the library, so it is taken down first to get a listing without
  // its file.
  ASSERT_EQ(0, deinit_());
  const std::set<std::string> before = TemporaryFiles();
  ASSERT_EQ(0, init_());
  const std::vector<std::string> ours = Added(before, TemporaryFiles());
  ASSERT_FALSE(ours.empty());
  // Held: a second holder is kept out, as the start-up cleaner of another instance is.
  platform::OpenOptions open;
  open.access = platform::Access::ReadWrite;
  // An exclusive open cannot share the file with the handle the library keeps, so a sharing
  // violation shows that handle is still open; a file merely lying there would open.
  open.lockExclusive = true;
  for (const std::string& name : ours) {
    uint32_t error = 0;
    EXPECT_EQ(nullptr, platform::OpenFile(folder + "/" + name, open, &error)) << name;
    EXPECT_EQ(platform::ERROR_SHARING_VIOLATION, error) << name;
  }
  EXPECT_EQ(0, init_());  // a second init changes nothing
  EXPECT_EQ(Added(before, TemporaryFiles()).size(), ours.size());
  // One deinit is enough after two inits: the calls are not counted in pairs.
  EXPECT_EQ(0, deinit_());
  size_t left = 0;
  // Counts which of the new names still exist. One new file must leave 0; two, one of them another
  // process's, must leave 1.
  for (const std::string& name : ours) left += TemporaryFiles().count(name);
  EXPECT_EQ(left, ours.size() - 1) << "deinit deletes its own file";
  EXPECT_EQ(0, deinit_());
  ASSERT_EQ(0, init_());
}

TEST_F(LoadedPellum, OptionsStartAsRawAndTakeACopyWithoutTheCallersData) {
  AVICOMPRESSOPTIONS* options = options_();
  ASSERT_NE(nullptr, options);
  EXPECT_EQ(kPellumDib, options->fccHandler);
  int format = 0;
  AVICOMPRESSOPTIONS given;
  given.fccType = 0x73646976;
  // A handler of 0 names no compressor, and the library stores the raw handler in its place.
  given.fccHandler = 0;
  given.dwQuality = 5000;
  // Both pointers lead to a local of this test. The library drops them and sets their sizes to 0;
  // kept, they would dangle once the caller returned.
  given.lpFormat = &format;
  given.cbFormat = 4;
  given.lpParms = &format;
  given.cbParms = 4;
  given.dwInterleaveEvery = 3;
  EXPECT_EQ(0, setOptions_(&given));
  // The address stays the same after a set: the values are written into the one block the library
  // hands out, so a pointer fetched earlier sees them.
  EXPECT_EQ(options, options_());
  EXPECT_EQ(kPellumDib, options->fccHandler);
  EXPECT_EQ(5000u, options->dwQuality);
  EXPECT_EQ(3u, options->dwInterleaveEvery);
  EXPECT_EQ(nullptr, options->lpFormat);
  EXPECT_EQ(0u, options->cbFormat);
  EXPECT_EQ(nullptr, options->lpParms);
  EXPECT_EQ(0u, options->cbParms);
  EXPECT_EQ(-1, setOptions_(nullptr));
}

TEST_F(LoadedPellum, TheChooserAnswersConfirmedOrCancelled) {
  AVICOMPRESSOPTIONS* options = options_();
  // Headless: not confirmed, nothing changed.
  EXPECT_EQ(-1, choose_());
  EXPECT_EQ(kPellumDib, options->fccHandler);

  uint32_t shownHandler = 0;
  // The hook stands in for the dialog: it edits the current options by reference, and its return
  // value says whether they were confirmed.
  platform::SetCompressorDialogHook([&](AVICOMPRESSOPTIONS& current) {
    shownHandler = current.fccHandler;
    current.fccHandler = 0x47504A4D;  // "MJPG"
    current.dwQuality = 8000;
    return true;
  });
  EXPECT_EQ(0, choose_());
  EXPECT_EQ(kPellumDib, shownHandler);
  EXPECT_EQ(0x47504A4Du, options->fccHandler);

  // Files created afterwards use the choice.
  testing_support::TempFolder folder;
  const std::string path = folder / "chosen.avi";
  CAviFile* file = create_(path.c_str(), 64, 48, nullptr);
  ASSERT_NE(nullptr, file);
  const Dib dib = ToDib(MakePicture(64, 48, 0), 64, 48, false);
  EXPECT_EQ(0, writeDib_(file, dib.bytes.data(), static_cast<int32_t>(dib.bytes.size()), &dib.header, 0));
  EXPECT_EQ(0, close_(file));
  EXPECT_EQ((std::vector<std::string>{"mjpeg"}), Probe(path, "v:0", "stream=codec_name"));

  platform::SetCompressorDialogHook([](AVICOMPRESSOPTIONS& current) {
    current.fccHandler = 0;
    return false;
  });
  EXPECT_EQ(-1, choose_());
}

TEST_F(LoadedPellum, EveryArgumentIsChecked) {
  testing_support::TempFolder folder;
  const std::string path = folder / "checked.avi";
  // Each call spoils one argument and leaves the rest good, so the null result can be put down to
  // that argument.
  EXPECT_EQ(nullptr, create_(nullptr, 64, 48, nullptr));
  EXPECT_EQ(nullptr, create_("", 64, 48, nullptr));
  EXPECT_EQ(nullptr, create_(path.c_str(), 0, 48, nullptr));
  EXPECT_EQ(nullptr, create_(path.c_str(), 64, -48, nullptr));
  EXPECT_EQ(nullptr, create_(path.c_str(), 64, 100000, nullptr));
  EXPECT_EQ(nullptr, create_((folder / "missing/x.avi").c_str(), 64, 48, nullptr));

  const Dib dib = ToDib(MakePicture(64, 48, 0), 64, 48, false);
  const auto bytes = static_cast<int32_t>(dib.bytes.size());
  const WAVEFORMATEX sound = Pcm(8000, 16, 1);
  const std::vector<uint8_t> samples(160, 0);
  EXPECT_EQ(-1, close_(nullptr));
  EXPECT_EQ(-1, writeDib_(nullptr, dib.bytes.data(), bytes, &dib.header, 0));
  EXPECT_EQ(-1, writeWave_(nullptr, samples.data(), 160, &sound, 0));

  CAviFile* file = create_(path.c_str(), 64, 48, &sound);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(-1, writeDib_(file, dib.bytes.data(), -5, &dib.header, 0));
  // A row of 64 pixels takes 192 bytes, already a multiple of 4, so 48 rows need 9216 bytes and
  // 9215 is one short.
  EXPECT_EQ(-1, writeDib_(file, dib.bytes.data(), bytes - 1, &dib.header, 0));
  // Two bytes would be one whole block of 16-bit mono, so it is the sign that gets this count
  // refused.
  EXPECT_EQ(-1, writeWave_(file, samples.data(), -2, &sound, 0));
  EXPECT_EQ(0, writeDib_(file, dib.bytes.data(), bytes, &dib.header, 0));
  EXPECT_EQ(0, writeWave_(file, samples.data(), 160, &sound, 0));
  EXPECT_EQ(0, close_(file));
  // A closed handle is no longer taken.
  EXPECT_EQ(-1, writeDib_(file, dib.bytes.data(), bytes, &dib.header, 40));
  EXPECT_EQ(-1, close_(file));
  EXPECT_EQ("", ReadingErrors(path));
}

struct OddCase {
  const char* handler;
  int32_t width, height;
  int32_t codedWidth, codedHeight;  // what the stream decodes to
};

class OddSides : public LoadedPellum, public ::testing::WithParamInterface<OddCase> {};

// Every compressor takes a file of odd sides; H.264 codes it one larger, the
// last column or row repeated.
TEST_P(OddSides, EveryCompressorWritesAFileThatDecodesToThePictures) {
  const OddCase c = GetParam();
  AVICOMPRESSOPTIONS options;
  options.fccType = 0x73646976;
  // Puts the first character in the lowest byte: H264 gives 0x34363248. The OR needs a handler
  // that starts at 0, and the inner cast stops a char with its top bit set from spreading ones
  // upwards.
  for (int i = 0; i < 4; ++i) options.fccHandler |= static_cast<uint32_t>(static_cast<uint8_t>(c.handler[i])) << (8 * i);
  options.dwQuality = 9000;
  ASSERT_EQ(0, setOptions_(&options));
  testing_support::TempFolder folder;
  const std::string path = folder / "odd.avi";
  CAviFile* file = create_(path.c_str(), c.width, c.height, nullptr);
  ASSERT_NE(nullptr, file);
  const int frames = 3;
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < frames; ++i) {
    pictures.push_back(MakePicture(c.width, c.height, i));
    const Dib dib = ToDib(pictures.back(), c.width, c.height, false);
    ASSERT_EQ(0, writeDib_(file, dib.bytes.data(), static_cast<int32_t>(dib.bytes.size()), &dib.header,
                           static_cast<uint32_t>(i * 40)));
  }
  ASSERT_EQ(0, close_(file));
  EXPECT_EQ("", ReadingErrors(path));
  EXPECT_EQ((std::vector<std::string>{std::to_string(c.codedWidth) + "," + std::to_string(c.codedHeight)}),
            Probe(path, "v:0", "stream=width,height"));

  const std::vector<uint8_t> decoded = DecodeBgr(path);
  const size_t row = static_cast<size_t>(c.width) * 3;
  // Decoded rows are packed, so with 291 pixels asked for and 292 coded, a picture row is 873
  // bytes and a coded row 876.
  const size_t codedRow = static_cast<size_t>(c.codedWidth) * 3;
  const size_t codedBytes = codedRow * c.codedHeight;
  ASSERT_EQ(codedBytes * frames, decoded.size());
  for (int i = 0; i < frames; ++i) {
    const uint8_t* coded = decoded.data() + i * codedBytes;
    std::vector<uint8_t> area;
    for (int32_t y = 0; y < c.height; ++y) area.insert(area.end(), coded + y * codedRow, coded + y * codedRow + row);
    EXPECT_GT(Psnr(pictures[i].data(), area.data(), area.size()), 30.0) << i;
    // The padding repeats the picture's edge.
    std::vector<uint8_t> edge, padding;
    for (int32_t y = 0; y < c.height; ++y) {
      // Pairs each added pixel with the last real one of its row: for 291 coded as 292, bytes 870
      // to 872 against 873 to 875.
      for (int32_t x = c.width; x < c.codedWidth; ++x) {
        edge.insert(edge.end(), coded + y * codedRow + row - 3, coded + y * codedRow + row);
        padding.insert(padding.end(), coded + y * codedRow + x * 3, coded + y * codedRow + x * 3 + 3);
      }
    }
    // An added row is held against the last real row over the picture's width alone, so the corner
    // where an added column and row meet is not compared.
    for (int32_t y = c.height; y < c.codedHeight; ++y) {
      edge.insert(edge.end(), coded + (c.height - 1) * codedRow, coded + (c.height - 1) * codedRow + row);
      padding.insert(padding.end(), coded + y * codedRow, coded + y * codedRow + row);
    }
    if (!edge.empty()) {
      EXPECT_GT(Psnr(edge.data(), padding.data(), edge.size()), 30.0) << i;
    }
  }
}

// DIB, MJPG and FMP4 keep the sides as given. The H.264 handlers round an odd side up and leave an
// even one alone: 291 by 240 becomes 292 by 240, and 291 by 241 becomes 292 by 242.
INSTANTIATE_TEST_SUITE_P(Compressors, OddSides,
                         ::testing::Values(OddCase{"DIB ", 291, 240, 291, 240}, OddCase{"MJPG", 291, 241, 291, 241},
                                           OddCase{"FMP4", 291, 241, 291, 241}, OddCase{"H264", 291, 240, 292, 240},
                                           OddCase{"H264", 290, 241, 290, 242}, OddCase{"X264", 291, 241, 292, 242}));

// libav's warnings while pictures are compressed reach the library's
// diagnostics (the real Trasset, writing into the file TRASSET_LOG names),
// not the client's standard error: the scaler's into full-range pictures
// for MJPEG, and the MPEG-4 encoder's on a data rate beyond its tolerance.
TEST_F(LoadedPellum, LibavWarningsGoToTheDiagnostics) {
  struct Case {
    const char* handler;
    uint32_t flags, bytesPerSecond;
    const char* line;
  };
  const Case cases[] = {
      {"MJPG", 0, 0, "libav [swscaler] deprecated pixel format used"},
      {"XVID", platform::AVICOMPRESSF_DATARATE, 20'000'000, "Pellum: libav [mpeg4] bitrate tolerance"},
  };
  testing_support::TempFolder folder;
  const std::string log = folder / "trasset.log";
  // Set after SetUp has loaded and initialised the library, so the test relies on the name being
  // looked up later than that.
  ASSERT_EQ(setenv("TRASSET_LOG", log.c_str(), 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    AVICOMPRESSOPTIONS options{};
    std::memcpy(&options.fccHandler, c.handler, 4);
    options.dwFlags = c.flags;
    options.dwBytesPerSecond = c.bytesPerSecond;
    ASSERT_EQ(0, setOptions_(&options));
    const std::string path = folder / (std::string(c.handler) + ".avi");
    const Dib dib = ToDib(MakePicture(64, 48, 0), 64, 48, false);
    ::testing::internal::CaptureStderr();
    // No fatal assertion may stand between the start and the end of the capture, as an early
    // return would leave it running. Failures are therefore kept as -1 and checked afterwards.
    CAviFile* file = create_(path.c_str(), 64, 48, nullptr);
    const int32_t written =
        file != nullptr ? writeDib_(file, dib.bytes.data(), static_cast<int32_t>(dib.bytes.size()), &dib.header, 0)
                        : -1;
    const int32_t closed = file != nullptr ? close_(file) : -1;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(0, written);
    EXPECT_EQ(0, closed);
    // Both cases share one log, so the search is for this case's own line and not for the whole
    // content.
    EXPECT_NE(folder.read("trasset.log").find(c.line), std::string::npos) << folder.read("trasset.log");
  }
  // The variable belongs to the process and would otherwise reach tests that run later.
  unsetenv("TRASSET_LOG");
}

}  // namespace
}  // namespace pellum_tests
