// Version-3 files joined into one: read back by the library's readers and
// walked byte by byte; inputs passed over or cut short, Cancel, a full disk,
// and a join without video.
#include <gtest/gtest.h>

#include <utility>

#include "archive/whole_ms.h"
#include "archive_references.h"
#include "export/archive_join.h"
#include "testing/temp_folder.h"

namespace {

using archive_gen::Damage;
using archive_gen::FrameKind;
using namespace archive_write_test;

using Reports = std::vector<std::pair<int32_t, int32_t>>;

// Index sets the inputs apart: input 1 starts a minute after input 0, with camera 1002 and seed 2,
// so a frame taken from the wrong input shows up in its time or data.
archive_gen::FragmentSpec Input(int index, FrameKind kind, int frames) {
  archive_gen::FragmentSpec spec;
  spec.kind = kind;
  spec.frames = frames;
  spec.width = 64;
  spec.height = 48;
  spec.startMs = kStartMs + index * 60'000;
  spec.camera = 1001 + index;
  spec.seed = static_cast<uint32_t>(index + 1);
  spec.opaqueSize = 200;
  spec.gop = 5;
  return spec;
}

// fragments_ grows in the order of the Write calls. Those in a braced list run from left to right,
// so fragments_[k] describes the k-th file written; a missing file has no entry.
class Join : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const archive_gen::FragmentSpec& spec, Damage damage = Damage::None) {
    fragments_.push_back(WriteFragment(folder_ / name, spec, damage));
    return folder_ / name;
  }
  bool Run(const std::vector<std::string>& files, const brisca::OutputOpener& open = brisca::CreateOutputFile,
           brisca::ProgressSession* progress = nullptr) {
    brisca::JoinSettings settings;
    settings.progress = progress;
    // Reports pile up over several runs in one test, so a test that compares them runs the join
    // once.
    settings.report = [this](int32_t entry, int32_t state) { reports_.emplace_back(entry, state); };
    settings.openOutput = open;
    return brisca::JoinArchiveFiles(files, target_, settings);
  }
  std::vector<ReadFrame> FramesOf(const std::string& path) {
    auto list = brisca::CreateFrameList(-1, path);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the empty list then
    // makes the caller's comparison fail.
    EXPECT_TRUE(list) << path;
    return list ? ReadFrames(*list) : std::vector<ReadFrame>{};
  }

  testing_support::TempFolder folder_;
  // Must stay below folder_: members are initialized in the order of their declaration, and this
  // one uses the folder.
  std::string target_ = folder_ / "joined.frg";
  std::vector<archive_gen::Fragment> fragments_;
  Reports reports_;
};

TEST_F(Join, RecordsOfEveryInputFollowEachOther) {
  archive_gen::FragmentSpec sounding = Input(0, FrameKind::JpegGrey, 12);
  sounding.sound = sounding.text = true;
  archive_gen::FragmentSpec fields = Input(1, FrameKind::Opaque, 14);
  fields.fields = true;
  const std::vector<std::string> files = {Write("a.frg", sounding), Write("b.frg", fields),
                                          Write("c.frg", Input(2, FrameKind::H264, 13))};
  ASSERT_TRUE(Run(files));
  // State 0 is reported when an input starts and 1 when it was joined whole, one input after the
  // other.
  EXPECT_EQ(reports_, (Reports{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));

  auto joined = brisca::CreateFrameList(-1, target_);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->FileDate, fragments_[0].firstTime) << "the first record's date and time";
  EXPECT_EQ(joined->CameraName, "");
  // Kept per input as well as strung together: the expected order is the 12, 14 and 13 frames in a
  // row, while references are checked within the input they come from.
  std::vector<std::vector<ReadFrame>> sources;
  std::vector<ReadFrame> expected;
  for (const auto& file : files) {
    sources.push_back(FramesOf(file));
    expected.insert(expected.end(), sources.back().begin(), sources.back().end());
  }
  const std::vector<ReadFrame> out = ReadFrames(*joined);
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].time, expected[i].time) << i;
    EXPECT_EQ(out[i].type, expected[i].type) << i;
    EXPECT_EQ(out[i].odd, expected[i].odd) << i;
    EXPECT_EQ(out[i].data, expected[i].data) << i;
  }
  ExpectReferencesKept(sources, out);
  // Only the first input has sound and text.
  EXPECT_EQ(joined->GetTotalSound(), static_cast<int32_t>(fragments_[0].sounds.size()));
  EXPECT_EQ(joined->GetTotalText(), static_cast<int32_t>(fragments_[0].texts.size()));

  // The bytes: every input's records in order, each index entry at its
  // record, play positions from the first record.
  const WalkedFile walked = WalkV3(ReadBytes(target_));
  EXPECT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed);
  size_t records = 0;
  for (const auto& f : fragments_) records += f.frames.size() + f.sounds.size() + f.texts.size();
  ASSERT_EQ(walked.records.size(), records);
  for (size_t i = 0; i < records; ++i) {
    // All positions count from the first input's first record, so those of later inputs run on and
    // do not start at 0 again.
    EXPECT_EQ(walked.difTimes[i], *brisca::WholeMsBetween(walked.records[i].time, fragments_[0].firstTime)) << i;
  }
}

