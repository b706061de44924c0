// Writes the starting corpus of the H.264 fuzzer: short x264 streams at a
// small size, baseline and main profile, in both modes and both header
// habits. fennick_h264_fuzzer_seeds <folder>
#include <cstdio>
#include <string>

#include "h264_fuzz_input.h"
#include "x264_streams.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int written = 0;
  for (const char* profile : {"baseline", "main"}) {
    const auto frames = fennick_tests::EncodeStream({64, 48, 8, profile, 4});
    for (uint8_t options = 0; options < 4; ++options) {
      const std::vector<uint8_t> input = fennick_fuzz::BuildH264Input(options, frames);
      const std::string name = folder + "/" + profile + "-" + std::to_string(options) + ".bin";
      FILE* file = std::fopen(name.c_str(), "wb");
      if (!file || std::fwrite(input.data(), 1, input.size(), file) != input.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
      ++written;
    }
  }
  return written > 0 ? 0 : 1;
}
