/*
 * Puts the program over a generated archive disk and reads back what its windows show. The set-up
 * has an order: the disk's files, the drive mapping and the remembered position come before
 * StartMain, and the cameras are checked and given windows once their channels have appeared;
 * PlayPlannedDisk runs the whole chain. The stamp checks turn a window's pixels into a grey image
 * of the generator's size and decode the stamp drawn in it, which gives the camera and the frame's
 * time.
 */
#include "archive_app_fixture.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <cmath>
#include <set>

#include "main_views.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/text.h"
#include "platform/window_surface.h"
#include "veltro/settings.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

void ArchiveAppFixture::MapDisk() {
  platform::DriveMapping drive;
  drive.letter = 'K';
  drive.folder = folder_ / "disk";
  drive.volumeSerial = 0x4B0000u;
  ASSERT_TRUE(platform::SetDrive(drive));
  // The server name written here must equal Server(), since the tests build channel keys from it,
  // such as {Server(), 25}.
  folder_.write("disk/Korvane/Dorrel.ini",
                platform::Utf8ToCp1251("[Arhive]\r\nServerName=" + Server() + "\r\n[Paths]\r\n\\KORVANE\\=\r\n"));
}

std::string ArchiveAppFixture::Server() { return platform::AnsiUpperCase(platform::HostName()); }

bool ArchiveAppFixture::WaitForChannels(int count) {
  return WaitFor([&] { return main_->Views() != nullptr && main_->Views()->ChannelCount() >= count; });
}

// Expects the views and at least count channels to exist already, so WaitForChannels comes first.
bool ArchiveAppFixture::WaitForBars(int count) {
  return WaitFor([&] {
    for (int32_t channel = 0; channel < count; ++channel) {
      if (main_->Views()->Channel(channel)->Bars().empty()) return false;
    }
    return true;
  });
}

// A TDateTime counts days, so the whole part is the date: 45000.25 is stored as Date 45000 and
// Time 0.25, which is 06:00.
void ArchiveAppFixture::RememberPosition(TDateTime time, int32_t scaleIndex) {
  veltro::TVeltroSettings settings;
  settings.Date = std::floor(time);
  settings.Time = time - settings.Date;
  settings.MashtabIndex = scaleIndex;
  ASSERT_TRUE(veltro::WriteSettings(SettingsFile(), settings));
}

// The count may be at most 4, the number of windows in the 2x2 template, because channel positions
// index the windows directly.
void ArchiveAppFixture::ShowChannelsInWindows(int count) {
  veltro::MainViews* views = main_->Views();
  main_->Action("aShab2x2")->trigger();
  for (int32_t channel = 0; channel < count; ++channel) {
    const veltro::ChannelKey key = views->Channel(channel)->Key();
    ASSERT_TRUE(views->Control()->UserSetChecked(key, true));
    views->Area()->Windows()[static_cast<size_t>(channel)]->AssignChannel(
        key, QString::fromStdString(views->Channel(channel)->Caption()));
  }
}

namespace {

// The window's picture in grey at archive-gen's picture size; null when it shows none.
QImage ShownGrey(const veltro::TCamera* window, int width, int height, Qt::TransformationMode mode) {
  const platform::WindowPixels shown = platform::ReadWindowPixels(window->Handle());
  if (shown.width <= 0 || shown.height <= 0) return {};
  const QImage image(reinterpret_cast<const uchar*>(shown.pixels.data()), shown.width, shown.height,
                     shown.width * 4, QImage::Format_RGB32);
  // The image above only points into shown.pixels; converting it gives the result a buffer of its
  // own, so it may outlive them.
  return image.scaled(width, height, Qt::IgnoreAspectRatio, mode).convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

std::optional<archive_gen::Stamp> ArchiveAppFixture::ShownStamp(const veltro::TCamera* window) {
  const QImage grey = ShownGrey(window, kPictureWidth, kPictureHeight, Qt::SmoothTransformation);
  if (grey.isNull()) return std::nullopt;
  return archive_gen::ReadStamp(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), 1);
}

void ArchiveAppFixture::PlayPlannedDisk(const std::vector<archive_gen::PlannedFragment>& plan,
                                        TDateTime diagramStart, int count) {
  std::string error;
  std::vector<archive_gen::WrittenFragment> written;
  ASSERT_TRUE(archive_gen::WritePlannedDisk(folder_ / "disk", plan, &written, &error)) << error;
  MapDisk();
  RememberPosition(diagramStart, 2);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(count));
  ShowChannelsInWindows(count);
  // Started before the fragment lists are in, the cameras would not begin together.
  ASSERT_TRUE(WaitForBars(count));
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
}

std::optional<std::vector<int64_t>> ArchiveAppFixture::ShownTimes(int count, int firstCamera) const {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) {
    const std::optional<archive_gen::Stamp> stamp =
        ShownStamp(main_->Views()->Area()->Windows()[static_cast<size_t>(i)]);
    // With firstCamera 1001, window 1 must show camera 1002; a single mismatch discards the times
    // already gathered.
    if (!stamp || stamp->camera != firstCamera + i) return std::nullopt;
    times.push_back(stamp->ms);
  }
  return times;
}

std::optional<archive_gen::Stamp> ArchiveAppFixture::ShownFieldStamp(const veltro::TCamera* window) {
  // Rows taken as they are: smoothing would blend the two fields' rows.
  const QImage grey = ShownGrey(window, kPictureWidth, kPictureHeight, Qt::FastTransformation);
  if (grey.isNull()) return std::nullopt;
  for (int field = 0; field < 2; ++field) {
    // Field 1 starts one row down and the doubled stride skips the other field's rows, so of 144
    // rows it reads the 72 numbered 1, 3, 5 and so on.
    const std::optional<archive_gen::Stamp> stamp = archive_gen::ReadStamp(
        grey.constBits() + field * grey.bytesPerLine(), grey.width(), grey.height() / 2, 2 * grey.bytesPerLine(), 1);
    if (stamp) return stamp;
  }
  return std::nullopt;
}

void ArchiveAppFixture::SavePicture(const QPixmap& picture, const QString& name) {
  ASSERT_TRUE(QDir().mkpath(KORVANE_ARTEFACTS_DIR));
  // One picture per windowing system: offscreen here, a real X server under Xvfb.
  const QString suffix = QGuiApplication::platformName() == "offscreen" ? "" : "_" + QGuiApplication::platformName();
  EXPECT_TRUE(picture.save(QString(KORVANE_ARTEFACTS_DIR) + "/" + name + suffix + ".png"));
}

// Samples every second pixel of every second row, so the answer is a lower bound: a 100x100 image
// gives 2,500 samples, and an empty one gives 0 colours.
int ArchiveAppFixture::DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}
