#include "veltro_views/template_area.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_channel.h"
#include "platform/window.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/channel_drag.h"
#include "veltro_views/video_window.h"

namespace veltro {
namespace {

// An 800 x 600 area with a camera list of server "A", channels 0 to 19.
class TemplateAreaTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < 20; ++i) {
      channels_.push_back(std::make_unique<FakeChannel>("A", i));
      list_.AddChannel(channels_.back().get());
    }
    area_.SetCameraList(&list_);
    area_.resize(800, 600);
  }
  static QRect Geometry(int left, int top, int width, int height) { return QRect(left, top, width, height); }
  QAction* MenuItem(QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
      if (action->text() == caption) return action;
      if (action->menu() != nullptr) {
        if (QAction* inner = MenuItem(action->menu(), caption)) return inner;
      }
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<FakeChannel>> channels_;
  TfmControl list_;
  TShablonArea area_;
};

TEST_F(TemplateAreaTest, EachTemplateMakesItsWindowsInTheirCells) {
  const std::pair<int32_t, size_t> kinds[] = {{kTemplate2x2, 4}, {kTemplate3x3, 9}, {kTemplate4x4, 16},
                                              {kTemplate1x5, 6}, {kTemplate2x8, 10}, {kTemplateSingle, 1}, {5, 1}};
  for (const auto& [kind, count] : kinds) {
    ASSERT_TRUE(area_.SetTemplate(kind));
    ASSERT_EQ(area_.Windows().size(), count) << "kind " << kind;
    const std::vector<CellPct> cells = TemplateCells(kind);
    for (size_t i = 0; i < count; ++i) {
      const CellRect place = PlaceCell(cells[i], 800, 600);
      EXPECT_EQ(area_.Windows()[i]->geometry(), Geometry(place.left, place.top, place.width, place.height));
      EXPECT_EQ(area_.Windows()[i]->Caption(), QStringLiteral("Не назначено"));
      EXPECT_FALSE(area_.Windows()[i]->Channel().has_value());
    }
  }
  area_.SetTemplate(kTemplate3x3);
  EXPECT_EQ(area_.Windows()[1]->geometry(), Geometry(267, 0, 267, 200));
  area_.SetTemplate(-1);
  EXPECT_EQ(area_.Windows()[0]->geometry(), Geometry(0, 0, 800, 600));
}

TEST_F(TemplateAreaTest, ATemplateIsNotChangedWhilePlaying) {
  area_.SetTemplate(kTemplate2x2);
  const std::vector<TCamera*> before = area_.Windows();
  area_.SetPlaying(true);
  EXPECT_FALSE(area_.SetTemplate(kTemplate3x3));
  EXPECT_EQ(area_.Windows(), before);
}

TEST_F(TemplateAreaTest, ClearedWindowsTakeNoMoreMessages) {
  area_.SetTemplate(kTemplate2x2);
  area_.SetActiveCamera(area_.Windows()[0]);
  const platform::HWND handle = area_.Windows()[0]->Handle();
  ASSERT_TRUE(platform::IsWindow(handle));
  area_.ClearWindows();
  EXPECT_TRUE(area_.Windows().empty());
  EXPECT_EQ(area_.ActiveCamera(), nullptr);
  EXPECT_FALSE(platform::PostMessage(handle, WM_FRAME_READY, 0, 0));
}

