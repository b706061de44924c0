/*
 * Gives monitor tests a temporary folder per drive letter, a window that records the monitor's
 * messages, and helpers that write archives and owner files. A test prepares its drives, starts
 * the monitor, and then waits by pumping Qt events until messages_ or another condition shows the
 * expected result. The engine wrapper and program texts are set up once for the suite, while
 * folder, window and monitor belong to one test.
 */
#include "monitor_fixture.h"

#include <QCoreApplication>
#include <array>
#include <filesystem>
#include <fstream>

#include "catalogue/database_library.h"
#include "catalogue/header_params.h"
#include "catalogue/program_texts.h"
#include "common/date_time.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "testing/qt_pump.h"
#include "wrapped_engine.h"

using namespace korvane;

void MonitorTest::SetUpTestSuite() {
  ASSERT_TRUE(wrapped_engine::Install());
  FillProgramTexts();
}

// Runs after the last test's fixture is gone, so no monitor of these tests is left when the
// library is freed.
void MonitorTest::TearDownTestSuite() {
  FreeDatabaseLibrary();
  wrapped_engine::Uninstall();
}

MonitorTest::MonitorTest() : config_(folder_.path()) {
  // The wrapper's changes outlive a single test, so they are cleared here to keep one test's
  // changes out of the next.
  wrapped_engine::Changes() = {};
  mainWindow_ = platform::CreateMessageWindow(
      [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
        if (message != WM_MON_CHANNEL && message != WM_MON_FRAGMENTS && message != WM_MON_SEARCH) return 0;
        MonitorMessage record;
        record.message = message;
        // wParam carries the address of the server's name. lParam depends on the message: for a
        // search it is the address of a result, which is copied here, and for the other two it is
        // the channel index itself.
        record.server = reinterpret_cast<const char*>(wParam);
        if (message == WM_MON_SEARCH) {
          record.search = *reinterpret_cast<const TSearchResult*>(lParam);
        } else {
          record.channelIndex = static_cast<int32_t>(lParam);
        }
        messages_.push_back(record);
        return 1;
      });
}

// Stop is called only after a successful start. The window goes last because the monitor was given
// its handle.
MonitorTest::~MonitorTest() {
  if (started_) monitor_->Stop();
  monitor_.reset();
  platform::DestroyWindow(mainWindow_);
}

// 'E' becomes the folder "e" with serial 0x5EA10000 + 0x45 = 0x5EA10045, so each letter has its
// own serial. The writers below lower the letter the same way and so reach the same folder.
void MonitorTest::MapDrive(char letter) {
  const std::string folder = folder_ / std::string(1, static_cast<char>(std::tolower(letter)));
  std::filesystem::create_directories(folder);
  platform::DriveMapping drive;
  drive.letter = letter;
  drive.folder = folder;
  drive.volumeSerial = 0x5EA10000u + static_cast<uint32_t>(letter);
  ASSERT_TRUE(platform::SetDrive(drive));
}

void MonitorTest::WriteArchive(char letter, const archive_gen::LayoutSpec& spec) {
  std::string error;
  ASSERT_TRUE(archive_gen::WriteLayout(folder_ / std::string(1, static_cast<char>(std::tolower(letter))), spec,
                                       nullptr, &error))
      << error;
}

// The text is converted to code page 1251 with CRLF line ends, so a Cyrillic server name is stored
// in one byte per letter.
void MonitorTest::WriteSettings(char letter, const std::string& serverName) {
  const std::string text = "[Arhive]\r\nServerName=" + serverName + "\r\n[Paths]\r\n\\KORVANE\\=\r\n";
  folder_.write(std::string(1, static_cast<char>(std::tolower(letter))) + "/Korvane/Dorrel.ini",
                platform::Utf8ToCp1251(text));
}

