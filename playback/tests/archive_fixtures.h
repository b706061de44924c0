// Helpers shared by the archive reader tests: generated fragments written to
// a temporary folder, a full walk of a list as a player would make it, and a
// control sum over what the walk found.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/create_frame_list.h"
#include "fragment_builder.h"
#include "testing/temp_folder.h"

namespace archive_test {

inline std::string WriteFragment(const testing_support::TempFolder& folder, const std::string& name,
                                 const archive_gen::Fragment& fragment) {
  const std::string path = folder / name;
  EXPECT_TRUE(archive_gen::WriteBytes(path, fragment.bytes));
  return path;
}

inline archive_gen::Fragment Build(const archive_gen::FragmentSpec& spec) {
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  EXPECT_TRUE(fragment.has_value()) << error;
  return fragment ? *fragment : archive_gen::Fragment{};
}

// Equal Opaque frames 40 ms apart, without index and tail.
inline archive_gen::Fragment Tailless(int version, int frames, int size) {
  archive_gen::FragmentSpec spec;
  spec.version = version;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.frames = frames;
  spec.opaqueSize = size;
  spec.width = 48;
  spec.height = 16;
  spec.startMs = 45'366LL * 86'400'000 + 10 * 3'600'000;
  auto fragment = Build(spec);
  EXPECT_TRUE(archive_gen::ApplyDamage(fragment, archive_gen::Damage::TailMissing));
  return fragment;
}

// Every entry the list gives with its header read, asking frame after frame
// until the (possibly shrinking) list ends.
inline std::vector<brisca::TFrameInfo> Walk(brisca::TFrameList& list) {
  std::vector<brisca::TFrameInfo> seen;
  for (int32_t i = 0; i < list.ListCount(); ++i) {
    const auto info = list.GetFrameInfo(i);
    if (info.HeaderRead && info.Index == i) seen.push_back(info);
  }
  return seen;
}

inline int64_t Ms(double time) { return std::llround(time * 86'400'000.0); }

inline uint64_t Mix(uint64_t sum, int64_t value) {
  sum ^= static_cast<uint64_t>(value) + 0x9E3779B97F4A7C15ull + (sum << 6) + (sum >> 2);
  return sum;
}

inline uint64_t ControlSum(const std::vector<brisca::TFrameInfo>& frames, bool withDifTime) {
  uint64_t sum = 0;
  for (const auto& f : frames) {
    for (int64_t v : {f.Offset, int64_t{f.Size}, int64_t{f.Type}, int64_t{f.Odd}, int64_t{f.Width},
                      int64_t{f.Height}, int64_t{f.BWC}, Ms(f.Time)}) {
      sum = Mix(sum, v);
    }
    if (withDifTime) sum = Mix(sum, f.DifTime);
  }
  return sum;
}

inline uint64_t ExpectedSum(const std::vector<archive_gen::ExpectedFrame>& frames, bool withDifTime,
                            int64_t firstRecordMs) {
  uint64_t sum = 0;
  for (const auto& f : frames) {
    for (int64_t v : {f.offset, int64_t{f.size}, int64_t{f.type}, int64_t{f.odd}, int64_t{f.width},
                      int64_t{f.height}, int64_t{f.bwc}, Ms(f.time)}) {
      sum = Mix(sum, v);
    }
    if (withDifTime) sum = Mix(sum, f.ms - firstRecordMs);
  }
  return sum;
}

}  // namespace archive_test