// The tail carries the last record's time, whatever its kind: here the
// sound that goes on 800 ms past the last picture.
TEST_F(Join, TheTailTimeIsTheLastRecordsTime) {
  auto sounding = [](int index) {
    archive_gen::FragmentSpec spec = Input(index, FrameKind::Opaque, 3);
    spec.frameIntervalMs = 1000;
    spec.sound = true;
    return spec;
  };
  const std::vector<std::string> files = {Write("a.frg", sounding(0)), Write("b.frg", Input(1, FrameKind::Opaque, 2)),
                                          Write("c.frg", sounding(2))};
  ASSERT_TRUE(Run(files));
  const archive_gen::Fragment& last = fragments_.back();
  // Guards the test itself: if the sound did not outlast the pictures, the last frame's time would
  // pass just as well.
  ASSERT_GT(last.sounds.back().time, last.lastFrameTime);

  const WalkedFile walked = WalkV3(ReadBytes(target_));
  ASSERT_TRUE(walked.indexed);
  EXPECT_EQ(walked.records.back().time, last.sounds.back().time);
  auto joined = brisca::CreateFrameList(-1, target_);
  ASSERT_TRUE(joined);
  // The library's reader must give the sound's time too, although the name speaks of a frame.
  EXPECT_EQ(joined->LastFrameTime, last.sounds.back().time);
}

TEST_F(Join, InputsThatAreNotVersionThreeArePassedOverAndReportedFailed) {
  archive_gen::FragmentSpec older = Input(1, FrameKind::Opaque, 5);
  older.version = 2;
  const std::vector<std::string> files = {Write("a.frg", Input(0, FrameKind::Opaque, 6)), Write("b.frg", older),
                                          folder_ / "missing.frg", Write("d.frg", Input(3, FrameKind::Opaque, 7))};
  EXPECT_FALSE(Run(files)) << "not every input was joined";
  // The version-2 file and the missing one are each reported as started and then as failed with
  // -1, and the input after them is still joined. The 13 frames below are the 6 and 7 of the outer
  // inputs.
  EXPECT_EQ(reports_, (Reports{{0, 0}, {0, 1}, {1, 0}, {1, -1}, {2, 0}, {2, -1}, {3, 0}, {3, 1}}));
  EXPECT_EQ(FramesOf(target_).size(), 13u);
  const WalkedFile walked = WalkV3(ReadBytes(target_));
  EXPECT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed);
  EXPECT_EQ(walked.records.size(), 13u);
}

// state is the second report expected for the damaged input: 1 when all its records were joined,
// -1 when it was cut short.
struct DamageCase {
  Damage damage;
  int32_t state;
  bool wholeFile;  // every frame goes out; else those before the middle one
};

// Takes the helpers from Join and only adds the parameter.
class DamagedInput : public Join, public ::testing::WithParamInterface<DamageCase> {};

