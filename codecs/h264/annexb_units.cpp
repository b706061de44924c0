#include "annexb_units.h"

namespace fennick {
namespace {

constexpr int kIdrSlice = 5;
constexpr int kSequenceParameters = 7;
constexpr int kPictureParameters = 8;
constexpr int kAccessUnitDelimiter = 9;

int NalType(std::span<const uint8_t> nal) { return nal.empty() ? -1 : nal[0] & 0x1F; }

// Index just past the start code that begins at or after from; size when none.
size_t NextStart(std::span<const uint8_t> unit, size_t from) {
  for (size_t i = from; i + 3 <= unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) return i + 3;
  }
  return unit.size();
}

}  // namespace

std::vector<std::span<const uint8_t>> AnnexBNalUnits(std::span<const uint8_t> unit) {
  std::vector<std::span<const uint8_t>> nals;
  size_t start = NextStart(unit, 0);
  if (start == unit.size()) return nals;
  for (size_t i = 0; i + 3 < start; ++i) {
    if (unit[i] != 0) return nals;
  }
  while (start < unit.size()) {
    const size_t next = NextStart(unit, start);
    size_t end = next == unit.size() ? unit.size() : next - 3;
    // Trailing zeros belong to the next start code (or are padding).
    while (end > start && unit[end - 1] == 0) --end;
    if (end > start) nals.push_back(unit.subspan(start, end - start));
    start = next;
  }
  return nals;
}

bool OpensStream(std::span<const uint8_t> unit) {
  if (unit.size() <= 5) return false;
  const auto nals = AnnexBNalUnits(unit);
  size_t first = 0;
  if (first < nals.size() && NalType(nals[first]) == kAccessUnitDelimiter) ++first;
  return first < nals.size() && (nals[first][0] & 0x80) == 0 && NalType(nals[first]) == kSequenceParameters;
}

bool IsKeyUnit(std::span<const uint8_t> unit) {
  for (const auto nal : AnnexBNalUnits(unit)) {
    if (NalType(nal) == kIdrSlice) return true;
  }
  return false;
}

std::vector<uint8_t> ParameterSets(std::span<const uint8_t> unit) {
  static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
  std::vector<uint8_t> sets;
  for (const auto nal : AnnexBNalUnits(unit)) {
    const int type = NalType(nal);
    if (type != kSequenceParameters && type != kPictureParameters) continue;
    sets.insert(sets.end(), kStartCode, kStartCode + 4);
    sets.insert(sets.end(), nal.begin(), nal.end());
  }
  return sets;
}

}  // namespace fennick
