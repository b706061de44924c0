#include "veltro_views/camera_list.h"

#include <QListWidget>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_channel.h"

namespace veltro {
namespace {

// Server "A" with channels 0 to 11, then server "B" with channels 0 to 7.
class CameraListTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < 12; ++i) channels_.push_back(std::make_unique<FakeChannel>("A", i));
    for (int32_t i = 0; i < 8; ++i) channels_.push_back(std::make_unique<FakeChannel>("B", i));
  }
  void AddAll() {
    for (auto& channel : channels_) list_.AddChannel(channel.get());
  }
  // What a click on the item's check box does.
  void UserClick(int row, bool checked) {
    list_.List()->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  FakeChannel& Channel(size_t i) { return *channels_[i]; }
  static TRememberedChoices Choices(const std::vector<TServerChoice>& servers) {
    TRememberedChoices choices;
    for (const TServerChoice& server : servers) {
      for (int32_t channel : server.channels) choices.Add(server.serverName, channel);
    }
    return choices;
  }

  std::vector<std::unique_ptr<FakeChannel>> channels_;
  TfmControl list_;
};

TEST_F(CameraListTest, ASeventeenthCheckIsTakenBackAtOnce) {
  AddAll();
  QSignalSpy byUser(&list_, &TfmControl::camerasChangedByUser);
  for (int row = 0; row < 16; ++row) UserClick(row, true);
  EXPECT_EQ(byUser.count(), 16);
  // Another checked item is selected: the refused one is still the new one.
  list_.List()->setCurrentRow(3);
  UserClick(17, true);
  EXPECT_EQ(list_.List()->item(17)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list_.List()->item(3)->checkState(), Qt::Checked);
  EXPECT_EQ(list_.CheckedCount(), 16);
  EXPECT_EQ(byUser.count(), 16);
  EXPECT_EQ(list_.StatusText(), QStringLiteral("Выбрано камер: 16 (16 макс.)"));
  EXPECT_FALSE(list_.UserSetChecked(Channel(18).Key(), true));
}

// Checks made by the program do not update the count of the last check
// handling; the limit is held against the items as they are now.
TEST_F(CameraListTest, TheLimitCountsTheChecksAsTheyAreNow) {
  AddAll();
  for (size_t i = 0; i < 16; ++i) ASSERT_TRUE(list_.SetChecked(Channel(i).Key(), true));
  EXPECT_FALSE(list_.SetChecked(Channel(16).Key(), true));
  UserClick(17, true);
  EXPECT_EQ(list_.CheckedCount(), 16);
  EXPECT_EQ(list_.List()->item(17)->checkState(), Qt::Unchecked);

  ASSERT_TRUE(list_.SetChecked(Channel(0).Key(), false));
  list_.ApplyChecks();  // the handled count is 15 now
  ASSERT_TRUE(list_.SetChecked(Channel(0).Key(), true));
  UserClick(18, true);
  EXPECT_EQ(list_.List()->item(18)->checkState(), Qt::Unchecked) << "16 were checked, whatever was handled last";
}

TEST_F(CameraListTest, ProgrammaticChangesNeverSignalAUserChange) {
  QSignalSpy byUser(&list_, &TfmControl::camerasChangedByUser);
  QSignalSpy shown(&list_, &TfmControl::shownChannelsChanged);
  list_.SetChoices(Choices({{"A", {1, 2}}}));
  AddAll();
  list_.SetChecked(Channel(5).Key(), true);
  list_.SetChecked(Channel(1).Key(), false);
  list_.ApplyChecks();
  list_.InsertChannel(0, channels_.back().get());
  list_.ClearChannels();
  EXPECT_EQ(byUser.count(), 0);
  EXPECT_EQ(shown.count(), 1);
}

TEST_F(CameraListTest, UserChangesSignalOnceEach) {
  AddAll();
  QSignalSpy byUser(&list_, &TfmControl::camerasChangedByUser);
  UserClick(2, true);
  UserClick(2, false);
  emit list_.List()->itemDoubleClicked(list_.List()->item(4));
  EXPECT_EQ(byUser.count(), 3);
  EXPECT_TRUE(list_.IsChecked(Channel(4).Key()));
  list_.SetPlaying(true);
  EXPECT_FALSE(list_.List()->isEnabled());
  emit list_.List()->itemDoubleClicked(list_.List()->item(4));
  EXPECT_TRUE(list_.IsChecked(Channel(4).Key())) << "the list takes no changes while playing";
}

