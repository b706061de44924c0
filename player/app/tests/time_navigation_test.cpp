// The scale commands and the date and time pickers of the main window, over
// a fake playback library and an empty archive.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QScrollBar>
#include <QTimeEdit>

#include "app_fixture.h"
#include "qt_date_time.h"

namespace {

TEST_F(AppTest, ScaleCommandsStepToTheNextLongerOrShorterScaleAndStopAtTheEnds) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  auto* scales = main_->findChild<QComboBox*>("cbxDiagMashtab");
  struct Case {
    const char* action;
    const char* from;
    const char* to;
    double days;
  };
  const Case cases[] = {
      {"aDiagPlus", "1 час", "6 часов", 0.25},
      {"aDiagPlus", "1 сутки", "1 сутки", 1.0},
      {"aDiagMinus", "5 минут", "1 минута", 0.00069444446f},
      {"aDiagMinus", "1 минута", "1 минута", 0.00069444446f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " at " + c.from);
    scales->setCurrentIndex(scales->findText(U(c.from)));
    main_->Action(c.action)->trigger();
    EXPECT_EQ(scales->currentText(), U(c.to));
    // The diagram window takes the new length.
    if (std::string(c.from) != c.to) {
      EXPECT_NEAR(main_->DiagramEnd() - main_->DiagramStart(), c.days, 1e-9);
    }
  }
}

TEST_F(AppTest, ThePickersSetTheMasterTimeFromDateAndTimeOfDayAndTheWindowsOwnUpdatesDoNot) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  auto* date = main_->findChild<QDateEdit*>("DateBegin");
  auto* time = main_->findChild<QTimeEdit*>("TimeBegin");
  auto* quick = main_->findChild<QComboBox*>("cbxFastView");
  const QDate day(2024, 3, 15);
  const TDateTime midnight = veltro::FromDateAndTime(day, QTime(0, 0));

  struct Case {
    const char* what;
    QDate date;
    QTime time;
    TDateTime master;
  };
  const Case cases[] = {
      {"the time of day on the picked date", day, QTime(13, 5, 7), midnight + (13 * 3600 + 5 * 60 + 7) / 86400.0},
      {"the last second of the day stays on it", day, QTime(23, 59, 59), midnight + 86399 / 86400.0},
      {"midnight is the day's start", day, QTime(0, 0), midnight},
      {"another date keeps the time of day", day.addDays(1), QTime(0, 0), midnight + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quick->setCurrentIndex(2);
    date->setDate(c.date);
    time->setTime(c.time);
    EXPECT_NEAR(main_->MasterTime(), c.master, 1e-9);
    EXPECT_NEAR(main_->DiagramStart(), c.master, 1e-9);
    EXPECT_EQ(quick->currentText(), U("указать"));
  }

  // A position the window sets itself (here a seek, at a fraction of a
  // millisecond) is shown on the pickers without being read back from them.
  quick->setCurrentIndex(2);
  const TDateTime seek = midnight + 0.3 + 0.4 / 86'400'000.0;
  main_->Seek(seek);
  EXPECT_EQ(main_->MasterTime(), seek);
  EXPECT_EQ(date->date(), day);
  EXPECT_EQ(quick->currentIndex(), 2);
}

TEST_F(AppTest, ThePositionBarTakesWhatTheTimeBarGainsInWidth) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  auto* bar = main_->findChild<QScrollBar*>("sbTimePos");
  main_->resize(800, 600);
  QCoreApplication::processEvents();
  const int narrow = bar->width();
  main_->resize(1000, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->width() - narrow, 200);
  EXPECT_TRUE(bar->isVisible());
}

}  // namespace
