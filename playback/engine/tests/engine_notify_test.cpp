// Showing frames: frame-ready handshake of post mode, the file-end message,
// the display callback, field pairing and the H.264 reference chain.
#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace {

using engine_test::Driven;
using engine_test::ManualClockScope;
using engine_test::MessageCounter;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

constexpr uint32_t kFrameReady = 0x8401;
constexpr uint32_t kFileEnd = 0x8402;

struct Played {
  std::unique_ptr<brisca::PlayEngine> engine;
  std::shared_ptr<RecordingHooks> hooks;
};

Played TenFrames(int32_t version) {
  auto list = std::make_unique<SyntheticList>(0, version);
  for (int64_t ms = 0; ms < 400; ms += 40) list->Add(ms);
  list->Finish();
  auto hooks = std::make_shared<RecordingHooks>();
  return {std::make_unique<brisca::PlayEngine>(std::move(list), Driven(hooks)), hooks};
}

void Steps(ManualClockScope& scope, brisca::PlayEngine& engine, int steps, uint32_t ms = 30) {
  for (int i = 0; i < steps; ++i) {
    scope.clock.advance(ms);
    engine.ClockStep();
  }
}

TEST(PostModeTest, OneFrameReadyUntilReArmed) {
  ManualClockScope scope;
  MessageCounter messages;
  auto [engine, hooks] = TenFrames(3);
  engine->SetPostFrameMsg(messages.window(), kFrameReady);
  ASSERT_TRUE(engine->Play(messages.window(), true));
  Steps(scope, *engine, 5);  // several new frames
  EXPECT_GT(engine->CurrentFrame(), 1);
  EXPECT_EQ(messages.Count(kFrameReady), 1);
  EXPECT_EQ(messages.LastLParam(kFrameReady), 77);
  EXPECT_EQ(hooks->Draws(), 0);  // post mode: the thread never draws

  EXPECT_TRUE(engine->RefreshPlay());  // the client draws the frame
  EXPECT_EQ(hooks->Draws(), 1);
  Steps(scope, *engine, 3);
  EXPECT_EQ(messages.Count(kFrameReady), 2);

  engine->ArmPostFrame();  // the client asked for the time instead
  Steps(scope, *engine, 3);
  EXPECT_EQ(messages.Count(kFrameReady), 3);
  Steps(scope, *engine, 3);
  EXPECT_EQ(messages.Count(kFrameReady), 3);
}

TEST(PostModeTest, FailedPostStaysArmed) {
  ManualClockScope scope;
  MessageCounter messages;
  auto [engine, hooks] = TenFrames(1);
  ASSERT_TRUE(engine->Play(messages.window(), true));  // no frame-ready window yet
  Steps(scope, *engine, 3);
  engine->SetPostFrameMsg(messages.window(), kFrameReady);
  Steps(scope, *engine, 3);
  EXPECT_EQ(messages.Count(kFrameReady), 1);
}

TEST(FileEndTest, PostedOncePerArrivalAtTheEnd) {
  for (int32_t version : {1, 2, 3}) {
    ManualClockScope scope;
    MessageCounter messages;
    auto [engine, hooks] = TenFrames(version);
    engine->SetFileEndMsg(messages.window(), kFileEnd);
    ASSERT_TRUE(engine->Play(messages.window(), false));
    Steps(scope, *engine, 11);  // 330 ms: frame 8
    EXPECT_EQ(messages.Count(kFileEnd), 0) << version;
    Steps(scope, *engine, 20);  // well beyond the end, many steps
    EXPECT_EQ(engine->CurrentFrame(), 9);
    EXPECT_EQ(messages.Count(kFileEnd), 1) << version;

    ASSERT_TRUE(engine->Stop());
    ASSERT_TRUE(engine->StepBack(false));
    EXPECT_EQ(engine->CurrentFrame(), 8);
    ASSERT_TRUE(engine->Pause(false));
    Steps(scope, *engine, 10);
    EXPECT_EQ(messages.Count(kFileEnd), 2) << version;
  }
}

