// The video windows while two cameras of a generated disk play, with the
// real playback library: the template commands leave the playing windows
// alone, and each window's menu offers the frame tools while playing and the
// cameras while stopped, its tools working on that window's own channel.
#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"
#include "main_views.h"
#include "picture.h"
#include "platform/paths.h"
#include "veltro/frame_file_name.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace {

using archive_gen::Stamp;

// The stamp read from a picture of any size.
std::optional<Stamp> PictureStamp(const QImage& picture, int width, int height) {
  // A null image yields no stamp. An image that failed to load or decode is null, so a missing
  // file shows up as a failed comparison in the caller.
  if (picture.isNull()) return std::nullopt;
  // The picture is brought to the caller's width and height before reading, so a print at another
  // resolution can be compared with the window. Grayscale8 gives one byte per pixel, which matches
  // the pixel step of 1 passed below.
  const QImage grey = picture.scaled(width, height).convertToFormat(QImage::Format_Grayscale8);
  // The stride is bytesPerLine, not the width, because QImage pads each row to a multiple of four
  // bytes.
  return archive_gen::ReadStamp(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), 1);
}

// The picture a printed PDF page holds, as the PDF writer embeds it: one JPEG stream.
QImage PrintedPicture(const std::string& pdf) {
  QFile file(QString::fromStdString(pdf));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  // Each search starts where the one before it ended, and a miss is handed on as -1, so the single
  // test of end covers all three. Searching from the filter name finds the opening keyword of that
  // picture's stream and passes over earlier streams in the file.
  const qsizetype filter = bytes.indexOf("/DCTDecode");
  const qsizetype data = filter < 0 ? -1 : bytes.indexOf("stream\n", filter);
  const qsizetype end = data < 0 ? -1 : bytes.indexOf("endstream", data);
  if (end < 0) return {};
  // sizeof counts the closing zero of the literal, hence the -1: eight minus one is seven, so with
  // the keyword at offset 100 the JPEG data begins at 107.
  const qsizetype start = data + qsizetype(sizeof "stream\n") - 1;
  return QImage::fromData(bytes.mid(start, end - start), "JPEG");
}