TEST_F(TemplateAreaTest, PlaybackMessagesNameTheWindowsChannel) {
  area_.SetTemplate(kTemplate2x2);
  TCamera* window = area_.Windows()[2];
  QSignalSpy ended(window, &TCamera::fragmentEnded);
  QSignalSpy ready(window, &TCamera::frameReady);
  platform::PostMessage(window->Handle(), WM_FRAGMENT_END, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ended.count(), 0) << "a window without a channel has nothing to tell";
  window->AssignChannel({"A", 7}, "A [0.7]");
  platform::PostMessage(window->Handle(), WM_FRAGMENT_END, 0, 0);
  platform::PostMessage(window->Handle(), WM_FRAME_READY, 0, 0);
  for (int i = 0; i < 10 && ready.count() == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(ended.count(), 1);
  ASSERT_EQ(ready.count(), 1);
  EXPECT_EQ(ended.at(0).at(0).value<ChannelKey>(), (ChannelKey{"A", 7}));
}

// A channel that arrives in the list during playback shifts every list
// position after it; the window still names its own channel.
TEST_F(TemplateAreaTest, AWindowKeepsItsChannelWhenTheListGrows) {
  area_.SetTemplate(kTemplate2x2);
  area_.Windows()[0]->AssignChannel({"A", 5}, "A [0.5]");
  FakeChannel arrived("A", 50);
  list_.InsertChannel(0, &arrived);
  ASSERT_TRUE(area_.Windows()[0]->Channel().has_value());
  EXPECT_EQ(list_.Find(*area_.Windows()[0]->Channel()), channels_[5].get());
  EXPECT_EQ(area_.WindowOf({"A", 5}), area_.Windows()[0]);
}

TEST_F(TemplateAreaTest, DroppingACameraFromTheListAssignsIt) {
  area_.SetTemplate(kTemplate2x2);
  const std::unique_ptr<QMimeData> mime = MakeChannelMime({{"A", 3}, "A [0.3]"});
  EXPECT_TRUE(area_.Windows()[1]->AcceptDrop(mime.get()));
  EXPECT_EQ(area_.Windows()[1]->Caption(), QStringLiteral("A [0.3]"));
  EXPECT_EQ(area_.Windows()[1]->Channel(), (ChannelKey{"A", 3}));
  QMimeData foreign;
  foreign.setText("A [0.3]");
  EXPECT_FALSE(area_.Windows()[2]->AcceptDrop(&foreign));
}

TEST_F(TemplateAreaTest, DroppingAWindowSwapsPlacesButNotSizesUntilRelaid) {
  area_.SetTemplate(kTemplate2x8);
  TCamera* big = area_.Windows()[0];
  TCamera* small = area_.Windows()[5];
  const QRect bigAt = big->geometry();
  const QRect smallAt = small->geometry();
  // The mouse-down that starts the drag makes the dragged window active.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), QPointF(20, 30), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(big, &press);
  ASSERT_EQ(area_.ActiveCamera(), big);
  const std::unique_ptr<QMimeData> mime = MakeWindowMime();
  EXPECT_TRUE(small->AcceptDrop(mime.get()));
  EXPECT_EQ(big->pos(), smallAt.topLeft());
  EXPECT_EQ(big->size(), bigAt.size());
  EXPECT_EQ(small->pos(), bigAt.topLeft());
  EXPECT_EQ(small->size(), smallAt.size());
  area_.Relayout(big);
  area_.Relayout(small);
  EXPECT_EQ(big->geometry(), smallAt);
  EXPECT_EQ(small->geometry(), bigAt);
}

TEST_F(TemplateAreaTest, ADoubleClickFillsTheAreaAndASecondGivesTheCellBack) {
  area_.show();
  area_.SetTemplate(kTemplate3x3);
  TCamera* window = area_.Windows()[4];
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &click);
  EXPECT_TRUE(window->FullPanel());
  EXPECT_EQ(window->geometry(), Geometry(0, 0, 800, 600));
  area_.resize(400, 300);
  EXPECT_EQ(window->geometry(), Geometry(0, 0, 400, 300));
  EXPECT_EQ(area_.Windows()[0]->geometry(), Geometry(0, 0, 133, 100));
  QCoreApplication::sendEvent(window, &click);
  EXPECT_EQ(window->geometry(), Geometry(133, 100, 133, 100));
  area_.hide();
}

TEST_F(TemplateAreaTest, TheActiveWindowIsTheOneLastPressed) {
  area_.SetTemplate(kTemplate2x2);
  std::vector<std::pair<TCamera*, TCamera*>> changes;
  QObject::connect(&area_, &TShablonArea::activeCameraChanged, &area_,
                   [&](TCamera* previous, TCamera* current) { changes.emplace_back(previous, current); });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), QPointF(30, 40), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(area_.Windows()[1], &press);
  QCoreApplication::sendEvent(area_.Windows()[3], &press);
  EXPECT_EQ(area_.ActiveCamera(), area_.Windows()[3]);
  EXPECT_TRUE(area_.Windows()[3]->Active());
  EXPECT_FALSE(area_.Windows()[1]->Active());
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], std::make_pair(area_.Windows()[1], area_.Windows()[3]));
}

