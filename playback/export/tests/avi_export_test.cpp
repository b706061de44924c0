// The AVI export against a scripted writer, on generated fragments: picture
// sizes, frame times, padded rows, burnt-in text, the sound handed over,
// failures, Cancel, the list export and the options kept in an ini file.
#include "export/avi_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "archive_fixtures.h"
#include "diagnostics/diag_bridge.h"
#include "export/avi_options.h"
#include "export/avi_picture_size.h"
#include "export/avi_text_burn_in.h"
#include "fake_trasset.h"
#include "platform/loader.h"
#include "services/service_libraries.h"
#include "sound/sound_services.h"
#include "testing/temp_folder.h"

namespace brisca {
namespace {

namespace fakes = platform::fake_modules;

// A writer that records what it is asked.
class ScriptedWriter : public AviWriter {
 public:
  // One entry for each CreateAviFile call that succeeds; a refused call leaves none. The sound
  // format itself is not kept, just whether one was given.
  struct Created {
    std::string path;
    int32_t width, height;
    bool withSound;
  };
  // The header fields are stored as received, so height keeps its sign, and the pixels are copied
  // because the caller's buffer need not outlive the call.
  struct Frame {
    int32_t bytes, width, height, bits, ms;
    uint32_t imageSize;
    std::vector<uint8_t> pixels;
  };
  // The format is copied by value and the samples are dropped; the sound tests check sizes, times
  // and format, not content.
  struct Wave {
    int32_t bytes, ms;
    platform::WAVEFORMATEX format;
  };

  std::vector<Created> created;
  std::vector<Frame> frames;
  std::vector<Wave> waves;
  int closes = 0;
  // Compared with the number of frames already recorded, so 2 lets two frames in and refuses the
  // third. A refused frame is not recorded, so the count stays put and later attempts are refused
  // too. The default -1 matches no count.
  int failFrameAt = -1;  // the frame the writer refuses
  bool failCreate = false;
  // Handed out by address from GetOptionsAviFile, so a test sets these fields before it asks for
  // the options to be saved.
  AVICOMPRESSOPTIONS options{};
  std::vector<AVICOMPRESSOPTIONS> optionsSet;
  // The lpFormat bytes of each call, copied during the call. The structs in optionsSet keep the
  // bare pointer, which may no longer be valid once the call has returned.
  std::vector<std::vector<uint8_t>> formatsSet;

  bool Loaded() override { return true; }
  // The object itself serves as the file handle: it just has to be non-null, as the other methods
  // ignore the handle they are given.
  void* CreateAviFile(const std::string& path, int32_t width, int32_t height,
                      const platform::WAVEFORMATEX* format) override {
    if (failCreate) return nullptr;
    created.push_back({path, width, height, format != nullptr});
    return this;
  }
  // The comma operator counts the close and then returns 0 for success.
  int32_t CloseAviFile(void*) override { return ++closes, 0; }
  int32_t WriteDibToAviFile(void*, const void* pixels, int32_t bytes, const BITMAPINFOHEADER* header,
                            int32_t ms) override {
    if (static_cast<int>(frames.size()) == failFrameAt) return -1;
    const auto* p = static_cast<const uint8_t*>(pixels);
    frames.push_back({bytes, header->biWidth, header->biHeight, header->biBitCount, ms, header->biSizeImage,
                      std::vector<uint8_t>(p, p + bytes)});
    return 0;
  }
  int32_t WriteWaveToAviFile(void*, const void*, int32_t bytes, const platform::WAVEFORMATEX* format,
                             int32_t ms) override {
    waves.push_back({bytes, ms, *format});
    return 0;
  }
  int32_t SetOptionsAviFile() override { return 0; }
  AVICOMPRESSOPTIONS* GetOptionsAviFile() override { return &options; }
  int32_t SetOptParamAviFile(const AVICOMPRESSOPTIONS* o) override {
    optionsSet.push_back(*o);
    const auto* f = static_cast<const uint8_t*>(o->lpFormat);
    // With cbFormat 0 the range is empty and lpFormat is not read, so options without a format
    // record an empty vector.
    formatsSet.emplace_back(f, f + o->cbFormat);
    return 0;
  }
};

constexpr int64_t kDayMs = 86'400'000;
// 09:00 on day 46'000, the day the burn-in test below shows as 2025 12 09. kDayMs is 64 bits wide,
// which the product needs: it is about 3.97 million million.
constexpr int64_t kStart = 46'000 * kDayMs + 9 * 3'600'000;

class AviExportTest : public ::testing::Test {
 protected:
  // Builds the fragment, writes it to the temporary folder and opens it as a frame list. A test
  // that needs a second list while the first is open passes another name, so that the first one's
  // file is not overwritten. The check is an EXPECT because the ASSERT macros cannot be used in a
  // function that returns a value.
  std::unique_ptr<TFrameList> Open(archive_gen::FragmentSpec spec, const std::string& name = "a.frg") {
    const std::string path = archive_test::WriteFragment(folder_, name, archive_test::Build(spec));
    auto list = CreateFrameList(0, path);
    EXPECT_NE(list, nullptr);
    return list;
  }
  // Writes the fragment without opening it and returns its path, for the list export, which opens
  // the files by name itself.
  std::string Write(archive_gen::FragmentSpec spec, const std::string& name) {
    return archive_test::WriteFragment(folder_, name, archive_test::Build(spec));
  }
  // Each spec starts at kStart, and the frames are 40 ms apart unless the test sets
  // frameIntervalMs, as the frame times checked below show.
  static archive_gen::FragmentSpec Spec(archive_gen::FrameKind kind, int width, int height, int frames = 10) {
    archive_gen::FragmentSpec spec;
    spec.kind = kind;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.startMs = kStart;
    return spec;
  }
  // The converter is taken from whatever is bound at the moment of the call, so the sound
  // libraries have to be loaded before this runs. The writer is borrowed from the fixture; tests
  // that want another one replace the pointer in the returned struct.
  AviExportServices Services() {
    AviExportServices services;
    services.writer = &writer_;
    services.createConverter = BoundSoundServices().createConverter;
    return services;
  }

