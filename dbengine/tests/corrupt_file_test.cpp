// Damaged files: each damage answers its exact code, touches nothing
// outside the file's areas and leaves the other tables intact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "entry_points.h"
#include "page_layout.h"
#include "test_database.h"

namespace dorrel_test {
namespace {

// Small geometry (cluster 4096): header 8 sectors, MAIN pages from sector 8,
// MIDL area from sector 16 (table 0: MIDL 0..2, table 1: MIDL 3..5), DATA from sector 24.
constexpr size_t kMain0 = 8 * 512;
constexpr size_t kMain1 = 9 * 512;
constexpr size_t kMidle0 = 16 * 512;
constexpr size_t kData0 = 24 * 512;

std::vector<uint8_t> MakeImage() {
  MemoryEnv env;
  EXPECT_EQ(CreateSmall(env, SmallTables(2, 3)), 0);
  CDataBase* db = nullptr;
  EXPECT_EQ(dorrel::OpenDatabase(env, kSmallDatabasePath, 0, nullptr, &db), 0);
  for (int32_t t = 0; t < 2; ++t) {
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    db->OpenTable(t, 0, &flags, &table);
    for (uint32_t i = 0; i < 10; ++i) AppendOne(table, MakeRecord(t, i));
    table->Release();
  }
  db->Release();
  return env.State(kSmallDatabasePath)->DurableImage();
}

void Put32(std::vector<uint8_t>& image, size_t at, uint32_t value) { dorrel::Store32(image.data() + at, value); }

struct Case {
  const char* label;
  std::function<void(std::vector<uint8_t>&)> damage;
  int32_t openCode;   // of OpenDB
  int32_t tableCode;  // of OpenTable(0) and a walk of table 0
  int32_t flags = 0;
};

TEST(DorrelCorruptFile, EachDamageAnswersItsCode) {
  const std::vector<uint8_t> clean = MakeImage();
  // Table 0's first DATA page is page 0 and its first MIDL page is 0.
  const Case cases[] = {
      {"clean", [](auto&) {}, 0, 0},
      {"511 bytes", [](auto& im) { im.resize(511); }, DB_SIZE_FAILED, 0},
      {"600 bytes", [](auto& im) { im.resize(600); }, DB_FILE_TOO_SMALL, 0},
      {"magic", [](auto& im) { Put32(im, 0, 0); }, DB_BAD_HEADER, 0},
      {"version", [](auto& im) { Put32(im, 8, 2); }, DB_BAD_HEADER, 0},
      {"header sectors 0", [](auto& im) { Put32(im, 16, 0); }, DB_BAD_HEADER, 0},
      {"header sectors huge", [](auto& im) { Put32(im, 16, 0x7FFFFFFF); }, DB_BAD_HEADER, 0},
      {"header sectors not whole clusters", [](auto& im) { Put32(im, 16, 10); }, DB_BAD_HEADER, 0},
      {"header sectors a cluster more", [](auto& im) { Put32(im, 16, 16); }, DB_BAD_HEADER, 0},
      {"main page size", [](auto& im) { Put32(im, 20, 3000); }, DB_BAD_HEADER, 0},
      {"data page size huge", [](auto& im) { Put32(im, 28, 0x40000000); }, DB_BAD_HEADER, 0},
      {"no tables", [](auto& im) { Put32(im, 32, 0); }, DB_BAD_HEADER, 0},
      {"513 tables", [](auto& im) { Put32(im, 32, 513); }, DB_BAD_HEADER, 0},
      {"midle pages beyond 16 bits", [](auto& im) { Put32(im, 36, 70000); }, DB_BAD_HEADER, 0},
      {"midle pages beyond the file", [](auto& im) { Put32(im, 36, 60000); }, DB_BAD_HEADER, 0},
      {"cluster", [](auto& im) { Put32(im, 40, 16); }, DB_BAD_HEADER, 0},
      {"clean block magic", [](auto& im) { Put32(im, 512, 0); }, DB_BAD_HEADER, 0},
      {"cut inside the MIDL area", [](auto& im) { im.resize(18 * 512); }, DB_BAD_HEADER, 0},
      {"main magic", [](auto& im) { Put32(im, kMain0, 0); }, 0, DB_BAD_MAIN_PAGE},
      {"main in use above formatted", [](auto& im) { Put32(im, kMain0 + 8, (3u << 16) | 3); }, 0, DB_BAD_MAIN_PAGE},
      {"main duplicate reference", [](auto& im) { dorrel::Store16(im.data() + kMain0 + 18, 0); }, 0, DB_BAD_MAIN_PAGE},
      {"main reference of another table", [](auto& im) { dorrel::Store16(im.data() + kMain0 + 16, 3); }, 0, DB_BAD_MAIN_PAGE},
      {"main range beyond the file", [](auto& im) { Put32(im, kMain1 + 12, (1u << 16) | 65000); }, 0, 0},
      {"record size 0", [](auto& im) { Put32(im, kMain0 + 4, 0x10000); }, 0, DB_BAD_MAIN_PAGE},
      {"midle magic", [](auto& im) { Put32(im, kMidle0, 0); }, 0, DB_BAD_MIDLE_PAGE, DB_CHECK_BAD_PAGE},
      {"midle type", [](auto& im) { Put32(im, kMidle0 + 4, 0x00090040); }, 0, DB_MIDLE_TYPE, DB_CHECK_BAD_PAGE},
      {"midle owner", [](auto& im) { Put32(im, kMidle0 + 8, 1); }, 0, DB_FOREIGN_MIDLE_PAGE, DB_CHECK_BAD_PAGE},
      {"midle in use above allocated", [](auto& im) { Put32(im, kMidle0 + 16, (9u << 16) | 2); }, 0, DB_BAD_MIDLE_PAGE, DB_CHECK_BAD_PAGE},
      {"midle allocated above its room", [](auto& im) { Put32(im, kMidle0 + 16, (1u << 16) | 200); }, 0, DB_BAD_MIDLE_PAGE, DB_CHECK_BAD_PAGE},
      {"data reference beyond the file", [](auto& im) { Put32(im, kMidle0 + 20, 5000); }, 0, DB_BAD_DATA_REF, DB_CHECK_BAD_PAGE},
      {"data reference with top bit", [](auto& im) { Put32(im, kMidle0 + 20, 0x80000000u); }, 0, DB_BAD_DATA_REF, DB_CHECK_BAD_PAGE},
      {"data magic", [](auto& im) { Put32(im, kData0, 0); }, 0, DB_BAD_DATA_PAGE, DB_CHECK_BAD_PAGE},
      {"data count beyond the page", [](auto& im) { Put32(im, kData0 + 16, (5u << 16) | 5); }, 0, DB_BAD_DATA_PAGE, DB_CHECK_BAD_PAGE},
      {"data type", [](auto& im) { Put32(im, kData0 + 4, 0x00090040); }, 0, DB_DATA_TYPE, DB_CHECK_BAD_PAGE},
      {"data owner", [](auto& im) { Put32(im, kData0 + 12, 4); }, 0, DB_FOREIGN_DATA_PAGE, DB_CHECK_BAD_PAGE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = clean;
    c.damage(image);
    MemoryEnv env;
    env.Put(kSmallDatabasePath, image);
    CDataBase* db = nullptr;
    ASSERT_EQ(dorrel::OpenDatabase(env, kSmallDatabasePath, 0, nullptr, &db), c.openCode) << c.label;
    if (!db) continue;
    CLogicalTable* table = nullptr;
    int32_t flags = -1;
    const int32_t rc = db->OpenTable(0, 0, &flags, &table);
    EXPECT_EQ(rc, c.tableCode) << c.label;
    if (rc != DB_BAD_MAIN_PAGE) {
      EXPECT_EQ(flags, c.flags) << c.label;
    }
    if (table) {
      EXPECT_EQ(ReadTable(table, 0).sequences.size(), 10u) << c.label;
      table->Release();
    }
    // The other table is untouched by table 0's damage.
    if (std::string(c.label) != "main range beyond the file") {
      CLogicalTable* other = nullptr;
      ASSERT_EQ(db->OpenTable(1, 0, &flags, &other), 0) << c.label;
      EXPECT_EQ(ReadTable(other, 1).sequences.size(), 10u) << c.label;
      other->Release();
    } else {
      CLogicalTable* other = nullptr;
      EXPECT_EQ(db->OpenTable(1, 0, &flags, &other), DB_BAD_MAIN_PAGE) << c.label;
    }
    db->Release();
  }
}

TEST(DorrelCorruptFile, ATableWhoseRangeOverlapsAnotherNeverFormatsItsPages) {
  std::vector<uint8_t> image = MakeImage();
  // Table 1 claims table 0's MIDL range as its own, none formatted or in use.
  Put32(image, kMain1 + 8, 3);
  Put32(image, kMain1 + 12, 0);
  for (uint16_t r = 0; r < 3; ++r) dorrel::Store16(image.data() + kMain1 + 16 + 2 * r, r);
  MemoryEnv env;
  env.Put(kSmallDatabasePath, image);
  CDataBase* db = nullptr;
  ASSERT_EQ(dorrel::OpenDatabase(env, kSmallDatabasePath, 0, nullptr, &db), 0);
  int32_t flags = 0;
  CLogicalTable* intruder = nullptr;
  ASSERT_EQ(db->OpenTable(1, 0, &flags, &intruder), 0);
  EXPECT_EQ(AppendOne(intruder, MakeRecord(1, 0)), DB_FOREIGN_MIDLE_PAGE);
  intruder->Release();
  CLogicalTable* victim = nullptr;
  ASSERT_EQ(db->OpenTable(0, 0, &flags, &victim), 0);
  const TableContent content = ReadTable(victim, 0);
  EXPECT_EQ(content.code, 0);
  EXPECT_EQ(content.sequences.size(), 10u);
  victim->Release();
  db->Release();
}

}  // namespace
}  // namespace dorrel_test
