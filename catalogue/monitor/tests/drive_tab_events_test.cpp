// A drive tab showing its worker's events: the event lines, the picture
// and the status text, with workers that report what a test tells them.
#include <QListWidget>
#include <QTabWidget>
#include <QLabel>
#include <map>

#include "catalogue/disk_event_log.h"
#include "catalogue/program_texts.h"
#include "monitor_fixture.h"
#include "platform/messagebox.h"

using namespace korvane;

namespace {

// A worker that starts at once and reports the events it is given.
class ScriptedWorker : public IArhiveWorker {
 public:
  // The log gets the monitor's window and the drive index. Report adds events to it, PopEvent
  // hands their ownership to the caller and ReleaseEvent gives it back to the log.
  ScriptedWorker(platform::HWND window, int32_t driveIndex) : log_(window, driveIndex) {}

  int32_t Start(std::string_view, const std::vector<std::string>&) override { return 1; }
  int32_t Stop(bool) override { return 1; }
  void Retry() override {}
  std::unique_ptr<TDiskEvent> PopEvent() override { return log_.Pop(); }
  int32_t ReleaseEvent(std::unique_ptr<TDiskEvent> event) override {
    log_.Release(std::move(event));
    return 1;
  }
  // Deliberately not in alphabetical order, so that the tab's sorting can be seen.
  std::vector<std::string> Paths() const override { return {"\\KORVANE\\", "\\CAMS\\"}; }
  int32_t GetChannels(std::vector<int32_t>& channels) override {
    channels.clear();
    return 0;
  }
  // The sizes are filled in either way; the result alone says whether they count. 4096ull << 20 is
  // 4096 MB in bytes, the figure the status text shows.
  int32_t GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) override {
    totalBytes = 4096ull << 20;
    freeBytes = 1024ull << 20;
    return available_ ? 1 : -1;
  }
  int32_t GetChannelName(int32_t, std::string&) override { return -1; }
  int32_t GetPath(int32_t, int32_t, std::string&) override { return -1; }
  int32_t GetChannelInfo(int32_t, std::vector<uint32_t>&, int32_t&) override { return -1; }
  int32_t RequestDay(int32_t, int64_t) override { return -1; }
  int32_t ReadFragments(int32_t, std::span<uint8_t>, int32_t&) override { return -1; }
  int32_t CloseRequest(int32_t) override { return -1; }

  void Report(int32_t kind, std::string text) {
    // Set before the event is added, so a tab that asks for the disk space on seeing the event
    // gets the answer that fits it. A kind below kDiskEventAvailable takes the drive back to
    // unavailable.
    available_ = kind >= kDiskEventAvailable;
    log_.Add(kind, 0, 0, std::move(text));
  }

 private:
  TDiskEventLog log_;
  bool available_ = false;
};

class DriveTabEventsTest : public MonitorTest {
 protected:
  void SetUp() override {
    MapDrive('D');
    WriteSettings('D', "REC1");
    TArhiveMonitorOptions options;
    // The test keeps a second shared pointer to the worker it hands to the monitor, and can so
    // report events through it later. The key is the upper-case letter, and 'D' - 'A' gives drive
    // index 3.
    options.arhive.workerFactory = [this](std::string_view drive, platform::HWND window, std::string_view,
                                          uint32_t, uint16_t, int32_t) -> TArhiveWorkerPtr {
      auto worker = std::make_shared<ScriptedWorker>(window, std::toupper(drive.front()) - 'A');
      workers_[std::toupper(drive.front())] = worker;
      return worker;
    };
    StartMonitor(std::move(options));
    // The lookup inserts a null pointer when the factory has not run for D, and the assertion then
    // stops the test before anything uses it.
    ASSERT_NE(workers_['D'], nullptr);
  }

  // Reports the event and waits until the tab shows it.
  void Report(int32_t kind, const std::string& text) {
    const int before = Events()->count();
    workers_['D']->Report(kind, text);
    // A full list drops a line for each one it gains, so its count stays at 1000 and cannot signal
    // the new line. A test that fills the list has to wait for the text itself.
    ASSERT_TRUE(WaitFor([&] { return Events()->count() != before || Events()->count() == 1000; }, 10000));
  }

  const TDriveTab& Tab() const { return monitor_->DriveTab(3); }
  QListWidget* Events() const { return Tab().eventsList; }
  QString Status() const { return Tab().statusLabel->text(); }
  static QString StateText(int i) { return QString::fromStdString(Texts().diskStates[static_cast<size_t>(i)]); }

