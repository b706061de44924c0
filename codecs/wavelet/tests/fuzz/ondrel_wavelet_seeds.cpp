// Writes the starting corpus of the wavelet fuzzer: frames of the test
// encoder at the recorder's sizes, grey and colour, at several qualities.
// ondrel_wavelet_fuzzer_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "wavelet_fuzz_input.h"
#include "ondrel/wavelet_format.h"
#include "wavelet_picture_encoder.h"

namespace {

// A slope with a checkerboard of 16-byte cells on top gives both smooth areas and hard edges. x
// counts bytes, so a cell is 8 pixels wide in colour. At x 16, y 0 the value is 48 + 90 = 138.
std::vector<uint8_t> Scene(int32_t width, int32_t height, int32_t colour) {
  const size_t bytesPerPixel = colour == 1 ? 2 : 1;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel);
  for (size_t i = 0; i < picture.size(); ++i) {
    const size_t x = i % (static_cast<size_t>(width) * bytesPerPixel);
    const size_t y = i / (static_cast<size_t>(width) * bytesPerPixel);
    picture[i] = static_cast<uint8_t>((x * 3 + y * 5 + ((x / 16 + y / 16) % 2) * 90) & 0xFF);
  }
  return picture;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first seed that fails, leaving the earlier files in
// place. The folder must exist already, as fopen does not create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int written = 0;
  // Each row is colour, width, height, quality. Width and height must be in the tables of the fuzz
  // input, or HeaderFor refuses the row and the run ends.
  const ondrel_fuzz::WaveletChoice choices[] = {
      {0, 176, 136, 0}, {1, 176, 136, 4}, {1, 352, 288, 7}, {0, 720, 272, 12}, {1, 720, 288, 14}, {0, 192, 576, 3},
      {0, 64, 32, 2},   {1, 192, 33, 9},  {2, 176, 136, 5}, {0, 17, 1, 0},
  };
  for (const ondrel_fuzz::WaveletChoice& choice : choices) {
    // Colour 2 reads a colour stream and keeps its luma.
    const uint32_t encodedColour = choice.colour != 0 ? 1 : 0;
    const std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(
        Scene(choice.width, choice.height, static_cast<int32_t>(encodedColour)), encodedColour, choice.width,
        choice.height, choice.quality);
    // A failed encode returns an empty vector. This check also keeps the iterator offset used for
    // the copy below within the payload.
    if (payload.size() < ondrel::kStreamWordOffset) {
      std::fprintf(stderr, "cannot encode %dx%d\n", choice.width, choice.height);
      return 1;
    }
    std::vector<uint8_t> input(ondrel_fuzz::kChoiceBytes);
    if (!ondrel_fuzz::HeaderFor(choice, std::span<uint8_t, ondrel_fuzz::kChoiceBytes>(input.data(), input.size()))) {
      return 1;
    }
    // The header words before the offset are left out, since the fuzz entry takes size, colour and
    // quality from the four choice bytes instead.
    input.insert(input.end(), payload.begin() + ondrel::kStreamWordOffset, payload.end());
    const std::string name = folder + "/wavelet-" + std::to_string(written) + ".bin";
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file || std::fwrite(input.data(), 1, input.size(), file) != input.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
    ++written;
  }
  return 0;
}
