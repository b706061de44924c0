// The server model over fake drive workers, on the test's thread as the GUI
// thread: a server window that dispatches on WM_ARC_REQUEST, drains disk
// events and keeps a copy of every reply; a manual clock that each message
// processing of the model moves on by passMs_ (and each sleep by its length).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/arhive.h"
#include "diag_recorder.h"
#include "fake_arhive_worker.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "testing/temp_folder.h"

struct ArhiveReply {
  uint32_t message = 0;
  platform::WPARAM wParam = 0;
  korvane::TChannelInfoReply info;
  korvane::TDayFragmentsReply day;
  korvane::TSearchResult search;
};

struct DrainedEvent {
  int32_t driveIndex;
  int32_t kind;
  bool operator==(const DrainedEvent&) const = default;
};

class ArhiveTest : public ::testing::Test {
 protected:
  static constexpr const char* kServer = "SERVER1";

  ArhiveTest();
  ~ArhiveTest() override;

  // The worker the next attach of the drive gets (made on first use).
  fake_worker::FakeWorker& Prepare(char letter);
  // The worker last handed out for the drive.
  fake_worker::FakeWorker& Attached(char letter) { return *AttachedPtr(letter); }
  std::shared_ptr<fake_worker::FakeWorker> AttachedPtr(char letter) { return attached_.at(letter); }
  // Attaches the drive and has its worker report it available with data for the channel indexes.
  void AttachAvailable(char letter, std::vector<int32_t> channelIndexes);
  // Takes and gives back the drive's events as the server window does.
  void DrainEvents(int32_t driveIndex);
  // Lets the server window handle what waits for it (dispatching included).
  void Pump();

  std::vector<uint32_t> MessagesReplied() const;

  static int32_t Index(char letter) { return letter - 'A'; }

  testing_support::TempFolder folder_;  // brings the test's own drive map
  platform::ManualClock clock_{1'000'000};
  DiagRecorder diag_;
  platform::HWND server_ = nullptr;
  std::unique_ptr<korvane::TArhive> arhive_;
  std::vector<ArhiveReply> replies_;
  std::vector<DrainedEvent> drained_;
  int requestNotices_ = 0;
  // Runs at every message processing of the model, before the pump.
  std::function<void()> duringPass_;
  uint64_t passMs_ = 100;
  int passes_ = 0;
  // Handles WM_DEVICECHANGE for the server window when set.
  std::function<void(platform::WPARAM, platform::LPARAM)> deviceChange_;

 private:
  platform::LRESULT Handle(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

  std::map<char, std::shared_ptr<fake_worker::FakeWorker>> prepared_;
  std::map<char, std::shared_ptr<fake_worker::FakeWorker>> attached_;
};

// A fragment record starting at the FILETIME.
korvane::TArhivRecord Fragment(int64_t fileTime, uint16_t duration, uint16_t pathIndex = 0);
// The FILETIME of an hour and minute of the test's day.
int64_t At(int hour, int minute = 0);
uint32_t TestDay();
