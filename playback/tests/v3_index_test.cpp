// Version 3: the index rebuild with progress and cancel, entries of H.264
// frames and fields, and sound and text entries.
#include <gtest/gtest.h>

#include "archive/frame_list_v3.h"
#include "archive/index_progress.h"
#include "archive_fixtures.h"

namespace {

// Cancels once Cancelled has been asked cancelAt times; records updates.
class FakeProgress final : public brisca::IndexProgress {
 public:
  FakeProgress(int cancelAt, int* asked, std::vector<int64_t>* positions)
      : cancelAt_(cancelAt), asked_(asked), positions_(positions) {}
  void Update(int64_t, int64_t, int64_t position) override { positions_->push_back(position); }
  bool Cancelled() override { return ++*asked_ >= cancelAt_; }

 private:
  int cancelAt_;
  int* asked_;
  std::vector<int64_t>* positions_;
};

class FakeProvider final : public brisca::IndexProgressProvider {
 public:
  explicit FakeProvider(int cancelAt) : cancelAt_(cancelAt) { brisca::SetIndexProgressProvider(this); }
  ~FakeProvider() override { brisca::SetIndexProgressProvider(nullptr); }
  std::unique_ptr<brisca::IndexProgress> Open() override {
    ++opened;
    return std::make_unique<FakeProgress>(cancelAt_, &asked, &positions);
  }
  int opened = 0;
  int asked = 0;
  std::vector<int64_t> positions;

 private:
  int cancelAt_;
};

archive_gen::Fragment V3(archive_gen::FrameKind kind, int frames, bool fields, archive_gen::Damage damage) {
  archive_gen::FragmentSpec spec;
  spec.version = 3;
  spec.kind = kind;
  spec.frames = frames;
  spec.fields = fields;
  spec.gop = 5;
  spec.width = 96;
  spec.height = 64;
  spec.sound = spec.text = true;
  spec.startMs = 45'366LL * 86'400'000 + 23 * 3'600'000 + 59 * 60'000 + 59'000;  // just before midnight
  auto fragment = archive_test::Build(spec);
  EXPECT_TRUE(archive_gen::ApplyDamage(fragment, damage));
  return fragment;
}

class RebuildCancel : public testing::TestWithParam<int> {};

TEST_P(RebuildCancel, CancelAtStepNRefusesTheFileOtherwiseItOpens) {
  const auto fragment = V3(archive_gen::FrameKind::Opaque, 30, false, archive_gen::Damage::TailMissing);
  const int records = static_cast<int>(fragment.frames.size() + fragment.sounds.size() + fragment.texts.size());
  const int cancelAt = GetParam();
  testing_support::TempFolder folder;
  const std::string path = archive_test::WriteFragment(folder, "f.frg", fragment);
  FakeProvider provider(cancelAt);
  brisca::OpenRefusal refusal;
  auto list = brisca::CreateFrameList(-1, path, &refusal);
  EXPECT_EQ(provider.opened, 1);
  if (cancelAt <= records) {
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(refusal, brisca::OpenRefusal::NotEofCorrect);
    EXPECT_EQ(provider.asked, cancelAt);
  } else {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FrameCount, 30u);
    EXPECT_EQ(provider.asked, records);
  }
  // The display always ends at 100 %, and never goes back.
  ASSERT_FALSE(provider.positions.empty());
  EXPECT_EQ(provider.positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(provider.positions.begin(), provider.positions.end()));
}

INSTANTIATE_TEST_SUITE_P(Steps, RebuildCancel, testing::Values(1, 2, 17, 38, 39, 1000));

class V3Entries : public testing::TestWithParam<archive_gen::Damage> {};

TEST_P(V3Entries, H264ReferencesFromIndexAndFromRebuild) {
  const auto fragment = V3(archive_gen::FrameKind::H264, 12, false, GetParam());
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ListCount(), 12);
  for (int i = 0; i < 12; ++i) {
    const auto f = list->GetFrameInfo(i);
    EXPECT_EQ(f.Type, i % 5 == 0 ? 17 : 16) << i;
    EXPECT_EQ(f.RefIndex, i % 5 == 0 ? -1 : i / 5 * 5) << i;
    EXPECT_EQ(f.SIdx, -1);
    // Play positions count from the first record, not from the midnight file date.
    EXPECT_EQ(f.DifTime, i * 40) << i;
  }
}

TEST_P(V3Entries, FieldsSoundAndText) {
  const auto fragment = V3(archive_gen::FrameKind::RawGrey, 10, true, GetParam());
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  auto* v3 = dynamic_cast<brisca::TFrameList_v3*>(list.get());
  ASSERT_NE(v3, nullptr);
  for (int i = 0; i < 10; ++i) {
    const auto f = list->GetFrameInfo(i);
    EXPECT_EQ(f.Odd, i % 2);
    EXPECT_EQ(f.SIdx, i % 2 == 0 ? i + 1 : i - 1);
    EXPECT_EQ(f.Height, 32);
    EXPECT_EQ(f.Type, 5);
  }
  // Fields of one picture lie exactly 20 ms apart.
  EXPECT_EQ(list->GetFrameInfo(1).DifTime - list->GetFrameInfo(0).DifTime, 20);
  ASSERT_EQ(list->GetTotalSound(), static_cast<int>(fragment.sounds.size()));
  ASSERT_EQ(list->GetTotalText(), static_cast<int>(fragment.texts.size()));
  int32_t count = 5;
  ASSERT_TRUE(v3->ReadSoundHeaders(0, &count));
  EXPECT_EQ(count, 2);
  const auto block = *v3->SoundList.At(1);
  EXPECT_EQ(block.Offset, fragment.sounds[1].offset);
  EXPECT_EQ(block.SPS, 8000);
  EXPECT_EQ(block.BPS, 16);
  EXPECT_EQ(block.Len, 200);
  EXPECT_EQ(block.Size, 3200);
  EXPECT_EQ(block.DifTime, 200);
  const auto text = *v3->TextList.At(0);
  EXPECT_EQ(text.Offset, fragment.texts[0].offset);
  count = 1;
  EXPECT_FALSE(v3->ReadSoundHeaders(list->GetTotalSound(), &count));
}

INSTANTIATE_TEST_SUITE_P(IndexAndRebuild, V3Entries,
                         testing::Values(archive_gen::Damage::None, archive_gen::Damage::TailMissing));

TEST(V3AddEntries, SoundAndTextWithoutDifTimeCountFromThePreviousEntry) {
  const auto fragment = V3(archive_gen::FrameKind::Opaque, 4, false, archive_gen::Damage::None);
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  auto* v3 = dynamic_cast<brisca::TFrameList_v3*>(list.get());
  ASSERT_NE(v3, nullptr);
  v3->SoundList.Clear();
  brisca::TSoundInfo s;
  s.HeaderRead = true;
  s.DifTime = -1;
  s.Time = 1000.0;
  EXPECT_EQ(v3->AddSound(s), 0);
  s.Time = 1000.0 + 250.0 / 86'400'000.0;
  EXPECT_EQ(v3->AddSound(s), 1);
  EXPECT_EQ(v3->SoundList.At(0)->DifTime, 40);
  EXPECT_EQ(v3->SoundList.At(1)->DifTime, 250);
}

}  // namespace
