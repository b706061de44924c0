// The tool actions that need no playback: the display mode and the 4:3 fit
// of the video area, over a fake playback library.
#include <QAction>
#include <QCoreApplication>
#include <QSplitter>

#include "app_fixture.h"

namespace {

TEST_F(AppTest, TheDisplayModeSwitchesOnlyWhenTheLibraryTakesIt) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  QAction* directX = main_->Action("aDirectX");
  ASSERT_TRUE(directX->isChecked());
  Calls().calls.clear();

  directX->trigger();
  EXPECT_FALSE(directX->isChecked());
  EXPECT_EQ(Calls().calls, std::vector<std::string>{"SetDirectXMode(0)"});

  Calls().setDirectXResult = 0;
  directX->trigger();
  EXPECT_FALSE(directX->isChecked()) << "refused: the check stays as it was";
  EXPECT_EQ(Calls().calls.back(), "SetDirectXMode(1)");

  Calls().setDirectXResult = 1;
  directX->trigger();
  EXPECT_TRUE(directX->isChecked());
  EXPECT_EQ(Calls().calls.back(), "SetDirectXMode(1)");
}

TEST_F(AppTest, FittingTheVideoAreaTo4x3GivesTheExcessToAPanel) {
  main_ = MakeMain();
  main_->show();
  QCoreApplication::processEvents();
  // Makes the video area width x height by resizing the window around it.
  const auto setArea = [&](int width, int height) {
    QCoreApplication::processEvents();
    const QSize area = main_->ShowPanel()->size();
    main_->resize(main_->width() + width - area.width(), main_->height() + height - area.height());
    QCoreApplication::processEvents();
    return main_->ShowPanel()->size() == QSize(width, height);
  };

  ASSERT_TRUE(setArea(800, 700)) << main_->ShowPanel()->width() << "x" << main_->ShowPanel()->height();
  const int diagram = main_->DiagramPanel()->height();
  const int control = main_->ControlPanel()->width();
  main_->Action("a4x3")->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(main_->DiagramPanel()->height(), diagram + 100) << "too tall: the diagram takes 100 pixels";
  EXPECT_EQ(main_->ShowPanel()->size(), QSize(800, 600));
  EXPECT_EQ(main_->ControlPanel()->width(), control);

  main_->Action("aVidControl")->trigger();  // the camera list hidden
  ASSERT_TRUE(setArea(1000, 600));
  const int width = main_->width();
  main_->Action("a4x3")->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(main_->width(), width - 200) << "too wide without the camera list: the window gets narrower";
  EXPECT_EQ(main_->ShowPanel()->size(), QSize(800, 600));
}

}  // namespace
