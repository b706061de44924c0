// The header's user parameters: the owner name's packing, the lock word,
// and reading a held file's header without the engine.
#include "catalogue/header_params.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_folder.h"

using namespace korvane;

namespace {

// Lays 32-bit words into a zeroed block, low byte first. The magics go in before the list, so a
// later word would overwrite an earlier one at the same place; bytes beyond size are dropped.
std::string Sector(uint32_t magic1, uint32_t magic2, const std::vector<std::pair<size_t, uint32_t>>& words,
                   size_t size = 512) {
  std::string bytes(size, '\0');
  auto put = [&](size_t word, uint32_t value) {
    for (size_t i = 0; i < 4 && word * 4 + i < size; ++i) bytes[word * 4 + i] = static_cast<char>(value >> (8 * i));
  };
  put(0, magic1);
  put(1, magic2);
  for (const auto& [word, value] : words) put(word, value);
  return bytes;
}

TEST(HeaderParams, AnOwnerNameTakesFourCharactersAWordLowByteFirstUpToTheFirstZero) {
  const auto words = PackOwnerName("srv-Я");
  // S, R, V and the hyphen are 53, 52, 56 and 2D, so the first character lands in the lowest byte;
  // the letters were upper-cased on packing. Я is DF in code page 1251.
  EXPECT_EQ(words[0], 0x2D565253u);
  EXPECT_EQ(words[1], 0x000000DFu);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(UnpackOwnerName(words), "SRV-Я");

  const std::string longest(128, 'Q');
  // 32 words of four bytes hold 128 characters, so TAIL is cut off and unpacking has to stop at
  // the last word, as there is no zero.
  const auto full = PackOwnerName(longest + "TAIL");
  EXPECT_EQ(full[31], 0x51515151u) << "no terminator after 128 characters";
  EXPECT_EQ(UnpackOwnerName(full), longest);
}

TEST(HeaderParams, TheLockWordHoldsApplicationDriveAndPort) {
  const uint32_t lock = MakeLockWord(3, 0xBEEF);
  // Application 1 in the top byte, drive 3 in the next, the port in the low 16 bits.
  EXPECT_EQ(lock, 0x0103BEEFu);
  EXPECT_EQ(LockApplication(lock), 1u);
  EXPECT_EQ(LockPort(lock), 0xBEEF);
}

TEST(ReadHeldHeader, ReadsTheSectorWhenTheMagicIsThereAndOnlyThen) {
  testing_support::TempFolder folder;
  const auto owner = PackOwnerName("SERVER9");
  std::vector<std::pair<size_t, uint32_t>> words = {{12, 0xCAFE}, {30, 0x01040BB8}, {31, 0xC0A80001}};
  for (size_t i = 0; i < owner.size(); ++i) words.push_back({32 + i, owner[i]});
  folder.write("held.vab", Sector(kHeaderMagic1, kHeaderMagic2, words) + std::string(512, 'x'));
  folder.write("nomagic.vab", Sector(0, kHeaderMagic2, words));
  // The words set here end at byte 256, so 300 bytes hold them all; the file is turned down for
  // its length.
  folder.write("short.vab", Sector(kHeaderMagic1, kHeaderMagic2, words, 300));

  TUserParams params;
  params.valid = 1;
  EXPECT_EQ(ReadHeldHeader(folder / "missing.vab", params), -6);
  EXPECT_EQ(params.valid, 0);
  for (const char* name : {"nomagic.vab", "short.vab"}) {
    params.valid = 1;
    // Result 0 does not mean the parameters were read; valid tells that. A missing file is the
    // case with an error result.
    EXPECT_EQ(ReadHeldHeader(folder / name, params), 0) << name;
    EXPECT_EQ(params.valid, 0) << name;
  }
  ASSERT_EQ(ReadHeldHeader(folder / "held.vab", params), 0);
  EXPECT_EQ(params.valid, 1);
  EXPECT_EQ(params.volumeSerial, 0xCAFEu);
  EXPECT_EQ(params.fullScan, 1);
  EXPECT_EQ(params.lockWord, 0x01040BB8u);
  EXPECT_EQ(params.holderIp, 0xC0A80001u);
  EXPECT_EQ(params.ownerName, "SERVER9");
}

// The engine's header of a 362-table database, as its creation leaves it for a cluster size.
struct Geometry {
  uint32_t headerSectors, mainPage, midlePage, dataPage, tables, midlePages, sectorsPerCluster;
  // Matches areas that each end on a cluster boundary. For 64 KiB: 128 header sectors plus 724 for
  // 362 tables of 1024 bytes make 852, rounded up to 896; 61728 more for the MIDL pages make
  // 62624, rounded up to 62720.
  uint64_t fileSectors;  // up to the end of the MIDL area
};
constexpr Geometry k4KiB{32, 1024, 512, 4096, 362, 61728, 8, 62488};
constexpr Geometry k64KiB{128, 1024, 512, 32768, 362, 61728, 128, 62720};
constexpr Geometry k4MiB{8192, 1024, 512, 1u << 20, 362, 61728, 8192, 81920};

// The second sector's first 48 bytes: a copy of the header, the two magics followed by zeros, or a
// copy that gives version 1.
enum class CleanBlock { Repeats, OpenMarker, SaysVersion1 };

// The first two sectors: the header, and the clean-close block after them.
std::string Header(const Geometry& g, uint32_t version, CleanBlock block) {
  const std::vector<std::pair<size_t, uint32_t>> words = {
      {2, version}, {4, g.headerSectors}, {5, g.mainPage}, {6, g.midlePage}, {7, g.dataPage}, {8, g.tables},
      {9, g.midlePages}, {10, g.sectorsPerCluster}, {11, 32}};
  const std::string first = Sector(kHeaderMagic1, kHeaderMagic2, words);
  std::string second = Sector(kHeaderMagic1, kHeaderMagic2, {});
  if (block == CleanBlock::Repeats) second.replace(0, 48, first, 0, 48);
  // The inner call uses Repeats, so the recursion ends after one step.
  if (block == CleanBlock::SaysVersion1) second.replace(0, 48, Header(g, 1, CleanBlock::Repeats), 0, 48);
  return first + second;
}

TEST(ClassifyRefusedHeader, OnlyAHeaderTheEngineWouldOpenButForItsVersionOrClusterIsKept) {
  testing_support::TempFolder folder;
  Geometry cutShort = k64KiB;
  --cutShort.fileSectors;
  Geometry oddCluster = k64KiB;
  oddCluster.sectorsPerCluster ^= 1;  // 129: byte 40 with its lowest bit flipped
  Geometry oddHeaderArea = k64KiB;
  oddHeaderArea.headerSectors ^= 2;
  // Clusters are counted in 512-byte sectors: 128 of them give 65536, and the size stays 0 for the
  // other verdicts. An open marker is tolerated with another cluster size but not with another
  // version, and a block that contradicts the header's version means Damaged.
  const struct {
    const char* name;
    Geometry geometry;
    uint32_t version;
    CleanBlock block;
    RefusedHeader verdict;
    uint32_t clusterSize;
  } cases[] = {
      {"made for 64 KiB clusters", k64KiB, 1, CleanBlock::Repeats, RefusedHeader::OtherCluster, 65536},
      {"made for 64 KiB clusters, left open", k64KiB, 1, CleanBlock::OpenMarker, RefusedHeader::OtherCluster, 65536},
      {"made for 64 KiB clusters, cut short", cutShort, 1, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
      {"129 sectors per cluster", oddCluster, 1, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
      {"a header area of another size", oddHeaderArea, 1, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
      {"made for 4 MiB clusters", k4MiB, 1, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
      {"version 2, closed cleanly", k4KiB, 2, CleanBlock::Repeats, RefusedHeader::OtherFormat, 0},
      {"version 2 of 64 KiB clusters", k64KiB, 2, CleanBlock::Repeats, RefusedHeader::OtherFormat, 0},
      {"version 3 closed as version 1", k4KiB, 3, CleanBlock::SaysVersion1, RefusedHeader::Damaged, 0},
      {"version 2, left open", k4KiB, 2, CleanBlock::OpenMarker, RefusedHeader::Damaged, 0},
      {"version 0x80000001", k4KiB, 0x80000001, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
      {"this version and cluster", k4KiB, 1, CleanBlock::Repeats, RefusedHeader::Damaged, 0},
  };
  for (const auto& c : cases) {
    folder.write("file.vab", Header(c.geometry, c.version, c.block));
    // The written file has 1024 bytes; growing it with zeros to the full length keeps length from
    // deciding, except in the row that is one sector short.
    std::filesystem::resize_file(folder / "file.vab", c.geometry.fileSectors * 512);
    const TRefusedHeader refused = ClassifyRefusedHeader(folder / "file.vab", 4096);
    EXPECT_EQ(refused.verdict, c.verdict) << c.name;
    EXPECT_EQ(refused.clusterSize, c.clusterSize) << c.name;
  }
  folder.write("nomagic.vab", Sector(0x12345678, kHeaderMagic2, {}) + Header(k64KiB, 1, CleanBlock::Repeats));
  // All of the first sector and 88 bytes of the second.
  folder.write("short.vab", Header(k64KiB, 1, CleanBlock::Repeats).substr(0, 600));
  for (const char* name : {"nomagic.vab", "short.vab", "missing.vab"}) {
    EXPECT_EQ(ClassifyRefusedHeader(folder / name, 4096).verdict, RefusedHeader::Damaged) << name;
  }
}

}  // namespace
