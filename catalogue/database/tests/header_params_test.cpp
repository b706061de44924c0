// The header's user parameters: the owner name's packing, the lock word,
// and reading a held file's header without the engine.
#include "catalogue/header_params.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

using namespace korvane;

namespace {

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
  EXPECT_EQ(words[0], 0x2D565253u);
  EXPECT_EQ(words[1], 0x000000DFu);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(UnpackOwnerName(words), "SRV-Я");

  const std::string longest(128, 'Q');
  const auto full = PackOwnerName(longest + "TAIL");
  EXPECT_EQ(full[31], 0x51515151u) << "no terminator after 128 characters";
  EXPECT_EQ(UnpackOwnerName(full), longest);
}

TEST(HeaderParams, TheLockWordHoldsApplicationDriveAndPort) {
  const uint32_t lock = MakeLockWord(3, 0xBEEF);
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
  folder.write("short.vab", Sector(kHeaderMagic1, kHeaderMagic2, words, 300));

  TUserParams params;
  params.valid = 1;
  EXPECT_EQ(ReadHeldHeader(folder / "missing.vab", params), -6);
  EXPECT_EQ(params.valid, 0);
  for (const char* name : {"nomagic.vab", "short.vab"}) {
    params.valid = 1;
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

TEST(ClassifyRefusedHeader, OnlyASoundHeaderOfAnotherVersionOrClusterIsKept) {
  testing_support::TempFolder folder;
  const struct {
    const char* name;
    std::string sector;
    RefusedHeader verdict;
    uint32_t clusterSize;
  } cases[] = {
      {"other cluster", Sector(kHeaderMagic1, kHeaderMagic2, {{2, 1}, {10, 128}}), RefusedHeader::OtherCluster, 65536},
      {"other version", Sector(kHeaderMagic1, kHeaderMagic2, {{2, 2}, {10, 8}}), RefusedHeader::OtherFormat, 0},
      {"other version and cluster", Sector(kHeaderMagic1, kHeaderMagic2, {{2, 2}, {10, 128}}), RefusedHeader::OtherFormat,
       0},
      {"no magic", Sector(0x12345678, kHeaderMagic2, {{2, 1}, {10, 128}}), RefusedHeader::Damaged, 0},
      {"same geometry", Sector(kHeaderMagic1, kHeaderMagic2, {{2, 1}, {10, 8}}), RefusedHeader::Damaged, 0},
      {"short", Sector(kHeaderMagic1, kHeaderMagic2, {{2, 2}}, 100), RefusedHeader::Damaged, 0},
  };
  for (const auto& c : cases) {
    folder.write("file.vab", c.sector);
    const TRefusedHeader refused = ClassifyRefusedHeader(folder / "file.vab", 4096);
    EXPECT_EQ(refused.verdict, c.verdict) << c.name;
    EXPECT_EQ(refused.clusterSize, c.clusterSize) << c.name;
  }
  EXPECT_EQ(ClassifyRefusedHeader(folder / "missing.vab", 4096).verdict, RefusedHeader::Damaged);
}

}  // namespace
