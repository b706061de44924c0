// Scans that read the file in blocks: the version-3 index rebuild and the
// lazy scan of versions 0 to 2 find the same frames when a frame header lies
// across a block boundary, and when the file ends inside such a header or
// inside frame data that crosses a boundary.
#include <gtest/gtest.h>

#include "archive_fixtures.h"

namespace {

// Blocks of every size a scan reads start at multiples of their size, so
// every multiple of 1 MiB is a block boundary.
constexpr int64_t kBoundary = 1 << 20;

enum class End { Whole, InsideHeader, InsideData };

struct Case {
  int version;
  End end;
};

int64_t FirstHeaderAt(int version) { return version == 0 ? 8 : 56; }
int64_t HeaderSize(int version) { return version == 0 ? 12 : version == 3 ? 48 : 36; }

// Equal frames sized so that the header of one lies across kBoundary.
archive_gen::Fragment AcrossTheBoundary(int version) {
  const int64_t header = HeaderSize(version);
  int size = 3000;
  while ((kBoundary - FirstHeaderAt(version)) % (header + size) < header / 4 ||
         (kBoundary - FirstHeaderAt(version)) % (header + size) > header * 3 / 4) {
    ++size;
  }
  return archive_test::Tailless(version, static_cast<int>(5 * kBoundary / 2 / (header + size)), size);
}

// The frame whose header (or data) holds the byte at offset.
size_t FrameAround(const archive_gen::Fragment& fragment, int64_t offset) {
  size_t i = 0;
  while (i + 1 < fragment.frames.size() && fragment.frames[i + 1].headerOffset <= offset) ++i;
  return i;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  static const char* const kEnds[] = {"Whole", "EndsInsideHeader", "EndsInsideData"};
  return "v" + std::to_string(info.param.version) + kEnds[static_cast<int>(info.param.end)];
}

class BlockBoundary : public testing::TestWithParam<Case> {};

TEST_P(BlockBoundary, ScansFindTheFramesAsTheFileHoldsThem) {
  const Case& c = GetParam();
  auto fragment = AcrossTheBoundary(c.version);
  const bool v3 = c.version == 3;
  const size_t across = FrameAround(fragment, kBoundary);
  const auto& straddling = fragment.frames[across];
  ASSERT_LT(straddling.headerOffset, kBoundary);
  ASSERT_GT(straddling.offset, kBoundary);

  std::vector<archive_gen::ExpectedFrame> expected = fragment.frames;
  if (c.end == End::InsideHeader) {
    fragment.bytes.resize(kBoundary);
    expected.resize(across);
  } else if (c.end == End::InsideData) {
    // The frame whose data cross the next boundary is cut there.
    const size_t cut = FrameAround(fragment, 2 * kBoundary);
    ASSERT_LT(fragment.frames[cut].offset, 2 * kBoundary);
    fragment.bytes.resize(2 * kBoundary + 1);
    // Version 3 lists a record whose data run past the end; versions 0 to 2
    // end before it.
    expected.resize(v3 ? cut + 1 : cut);
  }

  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  // One scan from the first frame to the end of the data.
  list->GetFrameInfo(list->ListCount() - 1);
  EXPECT_TRUE(list->flEofCorrect);
  const auto seen = archive_test::Walk(*list);
  ASSERT_EQ(seen.size(), expected.size());
  EXPECT_EQ(list->FrameCount, expected.size());
  EXPECT_EQ(archive_test::ControlSum(seen, v3),
            archive_test::ExpectedSum(expected, v3, fragment.frames.front().ms));
  EXPECT_EQ(list->LastFrameTime.load(), expected.back().time);
}

INSTANTIATE_TEST_SUITE_P(VersionsAndEnds, BlockBoundary,
                         testing::Values(Case{0, End::Whole}, Case{0, End::InsideHeader}, Case{0, End::InsideData},
                                         Case{1, End::Whole}, Case{1, End::InsideHeader}, Case{1, End::InsideData},
                                         Case{2, End::Whole}, Case{2, End::InsideHeader}, Case{2, End::InsideData},
                                         Case{3, End::Whole}, Case{3, End::InsideHeader}, Case{3, End::InsideData}),
                         CaseName);

}  // namespace
