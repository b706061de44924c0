// The colour tables and the UYVY to BGR conversion.
#include <gtest/gtest.h>

#include <vector>

#include "media/colour_tables.h"

namespace {

TEST(Colour, GreyPairKeepsItsLevels) {
  const std::vector<uint8_t> source = {128, 100, 128, 200};
  std::vector<uint8_t> target(6);
  ASSERT_TRUE(brisca::UyvyToBgr24(source, target, 1, 2));
  EXPECT_EQ(target, (std::vector<uint8_t>{100, 100, 100, 200, 200, 200}));
}

TEST(Colour, TablesRoundTiesToEvenAndLimit) {
  // 1.371 x 2 = 2.742 -> 3; 1.732 x -128 limits at 0; 0.698 x 127 + 0.336 x -128 = 45.638 -> 46.
  EXPECT_EQ(brisca::RTab((130u << 8) + 10), 13);
  EXPECT_EQ(brisca::BTab((0u << 8) + 200), 0);
  EXPECT_EQ(brisca::BTab((255u << 8) + 200), 255);
  EXPECT_EQ(brisca::GTab((0u << 8) + 255), 46);
  EXPECT_EQ(brisca::GTab((128u << 8) + 128), 0);
}

TEST(Colour, RowsOfOddWidthStayInsideTheirBuffers) {
  // 3 x 2 pixels: 6 source bytes a row, 9 target bytes a row, no more.
  const std::vector<uint8_t> source = {128, 10, 128, 20, 128, 30, 128, 40, 128, 50, 128, 60};
  std::vector<uint8_t> target(18);
  ASSERT_TRUE(brisca::UyvyToBgr24(source, target, 2, 3));
  EXPECT_EQ(target, (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50, 60, 60, 60}));
  std::vector<uint8_t> small(17);
  EXPECT_FALSE(brisca::UyvyToBgr24(source, small, 2, 3));
  EXPECT_FALSE(brisca::UyvyToBgr24(std::span(source).first(11), target, 2, 3));
  EXPECT_FALSE(brisca::UyvyToBgr24(source, target, 0, 3));
}

}  // namespace