// A file that cannot be opened gives an empty string, so two missing files would compare equal; a
// caller has to check the size as well.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class PlayingWindowsTest : public ArchiveAppFixture {
 protected:
  // Milliseconds counted from the TDateTime epoch, 1899-12-30: 45365 whole days plus ten hours.
  // Divided by the milliseconds of a day it is directly a TDateTime.
  static constexpr int64_t kStartMs = 3'919'536'000'000 + 10 * 3'600'000;  // 2024-03-14 10:00
  static constexpr int kFrameMs = 200;
  // The position in this array is also the window's index: the tests expect camera kCameras[w] in
  // window w.
  static constexpr int kCameras[2] = {1001, 1002};

  // Both cameras record two minutes from 10:00; the program stands there
  // with a ten-minute diagram window, the cameras in the first two windows
  // of the 2x2 template.
  void StartWithTwoCameras() {
    // One fragment for each camera, both with the same start, so the two windows have frames to
    // show over the same stretch of time.
    std::vector<archive_gen::PlannedFragment> planned;
    for (const int camera : kCameras) {
      archive_gen::PlannedFragment p;
      p.fragment.camera = camera;
      p.fragment.cameraName = "Камера " + std::to_string(camera - 1000);
      p.fragment.startMs = kStartMs;
      p.fragment.frameIntervalMs = kFrameMs;
      // 120 seconds at 200 ms a frame make 600 frames.
      p.fragment.frames = 120 * 1000 / kFrameMs;
      p.fragment.seed = static_cast<uint32_t>(camera);
      planned.push_back(p);
    }
    std::string error;
    std::vector<archive_gen::WrittenFragment> written;
    // The disk is written before it is mapped and the program started. A failed ASSERT leaves only
    // this function, so the tests call it inside ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(archive_gen::WritePlannedDisk(folder_ / "disk", planned, &written, &error)) << error;
    MapDisk();
    RememberPosition(kStartMs / kMsPerDay, 2);
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(2));
    ShowChannelsInWindows(2);
    ASSERT_TRUE(WaitForBars(2));
  }

  // The window is looked up at each call, so a template rebuilt in between cannot leave a stale
  // pointer here. The index is not checked and must be below the number of windows.
  veltro::TCamera* Window(size_t index) const { return main_->Views()->Area()->Windows()[index]; }
  const veltro::TCanal* CanalOf(size_t window) const { return main_->Views()->CanalOf(Window(window)); }

  // Whether each of the first two windows shows its own camera later than at before.
  bool BothPlayOnFrom(const std::optional<Stamp> (&before)[2]) const {
    // The comparison is strict: a window still on its earlier frame does not count as playing.
    // Without an earlier stamp the answer is false however long the caller waits.
    for (size_t w = 0; w < 2; ++w) {
      const std::optional<Stamp> shown = ShownStamp(Window(w));
      if (!shown || shown->camera != kCameras[w] || !before[w] || shown->ms <= before[w]->ms) return false;
    }
    return true;
  }

  void Play() {
    main_->Action("aPlay")->trigger();
    ASSERT_TRUE(main_->Play().PlaybackOn());
    // Playback being on does not yet mean a picture is shown; waiting for a stamp in both windows
    // gives the tests a frame to compare with.
    ASSERT_TRUE(WaitFor([&] { return ShownStamp(Window(0)) && ShownStamp(Window(1)); }));
  }

  // The item of the window's menu as it would open now; the menu stays alive with the test.
  QAction* MenuItem(veltro::TCamera* window, const char* name) {
    // The menu is built anew for each request, so its items reflect the playback state of that
    // moment. The vector owns the menus through pointers, so its growth does not move a menu whose
    // item was handed out earlier.
    menus_.emplace_back(window->BuildMenu());
    for (QAction* item : menus_.back()->actions()) {
      if (item->objectName() == name) return item;
    }
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
  }

  std::vector<std::unique_ptr<QMenu>> menus_;
};

TEST_F(PlayingWindowsTest, TemplateCommandsWhilePlayingLeaveThePlayingWindowsAlone) {
  ASSERT_NO_FATAL_FAILURE(StartWithTwoCameras());
  ASSERT_NO_FATAL_FAILURE(Play());
  // A copy of the pointers, kept to show after each command that the very same window objects
  // stand in the same order.
  const std::vector<veltro::TCamera*> windows = main_->Views()->Area()->Windows();
  ASSERT_EQ(windows.size(), 4u);

  for (const char* command : {"aShab3x3", "aShabAuto"}) {
    SCOPED_TRACE(command);
    // Read before the command is triggered, so that playback which froze at the command cannot
    // satisfy the wait below.
    const std::optional<Stamp> before[2] = {ShownStamp(Window(0)), ShownStamp(Window(1))};
    main_->Action(command)->trigger();
    EXPECT_TRUE(main_->Action(command)->isChecked());
    ASSERT_EQ(main_->Views()->Area()->Windows(), windows) << "the same windows";
    ASSERT_TRUE(main_->Play().PlaybackOn());
    for (size_t w = 0; w < 2; ++w) {
      const veltro::TCanal* canal = CanalOf(w);
      ASSERT_NE(canal, nullptr) << "window " << w << " keeps its channel";
      // The link is checked from both ends: the window leads to its channel and the channel back
      // to that window.
      EXPECT_EQ(canal->Window(), windows[w]);
      EXPECT_GE(canal->Port(), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return BothPlayOnFrom(before); }, 20'000)) << "both windows play on";
  }
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayingWindowsTest, TheWindowMenuOffersTheFrameToolsWhilePlayingAndTheCamerasWhenStopped) {
  ASSERT_NO_FATAL_FAILURE(StartWithTwoCameras());
  // The order matters, as each state is reached from the one before it; a null action leaves the
  // program as it started.
  const struct {
    const char* state;
    const char* action;
    bool playing;
  } states[] = {{"before play", nullptr, false}, {"playing", "aPlay", true}, {"stopped", "aStop", false}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    if (s.action != nullptr) main_->Action(s.action)->trigger();
    ASSERT_EQ(main_->Play().PlaybackOn(), s.playing);
    for (const char* tool : {"mnSave", "mnPrint", "mnSaveFrg"}) {
      // The lookup goes by object name and finds hidden items too, so an absent item and an
      // invisible one are told apart.
      QAction* item = MenuItem(Window(0), tool);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->isVisible(), s.playing) << tool;
    }
    QAction* cameras = MenuItem(Window(0), "mnCams");
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->isVisible(), !s.playing);
  }
  CloseMain();
}

