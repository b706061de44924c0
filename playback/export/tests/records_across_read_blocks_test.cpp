// Sound and text records placed across the boundaries of the blocks the
// writers read their inputs in (64 KiB, then multiples of it), at every
// distance that matters: the header starting on a boundary, split by it at
// each byte, ending on it, its data crossing it or ending on it. A join and
// a range copy of such an input are walked record by record and compared,
// header and data, with the input's own records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "archive_write_support.h"
#include "export/archive_file_export.h"
#include "export/archive_join.h"
#include "testing/temp_folder.h"

namespace {

using namespace archive_write_test;

constexpr int64_t kBlock = 64 * 1024;
// Placed records near each multiple of kBlock up to this many.
constexpr int kBoundaries = 4;
constexpr int32_t kSound = 3;
constexpr int32_t kText = 4;

// How far before a boundary a placed record's header starts: a fixed
// distance, or one measured from the record's end.
struct Placement {
  int32_t recType;
  int64_t fixed = 0;      // bytes
  bool fromEnd = false;   // header and data before the boundary, then fixed more
  bool midData = false;   // the boundary halfway through the data
};

std::string NameOf(const Placement& p) {
  std::string name = p.recType == kSound ? "sound_" : "text_";
  if (p.midData) return name + "mid_data";
  if (p.fromEnd) return name + "record_end" + (p.fixed < 0 ? "_less_" : "_plus_") + std::to_string(std::abs(p.fixed));
  return name + std::to_string(p.fixed);
}

void PrintTo(const Placement& p, std::ostream* out) { *out << NameOf(p); }

int64_t DistanceOf(const Placement& p, int64_t length, int64_t size) {
  if (p.midData) return length + size / 2;
  return p.fromEnd ? length + size + p.fixed : p.fixed;
}

std::vector<Placement> AllPlacements() {
  std::vector<Placement> all;
  for (const int32_t recType : {kSound, kText}) {
    // 0 to 48: on the boundary, split by it (a 48-byte read of the longest
    // header too), ending on it; 49: wholly before it.
    for (int64_t d = 0; d <= 49; ++d) all.push_back({recType, d});
    for (const int64_t more : {-1, 0, 1}) all.push_back({recType, more, true});
    all.push_back({recType, 0, false, true});
  }
  return all;
}

struct Located {
  int64_t headerAt, length, size;
};

std::vector<Located> RecordsOf(const archive_gen::Fragment& f, int32_t recType) {
  std::vector<Located> out;
  if (recType == kSound) {
    for (const auto& s : f.sounds) out.push_back({s.headerOffset, s.offset - s.headerOffset, s.size});
  } else {
    for (const auto& t : f.texts) out.push_back({t.headerOffset, t.offset - t.headerOffset, t.size});
  }
  return out;
}

archive_gen::FragmentSpec Base() {
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.frames = 150;
  spec.opaqueSize = 1500;
  spec.startMs = kStartMs;
  spec.sound = true;
  spec.text = true;
  spec.textEveryMs = 200;
  return spec;
}

archive_gen::Fragment Build(const archive_gen::FragmentSpec& spec) {
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  EXPECT_TRUE(fragment) << error;
  return fragment ? *fragment : archive_gen::Fragment{};
}

// The base input with frames grown so that a record of the placement's type
// starts at its distance before each boundary.
archive_gen::FragmentSpec Placed(const Placement& p) {
  archive_gen::FragmentSpec spec = Base();
  const archive_gen::Fragment even = Build(spec);
  const std::vector<Located> records = RecordsOf(even, p.recType);
  spec.opaqueSizes.assign(static_cast<size_t>(spec.frames), spec.opaqueSize);
  int64_t shift = 0;
  size_t next = 0;
  for (int b = 1; b <= kBoundaries; ++b) {
    // The last record that lies at or before its place, grown to it by the
    // frame in front of it (which comes after the record placed before).
    size_t chosen = records.size();
    int64_t want = 0;
    for (size_t k = next; k < records.size(); ++k) {
      const int64_t place = b * kBlock - DistanceOf(p, records[k].length, records[k].size);
      if (records[k].headerAt + shift > place) break;
      chosen = k;
      want = place;
    }
    EXPECT_LT(chosen, records.size()) << "no record to place before boundary " << b;
    if (chosen == records.size()) return spec;
    const auto before = std::find_if(even.frames.rbegin(), even.frames.rend(), [&](const auto& f) {
      return f.headerOffset < records[chosen].headerAt;
    });
    const auto frame = static_cast<size_t>(even.frames.rend() - before - 1);
    EXPECT_TRUE(next == 0 || even.frames[frame].headerOffset > records[next - 1].headerAt);
    const int64_t grow = want - (records[chosen].headerAt + shift);
    spec.opaqueSizes[frame] += static_cast<int>(grow);
    shift += grow;
    next = chosen + 1;
  }
  return spec;
}

// The header and data bytes of a walked record.
std::vector<uint8_t> HeaderOf(const std::vector<uint8_t>& b, const WalkedRecord& r) {
  return {b.begin() + (r.dataAt - r.length), b.begin() + r.dataAt};
}
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& b, const WalkedRecord& r) {
  return {b.begin() + r.dataAt, b.begin() + r.dataAt + r.size};
}

