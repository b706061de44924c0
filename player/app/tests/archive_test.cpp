// The program over a generated archive disk in a drive map of its own, with
// the real playback library and database engine: the catalogue indexes the
// disk, the channels reach the camera list and the diagram, and what the
// window remembers comes back at the next start.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <set>

#include "app_fixture.h"
#include "calendar.h"
#include "disk_writer.h"
#include "main_views.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/text.h"
#include "qt_date_time.h"
#include "splash_window.h"
#include "veltro/settings.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

namespace {

using veltro::ChannelKey;

constexpr double kMsPerDay = 86'400'000.0;

class ArchiveAppTest : public AppTest {
 protected:
  // A disk of cameras 1001... (channels 25, 26, ...) over two days, as drive K:.
  void WriteArchive(int cameras) {
    archive_gen::DiskSpec spec;
    spec.cameras = cameras;
    spec.days = 2;
    spec.fragmentsPerDay = 3;
    spec.firstDayMs = archive_gen::CalendarToMs({2024, 3, 14, 0, 0, 0, 0});
    spec.fragment.frames = 50;
    std::string error;
    ASSERT_TRUE(archive_gen::WriteDisk(folder_ / "disk", spec, &written_, &error)) << error;
    platform::DriveMapping drive;
    drive.letter = 'K';
    drive.folder = folder_ / "disk";
    drive.volumeSerial = 0x4B0000u;
    ASSERT_TRUE(platform::SetDrive(drive));
    folder_.write("disk/Korvane/Dorrel.ini",
                  platform::Utf8ToCp1251("[Arhive]\r\nServerName=" + Server() + "\r\n[Paths]\r\n\\KORVANE\\=\r\n"));
  }

  static std::string Server() { return platform::AnsiUpperCase(platform::HostName()); }

  bool WaitForChannels(int count) {
    return WaitFor([&] { return main_->Views() != nullptr && main_->Views()->ChannelCount() >= count; });
  }

  TDateTime FirstStart() const {
    int64_t first = written_.front().startMs;
    for (const auto& fragment : written_) first = std::min(first, fragment.startMs);
    return first / kMsPerDay;
  }

  static void SavePicture(const QPixmap& picture, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(KORVANE_ARTEFACTS_DIR));
    // One picture per windowing system: offscreen here, a real X server under Xvfb.
    const QString suffix = QGuiApplication::platformName() == "offscreen" ? "" : "_" + QGuiApplication::platformName();
    EXPECT_TRUE(picture.save(QString(KORVANE_ARTEFACTS_DIR) + "/" + name + suffix + ".png"));
  }

  static int DistinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
  }

  // Remembers a one-day diagram window from the archive's first fragment.
  void RememberFirstDay() {
    veltro::TVeltroSettings settings;
    settings.Date = std::floor(FirstStart());
    settings.Time = FirstStart() - settings.Date;
    settings.MashtabIndex = 5;
    ASSERT_TRUE(veltro::WriteSettings(SettingsFile(), settings));
  }

  bool WaitForBars(int count) {
    return WaitFor([&] {
      for (int32_t channel = 0; channel < count; ++channel) {
        if (main_->Views()->Channel(channel)->Bars().empty()) return false;
      }
      return true;
    });
  }

  std::vector<archive_gen::WrittenFragment> written_;
};