// Each file is written only when its value is set, so a test can give a drive one source of the
// owner, both with different names, or none. The drive's folder is not mapped here; that is
// MapDrive's work.
void MonitorTest::WriteOwnerFiles(char letter, const DriveOwnerFiles& files) {
  const std::string root = std::string(1, static_cast<char>(std::tolower(letter))) + "/Korvane/";
  if (files.header) {
    // Only the header's first sector: the owner is read from it without the engine.
    std::array<uint8_t, kHeaderSectorSize> sector{};
    // Stores a word lowest byte first, whatever the machine's own order: 0x11223344 becomes 44 33
    // 22 11.
    const auto put = [&sector](size_t offset, uint32_t word) {
      for (size_t i = 0; i < 4; ++i) sector[offset + i] = static_cast<uint8_t>(word >> (8 * i));
    };
    put(0, kHeaderMagic1);
    put(4, kHeaderMagic2);
    const auto words = PackOwnerName(*files.header);
    // Parameter n lies at byte 48 + 4 * n, so the name's words follow one another from parameter
    // kParamOwnerName on. The rest of the sector stays zero.
    for (uint32_t i = 0; i < kOwnerNameWords; ++i) put(48 + 4 * size_t{kParamOwnerName + i}, words[i]);
    folder_.write(root + "Dorrel.vab", std::string(sector.begin(), sector.end()));
  }
  if (files.settings) WriteSettings(letter, *files.settings);
}

archive_gen::LayoutSpec MonitorTest::TwoCamerasTwoDays() {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 1002};  // channels 1 and 26
  spec.days = 2;             // 2014-05-21 and 22, fragments at 08:00, 08:10 and 08:20
  return spec;
}

void MonitorTest::ArchiveDrive(char letter, const std::string& serverName, archive_gen::LayoutSpec spec) {
  MapDrive(letter);
  WriteArchive(letter, spec);
  WriteSettings(letter, serverName);
}

// Only the first call makes a monitor; options of later calls are dropped. A test that calls this
// before StartMonitor therefore has to set driveWatchMs itself.
void MonitorTest::MakeMonitor(TArhiveMonitorOptions options) {
  if (monitor_ == nullptr) monitor_ = std::make_unique<TArhiveMonitor>(mainWindow_, config_, std::move(options));
}

void MonitorTest::StartMonitor(TArhiveMonitorOptions options) {
  // Drive changes are injected by the tests, never polled.
  options.driveWatchMs = 0;
  MakeMonitor(std::move(options));
  // A failed assertion returns from here, so started_ stays false and the destructor does not call
  // Stop.
  ASSERT_EQ(monitor_->Start(), 1);
  started_ = true;
}

bool MonitorTest::WaitFor(const std::function<bool()>& predicate, uint32_t timeoutMs) {
  return testing_support::PumpQtUntil(predicate, timeoutMs);
}

// The condition never holds, so events are pumped for the whole time. This suits checks that
// something does not happen.
void MonitorTest::Settle(uint32_t ms) {
  WaitFor([] { return false; }, ms);
}

// The order of arrival does not matter, and messages recorded before the call count too, since
// messages_ is searched from its start each time. An empty list of channels is satisfied at the
// first check.
bool MonitorTest::WaitForChannels(const std::string& server, const std::vector<int32_t>& channels) {
  return WaitFor([&] {
    for (const int32_t channel : channels) {
      bool seen = false;
      for (const MonitorMessage& m : messages_) {
        seen = seen || (m.message == WM_MON_CHANNEL && m.server == server && m.channelIndex == channel);
      }
      if (!seen) return false;
    }
    return true;
  });
}

// Returns copies in order of arrival, so the result stays valid while further messages are
// recorded.
std::vector<MonitorMessage> MonitorTest::Messages(uint32_t message) const {
  std::vector<MonitorMessage> found;
  for (const MonitorMessage& m : messages_) {
    if (m.message == message) found.push_back(m);
  }
  return found;
}

// Goes through LocalDateTime, so expected values in either form come from the same encoding and
// describe the same moment.
int64_t LocalFileTime(int year, int month, int day, int hour, int minute, int second) {
  return DateTimeToFileTime(LocalDateTime(year, month, day, hour, minute, second));
}

TDateTime LocalDateTime(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDateTime({year, month, day, hour, minute, second, 0});
}