TEST_F(TemplateAreaTest, TheMenuOffersTheCamerasAndKeepsTheListInStep) {
  area_.SetTemplate(kTemplate2x2);
  TCamera* window = area_.Windows()[0];
  QSignalSpy byUser(&list_, &TfmControl::camerasChangedByUser);
  list_.SetChecked({"A", 9}, true);
  std::unique_ptr<QMenu> menu(window->BuildMenu());
  EXPECT_FALSE(MenuItem(menu.get(), "A [0.9]")->isEnabled()) << "shown elsewhere";
  EXPECT_TRUE(MenuItem(menu.get(), "A [0.2]")->isEnabled());
  EXPECT_FALSE(MenuItem(menu.get(), "Сохранить кадр")->isVisible());
  MenuItem(menu.get(), "A [0.2]")->trigger();
  EXPECT_EQ(window->Channel(), (ChannelKey{"A", 2}));
  EXPECT_TRUE(list_.IsChecked({"A", 2}));
  EXPECT_EQ(byUser.count(), 1);

  menu.reset(window->BuildMenu());
  QAction* own = MenuItem(menu.get(), "A [0.2]");
  EXPECT_TRUE(own->isChecked());
  EXPECT_TRUE(own->font().bold());
  MenuItem(menu.get(), "A [0.4]")->trigger();
  EXPECT_EQ(window->Channel(), (ChannelKey{"A", 4}));
  EXPECT_FALSE(list_.IsChecked({"A", 2}));
  EXPECT_TRUE(list_.IsChecked({"A", 4}));

  menu.reset(window->BuildMenu());
  MenuItem(menu.get(), "A [0.4]")->trigger();
  EXPECT_FALSE(window->Channel().has_value());
  EXPECT_EQ(window->Caption(), QStringLiteral("Не назначено"));
  EXPECT_FALSE(list_.IsChecked({"A", 4}));
  EXPECT_EQ(byUser.count(), 3);
}

TEST_F(TemplateAreaTest, TheMenuRefusesASeventeenthCamera) {
  area_.SetTemplate(kTemplate2x2);
  for (int32_t i = 0; i < 16; ++i) list_.SetChecked({"A", i}, true);
  TCamera* window = area_.Windows()[0];
  EXPECT_FALSE(window->ChooseCamera({"A", 17}, false));
  EXPECT_FALSE(window->Channel().has_value());
  EXPECT_EQ(list_.CheckedCount(), 16);
  // A window that gives up its camera for another stays within the limit.
  window->AssignChannel({"A", 3}, "A [0.3]");
  EXPECT_TRUE(window->ChooseCamera({"A", 17}, false));
  EXPECT_EQ(list_.CheckedCount(), 16);
  EXPECT_FALSE(list_.IsChecked({"A", 3}));
}

TEST_F(TemplateAreaTest, FrameToolsShowWhilePlayingAndNeedAPicture) {
  area_.SetTemplate(kTemplate2x2);
  TCamera* window = area_.Windows()[0];
  window->AssignChannel({"A", 1}, "A [0.1]");
  area_.SetPlaying(true);
  std::unique_ptr<QMenu> menu(window->BuildMenu());
  EXPECT_TRUE(MenuItem(menu.get(), "Сохранить кадр")->isVisible());
  EXPECT_FALSE(MenuItem(menu.get(), "Сохранить кадр")->isEnabled());
  EXPECT_FALSE(MenuItem(menu.get(), "Назначить камеру")->isVisible());
  channels_[1]->time = 45000.5;
  menu.reset(window->BuildMenu());
  QSignalSpy save(window, &TCamera::saveFrameRequested);
  QAction* saveFrame = MenuItem(menu.get(), "Сохранить кадр");
  EXPECT_TRUE(saveFrame->isEnabled());
  saveFrame->trigger();
  EXPECT_EQ(save.count(), 1);
  area_.SetActiveCamera(window);
  QSignalSpy closed(window, &TCamera::closed);
  MenuItem(menu.get(), "Закрыть")->trigger();
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(closed.count(), 1) << "its channel hears of it at once";
}

TEST_F(TemplateAreaTest, TheCloseBoxHidesTheWindowAndSaysSoWhileTheRestOfTheBarActivatesIt) {
  area_.SetTemplate(kTemplate2x2);
  TCamera* window = area_.Windows()[1];
  QSignalSpy closed(window, &TCamera::closed);
  const auto press = [&](QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  press({5, TCamera::kCaptionHeight / 2});
  EXPECT_EQ(area_.ActiveCamera(), window);
  EXPECT_EQ(closed.count(), 0);
  press({window->width() - TCamera::kCaptionHeight / 2, TCamera::kCaptionHeight / 2});
  EXPECT_TRUE(window->isHidden());
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed.at(0).at(0).value<TCamera*>(), window);
}

}  // namespace
}  // namespace veltro
