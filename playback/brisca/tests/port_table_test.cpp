// The port and key tables: keys, the "table full" message shown once until
// a port is taken again, positions appended on opening and trailing empty
// positions dropped on closing.
#include <gtest/gtest.h>

#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "port_table.h"

namespace {

using brisca_test::LibraryTest;
using brisca_test::MessageBoxes;

// Adds nothing to LibraryTest; it only gives these tests a suite name of their own.
class PortTable : public LibraryTest {};

TEST_F(PortTable, KeysTakeFreeAndAnswer) {
  const int32_t a = Korv_Play_GetPlayPort(0x1000);
  const int32_t b = Korv_Play_GetPlayPort(0x2000);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // The table is searched for the key before a free port is given out, so asking twice does not
  // use up a second port.
  EXPECT_EQ(Korv_Play_GetPlayPort(0x1000), 0) << "a key takes its own port again";
  EXPECT_EQ(Korv_Play_GetHandleByPort(1), 0x2000);
  // An empty port has key 0, so looking for key 0 finds the first empty one: 0 and 1 are taken,
  // which leaves 2.
  EXPECT_EQ(Korv_Play_GetPlayPort(0), 2) << "key 0 answers the first free port";
  EXPECT_EQ(Korv_Play_GetHandleByPort(2), 0) << "without taking it";
  EXPECT_EQ(Korv_Play_FreePlayPort(0), 0);
  EXPECT_EQ(Korv_Play_GetHandleByPort(0), 0);
  // Port 0, just freed, lies below the equally free port 2, and the lowest free port wins.
  EXPECT_EQ(Korv_Play_GetPlayPort(0x3000), 0);
  // -1 and 256 lie just outside the valid range 0 to 255. GetHandleByPort answers 0 for them as it
  // does for an empty port, so its result alone cannot tell the two apart.
  for (int32_t bad : {-1, 256, 1000}) {
    EXPECT_EQ(Korv_Play_FreePlayPort(bad), -1);
    EXPECT_EQ(Korv_Play_GetHandleByPort(bad), 0);
  }
}

TEST_F(PortTable, FullTableMessageOnceUntilAPortIsTakenAgain) {
  MessageBoxes boxes;
  // Keys start at 1 because key 0 takes no port; key 1 gets port 0, key 2 port 1 and so on until
  // none is free.
  for (intptr_t key = 1; key <= brisca_api::kPortCount; ++key) ASSERT_EQ(Korv_Play_GetPlayPort(key), key - 1);
  EXPECT_EQ(Korv_Play_GetPlayPort(999), -1);
  EXPECT_EQ(Korv_Play_GetPlayPort(998), -1);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"System cannot play more than 256 cameras."});

  Korv_Play_FreePlayPort(17);
  // Port 17 is the only free one. Taking it rearms the message, so the refusal of key 1000 adds a
  // second text.
  EXPECT_EQ(Korv_Play_GetPlayPort(999), 17);
  EXPECT_EQ(Korv_Play_GetPlayPort(1000), -1);
  EXPECT_EQ(boxes.texts().size(), 2u) << "shown again after a success";
}

TEST_F(PortTable, OpeningAppendsAndClosingDropsTrailingEmptyPositions) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  EXPECT_EQ(Korv_Play_OpenFile(300, path.c_str()), 0);
  EXPECT_EQ(Korv_Play_OpenFile(-1, path.c_str()), 0);
  // A port out of range is refused before any position is appended.
  EXPECT_EQ(brisca::PortTableLength(), 0);

  ASSERT_EQ(Korv_Play_OpenFile(5, path.c_str()), 1);
  // Opening port 5 in an empty table appends positions 0 to 5; the five before it hold no file and
  // answer version 0.
  EXPECT_EQ(brisca::PortTableLength(), 6);
  for (int32_t port = 0; port < 5; ++port) EXPECT_EQ(Korv_Play_GetFileVersion(port), 0) << port;
  EXPECT_EQ(Korv_Play_GetFileVersion(5), 3);

  ASSERT_EQ(Korv_Play_OpenFileInfo(2, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_CloseFile(5), 1);
  // Closing 5 drops positions 5, 4 and 3 and stops at 2, which still holds a file.
  EXPECT_EQ(brisca::PortTableLength(), 3);
  // Port 5 now lies past the end of the table, which counts as nothing to close.
  EXPECT_EQ(Korv_Play_CloseFile(5), 0);
  EXPECT_EQ(Korv_Play_CloseFile(2), 1);
  EXPECT_EQ(brisca::PortTableLength(), 0) << "closing the last list drops every empty position before it";

  EXPECT_EQ(Korv_Play_OpenFile(1, (folder_ / "missing.frg").c_str()), 0);
  // A failed open must not leave the positions it needed behind.
  EXPECT_EQ(brisca::PortTableLength(), 0);
}

TEST_F(PortTable, OpeningAgainReplacesTheFileOnThePort) {
  const std::string ten = WriteFragment("ten.frg", RawSpec(3, 10));
  const std::string four = WriteFragment("four.frg", RawSpec(2, 4));
  ASSERT_EQ(Korv_Play_OpenFile(0, ten.c_str()), 1);
  // No close in between: the second open has to let go of the first file itself. Frame count and
  // version both differ, so a mix of old and new would show.
  ASSERT_EQ(Korv_Play_OpenFile(0, four.c_str()), 1);
  EXPECT_EQ(Korv_Play_GetFileTotalFrames(0), 4);
  EXPECT_EQ(Korv_Play_GetFileVersion(0), 2);
}

}  // namespace
