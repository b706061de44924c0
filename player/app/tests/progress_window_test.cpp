// The progress window of the playback library's exports: shown at 0%, its
// caption following the percentage, Cancel setting the flag, closed at the
// end; closing it (its close button or Esc) is a Cancel too, which stops an
// export of the built playback library; and the platform hook opening it in
// the GUI thread only.
#include "progress_window.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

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

// The ways a person stops an export at its window.
struct StopAction {
  const char* name;
  std::function<void(TfmProgress&)> act;
  bool closesWindow;  // at once; Cancel leaves the window to the export's end
};

const StopAction kStopActions[] = {
    {"CancelButton", [](TfmProgress& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); }, false},
    {"CloseButton", [](TfmProgress& w) { w.close(); }, true},
    {"Escape", [](TfmProgress& w) { QTest::keyClick(&w, Qt::Key_Escape); }, true},
};

void PrintTo(const StopAction& action, std::ostream* out) { *out << action.name; }

class ProgressWindowStop : public ::testing::TestWithParam<StopAction> {};

TEST_P(ProgressWindowStop, IsACancel) {
  TfmProgress window;
  window.Update(0, 50, 10);
  GetParam().act(window);
  EXPECT_TRUE(window.Cancelled());
  EXPECT_EQ(!GetParam().closesWindow, window.isVisible());
  if (GetParam().closesWindow) {
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor goes with the window";
  }
}

// The shown progress window of a running export.
TfmProgress* ShownProgressWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<TfmProgress*>(widget); window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

TEST_P(ProgressWindowStop, StopsAnAviExportOfThePlaybackLibrary) {
  constexpr int32_t kFrames = 100;
  testing_support::TempFolder folder;
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::RawGrey;
  spec.frames = kFrames;
  spec.width = 64;
  spec.height = 48;
  std::string error;
  const auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment.has_value()) << error;
  const std::string source = folder / "in.kvf";
  ASSERT_TRUE(archive_gen::WriteBytes(source, fragment->bytes));

  platform::ModuleHandle brisca = platform::LoadLibrary("Brisca.dll");
  ASSERT_NE(brisca, nullptr);
  auto getPlayPort = platform::GetProc<decltype(&Korv_Play_GetPlayPort)>(brisca, "Korv_Play_GetPlayPort");
  auto openFile = platform::GetProc<decltype(&Korv_Play_OpenFile)>(brisca, "Korv_Play_OpenFile");
  auto closeFile = platform::GetProc<decltype(&Korv_Play_CloseFile)>(brisca, "Korv_Play_CloseFile");
  auto freePlayPort = platform::GetProc<decltype(&Korv_Play_FreePlayPort)>(brisca, "Korv_Play_FreePlayPort");
  auto exportToAvi = platform::GetProc<decltype(&Korv_Play_ExportToAvi)>(brisca, "Korv_Play_ExportToAvi");
  ASSERT_TRUE(getPlayPort && openFile && closeFile && freePlayPort && exportToAvi);
  const int32_t port = getPlayPort(0x3c);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(openFile(port, source.c_str()));

  platform::SetProgressDialogHook(OpenQtProgressWindow);
  // Runs in the window's first round of events, inside the export.
  bool stopped = false;
  QTimer::singleShot(0, [&] {
    if (TfmProgress* window = ShownProgressWindow()) {
      GetParam().act(*window);
      stopped = true;
    }
  });
  const std::string avi = folder / "out.avi";
  EXPECT_FALSE(exportToAvi(port, 0, kFrames - 1, avi.c_str())) << "the export was stopped";
  platform::SetProgressDialogHook({});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ShownProgressWindow(), nullptr);

  // What was written before the stop is a whole AVI.
  EXPECT_EQ(playback_testing::RunCommand("ffmpeg -v error -xerror -i '" + avi + "' -f null - 2>&1"), "");
  const std::string frames = playback_testing::RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + avi +
      "'");
  EXPECT_LT(std::stoi("0" + frames), kFrames / 2) << "frames written";
  closeFile(port);
  freePlayPort(port);
}

INSTANTIATE_TEST_SUITE_P(Actions, ProgressWindowStop, ::testing::ValuesIn(kStopActions),
                         [](const auto& info) { return std::string(info.param.name); });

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