  testing_support::TempFolder folder_;
  ScriptedWriter writer_;
};

// field tells that the picture is a single field, and rule says whether such a field doubles its
// height alone or may double its width too.
struct SizeCase {
  int32_t width, height;
  bool field;
  AviSizeRule rule;
  int32_t expectedWidth, expectedHeight;
};

class AviSizeCases : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AviSizeCases, FollowTheRules) {
  const SizeCase c = GetParam();
  const AviSize size = AviPictureSize(c.width, c.height, c.field, c.rule);
  EXPECT_EQ(size.width, c.expectedWidth);
  EXPECT_EQ(size.height, c.expectedHeight);
}

// A field of 704 x 288 doubles just its height, while 352 x 288 doubles both sides under
// FieldDoublesBoth and the height alone under FieldDoublesHeight. 1920 x 1300 is brought down to
// 1200 rows with the width in proportion: 1920 * 1200 / 1300 = 1772.3, cut to 1772.
INSTANTIATE_TEST_SUITE_P(
    Table, AviSizeCases,
    ::testing::Values(SizeCase{704, 288, true, AviSizeRule::FieldDoublesBoth, 704, 576},
                      SizeCase{352, 288, true, AviSizeRule::FieldDoublesBoth, 704, 576},
                      SizeCase{352, 288, true, AviSizeRule::FieldDoublesHeight, 352, 576},
                      SizeCase{704, 288, false, AviSizeRule::FieldDoublesBoth, 704, 576},
                      SizeCase{1920, 1080, false, AviSizeRule::FieldDoublesBoth, 1920, 1080},
                      SizeCase{1920, 1300, false, AviSizeRule::FieldDoublesBoth, 1772, 1200},
                      SizeCase{160, 120, false, AviSizeRule::FieldDoublesBoth, 320, 240},
                      // Sizes that would divide by zero or overflow give no AVI.
                      SizeCase{704, 0, false, AviSizeRule::FieldDoublesBoth, 0, 0},
                      SizeCase{0, 288, true, AviSizeRule::FieldDoublesBoth, 0, 0},
                      SizeCase{60000, 100, false, AviSizeRule::FieldDoublesBoth, 0, 0}));

TEST(AviBurnIn, FontSizeAndPlaceFollowTheAviHeight) {
  // The arguments after the flags are the AVI's height, the picture's height and the number of
  // lines. At 576 the font is 24 high and half as wide, and one line takes 24 + 4 = 28 rows, which
  // is how far above the bottom edge the text starts.
  BurnInLayout layout = LayoutBurnIn(kBurnAtBottom | kBurnTime, 576, 576, 1);
  EXPECT_EQ(layout.fontHeight, 24);
  EXPECT_EQ(layout.fontWidth, 12);
  EXPECT_EQ(layout.y, 576 - 28);
  // Without kBurnAtBottom the text starts at row 0, whatever the font size or the number of lines.
  layout = LayoutBurnIn(kBurnTime | kBurnDoubleSize, 576, 576, 2);
  EXPECT_EQ(layout.fontHeight, 48);
  EXPECT_EQ(layout.y, 0);
  // A picture well above the AVI's height scales the font with it.
  layout = LayoutBurnIn(kBurnTime, 240, 480, 1);
  // An AVI height of 240 gives a font of 10, and a picture twice that height doubles it to 20.
  EXPECT_EQ(layout.fontHeight, 20);
}

TEST(AviBurnIn, TheTextBlockOfA24BitPictureIsTwiceTheFontHeightALine) {
  struct Case {
    int32_t flags, aviHeight, lines;
    bool colour;
    int32_t rows;
  };
  // Colour pictures take 2 x font x lines and grey ones lines x (font + 4), so the two differ even
  // for one line: 48 rows against 28 at a height of 576.
  const Case cases[] = {
      {kBurnTime, 576, 1, true, 48},                    // 2 x 24 x 1
      {kBurnTime, 576, 2, true, 96},                    // 2 x 24 x 2
      {kBurnTime | kBurnDoubleSize, 576, 2, true, 192}, // 2 x 48 x 2
      {kBurnTime, 240, 2, true, 40},                    // 2 x 10 x 2
      {kBurnTime, 576, 1, false, 28},                   // 1 x (24 + 4)
      {kBurnTime, 576, 2, false, 56},                   // 2 x (24 + 4)
      {kBurnTime | kBurnDoubleSize, 576, 2, false, 104},// 2 x (48 + 4)
  };
  for (const Case& c : cases) {
    // The picture height is passed equal to the AVI height, so no scaling of the font enters the
    // expected row counts.
    const BurnInLayout layout = LayoutBurnIn(c.flags, c.aviHeight, c.aviHeight, c.lines);
    EXPECT_EQ(BurnInRows(layout, c.lines, c.colour), c.rows)
        << c.flags << " " << c.aviHeight << " " << c.lines << " " << c.colour;
  }
}

TEST(AviBurnIn, LinesFollowTheFlags) {
  // A TDateTime counts days, with the time of day as the fraction: 9 h 5 min 3 s is 32'703 of the
  // 86'400 seconds.
  const TDateTime time = static_cast<double>(46'000) + (9 * 3600 + 5 * 60 + 3) / 86400.0;
  EXPECT_EQ(BurnInLines(kBurnTime, time, "cam"), std::vector<std::string>{"09h 05m 03s"});
  // The camera name gets a line of its own, while date and time share one, with two spaces between
  // them.
  EXPECT_EQ(BurnInLines(kBurnCamera | kBurnDate | kBurnTime, time, "cam"),
            (std::vector<std::string>{"cam", "2025 12 09  09h 05m 03s"}));
  // Flags that set just the place and the colour ask for no text, so there are no lines at all.
  EXPECT_TRUE(BurnInLines(kBurnAtBottom | kBurnWhite, time, "cam").empty());
}

TEST(AviBurnIn, WhiteTextLightsTheBottomRowsAndStaysInsideThePicture) {
  AviPicture picture;
  // An even grey of 100 makes the text measurable: any byte above 100 afterwards must have been
  // lit by the burn-in.
  const std::vector<uint8_t> grey(120 * 80, 100);
  ASSERT_TRUE(MakeAviPicture(grey, 120, 80, false, AviSize{}, &picture));
  // Four double-size lines are far taller than the picture.
  BurnInText(picture, {"88h 88m 88s", "88", "88", "88"}, kBurnWhite | kBurnDoubleSize | kBurnShadow, 240);
  int lit = 0;
  for (uint8_t v : picture.rows) lit += v > 100;
  EXPECT_GT(lit, 0);
  // The text is clipped to the picture; the row buffer must not grow to hold the lines that do not
  // fit.
  EXPECT_EQ(picture.rows.size(), size_t{120} * 80);

  // A small font's shadow still leaves the text to be seen.
  AviPicture small;
  ASSERT_TRUE(MakeAviPicture(grey, 120, 80, false, AviSize{}, &small));
  BurnInText(small, {"88h 88m"}, kBurnWhite | kBurnShadow, 120);
  int smallLit = 0;
  for (uint8_t v : small.rows) smallLit += v > 100;
  EXPECT_GT(smallLit, 0);

  AviPicture bottom;
  ASSERT_TRUE(MakeAviPicture(grey, 120, 80, false, AviSize{}, &bottom));
  BurnInText(bottom, {"88h"}, kBurnWhite | kBurnAtBottom, 240);
  // The layout is worked out again with the heights BurnInText uses, 240 for the AVI and 80 for
  // the picture, to find the first row the text may touch. Colour has no part in the placing, so
  // kBurnWhite is left out.
  const BurnInLayout layout = LayoutBurnIn(kBurnAtBottom, 240, 80, 1);
  // Rows above the text block must keep their exact grey; a single changed pixel means the block
  // was placed too high.
  for (int32_t y = 0; y < layout.y; ++y) {
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(bottom.Row(y)[x], 100) << x << "," << y;
  }
  int litBelow = 0;
  for (int32_t y = layout.y; y < 80; ++y) {
    for (int32_t x = 0; x < 120; ++x) litBelow += bottom.Row(y)[x] > 100;
  }
  EXPECT_GT(litBelow, 0);
}

TEST_F(AviExportTest, ARangeOfOneFrameWritesNothing) {
  auto list = Open(Spec(archive_gen::FrameKind::RawGrey, 176, 144));
  // First and last are the same frame. The range is turned down before the writer is asked for a
  // file, so no empty AVI is left behind.
  EXPECT_FALSE(ExportToAvi(*list, 3, 3, folder_ / "out.avi", Services()));
  EXPECT_TRUE(writer_.created.empty());
  EXPECT_TRUE(writer_.frames.empty());
}

TEST_F(AviExportTest, FramesGoInAtTheirTimesWithPaddedRows) {
  // 50 colour pixels make 150 bytes a row, padded to 152.
  auto list = Open(Spec(archive_gen::FrameKind::RawUyvy, 50, 240, 6));
  // Both ends of the range are included: 0 to 5 gives six frames.
  ASSERT_TRUE(ExportToAvi(*list, 0, 5, folder_ / "out.avi", Services()));
  ASSERT_EQ(writer_.created.size(), 1u);
  EXPECT_EQ(writer_.created[0].width, 50);
  EXPECT_EQ(writer_.created[0].height, 240);
  ASSERT_EQ(writer_.frames.size(), 6u);
  for (size_t i = 0; i < writer_.frames.size(); ++i) {
    const auto& f = writer_.frames[i];
    EXPECT_EQ(f.ms, static_cast<int32_t>(i) * 40);
    EXPECT_EQ(f.bits, 24);
    // A negative biHeight marks the rows of a DIB as running from the top down.
    EXPECT_EQ(f.height, -240);
    // The byte count handed over and the header's image size must both include the padding: 152 *
    // 240 = 36'480, not 150 * 240.
    EXPECT_EQ(f.bytes, 152 * 240);
    EXPECT_EQ(f.imageSize, 152u * 240);
  }
  EXPECT_EQ(writer_.closes, 1);
}

// A JPEG goes in as it decodes, colour or grey, whatever Type its header gives.
TEST_F(AviExportTest, MislabelledJpegsGoInAsTheyDecode) {
  // storedType is the Type written to the frame header, chosen to disagree with kind; bits is the
  // depth the decoded picture must have.
  struct Row {
    archive_gen::FrameKind kind;
    int32_t storedType;
    int32_t bits;
  };
  // The JPEG library has to be loaded before the list is exported, as these frames are decoded on
  // the way; the matching free comes after the loop.
  ASSERT_EQ(LoadJpegLibrary(), 0);
  for (const Row& row : {Row{archive_gen::FrameKind::JpegColour, 1, 24}, Row{archive_gen::FrameKind::JpegGrey, 2, 8}}) {
    auto spec = Spec(row.kind, 176, 144, 3);
    spec.storedType = row.storedType;
    auto list = Open(spec);
    // A fresh writer for each row, so that the count of three frames does not include those of the
    // row before.
    ScriptedWriter writer;
    AviExportServices services = Services();
    services.writer = &writer;
    ASSERT_TRUE(ExportToAvi(*list, 0, 2, folder_ / "out.avi", services));
    ASSERT_EQ(writer.frames.size(), 3u);
    for (const auto& f : writer.frames) EXPECT_EQ(f.bits, row.bits) << "Type " << row.storedType;
  }
  FreeJpegLibrary();
}

TEST_F(AviExportTest, AWriterFailureOrAFailedCreateGivesFalse) {
  auto list = Open(Spec(archive_gen::FrameKind::RawGrey, 176, 144));
  // Frames 0 and 1 are accepted and the third is refused. The export must stop there, return false
  // and still close the file exactly once.
  writer_.failFrameAt = 2;
  EXPECT_FALSE(ExportToAvi(*list, 0, 9, folder_ / "out.avi", Services()));
  EXPECT_EQ(writer_.frames.size(), 2u);
  EXPECT_EQ(writer_.closes, 1);

  ScriptedWriter refusing;
  // With no file there is nothing to write to, so not one frame may be offered.
  refusing.failCreate = true;
  AviExportServices services = Services();
  services.writer = &refusing;
  EXPECT_FALSE(ExportToAvi(*list, 0, 9, folder_ / "out.avi", services));
  EXPECT_TRUE(refusing.frames.empty());
}

// Presses Cancel after a given number of progress updates. It registers itself as the process-wide
// provider when constructed and takes itself out when destroyed, so it has to live as long as the
// export it is to cancel.
class CancellingProvider : public IndexProgressProvider {
 public:
  explicit CancellingProvider(int cancelAfter) : cancelAfter_(cancelAfter) { SetIndexProgressProvider(this); }
  ~CancellingProvider() override { SetIndexProgressProvider(nullptr); }
  std::unique_ptr<IndexProgress> Open() override { return std::make_unique<Display>(this); }
  // Counted here and not in the display, so the count carries on if more than one display is
  // opened.
  int updates = 0;

 private:
  struct Display : IndexProgress {
    explicit Display(CancellingProvider* owner) : owner(owner) {}
    void Update(int64_t, int64_t, int64_t) override { ++owner->updates; }
    // Asking does not change the count; the answer turns to true once cancelAfter_ updates have
    // come in and stays true.
    bool Cancelled() override { return owner->updates >= owner->cancelAfter_; }
    CancellingProvider* owner;
  };
  int cancelAfter_;
};

TEST_F(AviExportTest, CancelStopsTheExportWithFalse) {
  auto list = Open(Spec(archive_gen::FrameKind::RawGrey, 176, 144, 20));
  CancellingProvider provider(3);
  EXPECT_FALSE(ExportToAvi(*list, 0, 19, folder_ / "out.avi", Services()));
  // Three updates let three frames through before Cancel is noticed. The file is still closed, as
  // after a writer failure.
  EXPECT_EQ(writer_.frames.size(), 3u);
  EXPECT_EQ(writer_.closes, 1);
}

TEST_F(AviExportTest, BurntInTimeAndFieldPairsInAVersion3Picture) {
  auto spec = Spec(archive_gen::FrameKind::RawGrey, 176, 144, 4);
  // The four frames are now fields, which pair up into two pictures.
  spec.fields = true;
  auto list = Open(spec);
  list->AviWidth = 352;
  list->AviHeight = 288;
  AviWriteJob job;
  // WriteToAvi takes its flags from the job, so the test turns the progress display off here
  // instead of registering a provider.
  job.flags = kBurnTime | kBurnAtBottom | kBurnWhite | kExportNoProgress;
  AviTarget avi;
  // The job is given an open file directly, so CreateAviFile plays no part; the scripted writer
  // ignores the handle, and its own address will do.
  avi.file = &writer_;
  job.target = &avi;
  job.first = 0;
  job.last = list->ListCount() - 1;
  ASSERT_TRUE(WriteToAvi(*list, job, Services()));
  // Second fields are not written on their own; a pair doubles the height.
  ASSERT_EQ(writer_.frames.size(), 2u);
  // The picture goes in at its own 144 rows, not at the list's AviHeight of 288, and it stays grey
  // with the text burnt in.
  EXPECT_EQ(writer_.frames[0].height, -144);
  EXPECT_EQ(writer_.frames[0].bits, 8);
}

// A field pair's merge that the renderer refuses.
int32_t RefusingMerge(uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, uint8_t*) { return 1; }

// Frames left out of the AVI for want of their data, their pair's, or a
// pair that fits: each with its line, the frames around it written.
class AviExportLogTest : public AviExportTest {
 protected:
  // trasset_ is a member, so it exists before the diagnostics library is loaded here and is
  // destroyed after TearDown has freed it.
  void SetUp() override {
    ASSERT_EQ(LoadJpegLibrary(), 0);
    LoadDiagLibrary();
  }
  void TearDown() override {
    FreeDiagLibrary();
    FreeJpegLibrary();
  }
  // The lines of the AVI export that reached the diagnostics after the
  // first ones.
  std::vector<std::string> ExportLinesAfter(size_t first) const {
    const std::vector<OutputCall> outputs = trasset_.outputs();
    std::vector<std::string> lines;
    for (size_t i = first; i < outputs.size(); ++i) {
      if (outputs[i].text.starts_with("TFrameList_v3.WriteToAvi")) lines.push_back(outputs[i].text);
    }
    return lines;
  }

  FakeTrasset trasset_;
};

// Where the JPEG frame header of a frame's data tells the picture's height.
size_t JpegHeightAt(const archive_gen::Fragment& fragment, size_t frame) {
  const auto& f = fragment.frames[frame];
  for (size_t at = static_cast<size_t>(f.offset); at + 9 < static_cast<size_t>(f.offset + f.size); ++at) {
    if (fragment.bytes[at] == 0xFF && fragment.bytes[at + 1] == 0xC0) return at + 5;
  }
  ADD_FAILURE() << "no baseline frame header";
  return 0;
}

TEST_F(AviExportLogTest, AFrameLeftOutIsToldWhyAndTheOthersAreWritten) {
  using archive_gen::FrameKind;
  // Two fields make a picture, so the default of four frames gives two pairs: one to damage and
  // one that must still be written.
  auto fields = [](FrameKind kind, int frames = 4) {
    auto spec = Spec(kind, 64, 48, frames);
    spec.fields = true;
    return spec;
  };
  auto rawFields = fields(FrameKind::Opaque);
  rawFields.opaqueType = 5;
  // Each field of a 64 x 48 picture has 24 rows, so a whole one takes 64 * 24 = 1536 bytes; 100
  // bytes cannot fill it.
  rawFields.opaqueSizes = {64 * 24, 100, 64 * 24, 64 * 24};  // the first pair's second field is short
  struct Case {
    const char* what;
    archive_gen::FragmentSpec spec;
    std::function<void(archive_gen::Fragment&)> damage;  // to the bytes written
    int cutAtFrame;      // the file ends 5 bytes into this frame's data once opened; -1: whole
    bool mergeRefused;   // the renderer's merge of two fields fails
    std::string line;    // after "TFrameList_v3.WriteToAvi: ", with the file name for %s
    size_t written;
  };
  // In the field cases frames 0 and 1 are one pair and 2 and 3 the other. Cutting the file in
  // frame 3 spoils the pair that starts at 2, hence I=2 and one picture written. The height case
  // lowers the low byte by 8, so the second field's header still reads but no longer matches the
  // first. The refused merge has a single pair, so nothing is written.
  const std::vector<Case> cases = {
      {"a frame cut off by the end of the file", Spec(FrameKind::RawGrey, 64, 48, 10), {}, 9, false,
       "Error reading file %s for I=9", 9},
      {"a pair cut off by the end of the file", fields(FrameKind::RawGrey), {}, 3, false,
       "Error reading file %s for I=2", 1},
      {"a JPEG pair whose header does not read", fields(FrameKind::JpegGrey),
       [](archive_gen::Fragment& f) { f.bytes[static_cast<size_t>(f.frames[1].offset)] = 0; }, -1, false,
       "Error reading jpg prop from %s for second I=1", 1},
      {"a JPEG pair of another size", fields(FrameKind::JpegGrey),
       [](archive_gen::Fragment& f) { f.bytes[JpegHeightAt(f, 1) + 1] -= 8; }, -1, false,
       "Error reading jpg prop from %s for compare I=1 and sI=1", 1},
      {"a JPEG pair the renderer does not merge", fields(FrameKind::JpegGrey, 2), {}, -1, true,
       "Error make frame1 from %s for I=1 and sI=1", 0},
      {"a raw pair shorter than its field", rawFields, {}, -1, false, "Error make frame2 from %s for I=1 and sI=1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    archive_gen::Fragment fragment = archive_test::Build(c.spec);
    if (c.damage) c.damage(fragment);
    const std::string path = archive_test::WriteFragment(folder_, "log.frg", fragment);
    auto list = CreateFrameList(0, path);
    ASSERT_NE(list, nullptr);
    if (c.cutAtFrame >= 0) {
      // The cut comes after the list was opened, so the list still counts the frame and the
      // failure shows up when its data is read. Five bytes are left, so the read starts inside the
      // file and comes up short.
      std::filesystem::resize_file(path, static_cast<uintmax_t>(fragment.frames[c.cutAtFrame].offset + 5));
    }
    // The other libraries are blocked and the fake is registered before the services are loaded,
    // because loading is what binds the merge function.
    if (c.mergeRefused) {
      for (const char* name : {"Wrenna.dll", "Ondrel.dll", "Dravik.dll"}) fakes::Block(name);
      fakes::Register("Glimmet.dll", {{"DDCreateFrameYUV", reinterpret_cast<void*>(&RefusingMerge)}});
      LoadServiceLibraries();
    }
    list->AviWidth = 64;
    list->AviHeight = 48;
    // Assigning a new value empties the records but keeps the address, so pointers to writer_ stay
    // good from case to case.
    writer_ = ScriptedWriter{};
    AviTarget avi;
    avi.file = &writer_;
    AviWriteJob job;
    job.flags = kExportNoProgress;
    job.target = &avi;
    job.first = 0;
    job.last = list->ListCount() - 1;
    // Taken after the list is opened and just before the export, so that lines from the opening
    // are not counted.
    const size_t before = trasset_.outputs().size();
    // The result is not checked: a frame left out shows in the diagnostic line and the number of
    // frames.
    WriteToAvi(*list, job, Services());
    if (c.mergeRefused) {
      // The fake is blocked and the services loaded again while the block holds; clearing the
      // fakes first would leave nothing to stop the library from being bound again.
      fakes::Block("Glimmet.dll");
      LoadServiceLibraries();  // unbinds the fake again
      fakes::Clear();
    }
    EXPECT_EQ(writer_.frames.size(), c.written);
    std::string expected = "TFrameList_v3.WriteToAvi: " + c.line + "\r\n";
    expected.replace(expected.find("%s"), 2, path);
    // Comparing whole vectors also demands that the fault is told once and that the undamaged
    // frames add no line.
    EXPECT_EQ(ExportLinesAfter(before), std::vector<std::string>{expected});
  }
}

TEST_F(AviExportTest, TwoListedFilesFollowEachOtherOnOneTimeLine) {
  auto spec = Spec(archive_gen::FrameKind::RawGrey, 176, 144, 61);
  // 61 frames a second apart span exactly 60 s, which keeps the expected times round. The second
  // file starts an hour after the first, a gap that must not show in the AVI.
  spec.frameIntervalMs = 1000;
  const std::string a = Write(spec, "a.frg");
  spec.startMs += 3'600'000;
  const std::string b = Write(spec, "b.frg");
  // The smallest string list the export can read; the index is not checked beyond what the vector
  // needs.
  struct Names : brisca_api::TStrings {
    std::vector<std::string> names;
    int32_t GetCount() override { return static_cast<int32_t>(names.size()); }
    std::string Get(int32_t i) override { return names[static_cast<size_t>(i)]; }
  } names;
  names.names = {a, b};
  // Pairs of file index and state, in the order reported: 0 when a file is begun, 1 when it is
  // done, -1 when it has failed.
  std::vector<std::pair<int32_t, int32_t>> reports;
  const auto report = [&](int32_t i, int32_t s) { reports.emplace_back(i, s); };

  ASSERT_TRUE(ExportListToAvi(kExportNoProgress, &names, folder_ / "all.avi", report, Services()));
  ASSERT_EQ(writer_.created.size(), 1u);
  EXPECT_EQ(writer_.created[0].path, folder_ / "all.avi");
  ASSERT_EQ(writer_.frames.size(), 122u);
  EXPECT_EQ(writer_.frames[60].ms, 60'000);
  // The second file's first frame takes the time of the first file's last one, 60'000 ms, so the
  // hour between them is gone. Its last frame then falls at 60'000 + 60 * 1000 = 120'000.
  EXPECT_EQ(writer_.frames[61].ms, 60'000);
  EXPECT_EQ(writer_.frames[121].ms, 120'000);
  // Each file is done once the AVI that holds it is closed.
  EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

  // One AVI a file, each from 0 ms, named after its source.
  writer_ = ScriptedWriter{};
  // Of x.avi just the folder is used; each AVI gets its name from its source file. The empty
  // callback shows that reports are optional.
  ASSERT_TRUE(ExportListToAvi(kExportNoProgress | kExportAviPerFile | 0x200, &names, folder_ / "x.avi", {},
                              Services()));
  ASSERT_EQ(writer_.created.size(), 2u);
  EXPECT_EQ(writer_.created[1].path, folder_ / "b.avi");
  EXPECT_EQ(writer_.created[1].width, 360);
  EXPECT_EQ(writer_.created[1].height, 272);
  // Frame 61 is the first of the second file, and its time starts again at 0 because it opens a
  // new AVI.
  EXPECT_EQ(writer_.frames[61].ms, 0);
  EXPECT_EQ(writer_.closes, 2);

  // A file that cannot be opened is reported failed; the result is the last written file's.
  writer_ = ScriptedWriter{};
  names.names = {a, folder_ / "missing.frg"};
  reports.clear();
  EXPECT_TRUE(ExportListToAvi(kExportNoProgress, &names, folder_ / "all.avi", report, Services()));
  EXPECT_EQ(writer_.frames.size(), 61u);
  // The missing file fails as soon as its turn comes, but the first file is not reported done
  // until the shared AVI is closed, so {0, 1} comes last.
  EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {1, -1}, {0, 1}}));

  // Flag 0x1000 joins the files into one archive file and writes no AVI.
  writer_ = ScriptedWriter{};
  names.names = {a, b};
  reports.clear();
  ASSERT_TRUE(ExportListToAvi(kExportJoinArchive | kExportNoProgress, &names, folder_ / "all.frg", report, Services()));
  EXPECT_TRUE(writer_.created.empty());
  // When joining, each file is finished before the next one is begun, unlike the shared AVI above,
  // where both wait for the close.
  EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  const auto joined = CreateFrameList(-1, (folder_ / "all.frg").c_str());
  ASSERT_NE(joined, nullptr);
  // The joined file is read back through the library: 61 + 61 frames, none lost or merged at the
  // seam.
  EXPECT_EQ(joined->ListCount(), 122);
  names.names.clear();
  // An empty list and a null one both give false, as there is no file whose result could be
  // returned.
  EXPECT_FALSE(ExportListToAvi(0, &names, folder_ / "all.avi", {}, Services()));
  EXPECT_FALSE(ExportListToAvi(0, nullptr, folder_ / "all.avi", {}, Services()));
}

TEST(AviExportPaths, PerFileNamesReplaceTheLastThreeCharacters) {
  // The folder comes from the AVI path and the file name from the source, with its last three
  // characters turned into avi. Both kinds of path separator have to work, as do sources with an
  // extension other than frg.
  EXPECT_EQ(PerFileAviPath("C:\\Export\\out.avi", "D:\\Arc\\2025\\cam01_0900.frg"), "C:\\Export\\cam01_0900.avi");
  EXPECT_EQ(PerFileAviPath("/tmp/x/out.avi", "/a/b/c.dat"), "/tmp/x/c.avi");
}

// The sound services: g721 and the converter library, nothing else.
class AviSoundTest : public AviExportTest {
 protected:
  void SetUp() override {
    // Blocking has to come before loading, since a library that is already bound would stay in
    // use. TearDown goes the other way: it frees the libraries first and then clears the fakes.
    for (const char* name : {"Pellum.dll", "Fennick.dll"}) fakes::Block(name);
    LoadLaterServiceLibraries();
  }
  void TearDown() override {
    FreeServiceLibraries();
    fakes::Clear();
  }

  // Exports 50 frames with sound of the given kind and returns a copy of the waves. The export's
  // result goes through ok, so the test can check both.
  std::vector<ScriptedWriter::Wave> Export(archive_gen::SoundKind kind, bool* ok) {
    auto spec = Spec(archive_gen::FrameKind::RawGrey, 176, 144, 50);
    spec.sound = true;
    spec.soundKind = kind;
    auto list = Open(spec);
    *ok = ExportToAvi(*list, 0, 49, folder_ / "out.avi", Services());
    return writer_.waves;
  }
};

struct SoundCase {
  archive_gen::SoundKind kind;
  // Whether CreateAviFile was given a sound format. It is for PCM sources alone in the table
  // below, although the coded kinds also arrive as PCM blocks later.
  bool createdWithSound;
};

// AviSoundTest already brings in ::testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class AviSoundCases : public AviSoundTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(AviSoundCases, BlocksGoInAsPcmFromTheFirstFrame) {
  bool ok = false;
  const auto waves = Export(GetParam().kind, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(writer_.created.size(), 1u);
  EXPECT_EQ(writer_.created[0].withSound, GetParam().createdWithSound);
  // Every 200 ms block of the 50 frames, the one at the first frame's time included.
  ASSERT_EQ(waves.size(), 10u);
  for (size_t i = 0; i < waves.size(); ++i) {
    const auto& wave = waves[i];
    EXPECT_EQ(wave.format.wFormatTag, 1);
    EXPECT_EQ(wave.format.wBitsPerSample, 16);
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    // Two bytes a sample frame at 16 bits means one channel.
    EXPECT_EQ(wave.format.nBlockAlign, 2);
    // 8000 samples a second, 16 bits.
    EXPECT_EQ(wave.bytes, 3200);
    EXPECT_EQ(wave.ms, static_cast<int32_t>(i) * 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AviSoundCases,
                         ::testing::Values(SoundCase{archive_gen::SoundKind::Pcm, true},
                                           SoundCase{archive_gen::SoundKind::ImaAdpcm, false},
                                           SoundCase{archive_gen::SoundKind::MuLaw, false},
                                           SoundCase{archive_gen::SoundKind::ALaw, false},
                                           SoundCase{archive_gen::SoundKind::G726, false}));

TEST_F(AviExportTest, SoundWithoutItsDecoderIsLeftOut) {
  // No g721 and no converter library bound: coded blocks are skipped, not written as noise.
  auto spec = Spec(archive_gen::FrameKind::RawGrey, 176, 144, 50);
  spec.sound = true;
  spec.soundKind = archive_gen::SoundKind::G726;
  auto list = Open(spec);
  // A missing decoder costs the sound but not the export: the result is true and all 50 pictures
  // are there.
  EXPECT_TRUE(ExportToAvi(*list, 0, 49, folder_ / "out.avi", Services()));
  EXPECT_TRUE(writer_.waves.empty());
  EXPECT_EQ(writer_.frames.size(), 50u);

  // An IMA ADPCM block that cannot be decoded fails the export, frames and all written.
  writer_ = ScriptedWriter{};
  spec.soundKind = archive_gen::SoundKind::ImaAdpcm;
  // Another file name, because the first list still has a.frg open.
  auto adpcm = Open(spec, "b.frg");
  AviExportServices services = Services();
  // A converter that cannot be created makes the ADPCM blocks undecodable. Unlike the G.726 case
  // this turns the result to false, yet the pictures are still written in full.
  services.createConverter = [](int32_t, void**) { return -1; };
  EXPECT_FALSE(ExportToAvi(*adpcm, 0, 49, folder_ / "out.avi", services));
  EXPECT_EQ(writer_.frames.size(), 50u);
}

// An ini file in memory.
class MemoryIni : public brisca_api::TCustomIniFile {
 public:
  std::map<std::string, int32_t> integers;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::vector<uint8_t>> streams;
  int erased = 0;

  // Counted so that a test can tell that old values were erased before the new ones were written.
  void EraseSection(const std::string&) override {
    ++erased;
    integers.clear();
    strings.clear();
    streams.clear();
  }
  void WriteInteger(const std::string&, const std::string& key, int32_t value) override { integers[key] = value; }
  void WriteString(const std::string&, const std::string& key, const std::string& value) override {
    strings[key] = value;
  }
  void WriteBinaryStream(const std::string&, const std::string& key, std::span<const uint8_t> bytes) override {
    // The span belongs to the caller, so its bytes are copied into the map.
    streams[key].assign(bytes.begin(), bytes.end());
  }
  int32_t ReadInteger(const std::string&, const std::string& key, int32_t fallback) override {
    auto found = integers.find(key);
    return found == integers.end() ? fallback : found->second;
  }
  // A missing key gives an empty vector, the same answer as a stream stored with no bytes.
  std::vector<uint8_t> ReadBinaryStream(const std::string&, const std::string& key) override {
    auto found = streams.find(key);
    return found == streams.end() ? std::vector<uint8_t>{} : found->second;
  }
};

TEST(AviOptions, RoundTripThroughTheIniFile) {
  ScriptedWriter writer;
  std::vector<uint8_t> format = {1, 2, 3, 4, 5};
  // The fields are type, handler, key frame interval, quality, bytes per second, flags, format
  // with its size, parameters with their size, and interleave. The two size and pointer pairs
  // differ on purpose: one has five bytes, the other none.
  writer.options = {0x73646976, 0x64697678, 25, 7500, 1000, 8, format.data(), 5, nullptr, 0, 1};
  MemoryIni ini;
  ASSERT_TRUE(GetExportToAviOptions(ini, writer));
  EXPECT_EQ(ini.erased, 1);
  // The codec is stored as text, low byte first: 0x64697678 is the bytes 78 76 69 64, which read
  // xvid.
  EXPECT_EQ(ini.strings["VideCodec"], "xvid");
  // The key dwFlags carries the bytes per second, 1000, and not the flags value of 8. Both values
  // still come back in their own fields below, so writing and reading have to keep to the same
  // mapping.
  EXPECT_EQ(ini.integers["dwFlags"], 1000);
  EXPECT_EQ(ini.integers["cbFormat"], 5);
  // A size of 0 is not stored at all; reading then falls back to 0 and a null pointer, as checked
  // below.
  EXPECT_EQ(ini.integers.count("cbParms"), 0u);

  ASSERT_TRUE(SetExportToAviOptions(ini, writer));
  ASSERT_EQ(writer.optionsSet.size(), 1u);
  const AVICOMPRESSOPTIONS& back = writer.optionsSet[0];
  EXPECT_EQ(back.fccType, 0x73646976u);
  EXPECT_EQ(back.fccHandler, 0x64697678u);
  EXPECT_EQ(back.dwKeyFrameEvery, 25u);
  EXPECT_EQ(back.dwQuality, 7500u);
  EXPECT_EQ(back.dwBytesPerSecond, 1000u);
  EXPECT_EQ(back.dwFlags, 8u);
  EXPECT_EQ(back.dwInterleaveEvery, 1u);
  EXPECT_EQ(back.cbParms, 0u);
  EXPECT_EQ(back.lpParms, nullptr);
  // Compared through the copy made during the call, as back.lpFormat need not be valid any more.
  EXPECT_EQ(writer.formatsSet[0], format);

  // An empty ini gives the defaults.
  MemoryIni empty;
  ASSERT_TRUE(SetExportToAviOptions(empty, writer));
  // Read low byte first like the codec above, this is the text DIB followed by a space.
  EXPECT_EQ(writer.optionsSet[1].fccHandler, 0x20424944u);
}

TEST(AviOptions, StoredSizesAreCheckedAgainstWhatReadsBack) {
  ScriptedWriter writer;
  MemoryIni ini;
  // The stored size promises 8 bytes but the stream holds 3, so taking the size at its word would
  // read past the end.
  ini.integers["cbFormat"] = 8;
  ini.streams["lpFormat"] = {1, 2, 3};
  EXPECT_FALSE(SetExportToAviOptions(ini, writer));
  // Here size and stream agree, so it is the limit itself, passed by one byte, that has to turn
  // them down.
  ini.integers["cbFormat"] = kMaxAviOptionBytes + 1;
  ini.streams["lpFormat"].assign(kMaxAviOptionBytes + 1, 0);
  EXPECT_FALSE(SetExportToAviOptions(ini, writer));
  // A negative size must be refused before it is taken as an unsigned count, where -4 would become
  // a huge one.
  ini.integers["cbFormat"] = -4;
  EXPECT_FALSE(SetExportToAviOptions(ini, writer));
  // None of the three refusals may reach the writer, not even with part of the options.
  EXPECT_TRUE(writer.optionsSet.empty());

  // A writer that has no options to give: saving must return false instead of reading through the
  // null pointer.
  struct NoOptions : ScriptedWriter {
    AVICOMPRESSOPTIONS* GetOptionsAviFile() override { return nullptr; }
  } missing;
  EXPECT_FALSE(GetExportToAviOptions(ini, missing));
}

}  // namespace
}  // namespace brisca
