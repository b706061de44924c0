// What the MP4 writer needs to know of an Annex B access unit: where its NAL
// units lie, whether it may open a file, whether it is a sync sample, and
// its parameter sets. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fennick {

// The NAL units of unit, each from its header byte on (start codes left
// out). Bytes before the first start code must be zeros.
std::vector<std::span<const uint8_t>> AnnexBNalUnits(std::span<const uint8_t> unit);

// True when unit is longer than 5 bytes, starts with a start code and its
// first NAL unit, past one access unit delimiter, is a sequence parameter set.
bool OpensStream(std::span<const uint8_t> unit);

// True when unit holds an IDR slice.
bool IsKeyUnit(std::span<const uint8_t> unit);

// The sequence and picture parameter sets of unit, each behind a 4-byte
// start code; empty when it has none.
std::vector<uint8_t> ParameterSets(std::span<const uint8_t> unit);

}  // namespace fennick
