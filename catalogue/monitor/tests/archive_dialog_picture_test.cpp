// The archive dialog as the user sees it, rendered into a picture that is
// kept with the build's artefacts: one server with two available drives,
// their folders and their events.
#include <QDialog>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>

#include "monitor_fixture.h"

using namespace korvane;

namespace {

// How many distinct colours the picture has: a blank or one-colour picture has almost none.
int DistinctColours(const QImage& image) {
  QList<QRgb> seen;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      const QRgb pixel = image.pixel(x, y);
      if (!seen.contains(pixel)) seen.append(pixel);
      if (seen.size() > 64) return static_cast<int>(seen.size());
    }
  }
  return static_cast<int>(seen.size());
}

TEST_F(MonitorTest, TheDialogShowsAServerWithTwoDrivesTheirFoldersAndEvents) {
  ArchiveDrive('C', "REC1");
  ArchiveDrive('D', "REC1");
  ArchiveDrive('E', "REC2");
  StartMonitor();
  ASSERT_TRUE(WaitFor([&] {
    return monitor_->DriveTab(2).image == kImageAvailable && monitor_->DriveTab(3).image == kImageAvailable &&
           monitor_->DriveTab(4).image == kImageAvailable;
  }));
  const TDriveTab& shown = monitor_->DriveTab(3);
  EXPECT_GT(shown.eventsList->count(), 3);
  EXPECT_EQ(shown.foldersList->count(), 1);

  QDialog* dialog = monitor_->Dialog();
  dialog->show();
  monitor_->FindServer("REC1")->DrivePages()->setCurrentIndex(1);  // D:
  Settle(200);
  const QPixmap picture = dialog->grab();
  EXPECT_EQ(picture.size(), QSize(400, 383));
  EXPECT_GT(DistinctColours(picture.toImage()), 8);

  ASSERT_TRUE(QDir().mkpath(KORVANE_ARTEFACTS_DIR));
  // One picture per windowing system: offscreen here, a real X server under Xvfb.
  const QString suffix = QGuiApplication::platformName() == "offscreen" ? "" : "_" + QGuiApplication::platformName();
  EXPECT_TRUE(picture.save(QString(KORVANE_ARTEFACTS_DIR) + "/archive_dialog" + suffix + ".png"));
  dialog->hide();
}

}  // namespace
