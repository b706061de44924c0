/*
 * Maps arbitrary bytes to one length-checked decode. ChoiceOf reduces the four header bytes to
 * table entries, RunWaveletInput allocates a picture to match and hands the rest to the decoder,
 * and HeaderFor goes the opposite way for seeds and tests. Both directions share the two size
 * tables, so reordering or resizing those changes what stored inputs mean.
 */
#include "wavelet_fuzz_input.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "ondrel/ondrel_api.h"

namespace ondrel_fuzz {
namespace {

// The recorder's sizes, the padding edges, and sizes the decoder refuses.
constexpr std::array<int32_t, 8> kWidths = {176, 352, 720, 192, 64, 17, 193, 0};
constexpr std::array<int32_t, 8> kHeights = {136, 272, 288, 576, 32, 1, 33, -1};

// Gives the index of the first match, or -1 when the table lacks the value.
template <size_t N>
int IndexOf(const std::array<int32_t, N>& table, int32_t value) {
  const auto found = std::find(table.begin(), table.end(), value);
  return found == table.end() ? -1 : static_cast<int>(std::distance(table.begin(), found));
}

}  // namespace

// The remainders make every header valid. Bytes 5, 9, 2, 20 choose colour 1, width 352, height 288
// and quality 3.
WaveletChoice ChoiceOf(std::span<const uint8_t, kChoiceBytes> header) {
  return WaveletChoice{header[0] % 4, kWidths[header[1] % kWidths.size()], kHeights[header[2] % kHeights.size()],
                       header[3] % 17};
}

// On failure the header is left untouched.
bool HeaderFor(const WaveletChoice& choice, std::span<uint8_t, kChoiceBytes> header) {
  const int width = IndexOf(kWidths, choice.width);
  const int height = IndexOf(kHeights, choice.height);
  if (width < 0 || height < 0 || choice.colour < 0 || choice.colour > 3 || choice.quality < 0 ||
      choice.quality > 16) {
    return false;
  }
  header[0] = static_cast<uint8_t>(choice.colour);
  header[1] = static_cast<uint8_t>(width);
  header[2] = static_cast<uint8_t>(height);
  header[3] = static_cast<uint8_t>(choice.quality);
  return true;
}

int32_t RunWaveletInput(std::span<const uint8_t> input) {
  if (input.size() < kChoiceBytes) return kOndrelBadArgument;
  const WaveletChoice choice = ChoiceOf(input.first<kChoiceBytes>());
  const std::span<const uint8_t> payload = input.subspan(kChoiceBytes);
  // Negative sizes count as 0 here; converted directly, -1 would become a huge size_t.
  const size_t pixels = static_cast<size_t>(std::max(choice.width, 0)) * static_cast<size_t>(std::max(choice.height, 0));
  // Never empty, so that a refused size is refused for its own sake.
  std::vector<uint8_t> picture(std::max<size_t>(1, pixels * (choice.colour == 1 ? 2 : 1)));
  // A copy, so that reading past the payload is a heap overflow.
  const std::vector<uint8_t> source(payload.begin(), payload.end());
  return qelWavToUYVYEx(source.data(), static_cast<uint32_t>(source.size()), picture.data(),
                        static_cast<uint32_t>(picture.size()), choice.colour, choice.width, choice.height,
                        choice.quality);
}

}  // namespace ondrel_fuzz
