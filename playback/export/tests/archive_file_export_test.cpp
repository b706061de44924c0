// A frame range of generated files of every version written as a new archive
// file, read back by the library's readers and walked byte by byte; frames
// that cannot be read, Cancel and a full disk.
#include <gtest/gtest.h>

#include <cmath>

#include "archive/whole_ms.h"
#include "archive_references.h"
#include "export/archive_file_export.h"
#include "platform/text.h"
#include "testing/temp_folder.h"

namespace {

using archive_gen::FrameKind;
using namespace archive_write_test;

// Base of the cases below. Sound, text, fields and gop keep the generator's defaults unless a
// helper or a test sets them, so each case names only what it is about.
archive_gen::FragmentSpec Spec(int version, FrameKind kind, int frames) {
  archive_gen::FragmentSpec spec;
  spec.version = version;
  spec.kind = kind;
  spec.frames = frames;
  spec.width = 64;
  spec.height = 48;
  spec.startMs = kStartMs;
  spec.opaqueSize = 300;
  return spec;
}

// first and last are what the export is asked for, copiedFirst and copiedLast what must come out.
// They differ when the request is limited to the file or moved back to a key frame.
struct RangeCase {
  const char* name;
  archive_gen::FragmentSpec spec;
  int32_t first, last;
  int32_t copiedFirst, copiedLast;  // source frames that go out
};

// Takes the spec by value and returns the changed copy, as the next two helpers do, so calls can
// be nested around Spec.
archive_gen::FragmentSpec WithSound(archive_gen::FragmentSpec spec) {
  spec.sound = true;
  spec.text = true;
  return spec;
}
archive_gen::FragmentSpec WithFields(archive_gen::FragmentSpec spec) {
  spec.fields = true;
  return spec;
}
archive_gen::FragmentSpec WithGop(archive_gen::FragmentSpec spec, int gop) {
  spec.gop = gop;
  return spec;
}

// GoogleTest builds a new fixture for each case, so each has its own folder and the fixed file
// names do not clash.
class RangeExport : public ::testing::TestWithParam<RangeCase> {
 protected:
  testing_support::TempFolder folder_;
};

// Checks the output twice: through the library's reader against the source's frames, then as raw
// bytes against what the generator says it wrote. The second check catches errors that writer and
// reader might share.
TEST_P(RangeExport, WrittenFileReadsBackAsTheRange) {
  const RangeCase& c = GetParam();
  const std::string sourcePath = folder_ / "source.frg";
  const archive_gen::Fragment fragment = WriteFragment(sourcePath, c.spec);
  auto source = brisca::CreateFrameList(-1, sourcePath);
  ASSERT_TRUE(source);
  const std::string outPath = folder_ / "out.frg";
  ASSERT_TRUE(brisca::ExportToFile(*source, c.first, c.last, outPath));

  auto written = brisca::CreateFrameList(-1, outPath);
  ASSERT_TRUE(written);
  // Versions 0 and 1 are not written; their frames go out as version 2.
  const int expectedVersion = c.spec.version == 3 ? 3 : 2;
  EXPECT_EQ(written->Version, expectedVersion);
  EXPECT_EQ(written->FileDate, source->FileDate);
  EXPECT_EQ(written->CameraName, source->CameraName);
  // The whole source is read, not just the range, so that frame i of the output can be matched
  // with source frame copiedFirst + i.
  const std::vector<ReadFrame> all = ReadFrames(*source);
  const std::vector<ReadFrame> out = ReadFrames(*written);
  // An ASSERT, because the loop below indexes the source by the output's size.
  ASSERT_EQ(out.size(), static_cast<size_t>(c.copiedLast - c.copiedFirst + 1));
  for (size_t i = 0; i < out.size(); ++i) {
    const ReadFrame& s = all[static_cast<size_t>(c.copiedFirst) + i];
    EXPECT_EQ(out[i].time, s.time) << i;
    EXPECT_EQ(out[i].type, s.type) << i;
    EXPECT_EQ(out[i].odd, s.odd) << i;
    EXPECT_EQ(out[i].width, s.width) << i;
    EXPECT_EQ(out[i].data, s.data) << i;
  }
  // References are frame numbers and shift with the start of the range, so the loop above does not
  // compare them directly.
  ExpectReferencesKept({all}, out);

  const std::vector<uint8_t> bytes = ReadBytes(outPath);
  // A version-2 file needs only one index offset per frame; the record checks after this return
  // apply to version 3.
  if (expectedVersion == 2) {
    const auto offsets = WalkV2(bytes);
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->size(), out.size());
    return;
  }
  const WalkedFile walked = WalkV3(bytes);
  EXPECT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed);
  // The spec holds the name in UTF-8, the file in code page 1251.
  EXPECT_EQ(walked.cameraName, platform::Utf8ToCp1251(c.spec.cameraName));
  // Video first, then the sound blocks strictly inside the copied span; no text.
  const auto& frames = fragment.frames;
  const double firstTime = frames[static_cast<size_t>(c.copiedFirst)].time;
  const double lastTime = frames[static_cast<size_t>(c.copiedLast)].time;
  std::vector<size_t> sounds;
  for (size_t k = 0; k < fragment.sounds.size(); ++k) {
    // Strict on both sides: in the one-frame case firstTime equals lastTime, so no sound block
    // qualifies although the source has sound.
    if (fragment.sounds[k].time > firstTime && fragment.sounds[k].time < lastTime) sounds.push_back(k);
  }
  ASSERT_EQ(walked.records.size(), out.size() + sounds.size());
  for (size_t i = 0; i < walked.records.size(); ++i) {
    const WalkedRecord& r = walked.records[i];
    const bool video = i < out.size();
    EXPECT_EQ(r.recType, video ? 2 : 3) << i;
    // Play positions count from the first copied frame, so record 0 must be at 0. Frames use the
    // generator's whole milliseconds; sound blocks have only their time, which WholeMsBetween
    // converts.
    const int64_t ms = video ? frames[static_cast<size_t>(c.copiedFirst) + i].ms - frames[static_cast<size_t>(c.copiedFirst)].ms
                             : *brisca::WholeMsBetween(r.time, firstTime);
    EXPECT_EQ(walked.difTimes[i], ms) << "play position of record " << i;
    if (!video) {
      const auto& sound = fragment.sounds[sounds[i - out.size()]];
      EXPECT_EQ(r.time, sound.time);
      // Sound data must arrive byte for byte, compared straight between the two files without any
      // reader.
      EXPECT_TRUE(std::equal(bytes.begin() + r.dataAt, bytes.begin() + r.dataAt + r.size,
                             fragment.bytes.begin() + sound.offset, fragment.bytes.begin() + sound.offset + sound.size));
    }
  }
  EXPECT_EQ(written->GetTotalSound(), static_cast<int32_t>(sounds.size()));
  EXPECT_EQ(written->GetTotalText(), 0);
}