TEST(DisplayCallbackTest, GetsTheSizesOfThePictureInTheBuffer) {
  ManualClockScope scope;
  auto [engine, hooks] = TenFrames(3);
  struct Seen {
    int32_t width, height, type;
    size_t bytes;
    uint8_t value;
  };
  std::vector<Seen> seen;
  engine->SetDisplayCallback([&](const brisca::DisplayFrame& frame) {
    seen.push_back({frame.width, frame.height, frame.type, frame.picture.size(), frame.picture.back()});
  });
  ASSERT_TRUE(engine->ShowFrame(0, true));  // a picture in the buffer before the clock runs
  EXPECT_TRUE(seen.empty());  // the callback is for a running clock
  ASSERT_TRUE(engine->Play(nullptr, false));
  Steps(scope, *engine, 10);
  ASSERT_FALSE(seen.empty());
  for (const Seen& s : seen) {
    // Each picture is (8 + 2i) x (4 + i) bytes of value i.
    const int i = s.value;
    EXPECT_EQ(s.width, 8 + 2 * i);
    EXPECT_EQ(s.height, 4 + i);
    EXPECT_EQ(s.bytes, static_cast<size_t>(s.width * s.height));
  }
}

TEST(DisplayCallbackTest, AThrowingCallbackSetsTheErrorAndPlayGoesOn) {
  ManualClockScope scope;
  auto [engine, hooks] = TenFrames(3);
  engine->ShowFrame(0, true);
  engine->SetDisplayCallback([](const brisca::DisplayFrame&) { throw std::runtime_error("client"); });
  ASSERT_TRUE(engine->Play(nullptr, false));
  Steps(scope, *engine, 4);
  EXPECT_EQ(engine->LastError(), brisca::kErrCallback);
  EXPECT_GT(engine->CurrentFrame(), 1);
}

struct PairCase {
  int64_t gapMs;
  int32_t expectedPaired;
};

class FieldPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(FieldPairTest, OnlyFieldsExactlyTwentyMsApartPair) {
  const PairCase c = GetParam();
  auto list = std::make_unique<SyntheticList>(0, 2);
  list->Add(0, 5, 0);
  list->Add(c.gapMs, 5, 1);
  list->Add(100, 5, 0);
  list->Finish();
  brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
  // Asking for the odd field makes the even one current in full-frame mode.
  EXPECT_EQ(engine.PairFrame(1, true), c.expectedPaired == 1 ? 0 : 1);
  EXPECT_EQ(engine.PairedFrame(), c.expectedPaired == 1 ? 1 : -1);
  EXPECT_EQ(engine.PairFrame(0, false), 0);
  EXPECT_EQ(engine.PairedFrame(), c.expectedPaired);
}

INSTANTIATE_TEST_SUITE_P(Gaps, FieldPairTest,
                         ::testing::Values(PairCase{19, -1}, PairCase{20, 1}, PairCase{21, -1}));

// Frames: 0 key, 1..4 dependent on 0, 5 key, 6 dependent on 5, 7 with -1,
// 8 with 99, 9 referring forward to itself + 1.
std::unique_ptr<brisca::PlayEngine> H264Engine(std::shared_ptr<RecordingHooks> hooks) {
  auto list = std::make_unique<SyntheticList>(0, 3);
  const int32_t refs[] = {0, 0, 0, 0, 0, 5, 5, -1, 99, 10, 10};
  for (int32_t i = 0; i < 11; ++i) list->Add(i * 40, (i == 0 || i == 5 || i == 10) ? 17 : 16, 0, refs[i]);
  list->Finish();
  return std::make_unique<brisca::PlayEngine>(std::move(list), Driven(std::move(hooks)));
}

struct ChainCase {
  const char* name;
  std::vector<int32_t> shown;     // shown in turn, the last one checked
  bool exact;
  std::vector<int32_t> expected;  // frames decoded, in order, for the last one
};

