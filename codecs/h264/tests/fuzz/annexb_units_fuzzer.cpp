// libFuzzer target over the MP4 writer's reading of access units: every NAL
// unit found lies inside the input and is not empty, and the parameter sets
// taken out are no longer than the input with their start codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "annexb_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> unit(data, size);
  size_t nalBytes = 0;
  for (const auto nal : fennick::AnnexBNalUnits(unit)) {
    if (nal.empty() || nal.data() < data || nal.data() + nal.size() > data + size) std::abort();
    nalBytes += nal.size() + 4;
  }
  if (fennick::ParameterSets(unit).size() > nalBytes) std::abort();
  fennick::OpensStream(unit);
  fennick::IsKeyUnit(unit);
  return 0;
}
