// An archive monitor over drives mapped onto temporary folders, with a
// main window that records the monitor's messages. The test's thread is the
// GUI thread; Qt's loop and the platform's messages run while it waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/arhive_monitor.h"
#include "catalogue/config.h"
#include "layout_writer.h"
#include "testing/temp_folder.h"

struct MonitorMessage {
  uint32_t message = 0;
  std::string server;
  int32_t channelIndex = -1;         // WM_MON_CHANNEL and WM_MON_FRAGMENTS
  korvane::TSearchResult search{};   // WM_MON_SEARCH
};

// What a drive says about its owner.
struct DriveOwnerFiles {
  std::optional<std::string> header;    // an index header naming this owner
  std::optional<std::string> settings;  // Dorrel.ini with this ServerName (may be empty)
};

class MonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  MonitorTest();
  ~MonitorTest() override;

  // Maps the letter onto a folder of its own.
  void MapDrive(char letter);
  // Writes fragment files of the layout onto the drive.
  void WriteArchive(char letter, const archive_gen::LayoutSpec& spec);
  // Writes the drive's settings file naming its owner and its archive path.
  void WriteSettings(char letter, const std::string& serverName);
  void WriteOwnerFiles(char letter, const DriveOwnerFiles& files);
  // A mapped drive with an archive of two cameras over two days, owned by serverName.
  void ArchiveDrive(char letter, const std::string& serverName, archive_gen::LayoutSpec spec = TwoCamerasTwoDays());
  static archive_gen::LayoutSpec TwoCamerasTwoDays();

  // Makes (when not yet made) and starts the monitor; expects the engine to load.
  void StartMonitor(korvane::TArhiveMonitorOptions options = {});
  void MakeMonitor(korvane::TArhiveMonitorOptions options = {});

  // Runs Qt's loop and the platform's messages until the predicate holds.
  bool WaitFor(const std::function<bool()>& predicate, uint32_t timeoutMs = 60000);
  // Runs them for a while, for what must not come.
  void Settle(uint32_t ms = 300);
  bool WaitForChannels(const std::string& server, const std::vector<int32_t>& channels);

  std::vector<MonitorMessage> Messages(uint32_t message) const;
  size_t Count(uint32_t message) const { return Messages(message).size(); }

  testing_support::TempFolder folder_;
  korvane::TConfig config_;
  platform::HWND mainWindow_ = nullptr;
  std::vector<MonitorMessage> messages_;
  std::unique_ptr<korvane::TArhiveMonitor> monitor_;
  bool started_ = false;
};

// The FILETIME of a local date and time.
int64_t LocalFileTime(int year, int month, int day, int hour, int minute, int second);
TDateTime LocalDateTime(int year, int month, int day, int hour, int minute, int second);