  std::map<char, std::shared_ptr<ScriptedWorker>> workers_;
};

TEST_F(DriveTabEventsTest, AJustAttachedTabShowsInitialisationAndTheDrivesFolders) {
  EXPECT_EQ(Tab().image, kImageError);
  EXPECT_EQ(Status(), StateText(0));
  ASSERT_EQ(Tab().foldersList->count(), 2);
  EXPECT_EQ(Tab().foldersList->item(0)->text(), "D:\\CAMS\\") << "sorted";
  EXPECT_EQ(Tab().foldersList->item(1)->text(), "D:\\KORVANE\\");
}

// The order of the reports matters, because an error changes the status text only when it also
// changes the picture.
TEST_F(DriveTabEventsTest, EventsSetThePictureAndStatusByTheirKind) {
  Report(kDiskEventError, "error while initialising");
  EXPECT_EQ(Tab().image, kImageError);
  EXPECT_EQ(Status(), StateText(0)) << "the picture shows the state already";

  Report(kDiskEventScanStarted, "scanning");
  EXPECT_EQ(Tab().image, kImagePreparing);
  EXPECT_EQ(Status(), StateText(2));

  Report(kDiskEventDeletedSummary, "cleaned");
  EXPECT_EQ(Tab().image, kImagePreparing) << "the cleaner's events leave the picture";

  // The same kind as the first report, but now the picture turns from preparing to error, so the
  // text moves on to state 1 instead of staying at state 0.
  Report(kDiskEventError, "lost the drive");
  EXPECT_EQ(Tab().image, kImageError);
  EXPECT_EQ(Status(), StateText(1));

  Report(kDiskEventAvailable, "available");
  EXPECT_EQ(Tab().image, kImageAvailable);
  EXPECT_EQ(Status(), "Состояние: Доступен(Всего: 4096 Мб, Свободно: 1024 Мб");

  ASSERT_EQ(Events()->count(), 5);
  EXPECT_TRUE(Events()->item(4)->text().endsWith(" available"));
  // The first colon at index 2 means that the line begins with a two-digit hour.
  EXPECT_EQ(Events()->item(4)->text().indexOf(':'), 2) << "hh:nn:ss before the text";
}

TEST_F(DriveTabEventsTest, TheEventListKeepsTheLatestThousandLinesAndFollowsASelectedLastLine) {
  // Goes to the worker directly, as the fixture's Report would wait for the list after every line.
  for (int i = 0; i < 1000; ++i) workers_['D']->Report(kDiskEventScanProgress, "line " + std::to_string(i));
  ASSERT_TRUE(WaitFor([&] { return Events()->count() == 1000; }, 20000));
  EXPECT_TRUE(Events()->item(0)->text().endsWith(" line 0"));
  // Row 999 is the last one; the list follows new lines here because that row is selected.
  Events()->setCurrentRow(999);

  workers_['D']->Report(kDiskEventScanProgress, "line 1000");
  ASSERT_TRUE(WaitFor([&] { return Events()->item(999)->text().endsWith(" line 1000"); }, 10000));
  EXPECT_EQ(Events()->count(), 1000);
  EXPECT_TRUE(Events()->item(0)->text().endsWith(" line 1"));
  EXPECT_EQ(Events()->currentRow(), 999) << "the new last line is selected";
}

TEST_F(DriveTabEventsTest, DoubleClickingAnEventLineShowsIt) {
  Report(kDiskEventScanStarted, "scanning");
  std::string shown;
  std::string caption;
  // The hook answers in place of a box that would wait for a user. It copies both views into
  // strings, since they need not outlive the call.
  platform::SetMessageBoxHook([&](platform::HWND, std::string_view text, std::string_view title, uint32_t) {
    shown = text;
    caption = title;
    return platform::IDOK;
  });
  Events()->setCurrentRow(0);
  // The signal's slots run within this statement, on the same thread, so the text is there for the
  // checks below.
  emit Events()->itemDoubleClicked(Events()->item(0));
  // The hook refers to local variables and must be gone before they are.
  platform::SetMessageBoxHook({});
  EXPECT_TRUE(QString::fromStdString(shown).endsWith(" scanning"));
  EXPECT_EQ(caption, "Disc Event");
}

}  // namespace