// In the H.264 case key frames come every 8 frames, so a request from 10 starts at 8, the key
// frame that frame 10 depends on. In the last case 4 to 30 of 10 frames becomes 4 to 9.
INSTANTIATE_TEST_SUITE_P(
    Versions, RangeExport,
    ::testing::Values(RangeCase{"v3_sound_text", WithSound(Spec(3, FrameKind::JpegGrey, 30)), 5, 20, 5, 20},
                      RangeCase{"v3_fields_cut_pairs", WithFields(Spec(3, FrameKind::JpegGrey, 20)), 3, 12, 3, 12},
                      RangeCase{"v3_h264_starts_at_key", WithGop(Spec(3, FrameKind::H264, 24), 8), 10, 20, 8, 20},
                      RangeCase{"v3_limited_to_file", WithSound(Spec(3, FrameKind::Opaque, 12)), -5, 1000, 0, 11},
                      RangeCase{"v3_one_frame", WithSound(Spec(3, FrameKind::JpegGrey, 30)), 7, 7, 7, 7},
                      RangeCase{"v2_from_v2", Spec(2, FrameKind::JpegGrey, 20), 2, 15, 2, 15},
                      RangeCase{"v2_from_v1", Spec(1, FrameKind::RawGrey, 10), 0, 9, 0, 9},
                      RangeCase{"v2_from_v0", Spec(0, FrameKind::Opaque, 10), 4, 30, 4, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeExportRefusals, AnEmptyRangeWritesNothing) {
  testing_support::TempFolder folder;
  WriteFragment(folder / "s.frg", Spec(3, FrameKind::Opaque, 5));
  auto source = brisca::CreateFrameList(-1, folder / "s.frg");
  ASSERT_TRUE(source);
  EXPECT_FALSE(brisca::ExportToFile(*source, 3, 2, folder / "out.frg"));
  // With 5 frames the last one asked for is limited to 4, which lies before 9, so this range is
  // empty too.
  EXPECT_FALSE(brisca::ExportToFile(*source, 9, 20, folder / "out.frg"));
  // Both refusals must come before the output is created.
  EXPECT_FALSE(platform::FileExists(folder / "out.frg"));
}

// A source whose reads of some bytes fail.
class UnreadableFrames final : public platform::File {
 public:
  UnreadableFrames(std::unique_ptr<platform::File> file, std::vector<std::pair<uint64_t, uint64_t>> bad)
      : file_(std::move(file)), bad_(std::move(bad)) {}
  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override {
    for (const auto& [from, to] : bad_) {
      // Ranges are half-open, and any overlap fails the whole read. With 1000 to 1300 marked bad,
      // 100 bytes at 900 still succeed, but 101 bytes at 900 fail.
      if (offset < to && offset + data.size() > from) return platform::ERROR_GEN_FAILURE;
    }
    return file_->readAt(offset, data);
  }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    // Not filtered: only reads through readAt meet the bad ranges.
    return file_->readSomeAt(offset, data, done);
  }
  // The source is never to be changed by an export, so whatever would write or resize it is
  // refused.
  uint32_t writeAt(uint64_t, std::span<const uint8_t>) override { return platform::ERROR_ACCESS_DENIED; }
  std::optional<uint64_t> size() override { return file_->size(); }
  uint32_t setSize(uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
  uint32_t allocate(uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
  uint32_t sync() override { return 0; }
  const std::string& hostPath() const override { return file_->hostPath(); }

 private:
  std::unique_ptr<platform::File> file_;
  std::vector<std::pair<uint64_t, uint64_t>> bad_;
};

struct SkipCase {
  const char* name;
  archive_gen::FragmentSpec spec;
  std::vector<int> unreadable;  // frames whose data cannot be read
};

class UnreadableFrameExport : public ::testing::TestWithParam<SkipCase> {};

// The frames that can be read go out; references to a frame left out become
// -1 and all others still point at the same frames.
TEST_P(UnreadableFrameExport, ReferencesFollowTheFramesWritten) {
  const SkipCase& c = GetParam();
  testing_support::TempFolder folder;
  const archive_gen::Fragment fragment = WriteFragment(folder / "s.frg", c.spec);
  std::vector<std::pair<uint64_t, uint64_t>> bad;
  for (const int f : c.unreadable) {
    const auto& e = fragment.frames[static_cast<size_t>(f)];
    // Covers just the frame's data, so its record can still be listed when the source is opened
    // and the failure comes only when the frame is copied.
    bad.emplace_back(e.offset, e.offset + e.size);
  }
  auto file = platform::OpenFile(folder / "s.frg", {});
  ASSERT_TRUE(file);
  auto source = brisca::CreateFrameListFromFile(
      -1, std::make_unique<UnreadableFrames>(std::move(file), bad), folder / "s.frg");
  ASSERT_TRUE(source);
  // Frames left out do not make the export fail; it must still answer true.
  ASSERT_TRUE(brisca::ExportToFile(*source, 0, c.spec.frames - 1, folder / "out.frg"));

  // Opened anew without the failing wrapper, because the comparison needs the data of all source
  // frames.
  auto clean = brisca::CreateFrameList(-1, folder / "s.frg");
  auto written = brisca::CreateFrameList(-1, folder / "out.frg");
  ASSERT_TRUE(clean && written);
  const std::vector<ReadFrame> out = ReadFrames(*written);
  // For example 16 frames with 0, 5 and 10 unreadable leave 13.
  EXPECT_EQ(out.size(), fragment.frames.size() - c.unreadable.size());
  ExpectReferencesKept({ReadFrames(*clean)}, out);
}

// In the field cases 6 and 7 are the two halves of one pair, so each side of a pair is lost once.
// With a key frame every 6 frames, 3 is a dependent frame and 6 a key frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, UnreadableFrameExport,
    ::testing::Values(SkipCase{"first_field", WithFields(Spec(3, FrameKind::Opaque, 16)), {6}},
                      SkipCase{"second_field", WithFields(Spec(3, FrameKind::Opaque, 16)), {7}},
                      SkipCase{"several_fields", WithFields(Spec(3, FrameKind::Opaque, 16)), {0, 5, 10}},
                      SkipCase{"h264_dependent", WithGop(Spec(3, FrameKind::H264, 16), 6), {3}},
                      SkipCase{"h264_key", WithGop(Spec(3, FrameKind::H264, 16), 6), {6}},
                      SkipCase{"v2_frame", Spec(2, FrameKind::Opaque, 10), {4}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
  int version;
  int cancelAt;  // the ask of Cancel that is answered yes, one before each frame
};

class CancelledExport : public ::testing::TestWithParam<CancelCase> {};

// Cancel leaves the frames written so far, without index and tail; a
// version-3 reader then finds them by its scan.
TEST_P(CancelledExport, LeavesTheWrittenPartWithoutIndexAndTail) {
  const CancelCase& c = GetParam();
  testing_support::TempFolder folder;
  const archive_gen::Fragment fragment = WriteFragment(folder / "s.frg", Spec(c.version, FrameKind::Opaque, 20));
  auto source = brisca::CreateFrameList(-1, folder / "s.frg");
  ASSERT_TRUE(source);
  {
    // Lives only for the export, so the reading back below is not cancelled as well.
    ScriptedProgress progress(c.cancelAt);
    EXPECT_FALSE(brisca::ExportToFile(*source, 0, 19, folder / "out.frg"));
  }
  const std::vector<uint8_t> bytes = ReadBytes(folder / "out.frg");
  // The ask comes before each frame, so a yes at ask 8 leaves 7 frames and a yes at ask 1 leaves
  // none.
  const size_t frames = static_cast<size_t>(c.cancelAt - 1);
  if (c.version == 3) {
    const WalkedFile walked = WalkV3(bytes);
    EXPECT_TRUE(walked.headerSealed && walked.wellFormed);
    EXPECT_FALSE(walked.indexed);
    EXPECT_EQ(walked.records.size(), frames);
    auto reread = brisca::CreateFrameList(-1, folder / "out.frg");
    // With no frame written, whether the file opens is left unchecked.
    if (frames > 0) {
      ASSERT_TRUE(reread);
      EXPECT_EQ(reread->ListCount(), static_cast<int32_t>(frames));
    }
  } else {
    // A version-2 file starts with 56 bytes, and each frame adds 36 bytes and its data. Seven
    // frames of 300 bytes would make 56 + 7 * 336 = 2408.
    size_t expected = 56;
    for (size_t f = 0; f < frames; ++f) expected += 36 + fragment.frames[f].size;
    EXPECT_EQ(bytes.size(), expected) << "header and frames only";
    EXPECT_FALSE(WalkV2(bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, CancelledExport,
                         ::testing::Values(CancelCase{3, 1}, CancelCase{3, 8}, CancelCase{2, 1}, CancelCase{2, 8}));

class FullDiskExport : public ::testing::TestWithParam<int> {};

// Whichever write the disk fills at, the export answers false.
TEST_P(FullDiskExport, AnswersFalseWhereverTheDiskFills) {
  testing_support::TempFolder folder;
  const int version = GetParam();
  archive_gen::FragmentSpec spec = Spec(version, FrameKind::Opaque, 40);
  // Only version 3 carries sound records.
  spec.sound = version == 3;
  spec.opaqueSize = 40'000;  // more than the write buffer holds
  WriteFragment(folder / "s.frg", spec);
  auto source = brisca::CreateFrameList(-1, folder / "s.frg");
  ASSERT_TRUE(source);
  // A complete export first, to learn the exact size from which the limits below are taken.
  ASSERT_TRUE(brisca::ExportToFile(*source, 0, 39, folder / "whole.frg"));
  const uint64_t size = ReadBytes(folder / "whole.frg").size();
  // The limits run from no room at all, through one byte less than the 56-byte version-2 header
  // and the middle of the frames, to the last bytes, where only the end of the file fails to fit.
  // The same source serves every round, so a failed export must leave it usable.
  for (const uint64_t room : {uint64_t{0}, uint64_t{55}, uint64_t{200}, size / 2, size - 40, size - 21, size - 1}) {
    EXPECT_FALSE(brisca::ExportToFile(*source, 0, 39, folder / "out.frg", FillingOpener(room))) << room;
  }
  // Exactly enough room must do: the export may not need a byte more than the finished file has.
  EXPECT_TRUE(brisca::ExportToFile(*source, 0, 39, folder / "out.frg", FillingOpener(size)));
  EXPECT_FALSE(brisca::ExportToFile(*source, 0, 39, "/dev/full")) << "a device that is always full";
}

INSTANTIATE_TEST_SUITE_P(Versions, FullDiskExport, ::testing::Values(2, 3));

}  // namespace
