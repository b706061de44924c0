// Closing a file: a step that fails is reported as a debug line, and the
// steps after it still run.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug_line_collector.h"
#include "engine_fixtures.h"

namespace {

using engine_test::Driven;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

class FailingHooks : public RecordingHooks {
 public:
  bool StopSound(brisca::TFrameList&) override {
    ++soundStops;
    if (failSound) throw std::runtime_error("sound gone");
    return false;
  }
  void Release(brisca::TFrameList&) override {
    ++releases;
    if (failRelease) throw std::runtime_error("renderer gone");
  }
  bool failSound = false;
  bool failRelease = false;
  int soundStops = 0;
  int releases = 0;
};

TEST(ClosingTest, FailingStepsAreReportedAndTheRestRuns) {
  struct Row {
    int32_t version;
    bool failSound, failRelease;
    std::vector<std::string> expected;
    int soundStops;
  };
  const Row rows[] = {{1, false, false, {}, 0},
                      {1, false, true, {"TFrameList.Destroy 2 renderer gone"}, 0},
                      {3, false, false, {}, 1},
                      {3, true, false, {"TFrameList_v3.Destroy 2 sound gone"}, 1},
                      {3, true, true, {"TFrameList_v3.Destroy 2 sound gone", "TFrameList.Destroy 2 renderer gone"}, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.version) + " " + std::to_string(row.failSound) + std::to_string(row.failRelease));
    testing_support::DebugLineCollector collected;
    auto hooks = std::make_shared<FailingHooks>();
    hooks->failSound = row.failSound;
    hooks->failRelease = row.failRelease;
    {
      auto list = std::make_unique<SyntheticList>(0, row.version);
      for (int64_t ms = 0; ms < 200; ms += 40) list->Add(ms);
      list->Finish();
      brisca::PlayEngine engine(std::move(list), Driven(hooks));
      engine.ShowFrame(2, true);
    }
    EXPECT_EQ(collected.Lines(), row.expected);
    EXPECT_EQ(hooks->soundStops, row.soundStops);
    EXPECT_EQ(hooks->releases, 1) << "the release runs after a failed sound stop";
  }
}

}  // namespace
