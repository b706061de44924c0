/*
 * Runs the drive model against scripted workers and a test clock, so time limits pass without real
 * waiting. Attaching a drive makes the model's factory hand over the worker prepared for that
 * letter. The model's notices come to a message window, whose handler dispatches requests, drains
 * disk events or stores copies of the replies. A test prepares or attaches its workers first, then
 * queues a request and pumps.
 */
#include "arhive_fixture.h"

#include "common/date_time.h"

using namespace korvane;
using fake_worker::FakeWorker;

ArhiveTest::ArhiveTest() {
  platform::SetTestClock(&clock_);
  server_ = platform::CreateMessageWindow([this](platform::HWND, uint32_t message, platform::WPARAM wParam,
                                                 platform::LPARAM lParam) { return Handle(message, wParam, lParam); });
  TArhiveOptions options;
  options.workerFactory = [this](std::string_view drive, platform::HWND, std::string_view, uint32_t, uint16_t,
                                 int32_t) -> TArhiveWorkerPtr {
    const char letter = drive.front();
    Prepare(letter);
    attached_[letter] = std::move(prepared_[letter]);
    prepared_.erase(letter);
    return attached_[letter];
  };
  options.processMessages = [this] {
    // Each pass moves the clock on, which lets a hanging drive time out. The hook runs before the
    // pump, so messages it posts can arrive in the same pass.
    ++passes_;
    clock_.advance(passMs_);
    if (duringPass_) duringPass_();
    platform::PumpMessages();
  };
  options.sleep = [this](uint32_t ms) { clock_.advance(ms); };
  arhive_ = std::make_unique<TArhive>(server_, std::move(options));
  arhive_->Start(kServer, 0x0A000001, 5001);
}

ArhiveTest::~ArhiveTest() {
  // The model goes first, while its window and the clock still exist; the clock is unset because
  // clock_ dies with the fixture.
  arhive_.reset();
  platform::DestroyWindow(server_);
  platform::SetTestClock(nullptr);
}

platform::LRESULT ArhiveTest::Handle(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  ArhiveReply reply;
  reply.message = message;
  reply.wParam = wParam;
  switch (message) {
    case WM_ARC_REQUEST:
      ++requestNotices_;
      arhive_->Dispatch();
      return 0;
    case WM_DISK_EVENT:
      DrainEvents(static_cast<int32_t>(wParam));
      return 0;
    case WM_ARC_CHANNEL_INFO:
      // Copied, since lParam is only a pointer to the model's reply.
      reply.info = *reinterpret_cast<const TChannelInfoReply*>(lParam);
      break;
    case WM_ARC_DAY_FRAGMENTS:
      reply.day = *reinterpret_cast<const TDayFragmentsReply*>(lParam);
      break;
    case WM_ARC_SEARCH_RESULT:
      reply.search = *reinterpret_cast<const TSearchResult*>(lParam);
      break;
    case platform::WM_DEVICECHANGE:
      if (deviceChange_) deviceChange_(wParam, lParam);
      return 1;
    default:
      return 0;
  }
  replies_.push_back(std::move(reply));
  return 0;
}

FakeWorker& ArhiveTest::Prepare(char letter) {
  auto& worker = prepared_[letter];
  if (worker == nullptr) worker = std::make_shared<FakeWorker>(std::string{letter, ':'});
  return *worker;
}

void ArhiveTest::AttachAvailable(char letter, std::vector<int32_t> channelIndexes) {
  Prepare(letter).channelIndexes = std::move(channelIndexes);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(arhive_->AttachDrive(std::string{letter, ':'}, {}, 0, false), 1);
  Attached(letter).QueueEvent(kDiskEventAvailable, Index(letter));
  DrainEvents(Index(letter));
}

void ArhiveTest::DrainEvents(int32_t driveIndex) {
  while (auto event = arhive_->NextEvent(driveIndex)) {
    drained_.push_back({driveIndex, event->kind});
    arhive_->ReleaseEvent(driveIndex, std::move(event));
  }
}

void ArhiveTest::Pump() { platform::PumpMessages(); }

std::vector<uint32_t> ArhiveTest::MessagesReplied() const {
  std::vector<uint32_t> messages;
  for (const ArhiveReply& reply : replies_) messages.push_back(reply.message);
  return messages;
}

TArhivRecord Fragment(int64_t fileTime, uint16_t duration, uint16_t pathIndex) {
  TArhivRecord record;
  record.time = FileTimeToArcTime(fileTime);
  record.duration = duration;
  record.pathIndex = pathIndex;
  record.ordinal = 1;
  return record;
}

uint32_t TestDay() { return FileTimeToDay(korvane::kFileTimeOfDateTimeZero) + 45000; }

int64_t At(int hour, int minute) {
  // Counts 100 ns ticks: At(8) is 480 minutes, 28,800 s or 288,000,000,000 ticks into the day. The
  // int64_t cast keeps the product from overflowing int.
  return DayToFileTime(TestDay()) + (int64_t{hour} * 60 + minute) * 60 * 10'000'000;
}
