// The server model's queue: urgent requests first and in order, repeated day
// requests, dropped day requests, refused searches and nested dispatches.
#include "arhive_fixture.h"
#include "catalogue/disk_channels.h"

using namespace korvane;

namespace {

constexpr uint32_t kCamera = 1;
constexpr uint32_t kOtherCamera = 1002;

class ArhiveQueue : public ArhiveTest {
 protected:
  ArhiveQueue() {
    AttachAvailable('D', {TabChannelToChannel(int32_t{kCamera}), TabChannelToChannel(int32_t{kOtherCamera})});
    for (uint32_t camera : {kCamera, kOtherCamera}) {
      Attached('D').channels[static_cast<int32_t>(camera)].records = {Fragment(At(10), 60)};
      Attached('D').channels[static_cast<int32_t>(camera)].days = {TestDay()};
      Attached('D').channels[static_cast<int32_t>(camera)].first = At(10);
      Attached('D').channels[static_cast<int32_t>(camera)].last = At(10);
    }
    Attached('D').paths = {"\\KORVANE\\"};
  }

  // (message, TabChannel or search hit) of each reply.
  std::vector<std::pair<uint32_t, uint32_t>> Answered() const {
    std::vector<std::pair<uint32_t, uint32_t>> answered;
    for (const ArhiveReply& reply : replies_) {
      const uint32_t channel = reply.message == WM_ARC_SEARCH_RESULT ? reply.search.tabChannel
                                                                     : static_cast<uint32_t>(reply.wParam);
      answered.emplace_back(reply.message, channel);
    }
    return answered;
  }
};

TEST_F(ArhiveQueue, DayRequestsQueuedBehindChannelInformationAreAnsweredFirstInTheirOrder) {
  ASSERT_EQ(arhive_->QueueRequest(server_, kCamera, 0), 1);
  ASSERT_EQ(arhive_->QueueRequest(server_, kOtherCamera, At(9)), 1);
  ASSERT_EQ(arhive_->QueueRequest(server_, kCamera, At(9)), 1);
  Pump();
  EXPECT_EQ(Answered(), (std::vector<std::pair<uint32_t, uint32_t>>{{WM_ARC_DAY_FRAGMENTS, kOtherCamera},
                                                                    {WM_ARC_DAY_FRAGMENTS, kCamera},
                                                                    {WM_ARC_CHANNEL_INFO, kCamera}}));
  EXPECT_EQ(arhive_->QueuedRequests(), 0u);
  EXPECT_FALSE(arhive_->Dispatching());
}

TEST_F(ArhiveQueue, ADayAskedAgainWhileQueuedIsAnsweredOnce) {
  arhive_->QueueRequest(server_, kCamera, At(9));
  arhive_->QueueRequest(server_, kCamera, At(17, 30));       // the same day
  arhive_->QueueRequest(server_, kCamera, At(9) + kFileTimeTicksPerDay);
  arhive_->QueueRequest(server_, kOtherCamera, At(9));
  arhive_->QueueRequest(platform::HWND{}, kCamera, At(9));  // another requester
  EXPECT_EQ(arhive_->QueuedRequests(), 4u);
}

TEST_F(ArhiveQueue, DroppedDayRequestsLeaveSearchesChannelInformationAndTheUrgentOrder) {
  arhive_->QueueRequest(server_, kCamera, 0);
  arhive_->QueueRequest(server_, kCamera, At(9));
  ASSERT_EQ(arhive_->QueueSearch(server_, {kOtherCamera}, 1, At(9)), 1);
  arhive_->QueueRequest(server_, kOtherCamera, At(9));
  arhive_->QueueRequest(server_, kCamera, At(9) + kFileTimeTicksPerDay);
  EXPECT_EQ(arhive_->DropDayRequests(server_, [](uint32_t camera, int64_t) { return camera != kCamera; }), 2u);
  EXPECT_EQ(arhive_->QueuedRequests(), 3u);
  // A channel-info request queued now still comes after the remaining urgent ones.
  arhive_->QueueRequest(server_, kOtherCamera, 0);
  arhive_->QueueRequest(server_, kCamera, At(12));
  Pump();
  EXPECT_EQ(Answered(), (std::vector<std::pair<uint32_t, uint32_t>>{{WM_ARC_SEARCH_RESULT, kOtherCamera},
                                                                    {WM_ARC_DAY_FRAGMENTS, kOtherCamera},
                                                                    {WM_ARC_DAY_FRAGMENTS, kCamera},
                                                                    {WM_ARC_CHANNEL_INFO, kCamera},
                                                                    {WM_ARC_CHANNEL_INFO, kOtherCamera}}));
  EXPECT_TRUE(diag_.assertions().empty());
}

TEST_F(ArhiveQueue, SearchesWithoutChannelsOriginOrDirectionAreRefused) {
  struct Case {
    std::vector<uint32_t> channels;
    int32_t direction;
    int64_t origin;
  };
  for (const Case& refused : {Case{{}, 1, At(9)}, Case{{kCamera}, 0, At(9)}, Case{{kCamera}, -1, 0}}) {
    diag_.clear();
    EXPECT_EQ(arhive_->QueueSearch(server_, refused.channels, refused.direction, refused.origin), -3);
    EXPECT_EQ(diag_.assertions().size(), 1u);
  }
  EXPECT_EQ(arhive_->QueuedRequests(), 0u);
  Pump();
  EXPECT_EQ(requestNotices_, 0);
}

TEST_F(ArhiveQueue, ARequestQueuedDuringAPassIsServedByTheRunningDispatch) {
  Attached('D').channels[kCamera].infoAnswers = {0, 0, 1};
  bool nestedReturned = false;
  duringPass_ = [&] {
    if (nestedReturned) return;
    arhive_->QueueRequest(server_, kOtherCamera, At(9));
    arhive_->Dispatch();  // as the handler of a nested WM_ARC_REQUEST would
    nestedReturned = true;
    EXPECT_TRUE(replies_.empty());
  };
  arhive_->QueueRequest(server_, kCamera, 0);
  Pump();
  EXPECT_TRUE(nestedReturned);
  EXPECT_EQ(requestNotices_, 1);  // nothing posted while the dispatch ran
  EXPECT_EQ(Answered(), (std::vector<std::pair<uint32_t, uint32_t>>{{WM_ARC_CHANNEL_INFO, kCamera},
                                                                    {WM_ARC_DAY_FRAGMENTS, kOtherCamera}}));
  EXPECT_FALSE(arhive_->Dispatching());
}

TEST_F(ArhiveQueue, StoppingTheDisksDuringADispatchEndsItWithoutReply) {
  Attached('D').channels[kCamera].infoAnswers = {0};
  duringPass_ = [&] {
    if (!arhive_->Stopping()) arhive_->StopDisks();
  };
  arhive_->QueueRequest(server_, kCamera, 0);
  arhive_->QueueRequest(server_, kOtherCamera, 0);
  Pump();
  EXPECT_TRUE(replies_.empty());
  EXPECT_TRUE(arhive_->HasWorker(Index('D')));
  EXPECT_TRUE(Attached('D').Stopped());
  // A new request is not answered by stopped disks.
  arhive_->QueueRequest(server_, kCamera, At(9));
  Pump();
  EXPECT_TRUE(replies_.empty());
}

}  // namespace