// A damaged input gives what lies before the damage; the joined file stays
// sound and the next input follows. The join answers true only when the
// damage left every record whole.
TEST_P(DamagedInput, GivesTheRecordsBeforeTheDamage) {
  const DamageCase& c = GetParam();
  const std::vector<std::string> files = {Write("a.frg", Input(0, FrameKind::Opaque, 4)),
                                          Write("b.frg", Input(1, FrameKind::Opaque, 10), c.damage),
                                          Write("c.frg", Input(2, FrameKind::Opaque, 4))};
  EXPECT_EQ(Run(files), c.state == 1);
  EXPECT_EQ(reports_, (Reports{{0, 0}, {0, 1}, {1, 0}, {1, c.state}, {2, 0}, {2, 1}}));
  // The middle one of 10 frames is frame 5, so frames 0 to 4 go out. With 4 from each neighbour
  // that makes 13 in all, or 18 when the damage spares the records.
  const size_t fromDamaged = c.wholeFile ? 10 : 5;
  EXPECT_EQ(FramesOf(target_).size(), 8 + fromDamaged);
  const WalkedFile walked = WalkV3(ReadBytes(target_));
  EXPECT_TRUE(walked.wellFormed && walked.indexed);
}

// The first two damages touch only what follows the records, the index and the tail, so nothing is
// lost. The others hit a record, and the input ends there.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedInput,
                         ::testing::Values(DamageCase{Damage::TailMissing, 1, true},
                                           DamageCase{Damage::IndexBadCheck, 1, true},
                                           DamageCase{Damage::FrameBadCheck, -1, false},
                                           DamageCase{Damage::RecLength0, -1, false},
                                           DamageCase{Damage::RecLength15, -1, false},
                                           DamageCase{Damage::RecLength17, -1, false},
                                           DamageCase{Damage::HugeSize, -1, false},
                                           DamageCase{Damage::CutMidRecord, -1, false}));

TEST_F(Join, WithoutVideoNoFileIsLeft) {
  // Sound and text records alone do not make a joined file, even though there is something to
  // copy.
  archive_gen::FragmentSpec silent = Input(0, FrameKind::Opaque, 0);
  silent.sound = true;
  silent.text = true;
  silent.frames = 0;
  EXPECT_FALSE(Run({Write("a.frg", silent)}));
  EXPECT_FALSE(platform::FileExists(target_));
}

TEST_F(Join, CancelFinishesWhatWasJoined) {
  const std::vector<std::string> files = {Write("a.frg", Input(0, FrameKind::Opaque, 300)),
                                          Write("b.frg", Input(1, FrameKind::Opaque, 10))};
  {
    // Asked at the first input's start, then after its 128th record.
    ScriptedProgress cancelling(2);
    brisca::ProgressSession progress = brisca::OpenProgress(false);
    EXPECT_FALSE(Run(files, brisca::CreateOutputFile, &progress));
  }
  // The cancelled input ends with -1, and the second is not even reported as started.
  EXPECT_EQ(reports_, (Reports{{0, 0}, {0, -1}}));
  const WalkedFile walked = WalkV3(ReadBytes(target_));
  // Unlike a cancelled range export, a cancelled join still writes its index.
  EXPECT_TRUE(walked.wellFormed && walked.indexed);
  EXPECT_EQ(walked.records.size(), 128u);
}

TEST_F(Join, AnswersFalseWhereverTheDiskFills) {
  archive_gen::FragmentSpec big = Input(0, FrameKind::Opaque, 40);
  // Large frames, so that the disk fills during many separate writes.
  big.opaqueSize = 40'000;
  const std::vector<std::string> files = {Write("a.frg", big), Write("b.frg", Input(1, FrameKind::Opaque, 30))};
  ASSERT_TRUE(Run(files));
  // The size of a complete join is the base for the limits; with exactly that much room the join
  // must succeed again.
  const uint64_t size = ReadBytes(target_).size();
  for (const uint64_t room : {uint64_t{0}, uint64_t{55}, uint64_t{200}, size / 2, size - 40, size - 21, size - 1}) {
    EXPECT_FALSE(Run(files, FillingOpener(room))) << room;
  }
  EXPECT_TRUE(Run(files, FillingOpener(size)));
  // Ignores the path it is given and opens the device, while the join still takes target_ for its
  // output.
  EXPECT_FALSE(Run(files, [](const std::string&, uint32_t* error) {
    return brisca::CreateOutputFile("/dev/full", error);
  })) << "a device that is always full";
  // Clearing up after the failure must not have removed the device.
  EXPECT_TRUE(platform::FileExists("/dev/full"));
}

}  // namespace
