// The progress window of the playback library's exports: shown at 0%, its
// caption following the percentage, Cancel setting the flag, closed at the
// end; and the platform hook opening it in the GUI thread only.
#include "progress_window.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace veltro {
namespace {

void SavePicture(const QPixmap& picture, const QString& name) {
  ASSERT_TRUE(QDir().mkpath(KORVANE_ARTEFACTS_DIR));
  const QString suffix = QGuiApplication::platformName() == "offscreen" ? "" : "_" + QGuiApplication::platformName();
  EXPECT_TRUE(picture.save(QString(KORVANE_ARTEFACTS_DIR) + "/" + name + suffix + ".png"));
}

TEST(ProgressWindow, ShowsThePercentageAndClosesAtTheEnd) {
  TfmProgress window;
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), " 0%");
  EXPECT_EQ(window.size(), QSize(274, 81));
  ASSERT_NE(window.findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(window.findChild<QGroupBox*>()->title(), " Progress ");
  EXPECT_EQ(window.CancelButton()->text(), "Cancel");
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  window.Update(0, 50, 21);
  EXPECT_EQ(window.windowTitle(), " 42% (21/50) ");
  EXPECT_EQ(window.Gauge()->value(), 42);
  SavePicture(window.grab(), "veltro_progress_window");

  window.Update(0, 50, 50);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Open());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ProgressWindow, CancelSetsTheFlag) {
  TfmProgress window;
  EXPECT_FALSE(window.Cancelled());
  QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(window.Cancelled());
}

TEST(ProgressWindow, TheHookOpensWindowsInTheGuiThreadOnly) {
  platform::SetProgressDialogHook(OpenQtProgressWindow);
  {
    auto window = platform::OpenProgressWindow();
    bool shown = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      shown = shown || (widget->isVisible() && qobject_cast<TfmProgress*>(widget) != nullptr);
    }
    EXPECT_TRUE(shown);
    window->Update(0, 10, 5);
    EXPECT_FALSE(window->Cancelled());
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(widget->isVisible() && qobject_cast<TfmProgress*>(widget) != nullptr);
  }

  bool headless = false;
  std::thread other([&] {
    auto window = platform::OpenProgressWindow();
    window->Update(0, 10, 5);
    headless = !window->Cancelled();
  });
  other.join();
  EXPECT_TRUE(headless);
  platform::SetProgressDialogHook({});
}

}  // namespace
}  // namespace veltro
