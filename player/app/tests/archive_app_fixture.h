// The program over a generated archive disk mapped as drive K: of a drive
// map of its own, with the real playback library: what the tests over such
// a disk share. The test's thread is the GUI thread.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "common/date_time.h"
#include "disk_writer.h"
#include "picture.h"

namespace veltro {
class TCamera;
}

class ArchiveAppFixture : public AppTest {
 protected:
  static constexpr double kMsPerDay = 86'400'000.0;
  // The size archive-gen draws its pictures in unless told otherwise.
  static constexpr int kPictureWidth = 176;
  static constexpr int kPictureHeight = 144;

  // Maps folder_/disk, where the test wrote its disk, as drive K: of this computer's server.
  void MapDisk();
  static std::string Server();

  bool WaitForChannels(int count);
  bool WaitForBars(int count);
  // Remembers a diagram window of the scale from time on.
  void RememberPosition(TDateTime time, int32_t scaleIndex = 5);
  // Checks the first count channels and gives each the window of its place in the 2x2 template.
  void ShowChannelsInWindows(int count);

  // Writes the plan as folder_/disk, maps it, shows its first count cameras
  // in the 2x2 template over a diagram of ten minutes from diagramStart and
  // plays them.
  void PlayPlannedDisk(const std::vector<archive_gen::PlannedFragment>& plan, TDateTime diagramStart, int count);

  // The stamp of the picture in the window, read at the picture's own size.
  static std::optional<archive_gen::Stamp> ShownStamp(const veltro::TCamera* window);
  // The stamps of the first count windows, which show cameras firstCamera,
  // firstCamera + 1 and so on; nullopt while one shows no readable picture
  // of its camera.
  std::optional<std::vector<int64_t>> ShownTimes(int count, int firstCamera) const;
  // The stamp of either field of the field pair the window shows.
  static std::optional<archive_gen::Stamp> ShownFieldStamp(const veltro::TCamera* window);
  // Saved to the artefacts folder, one per windowing system.
  static void SavePicture(const QPixmap& picture, const QString& name);
  static int DistinctColours(const QImage& image);
};
