#include "veltro_views/canal_view.h"

#include <gtest/gtest.h>

#include "canal_fixture.h"

namespace veltro_test {
namespace {

using CanalViewTest = CanalTest;

TEST_F(CanalViewTest, TheViewShowsTheChannelsKeyRowAndBars) {
  veltro::CanalView view(*canal);
  EXPECT_EQ(view.Key(), (veltro::ChannelKey{canal->ServerName(), canal->ChannelIndex()}));
  view.SetShown(true, 3);
  EXPECT_TRUE(canal->Shown());
  EXPECT_EQ(canal->Row(), 3);
  Load(3);
  ASSERT_EQ(view.Bars().size(), 3u);
  EXPECT_DOUBLE_EQ(view.Bars()[0].start, canal->Fragments()[0].StartTime);
  EXPECT_FALSE(view.Bars()[0].openFailed);
  view.SetShown(false, 0);
  EXPECT_FALSE(canal->Shown());
}

}  // namespace
}  // namespace veltro_test
