// The fuzz entry over the length-checked wavelet decoder. An input is four
// header bytes choosing colour, width, height and quality, then the payload
// from its byte 20 on. The picture goes into a buffer of exactly its size, so
// any write past it or read past the payload is caught. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ondrel_fuzz {

inline constexpr size_t kChoiceBytes = 4;

struct WaveletChoice {
  int32_t colour;
  int32_t width;
  int32_t height;
  int32_t quality;
};

// The choice the header bytes of an input stand for.
WaveletChoice ChoiceOf(std::span<const uint8_t, kChoiceBytes> header);
// Header bytes choosing exactly the given picture, when the tables hold it.
bool HeaderFor(const WaveletChoice& choice, std::span<uint8_t, kChoiceBytes> header);

// Decodes the input; returns the decoder's answer.
int32_t RunWaveletInput(std::span<const uint8_t> input);

}  // namespace ondrel_fuzz
