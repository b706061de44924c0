// The database records byte for byte, and the helpers on archive times and channels.
#include "catalogue/archive_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "catalogue/disk_channels.h"
#include "diag_recorder.h"

using namespace korvane;

namespace {

// Copies the bytes of Write() into a vector, so that records of 8, 16 and 32 bytes can be compared
// as one type.
template <class Record>
std::vector<uint8_t> ToVector(const Record& record) {
  const auto bytes = record.Write();
  return {bytes.begin(), bytes.end()};
}

TEST(ArchiveRecords, LayoutsAreLittleEndianAtTheirOffsets) {
  TArhivRecord fragment;
  // Every byte of the fragment's fields is different, so a swapped byte or a shifted field shows
  // up in the comparison. The time takes six bytes on disk, not eight.
  fragment.time = 0xA1B2'C3D4E5F6;
  fragment.ordinal = 0x0102;
  fragment.duration = 0x0304;
  fragment.pathIndex = 0x0506;
  fragment.sizeKb = 0x0708090A;
  TIndexRecord day{0x1122'33445566, 0x7788};
  TDeleteQueueRecord queued;
  queued.time = 0x0001'02030405;
  queued.channel = 119;
  queued.pathIndex = 0x0A0B;
  // This field starts at offset 10, after six bytes of time, two of channel and two of path index,
  // so it isn't aligned to four bytes.
  queued.sizeKb = 0xC0D0E0F0;
  queued.retryBudget = 10000;

  const struct {
    const char* name;
    std::vector<uint8_t> written;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"TArhivRecord", ToVector(fragment),
       {0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x0A, 0x09, 0x08, 0x07}},
      {"TIndexRecord", ToVector(day), {0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77}},
      {"TDeleteQueueRecord", ToVector(queued),
       {0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x77, 0x00, 0x0B, 0x0A, 0xF0, 0xE0, 0xD0, 0xC0, 0x10, 0x27}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;

  // Read gets a bare pointer. The temporary array from Write() lives until the end of the full
  // statement, long enough for Read to take its values.
  const auto back = TArhivRecord::Read(fragment.Write().data());
  EXPECT_EQ(back.time, fragment.time);
  EXPECT_EQ(back.ordinal, fragment.ordinal);
  EXPECT_EQ(back.duration, fragment.duration);
  EXPECT_EQ(back.pathIndex, fragment.pathIndex);
  EXPECT_EQ(back.sizeKb, fragment.sizeKb);
  const auto queuedBack = TDeleteQueueRecord::Read(queued.Write().data());
  EXPECT_EQ(queuedBack.sizeKb, queued.sizeKb) << "an unaligned field";
  EXPECT_EQ(queuedBack.retryBudget, 10000);
  EXPECT_EQ(TIndexRecord::Read(day.Write().data()).count, 0x7788);
}

TEST(ArchiveRecords, APathRecordIsUpperCaseCp1251PaddedWithNulAndFull30CharactersHaveNone) {
  // The record has 32 bytes: a two-byte index and 30 bytes of path. Writing changes the path to
  // upper case, so reading it back does not restore the lower case given here.
  const auto shortPath = ToVector(TPathRecord{2, "\\архив\\"});
  const std::vector<uint8_t> expected = {2, 0, '\\', 0xC0, 0xD0, 0xD5, 0xC8, 0xC2, '\\', 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(shortPath, expected);
  EXPECT_EQ(TPathRecord::Read(shortPath.data()).path, "\\АРХИВ\\");

  // One backslash, 28 letters and another backslash make 30 characters, filling bytes 2 to 31.
  // With no NUL left at the end, Read has to stop at the field's length.
  const std::string full = "\\" + std::string(28, 'C') + "\\";
  const auto fullRecord = TPathRecord{7, full}.Write();
  EXPECT_EQ(fullRecord[31], '\\');
  const TPathRecord read = TPathRecord::Read(fullRecord.data());
  EXPECT_EQ(read.path, full);
  EXPECT_EQ(read.pathIndex, 7);
  EXPECT_TRUE(FitsPathRecord(full));
  EXPECT_FALSE(FitsPathRecord(full + "D"));
  std::string cyrillic = "\\";
  // Each of these letters takes two bytes in UTF-8. The finished path is 58 bytes long there but
  // 30 in cp1251, so it still fits.
  for (int i = 0; i < 28; ++i) cyrillic += "Ж";
  EXPECT_TRUE(FitsPathRecord(cyrillic + "\\")) << "cp1251 counts characters, not UTF-8 bytes";
}

TEST(ArchiveTimes, DaysAndOrder) {
  EXPECT_EQ(ArcTimeToDay(MakeArcTime(864'000u * 3 + 5, 0)), 3u);
  // The second argument supplies the bits above the low 32. Together they give 4600387192, which
  // divided by 864000 units a day is day 5324.
  EXPECT_EQ(ArcTimeToDay(0x12345678u, 0x0001), (0x1'12345678ull) / 864'000);
  EXPECT_EQ(ArcTimeToFileTime(7), 7'000'000);
  // One archive unit is 1000000 file time ticks, a tenth of a second. The conversion rounds down,
  // so 7999999 ticks still give 7.
  EXPECT_EQ(FileTimeToArcTime(7'999'999), 7u);
  TArhivRecord early, late;
  early.time = 10;
  late.time = 11;
  EXPECT_EQ(CompareArcTime(early, late), 1);
  // Equal times also give 1, and only a later first argument gives -1. Callers can't expect 0 for
  // equality.
  EXPECT_EQ(CompareArcTime(early, early), 1);
  EXPECT_EQ(CompareArcTime(late, early), -1);
}

TEST(DiskChannels, TabChannelsMapToChannelIndexesAndDeviceFiveIsReported) {
  DiagRecorder diagnostics;
  // The thousands are the device and the rest its channel, with 24 channels a device: 1023 gives 1
  // * 24 + 23 = 47.
  EXPECT_EQ(TabChannelToChannel(1023), 47);
  EXPECT_EQ(TabChannelToChannel(4023), 119);
  EXPECT_EQ(ChannelToTabChannel(47), 1023);
  EXPECT_TRUE(diagnostics.assertions().empty());
  // Device 5 is reported but still converted, 5 * 24 + 0 = 120, one past the last channel index of
  // device 4.
  EXPECT_EQ(TabChannelToChannel(5000), 120);
  EXPECT_EQ(diagnostics.assertions().size(), 1u);
}

}  // namespace
