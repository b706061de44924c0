// The server model over a real disk worker on a generated archive disk:
// attach, availability, answers from the disk's database, release, and a
// worker that does not stop.
#include <algorithm>
#include <memory>

#include "catalogue/arhive.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "common/date_time.h"
#include "database_fixture.h"
#include "diag_recorder.h"
#include "disk_worker_fixture.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

class ArhiveOnDisk : public DiskWorkerTest {
 protected:
  ArhiveOnDisk() {
    server_ = platform::CreateMessageWindow(
        [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
          // A worker left to its thread may still report after its model is gone.
          if (arhive_ == nullptr) return 0;
          switch (message) {
            case WM_DISK_EVENT:
              while (auto event = arhive_->NextEvent(static_cast<int32_t>(wParam))) {
                kinds_.push_back(event->kind);
                texts_.push_back(event->text);
                arhive_->ReleaseEvent(static_cast<int32_t>(wParam), std::move(event));
              }
              break;
            case WM_ARC_REQUEST:
              arhive_->Dispatch();
              break;
            case WM_ARC_CHANNEL_INFO:
              infos_.push_back(*reinterpret_cast<const TChannelInfoReply*>(lParam));
              order_.push_back(message);
              break;
            case WM_ARC_DAY_FRAGMENTS:
              days_.push_back(*reinterpret_cast<const TDayFragmentsReply*>(lParam));
              order_.push_back(message);
              break;
            default:
              break;
          }
          return 0;
        });
    MakeArhive({});
  }
  ~ArhiveOnDisk() override {
    arhive_.reset();
    platform::DestroyWindow(server_);
  }

  void MakeArhive(TArhiveOptions options) {
    arhive_ = std::make_unique<TArhive>(server_, std::move(options));
    arhive_->Start(kServer, kOwnIp, kPort);
  }

  bool Seen(int32_t kind) const { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); }
  int Count(int32_t kind) const { return static_cast<int>(std::count(kinds_.begin(), kinds_.end(), kind)); }

  platform::HWND server_ = nullptr;
  std::unique_ptr<TArhive> arhive_;
  std::vector<int32_t> kinds_;
  std::vector<std::string> texts_;
  std::vector<uint32_t> order_;
  std::vector<TChannelInfoReply> infos_;
  std::vector<TDayFragmentsReply> days_;
};

TEST_F(ArhiveOnDisk, AnAttachedDriveAnswersChannelInformationAndADayAndIsReleased) {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 1002};  // channels 1 and 26
  spec.days = 2;             // 2014-05-21 and 22, fragments at 08:00, 08:10 and 08:20
  WriteDisk(spec);
  constexpr int32_t kD = 'D' - 'A';
  ASSERT_EQ(arhive_->AttachDrive("D:", {}, 1, true), 1);
  ASSERT_TRUE(platform::PumpUntil([&] { return Seen(kDiskEventAvailable); }, 60000));
  EXPECT_EQ(arhive_->ChannelDrives(1), (std::vector<int32_t>{kD}));
  EXPECT_EQ(arhive_->ChannelDrives(26), (std::vector<int32_t>{kD}));

  const ArcTime firstDay = LocalArcTime(2014, 5, 21, 0, 0, 0);
  const uint32_t day = ArcTimeToDay(firstDay);
  arhive_->QueueRequest(server_, 1002, 0);
  arhive_->QueueRequest(server_, 1, ArcTimeToFileTime(firstDay + kArcTimePerDay + 5));
  ASSERT_TRUE(platform::PumpUntil([&] { return order_.size() == 2; }, 60000));
  EXPECT_EQ(order_, (std::vector<uint32_t>{WM_ARC_DAY_FRAGMENTS, WM_ARC_CHANNEL_INFO}));

  const TDayFragmentsReply& fragments = days_.at(0);
  EXPECT_EQ(fragments.status, (std::vector<uint32_t>{DriveStatusWord(kD, 0, 3)}));
  EXPECT_EQ(fragments.paths, (std::vector<std::string>{"D:\\KORVANE\\"}));
  ASSERT_EQ(fragments.items.size(), 3u);
  for (size_t i = 0; i < fragments.items.size(); ++i) {
    EXPECT_EQ(fragments.items[i].start, ArcTimeToFileTime(LocalArcTime(2014, 5, 22, 8, static_cast<int>(i) * 10, 0)));
    EXPECT_EQ(fragments.items[i].pathIndex, 0u);
  }

  const TChannelInfoReply& info = infos_.at(0);
  EXPECT_EQ(info.status, (std::vector<uint32_t>{DriveStatusWord(kD, 0, 2)}));
  EXPECT_EQ(info.days, (std::vector<uint32_t>{day, day + 1}));
  EXPECT_EQ(info.first, ArcTimeToFileTime(LocalArcTime(2014, 5, 21, 8, 0, 0)));
  EXPECT_EQ(info.last, ArcTimeToFileTime(LocalArcTime(2014, 5, 22, 8, 20, 0)));

  EXPECT_EQ(arhive_->ReleaseDrive("D:", true), 1);
  EXPECT_FALSE(arhive_->HasWorker(kD));
  EXPECT_TRUE(Seen(kDiskEventStopped));
}

