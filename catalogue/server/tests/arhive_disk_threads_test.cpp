// The server model over a real disk worker on a generated archive disk:
// attach, availability, answers from the disk's database, release.
#include <memory>

#include "catalogue/arhive.h"
#include "common/date_time.h"
#include "disk_worker_fixture.h"

using namespace korvane;

namespace {

class ArhiveOnDisk : public DiskWorkerTest {
 protected:
  ArhiveOnDisk() {
    server_ = platform::CreateMessageWindow(
        [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
          switch (message) {
            case WM_DISK_EVENT:
              while (auto event = arhive_->NextEvent(static_cast<int32_t>(wParam))) {
                kinds_.push_back(event->kind);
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
    arhive_ = std::make_unique<TArhive>(server_);
    arhive_->Start(kServer, kOwnIp, kPort);
  }
  ~ArhiveOnDisk() override {
    arhive_.reset();
    platform::DestroyWindow(server_);
  }

  bool Seen(int32_t kind) const { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); }

  platform::HWND server_ = nullptr;
  std::unique_ptr<TArhive> arhive_;
  std::vector<int32_t> kinds_;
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

}  // namespace