TEST_F(CameraListTest, RememberedChoicesCheckTheirChannelsAndComeBackInListOrder) {
  // Out of order, in another case, an unknown server and an index no channel has.
  list_.SetChoices(Choices({{"B", {0, 5}}, {"a", {7, 0}}, {"C", {1}}, {"A", {400}}}));
  AddAll();
  list_.ApplyChecks();
  std::vector<bool> checked;
  for (size_t i = 0; i < channels_.size(); ++i) checked.push_back(list_.IsChecked(Channel(i).Key()));
  EXPECT_TRUE(checked[0] && checked[7] && checked[12] && checked[17]);
  EXPECT_EQ(list_.CheckedCount(), 4);
  const std::vector<TServerChoice> expected{{"A", {0, 7}}, {"B", {0, 5}}};
  const std::vector<TServerChoice>& got = list_.Choices().Servers();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].serverName, expected[i].serverName);
    EXPECT_EQ(got[i].channels, expected[i].channels);
  }
  // Both servers have channel 0, and each is found as its own.
  EXPECT_EQ(list_.FindShown({"A", 0}), &Channel(0));
  EXPECT_EQ(list_.FindShown({"B", 0}), &Channel(12));
  EXPECT_EQ(list_.FindShown({"A", 1}), nullptr);
}

TEST_F(CameraListTest, ChannelsInsertedOneByOneKeepTheChoicesOfThoseStillToCome) {
  list_.SetChoices(Choices({{"A", {3, 9}}}));
  for (auto& channel : channels_) {
    list_.AddChannel(channel.get());
    list_.ShowChecks();
  }
  EXPECT_TRUE(list_.IsChecked(Channel(3).Key()));
  EXPECT_TRUE(list_.IsChecked(Channel(9).Key()));
  EXPECT_EQ(list_.ShownChannels(), (std::vector<IChannelView*>{&Channel(9), &Channel(3)}));
  EXPECT_EQ(Channel(3).row, 2);
  EXPECT_EQ(list_.StatusText(), QStringLiteral("Выбрано камер: 2 (16 макс.)"));
  ASSERT_EQ(list_.Choices().Servers().size(), 1u);
  EXPECT_EQ(list_.Choices().Servers()[0].channels, (std::vector<int32_t>{3, 9}));
}

TEST_F(CameraListTest, MoreRememberedChoicesThanTheLimitCheckOnlySixteen) {
  TRememberedChoices all;
  for (int32_t i = 0; i < 12; ++i) all.Add("A", i);
  for (int32_t i = 0; i < 8; ++i) all.Add("B", i);
  list_.SetChoices(all);
  AddAll();
  EXPECT_EQ(list_.CheckedCount(), 16);
  EXPECT_FALSE(list_.IsChecked(Channel(16).Key()));
}

TEST_F(CameraListTest, TheFirstCheckedItemGetsTheTopRow) {
  AddAll();
  for (int row : {1, 4, 13}) UserClick(row, true);
  EXPECT_EQ(Channel(13).row, 1);
  EXPECT_EQ(Channel(4).row, 2);
  EXPECT_EQ(Channel(1).row, 3);
  EXPECT_TRUE(Channel(1).shown);
  EXPECT_FALSE(Channel(2).shown);
  ASSERT_EQ(list_.ShownChannels().size(), 3u);
  EXPECT_EQ(list_.ShownChannels().front(), &Channel(13));

  for (int row : {1, 4, 13}) UserClick(row, false);
  EXPECT_TRUE(list_.ShownChannels().empty());
  EXPECT_TRUE(list_.Choices().Empty());
  EXPECT_FALSE(Channel(1).shown);
  EXPECT_EQ(list_.StatusText(), QStringLiteral("Выбрано камер: 0 (16 макс.)"));
}

TEST_F(CameraListTest, AnInsertedChannelMovesNoOtherChannelsKey) {
  AddAll();
  UserClick(13, true);
  FakeChannel arrived("A", 99);
  list_.InsertChannel(0, &arrived);
  EXPECT_EQ(list_.IndexOf({"B", 1}), 14);
  EXPECT_TRUE(list_.IsChecked({"B", 1}));
  EXPECT_EQ(list_.Find({"B", 1}), &Channel(13));
  EXPECT_FALSE(list_.IsChecked({"A", 99}));
}

}  // namespace
}  // namespace veltro