// A fragment record whose path index lies beyond the channel's paths is
// passed over with a disk message, and the rest of its day is answered;
// the disk then drops the channel's records and its next scan finds every
// file again.
TEST_F(ArhiveOnDisk, ADayRecordNamingNoStoredPathIsPassedOverAndTheNextScanRestoresIt) {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1};        // channel 1
  spec.fragmentsPerDay = 6;  // 2014-05-21, 08:00 to 08:50
  WriteDisk(spec);
  constexpr int32_t kD = 'D' - 'A';
  constexpr int32_t kChannel = 1;
  const int64_t dayTime = ArcTimeToFileTime(LocalArcTime(2014, 5, 21, 12, 0, 0));
  const auto askDay = [&] {
    const size_t answered = days_.size();
    arhive_->QueueRequest(server_, 1, dayTime);
    EXPECT_TRUE(platform::PumpUntil([&] { return days_.size() > answered; }, 60000));
    return days_.empty() ? TDayFragmentsReply{} : days_.back();
  };
  ASSERT_EQ(arhive_->AttachDrive("D:", {}, 1, true), 1);
  ASSERT_TRUE(platform::PumpUntil([&] { return Seen(kDiskEventAvailable); }, 60000));
  const auto starts = [](const TDayFragmentsReply& reply) {
    std::vector<int64_t> times;
    for (const TFrgListItem& item : reply.items) times.push_back(item.start);
    return times;
  };
  const std::vector<int64_t> made = starts(askDay());
  ASSERT_EQ(made.size(), 6u);
  ASSERT_EQ(arhive_->ReleaseDrive("D:", true), 1);

  std::vector<TArhivRecord> records;
  {
    CDataBase* engine = nullptr;
    std::string path = kFile;
    ASSERT_EQ(wrapped_engine::RealOpenDB()(path.data(), 0, nullptr, &engine), 0);
    records = ReadFragments(*engine, kChannel);
    ASSERT_EQ(records.size(), 6u);
    records[2].pathIndex = 7;  // the channel has one path
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    ASSERT_EQ(engine->OpenTable(ArhivTableOf(kChannel), 1, &flags, &table), 0);
    EXPECT_EQ(table->Clear(), 0);
    table->Release();
    std::vector<std::vector<uint8_t>> rewritten;
    for (const TArhivRecord& record : records) rewritten.push_back(Bytes(record));
    AppendRecords(*engine, ArhivTableOf(kChannel), rewritten);
    EXPECT_EQ(engine->Release(), 0);
  }

  ASSERT_EQ(arhive_->AttachDrive("D:", {}, 1, true), 1);
  ASSERT_TRUE(platform::PumpUntil([&] { return Count(kDiskEventAvailable) == 2; }, 60000));
  const TDayFragmentsReply passedOver = askDay();
  EXPECT_EQ(passedOver.status, (std::vector<uint32_t>{DriveStatusWord(kD, 0, 5)}));
  std::vector<int64_t> expected = made;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(starts(passedOver), expected);
  EXPECT_EQ(passedOver.paths, (std::vector<std::string>{"D:\\KORVANE\\"}));
  const std::string passOver = DiskMessageText(kMsgUnmappedFragment, {FragmentRelativeName(records[2].time, 1), 7});
  EXPECT_TRUE(platform::PumpUntil(
      [&] { return std::find(texts_.begin(), texts_.end(), passOver) != texts_.end(); }, 60000));

  ASSERT_TRUE(platform::PumpUntil([&] { return Count(kDiskEventAvailable) == 3; }, 60000)) << "no scan followed";
  const TDayFragmentsReply restored = askDay();
  EXPECT_EQ(restored.status, (std::vector<uint32_t>{DriveStatusWord(kD, 0, 6)}));
  EXPECT_EQ(starts(restored), made);
  EXPECT_EQ(arhive_->ReleaseDrive("D:", true), 1);
}

