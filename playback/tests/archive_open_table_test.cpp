// Every format version against every damage variant: what opening gives and
// what a full walk of the list finds.
#include <gtest/gtest.h>

#include "archive_fixtures.h"

namespace {

using archive_gen::Damage;
using brisca::OpenRefusal;

constexpr int kFrames = 12;
constexpr int kMiddle = kFrames / 2;

enum class Reach { All, BeforeMiddle, AllButMiddle, ThroughMiddle, None };

struct Row {
  int version;
  Damage damage;
  OpenRefusal refusal;
  bool notAtEnd;
  Reach reach;
  int frameCount;      // after the walk
  bool lastFromTail;   // the tail's last time stands although frames are unreachable
  bool fileDateZero;
  int sound, text;
};

constexpr OpenRefusal kOk = OpenRefusal::None;

const Row kRows[] = {
    // version 0
    {0, Damage::None, kOk, true, Reach::All, 12, false, false, 0, 0},
    {0, Damage::TailMissing, kOk, true, Reach::All, 12, false, false, 0, 0},
    {0, Damage::TailBadMark, kOk, true, Reach::All, 12, false, false, 0, 0},
    {0, Damage::TailHugeCount, kOk, true, Reach::All, 12, false, false, 0, 0},
    {0, Damage::NegativeSize, kOk, true, Reach::BeforeMiddle, 12, true, false, 0, 0},
    {0, Damage::HugeSize, kOk, true, Reach::BeforeMiddle, 12, true, false, 0, 0},
    {0, Damage::CutMidRecord, kOk, true, Reach::BeforeMiddle, 6, false, false, 0, 0},
    {0, Damage::ZeroLength, kOk, false, Reach::None, 0, false, true, 0, 0},
    {0, Damage::EightBytes, kOk, false, Reach::None, 0, false, false, 0, 0},
    // version 1
    {1, Damage::None, kOk, true, Reach::All, 12, false, false, 0, 0},
    {1, Damage::TailMissing, kOk, true, Reach::All, 12, false, false, 0, 0},
    {1, Damage::TailBadMark, kOk, true, Reach::All, 12, false, false, 0, 0},
    {1, Damage::TailHugeCount, kOk, true, Reach::All, 12, false, false, 0, 0},
    {1, Damage::HeaderBadCheck, kOk, false, Reach::None, 0, false, true, 0, 0},
    {1, Damage::FrameBadCheck, kOk, true, Reach::BeforeMiddle, 12, true, false, 0, 0},
    {1, Damage::NegativeSize, kOk, true, Reach::BeforeMiddle, 12, true, false, 0, 0},
    {1, Damage::HugeSize, kOk, true, Reach::BeforeMiddle, 12, true, false, 0, 0},
    {1, Damage::CutMidRecord, kOk, true, Reach::BeforeMiddle, 6, false, false, 0, 0},
    {1, Damage::ZeroLength, kOk, false, Reach::None, 0, false, true, 0, 0},
    {1, Damage::EightBytes, OpenRefusal::UnknownVersion, false, Reach::None, 0, false, false, 0, 0},
    // version 2: without a usable tail and index the opening answers false
    {2, Damage::None, kOk, true, Reach::All, 12, false, false, 0, 0},
    {2, Damage::TailMissing, kOk, false, Reach::All, 12, false, false, 0, 0},
    {2, Damage::TailBadMark, kOk, false, Reach::All, 12, false, false, 0, 0},
    {2, Damage::TailHugeCount, kOk, false, Reach::All, 12, false, false, 0, 0},
    {2, Damage::HeaderBadCheck, kOk, false, Reach::None, 0, false, true, 0, 0},
    {2, Damage::IndexBadCheck, kOk, false, Reach::All, 12, false, false, 0, 0},
    {2, Damage::IndexOffsetOutside, kOk, false, Reach::All, 12, false, false, 0, 0},
    {2, Damage::FrameBadCheck, kOk, true, Reach::AllButMiddle, 12, true, false, 0, 0},
    {2, Damage::NegativeSize, kOk, true, Reach::AllButMiddle, 12, true, false, 0, 0},
    {2, Damage::HugeSize, kOk, true, Reach::AllButMiddle, 12, true, false, 0, 0},
    {2, Damage::CutMidRecord, kOk, false, Reach::BeforeMiddle, 6, false, false, 0, 0},
    {2, Damage::ZeroLength, kOk, false, Reach::None, 0, false, true, 0, 0},
    {2, Damage::EightBytes, OpenRefusal::UnknownVersion, false, Reach::None, 0, false, false, 0, 0},
    // version 3: 3 sound blocks and 1 text record; 2 blocks lie before the middle frame
    {3, Damage::None, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::TailMissing, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::TailBadMark, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::HeaderBadCheck, OpenRefusal::NotEofCorrect, false, Reach::None, 0, false, false, 0, 0},
    {3, Damage::IndexBadCheck, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::IndexCountMismatch, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::IndexCountOverflow, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::IndexOffsetOutside, kOk, true, Reach::All, 12, false, false, 3, 1},
    {3, Damage::FrameBadCheck, kOk, true, Reach::AllButMiddle, 12, true, false, 3, 1},
    {3, Damage::RecLength0, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::RecLength15, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::RecLength16, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::RecLength17, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::RecLength49, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::NegativeSize, kOk, true, Reach::BeforeMiddle, 6, false, false, 2, 1},
    {3, Damage::HugeSize, kOk, true, Reach::ThroughMiddle, 7, false, false, 2, 1},
    {3, Damage::CutMidRecord, kOk, true, Reach::ThroughMiddle, 7, false, false, 2, 1},
    {3, Damage::ZeroLength, kOk, false, Reach::None, 0, false, true, 0, 0},
    {3, Damage::EightBytes, OpenRefusal::UnknownVersion, false, Reach::None, 0, false, false, 0, 0},
};

std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name = "v" + std::to_string(info.param.version) + "_" + archive_gen::DamageName(info.param.damage);
  for (auto& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

class OpenTable : public testing::TestWithParam<Row> {};

TEST_P(OpenTable, OpensAndWalksAsExpected) {
  const Row& row = GetParam();
  archive_gen::FragmentSpec spec;
  spec.version = row.version;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.frames = kFrames;
  spec.width = 48;
  spec.height = 16;
  spec.startMs = 45'366LL * 86'400'000 + 13 * 3'600'000 + 7;  // 2024-03-15 13:00:00.007
  spec.sound = spec.text = row.version == 3;
  archive_gen::Fragment fragment = archive_test::Build(spec);
  ASSERT_TRUE(archive_gen::ApplyDamage(fragment, row.damage));
  testing_support::TempFolder folder;
  const std::string path = archive_test::WriteFragment(folder, "f.frg", fragment);

  OpenRefusal refusal = OpenRefusal::CannotOpen;
  auto list = brisca::CreateFrameList(-1, path, &refusal);
  ASSERT_EQ(refusal, row.refusal);
  if (row.refusal != OpenRefusal::None) {
    EXPECT_EQ(list, nullptr);
    return;
  }
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Version, row.damage == Damage::ZeroLength ? 0 : row.version);
  EXPECT_EQ(list->NotAtEnd, row.notAtEnd);
  const double day = static_cast<double>(spec.startMs / 86'400'000);
  EXPECT_EQ(list->FileDate, row.fileDateZero ? 0.0 : day);

  const auto seen = archive_test::Walk(*list);
  EXPECT_EQ(static_cast<int>(list->FrameCount), row.frameCount);
  EXPECT_EQ(list->GetTotalSound(), row.sound);
  EXPECT_EQ(list->GetTotalText(), row.text);

  std::vector<archive_gen::ExpectedFrame> expected = fragment.frames;
  switch (row.reach) {
    case Reach::All: break;
    case Reach::BeforeMiddle: expected.resize(kMiddle); break;
    case Reach::ThroughMiddle: expected.resize(kMiddle + 1); break;
    case Reach::AllButMiddle: expected.erase(expected.begin() + kMiddle); break;
    case Reach::None: expected.clear(); break;
  }
  if (row.damage == Damage::HugeSize && row.reach == Reach::ThroughMiddle) expected.back().size = 0x7FFF'FFF0;
  ASSERT_EQ(seen.size(), expected.size());
  const bool v3 = row.version == 3;
  const int64_t firstMs = fragment.frames.front().ms;
  EXPECT_EQ(archive_test::ControlSum(seen, v3), archive_test::ExpectedSum(expected, v3, firstMs));

  if (expected.empty()) {
    EXPECT_FALSE(list->HasFrames() && list->GetFrameInfo(0).HeaderRead);
    EXPECT_EQ(list->GetFrameInfo(5).Index, list->HasFrames() ? 0 : -1);
    return;
  }
  const auto& lastFrame = row.lastFromTail ? fragment.frames.back() : expected.back();
  EXPECT_EQ(list->FirstFrameTime, v3 ? fragment.firstTime : fragment.frames.front().time);
  EXPECT_EQ(list->LastFrameTime.load(), lastFrame.time);
  EXPECT_DOUBLE_EQ(list->Duration.load(), list->LastFrameTime.load() - list->FirstFrameTime);
  EXPECT_EQ(list->DurationMS.load(), lastFrame.ms - fragment.frames.front().ms);
}

INSTANTIATE_TEST_SUITE_P(VersionsAndDamages, OpenTable, testing::ValuesIn(kRows), RowName);

}  // namespace
