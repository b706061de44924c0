// The checked cameras per server.
#include "veltro/remembered_choices.h"

#include <gtest/gtest.h>

using namespace veltro;

namespace {

TEST(RememberedChoices, ServersIgnoreCaseAndChannelsEnterOnce) {
  TRememberedChoices choices;
  EXPECT_TRUE(choices.Empty());
  choices.Add("REC1", 3);
  choices.Add("rec1", 0);
  choices.Add("Rec1", 3);
  choices.Add("REC2", 30);
  ASSERT_EQ(choices.Servers().size(), 2u);
  EXPECT_EQ(choices.Servers()[0].serverName, "REC1");
  EXPECT_EQ(choices.Servers()[0].channels, (std::vector<int32_t>{3, 0}));
  EXPECT_TRUE(choices.Holds("rec2", 30));
  EXPECT_FALSE(choices.Holds("REC2", 3));
  EXPECT_FALSE(choices.Holds("REC3", 3));
  EXPECT_EQ(choices.Find("REC3"), nullptr);
  choices.Clear();
  EXPECT_TRUE(choices.Empty());
}

}  // namespace
