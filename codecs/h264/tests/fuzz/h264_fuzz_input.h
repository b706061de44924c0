// The fuzz entry over the stream decoder object, fed as the playback library
// feeds it. An input is one option byte (bit 0: mode 1 chains; bit 1: keep
// each split header until the next split), then frames, each a 16-bit
// little-endian length and that many bytes; every frame is followed by the
// end marker and a split. Headers go back at once, so every buffer and node
// must come back too. Thread-safe per call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fennick_fuzz {

// The input that feeds these frames with the option byte.
std::vector<uint8_t> BuildH264Input(uint8_t options, const std::vector<std::vector<uint8_t>>& frames);

void RunH264Input(std::span<const uint8_t> input);

}  // namespace fennick_fuzz