// Holds a disk's worker inside its pass, once it is available, until let
// through. Shared with the worker, which outlives its owners when abandoned.
struct PassGate {
  platform::Event held{true, false};
  platform::Event open{true, false};
  platform::Event ended{true, false};
  TArcDisk* disk = nullptr;  // left to its thread once abandoned
};

// Real workers with short stop limits, held by the gate.
TArhiveWorkerFactory HeldWorkers(const std::shared_ptr<PassGate>& gate) {
  return [gate](std::string_view drive, platform::HWND window, std::string_view serverName, uint32_t ownIp,
                uint16_t udpPort, int32_t pathsKnown) -> TArhiveWorkerPtr {
    TArcDiskOptions options;
    options.stopWaitMs = 100;
    options.passObserver = [gate](const TPassReport& report) {
      if (report.stage == TPassStage::Available) {
        gate->held.set();
        gate->open.wait(platform::kInfinite);
      } else if (report.stage == TPassStage::Stopped) {
        gate->ended.set();
      }
    };
    TArcDiskPtr disk = TArcDisk::Create(drive, window, serverName, ownIp, udpPort, pathsKnown, std::move(options));
    gate->disk = disk.get();
    return disk;
  };
}

size_t StopWaitsRunOut(const DiagRecorder& diag) {
  const std::vector<std::string> assertions = diag.assertions();
  return static_cast<size_t>(std::count(assertions.begin(), assertions.end(),
                                        std::string("TArcDisk.Stop: the disk thread did not end in time")));
}

// However the model lets go of a hung worker, the GUI waits for it once:
// the release polls and then waits; the server's stop waits; the owner
// that frees the worker afterwards does not wait again.
TEST_F(ArhiveOnDisk, AWorkerThatDoesNotStopIsWaitedForOnceHoweverItIsLetGo) {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1};
  spec.days = 1;
  WriteDisk(spec);
  DiagRecorder diag;
  struct Case {
    const char* name;
    bool release;  // else the server stops with the worker in its slot
  };
  for (const Case& letGo : {Case{"released", true}, Case{"stopped with its server", false}}) {
    SCOPED_TRACE(letGo.name);
    const auto gate = std::make_shared<PassGate>();
    TArhiveOptions options;
    options.workerFactory = HeldWorkers(gate);
    options.releasePollMs = 100;
    MakeArhive(std::move(options));
    ASSERT_EQ(arhive_->AttachDrive("D:", {}, 1, true), 1);
    ASSERT_TRUE(gate->held.wait(60000));
    diag.clear();
    if (letGo.release) {
      EXPECT_EQ(arhive_->ReleaseDrive("D:", true), 0) << "the poll ran out";
    } else {
      arhive_->StopDisks();
      arhive_.reset();
    }
    EXPECT_EQ(StopWaitsRunOut(diag), 1u);
    gate->open.set();
    ASSERT_TRUE(gate->ended.wait(60000));
    // Its thread runs out; the disk left to it is freed as a last owner frees it.
    for (int look = 0; look < 60000 && gate->disk->Stop(false) != 1; ++look) platform::Sleep(1);
    TArcDiskRelease{}(gate->disk);
  }
}

}  // namespace