class H264Chain : public ::testing::TestWithParam<ChainCase> {};

// A dependent frame is shown itself: the frames of its chain before it are
// decoded without being drawn, and the clock goes to the frame shown.
TEST_P(H264Chain, TheFrameAskedForIsTheOneShown) {
  const ChainCase& c = GetParam();
  auto hooks = std::make_shared<RecordingHooks>();
  auto engine = H264Engine(hooks);
  for (size_t i = 0; i + 1 < c.shown.size(); ++i) ASSERT_TRUE(engine->ShowFrame(c.shown[i], c.exact));
  const size_t decodedBefore = hooks->Decoded().size();
  const int drawsBefore = hooks->Draws();
  const int32_t target = c.shown.back();
  EXPECT_TRUE(engine->ShowFrame(target, c.exact));
  const std::vector<int32_t> decoded = hooks->Decoded();
  EXPECT_EQ(std::vector<int32_t>(decoded.begin() + static_cast<std::ptrdiff_t>(decodedBefore), decoded.end()),
            c.expected);
  EXPECT_EQ(engine->CurrentFrame(), target);
  EXPECT_EQ(engine->List().LastDecoded, target);
  EXPECT_EQ(hooks->Draws() - drawsBefore, 1) << "only the frame shown is drawn";
  EXPECT_EQ(engine->PlayedMs(), target * 40);
  EXPECT_EQ(engine->PlayedTime(), target * 40);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, H264Chain,
    ::testing::Values(ChainCase{"FromNothing", {3}, false, {0, 1, 2, 3}},
                      ChainCase{"FromNothingExact", {3}, true, {0, 1, 2, 3}},
                      ChainCase{"OnFromTheLastDecoded", {1, 4}, false, {2, 3, 4}},
                      ChainCase{"OnFromTheLastDecodedExact", {1, 4}, true, {2, 3, 4}},
                      ChainCase{"TheNextFrame", {3, 4}, true, {4}},
                      ChainCase{"BehindTheLastDecoded", {4, 3}, true, {0, 1, 2, 3}},
                      ChainCase{"IntoANewerGroup", {2, 6}, false, {5, 6}},
                      ChainCase{"BackIntoAnOlderGroup", {6, 2}, false, {0, 1, 2}},
                      ChainCase{"AKeyFrame", {3, 5}, false, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(H264ChainTest, StepsBackAndForthShowTheFramesBeforeAndAfter) {
  auto hooks = std::make_shared<RecordingHooks>();
  auto engine = H264Engine(hooks);
  ASSERT_TRUE(engine->ShowFrame(4, true));
  const std::vector<int32_t> expected = {3, 2, 1, 0};
  for (int32_t frame : expected) {
    engine->StepBack(false);
    EXPECT_EQ(engine->CurrentFrame(), frame);
    EXPECT_EQ(engine->List().LastDecoded, frame);
  }
  for (int32_t frame = 1; frame <= 6; ++frame) {
    engine->StepForward(false);
    EXPECT_EQ(engine->CurrentFrame(), frame);
  }
  EXPECT_EQ(engine->PlayedMs(), 6 * 40);
}

class H264PlaySpeed : public ::testing::TestWithParam<double> {};

// Playing, at any speed, each clock step shows the frame due: a port behind
// decodes the frames up to it within the step, or starts again at the key
// frame of a newer group, and only the frame due is drawn.
TEST_P(H264PlaySpeed, EveryStepShowsTheFrameDue) {
  ManualClockScope scope;
  auto list = std::make_unique<SyntheticList>(0, 3);
  for (int32_t i = 0; i < 400; ++i) list->Add(i * 40, i % 25 == 0 ? 17 : 16, 0, i / 25 * 25);
  list->Finish();
  auto hooks = std::make_shared<RecordingHooks>();
  brisca::PlayEngine engine(std::move(list), Driven(hooks));
  ASSERT_TRUE(engine.SetSpeed(GetParam()));
  ASSERT_TRUE(engine.Play(nullptr, false));
  int steps = 0;
  while (engine.PlayedMs() < 15'000) {
    scope.clock.advance(30);
    engine.ClockStep();
    ++steps;
    const int32_t due = engine.FrameForTime(engine.PlayedMs());
    ASSERT_EQ(engine.CurrentFrame(), due) << "at " << engine.PlayedMs() << " ms";
    // The decoder holds the frame due, or has gone on to the next ones while
    // the step had nothing else to do.
    const int32_t lastDecoded = engine.List().LastDecoded;
    ASSERT_TRUE(lastDecoded >= due && lastDecoded <= due + static_cast<int32_t>(brisca::AheadPictures::kMost))
        << lastDecoded << " decoded last, " << due << " due";
  }
  EXPECT_LE(hooks->Draws(), steps);
  // No frame is decoded twice in a row, and none is decoded out of its chain.
  const std::vector<int32_t> decoded = hooks->Decoded();
  for (size_t i = 1; i < decoded.size(); ++i) {
    ASSERT_TRUE(decoded[i] == decoded[i - 1] + 1 || decoded[i] % 25 == 0) << decoded[i - 1] << " then " << decoded[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Divisors, H264PlaySpeed, ::testing::Values(2.0, 1.0, 0.5, 0.25, 1.0 / 16));

// The shown picture's width; 0 when the frame has no picture.
int32_t ShownWidth(brisca::PlayEngine& engine) {
  platform::CriticalSectionLock buffer(engine.List().BufferLock);
  return engine.CurrentPicture().width;
}

// A reference that names no key frame before its frame (-1, out of range,
// forward, or a dependent frame, as in a file whose index was rebuilt after a
// record was lost) gives no picture, unless the nearest key frame before it
// is its own: every frame between names what it names.
struct ReferenceCase {
  const char* name;
  int32_t shown;
  std::vector<int32_t> expected;  // frames decoded; empty: no picture
};

class H264References : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(H264References, OnlyTheFramesOwnKeyFrameStartsItsChain) {
  // 0 key, 1..2 without reference, 3 key, 4 and 5 naming frame 4, 6 naming 99,
  // 7 key, 8 naming 7, 9 naming 10 ahead, 10 key.
  auto list = std::make_unique<SyntheticList>(0, 3);
  const int32_t refs[] = {0, -1, -1, 3, 4, 4, 99, 7, 7, 10, 10};
  for (int32_t i = 0; i < 11; ++i) list->Add(i * 40, (i == 0 || i == 3 || i == 7 || i == 10) ? 17 : 16, 0, refs[i]);
  list->Finish();
  auto hooks = std::make_shared<RecordingHooks>();
  brisca::PlayEngine engine(std::move(list), Driven(hooks));
  const ReferenceCase& c = GetParam();
  EXPECT_TRUE(engine.ShowFrame(c.shown, true));
  EXPECT_EQ(engine.CurrentFrame(), c.shown);
  EXPECT_EQ(hooks->Decoded(), c.expected);
  EXPECT_EQ(ShownWidth(engine) > 0, !c.expected.empty());
  EXPECT_EQ(engine.List().LastDecoded, c.expected.empty() ? -1 : c.shown);
}

INSTANTIATE_TEST_SUITE_P(Chains, H264References,
                         ::testing::Values(ReferenceCase{"WithoutReference", 2, {0, 1, 2}},
                                           ReferenceCase{"NamingADependentFrame", 5, {3, 4, 5}},
                                           ReferenceCase{"NamingItself", 4, {3, 4}},
                                           ReferenceCase{"AcrossAnotherGroup", 6, {}},
                                           ReferenceCase{"NamingAFrameAhead", 9, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame that gives no picture of its own (none at all, or one the decoder
// made of the frame after it) is shown without a picture: the decoder forgets
// its references, and the later frames of its chain show none either, without
// being decoded, until the next key frame.
struct NoPictureCase {
  int32_t goesOnFrom;  // -1: the decode fails
  bool fail;
};

class H264NoPicture : public ::testing::TestWithParam<NoPictureCase> {};

TEST_P(H264NoPicture, BreaksItsChainUpToTheNextKeyFrame) {
  auto hooks = std::make_shared<RecordingHooks>();
  auto engine = H264Engine(hooks);
  ASSERT_TRUE(engine->ShowFrame(1, false));
  hooks->goesOnFrom = GetParam().goesOnFrom;
  hooks->failDecode = GetParam().fail;
  engine->ShowFrame(2, false);
  EXPECT_EQ(engine->CurrentFrame(), 2);
  EXPECT_EQ(ShownWidth(*engine), 0) << "no picture of another frame under frame 2";
  EXPECT_EQ(engine->List().LastDecoded, -1);
  EXPECT_EQ(engine->LastError(), brisca::kErrDecode);
  EXPECT_GE(hooks->forgotten, 1);

  hooks->goesOnFrom = -1;
  hooks->failDecode = false;
  const size_t before = hooks->Decoded().size();
  engine->ShowFrame(4, true);
  EXPECT_EQ(engine->CurrentFrame(), 4);
  EXPECT_EQ(ShownWidth(*engine), 0);
  EXPECT_EQ(hooks->Decoded().size(), before) << "a broken chain is not decoded again";

  engine->ShowFrame(6, false);
  EXPECT_EQ(engine->CurrentFrame(), 6);
  EXPECT_GT(ShownWidth(*engine), 0) << "the next group shows its pictures";
  EXPECT_EQ(engine->List().LastDecoded, 6);
}

// A key frame that gave no picture and then gives one (its decoder given
// what it lacked) mends its chain: the frames after it are decoded again.
TEST(H264ChainTest, AKeyFrameThatGivesItsPictureAgainMendsItsChain) {
  auto hooks = std::make_shared<RecordingHooks>();
  auto engine = H264Engine(hooks);
  hooks->failDecode = true;
  engine->ShowFrame(5, true);
  EXPECT_EQ(ShownWidth(*engine), 0);
  hooks->failDecode = false;
  ASSERT_TRUE(engine->ShowFrame(5, true));
  EXPECT_GT(ShownWidth(*engine), 0);
  engine->ShowFrame(6, true);
  EXPECT_EQ(engine->CurrentFrame(), 6);
  EXPECT_GT(ShownWidth(*engine), 0) << "frame 6 decoded on from key frame 5";
  EXPECT_EQ(engine->List().LastDecoded, 6);
}

// The decoder forgets its references only on a jump to a key frame: a key
// frame shown again (its picture held) or the next one in turn keeps them.
TEST(H264ChainTest, OnlyAJumpToAKeyFrameForgetsTheReferences) {
  auto hooks = std::make_shared<RecordingHooks>();
  auto engine = H264Engine(hooks);
  ASSERT_TRUE(engine->ShowFrame(5, true));
  const int forgotten = hooks->forgotten;
  EXPECT_GE(forgotten, 1) << "the jump from nothing";
  ASSERT_TRUE(engine->ShowFrame(5, true));
  ASSERT_TRUE(engine->StepForward(false));
  EXPECT_EQ(hooks->forgotten, forgotten);
  EXPECT_EQ(engine->CurrentFrame(), 6);
  EXPECT_GT(ShownWidth(*engine), 0);
  ASSERT_TRUE(engine->ShowFrame(0, true));
  EXPECT_EQ(hooks->forgotten, forgotten + 1);
}

INSTANTIATE_TEST_SUITE_P(Decodes, H264NoPicture,
                         ::testing::Values(NoPictureCase{-1, true}, NoPictureCase{2, false}));

}  // namespace