TEST_F(ArchiveAppTest, TheIndexedChannelsReachTheCameraListAndCheckedOnesTheDiagram) {
  WriteArchive(2);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  veltro::MainViews* views = main_->Views();
  // Cameras 1001 and 1002: channels 25 and 26 of this computer's server.
  EXPECT_EQ(views->Channel(0)->Key(), (ChannelKey{Server(), 25}));
  EXPECT_EQ(views->Channel(1)->Key(), (ChannelKey{Server(), 26}));
  // Without a remembered position the window stands at the archive's end.
  EXPECT_NEAR(main_->MasterTime(), main_->ArchiveEnd(), 1e-9);
  EXPECT_LE(main_->ArchiveStart(), FirstStart() + 1e-6);

  CloseMain();
  main_.reset();

  // Two cameras checked: their fragments of the diagram's window arrive.
  RememberFirstDay();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  views = main_->Views();
  for (int32_t channel : {25, 26}) ASSERT_TRUE(views->Control()->UserSetChecked({Server(), channel}, true));
  ASSERT_EQ(views->Choices().size(), 1u);
  EXPECT_EQ(views->Choices()[0].channels, (std::vector<int32_t>{25, 26}));
  EXPECT_EQ(views->Diagram()->Rows().size(), 2u);
  ASSERT_TRUE(WaitForBars(2));
  EXPECT_EQ(views->Channel(0)->Bars().size(), 3u) << "the first day's three fragments";
  CloseMain();
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

TEST_F(ArchiveAppTest, TheRememberedPositionIsKeptAndFittedIntoTheArchive) {
  WriteArchive(2);
  struct Case {
    const char* label;
    TDateTime saved;
    bool keptAsIs;  // else it becomes the archive's start
  };
  const TDateTime inside = FirstStart() + 1.0 / 86400.0;
  const Case cases[] = {{"inside the archive", inside, true}, {"before the archive", FirstStart() - 400.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    veltro::TVeltroSettings settings;
    settings.Date = std::floor(c.saved);
    settings.Time = c.saved - std::floor(c.saved);
    ASSERT_TRUE(veltro::WriteSettings(SettingsFile(), settings));
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(2));
    ASSERT_TRUE(WaitFor([&] { return main_->ArchiveStart() < main_->ArchiveEnd(); }));
    const TDateTime expected = c.keptAsIs ? c.saved : main_->ArchiveStart();
    EXPECT_NEAR(main_->MasterTime(), expected, 1.5 / 86400.0);
    CloseMain();
    const veltro::TVeltroSettings read = veltro::ReadSettings(SettingsFile());
    EXPECT_NEAR(read.Date + read.Time, expected, 1.5 / 86400.0) << "the close writes where the window stood";
    main_.reset();
  }
}

TEST_F(ArchiveAppTest, PicturesOfTheSplashTheMainWindowAndTheArchiveDialog) {
  WriteArchive(4);
  RememberFirstDay();
  main_ = MakeMain();
  QPixmap splash;
  main_->SetStepObserver([&](const QString& step) {
    if (step == QString::fromUtf8("Загрузка настроек ...")) splash = main_->Splash()->grab();
  });
  ASSERT_TRUE(main_->Create());
  ASSERT_FALSE(splash.isNull());
  EXPECT_GT(DistinctColours(splash.toImage()), 8);
  SavePicture(splash, "veltro_splash");

  ASSERT_TRUE(WaitForChannels(4));
  veltro::MainViews* views = main_->Views();
  for (int32_t channel = 0; channel < 4; ++channel) {
    ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(channel)->Key(), true));
    views->Area()->Windows()[static_cast<size_t>(channel)]->AssignChannel(
        views->Channel(channel)->Key(), QString::fromStdString(views->Channel(channel)->Caption()));
  }
  ASSERT_TRUE(WaitForBars(4));
  WaitFor([] { return false; }, 300);
  const QPixmap window = main_->grab();
  EXPECT_EQ(window.size(), main_->size());
  EXPECT_GT(DistinctColours(window.toImage()), 16);
  SavePicture(window, "veltro_main_window");

  QDialog* dialog = main_->Monitor()->Dialog();
  dialog->show();
  WaitFor([] { return false; }, 300);
  const QPixmap archive = dialog->grab();
  EXPECT_GT(DistinctColours(archive.toImage()), 8);
  SavePicture(archive, "veltro_archive_dialog");
  dialog->hide();
}

}  // namespace
