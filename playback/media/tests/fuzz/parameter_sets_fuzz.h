// The fuzz input of the H.264 parameter-set keeper: the frames of a file
// and the frames at which new decoders start, in turn. Shared by the
// fuzzer, its seed program and the test that runs the seeds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace media_fuzz {

struct KeeperFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

// Each frame as a flag byte (bit 0: key frame), a 3-byte little-endian
// length and its bytes; then a 0xFF byte and the frames asked, one byte
// each (taken modulo the frame count; the first 32 count).
std::vector<uint8_t> BuildKeeperInput(const std::vector<KeeperFrame>& frames, const std::vector<uint8_t>& asked);

// Asks one keeper for the sets in force at each frame asked; traps when it
// gives more than a decoder has room for.
void RunKeeperInput(std::span<const uint8_t> input);

// Inputs over small generated files: a camera that changes its picture size
// or entropy coder mid-file with its sets sent once, one that sends its PPS
// once, and stray sets (a cut PPS, a large SPS) beside the first sets.
std::vector<std::vector<uint8_t>> KeeperSeeds();

}  // namespace media_fuzz