struct Copied {
  const std::vector<uint8_t>* bytes;
  WalkedRecord record;
};

// The written file walks whole and holds exactly the expected records, each
// with the bytes it had in its input.
void ExpectRecords(const std::string& path, const std::vector<Copied>& expected) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const WalkedFile walked = WalkV3(bytes);
  ASSERT_TRUE(walked.headerSealed && walked.wellFormed && walked.indexed) << path;
  ASSERT_EQ(walked.records.size(), expected.size()) << path;
  for (size_t i = 0; i < expected.size(); ++i) {
    const WalkedRecord& out = walked.records[i];
    const Copied& in = expected[i];
    ASSERT_EQ(HeaderOf(bytes, out), HeaderOf(*in.bytes, in.record)) << path << " record " << i;
    ASSERT_EQ(DataOf(bytes, out), DataOf(*in.bytes, in.record)) << path << " record " << i;
  }
}

class RecordsAcrossReadBlocks : public ::testing::TestWithParam<Placement> {
 protected:
  testing_support::TempFolder folder_;
};

TEST_P(RecordsAcrossReadBlocks, AreCopiedWhole) {
  const Placement& p = GetParam();
  const archive_gen::FragmentSpec spec = Placed(p);
  const std::string input = folder_ / "in.frg";
  const archive_gen::Fragment fragment = WriteFragment(input, spec);
  const std::vector<Located> records = RecordsOf(fragment, p.recType);
  for (int b = 1; b <= kBoundaries; ++b) {
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const Located& r) {
      return r.headerAt == b * kBlock - DistanceOf(p, r.length, r.size);
    })) << "a record placed before boundary " << b;
  }
  ASSERT_GT(fragment.bytes.size(), static_cast<size_t>(kBoundaries * kBlock));
  const WalkedFile source = WalkV3(fragment.bytes);
  ASSERT_TRUE(source.wellFormed && source.indexed);

  // Joined twice over, each input from a fresh reader: every record of each.
  std::vector<Copied> joined;
  for (int copy = 0; copy < 2; ++copy) {
    for (const WalkedRecord& r : source.records) joined.push_back({&fragment.bytes, r});
  }
  ASSERT_TRUE(brisca::JoinArchiveFiles(std::vector<std::string>{input, input}, folder_ / "joined.frg"));
  ExpectRecords(folder_ / "joined.frg", joined);

  // The whole range copied: the frames, then the sound strictly inside them.
  auto list = brisca::CreateFrameList(-1, input);
  ASSERT_TRUE(list);
  ASSERT_TRUE(brisca::ExportToFile(*list, 0, spec.frames - 1, folder_ / "range.frg"));
  std::vector<Copied> ranged;
  for (const WalkedRecord& r : source.records) {
    if (r.recType == 2) ranged.push_back({&fragment.bytes, r});
  }
  const double first = fragment.frames.front().time, last = fragment.frames.back().time;
  for (const WalkedRecord& r : source.records) {
    if (r.recType == kSound && r.time > first && r.time < last) ranged.push_back({&fragment.bytes, r});
  }
  ExpectRecords(folder_ / "range.frg", ranged);
}

INSTANTIATE_TEST_SUITE_P(Placements, RecordsAcrossReadBlocks, ::testing::ValuesIn(AllPlacements()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