TEST_F(PlayingWindowsTest, EachWindowsMenuSavesPrintsAndCopiesItsOwnChannelsFrameAndFragment) {
  ASSERT_NO_FATAL_FAILURE(StartWithTwoCameras());
  ASSERT_NO_FATAL_FAILURE(Play());
  main_->Views()->Area()->SetActiveCamera(Window(0));
  // Paused, the frame stands still, so one stamp and one frame time serve for the saving and the
  // printing of a window.
  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  const std::string imageFolder = folder_ / "Image";
  const std::string pdf = folder_ / "frame.pdf";
  std::string exported;
  // The answers stand in for the dialogs. They hold references to the local paths, so the export
  // path set in each round is the one returned then.
  main_->SetToolDialogs(
      [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
      },
      [&](const QString&, const QString&) { return QString::fromStdString(exported); });

  // The active window first, then the other one: each menu works on its own window.
  for (size_t w : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE("window " + std::to_string(w));
    const veltro::TCanal* canal = CanalOf(w);
    ASSERT_NE(canal, nullptr);
    std::optional<Stamp> shown;
    // The predicate stores its reading, which leaves the stamp that ended the wait in shown for
    // the comparisons below.
    ASSERT_TRUE(WaitFor([&] { return (shown = ShownStamp(Window(w))).has_value(); }));
    ASSERT_EQ(shown->camera, kCameras[w]);

    QAction* save = MenuItem(Window(w), "mnSave");
    ASSERT_TRUE(save != nullptr && save->isEnabled());
    save->trigger();
    const std::string saved = imageFolder + "/" + veltro::SavedFrameName(canal->FrameTime(), canal->CameraName()) + ".bmp";
    ASSERT_TRUE(std::filesystem::exists(saved)) << saved;
    EXPECT_EQ(PictureStamp(QImage(QString::fromStdString(saved)), kPictureWidth, kPictureHeight), shown);

    // The first window's page is removed, or it could pass for the second's if nothing were
    // printed. Removing a file that does not exist is no error.
    std::filesystem::remove(pdf);
    MenuItem(Window(w), "mnPrint")->trigger();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(PictureStamp(PrintedPicture(pdf), kPictureWidth, kPictureHeight), shown) << "the window's frame printed";
    EXPECT_TRUE(main_->Play().Paused()) << "paused before, paused after";

    exported = folder_ / ("Export/window" + std::to_string(w) + ".frg");
    ASSERT_NE(canal->Current(), nullptr);
    // The fragment's path is resolved to a real file on the generated disk before its bytes are
    // read.
    const std::optional<std::string> fragment = platform::ResolvePath(canal->Current()->Path);
    ASSERT_TRUE(fragment.has_value());
    MenuItem(Window(w), "mnSaveFrg")->trigger();
    EXPECT_EQ(FileBytes(exported), FileBytes(*fragment)) << "the window's own fragment copied";
    // This keeps the comparison above from passing on two empty strings.
    EXPECT_GT(FileBytes(*fragment).size(), 1000u);
  }
  // The second round used the menu of a window that was not active, so a menu that activated its
  // window would show here.
  EXPECT_EQ(main_->Views()->Area()->ActiveCamera(), Window(0)) << "the menus leave the active window as it was";
  main_->Action("aStop")->trigger();
  CloseMain();
}

}  // namespace
