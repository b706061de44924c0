// The reference check shared by the range and join tests: every written
// frame refers to the frame with the time its source frame's reference had,
// or to none when that frame was not written.
#pragma once

#include <map>
#include <utility>

#include "archive_write_support.h"

namespace archive_write_test {

inline int32_t ReferenceOf(const ReadFrame& f) { return f.type == 16 || f.type == 17 ? f.refIndex : f.sIdx; }

// sources: the frames of each source file (references count within each).
inline void ExpectReferencesKept(const std::vector<std::vector<ReadFrame>>& sources,
                                 const std::vector<ReadFrame>& written) {
  std::map<double, int32_t> writtenAt;
  for (size_t i = 0; i < written.size(); ++i) writtenAt[written[i].time] = static_cast<int32_t>(i);
  std::map<double, std::pair<size_t, size_t>> sourceAt;
  for (size_t k = 0; k < sources.size(); ++k) {
    for (size_t i = 0; i < sources[k].size(); ++i) sourceAt[sources[k][i].time] = {k, i};
  }
  for (size_t i = 0; i < written.size(); ++i) {
    const auto s = sourceAt.find(written[i].time);
    ASSERT_NE(s, sourceAt.end()) << "frame " << i << " comes from a source";
    const auto& source = sources[s->second.first];
    const int32_t sourceRef = ReferenceOf(source[s->second.second]);
    int32_t expected = -1;
    if (sourceRef >= 0 && static_cast<size_t>(sourceRef) < source.size()) {
      const auto w = writtenAt.find(source[static_cast<size_t>(sourceRef)].time);
      if (w != writtenAt.end()) expected = w->second;
    }
    EXPECT_EQ(ReferenceOf(written[i]), expected) << "frame " << i;
  }
}

}  // namespace archive_write_test
