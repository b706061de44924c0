// Writes the starting corpus of the ijlRead fuzzer: small JPEGs of every
// subsampling, baseline and progressive, with even and odd sizes.
//   quenlet_read_fuzzer_seeds <folder>
#include <turbojpeg.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  tjhandle handle = tjInitCompress();
  int written = 0;
  const int samplings[] = {TJSAMP_422, TJSAMP_420, TJSAMP_444, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411};
  const int sizes[][2] = {{16, 16}, {13, 7}, {33, 18}};
  for (int sampling : samplings) {
    for (const auto& size : sizes) {
      for (int flags : {0, TJFLAG_PROGRESSIVE}) {
        const int width = size[0], height = size[1];
        std::vector<unsigned char> bgr(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>(i * 29 % 256);
        unsigned char* jpeg = nullptr;
        unsigned long length = 0;
        if (tjCompress2(handle, bgr.data(), width, 0, height, TJPF_BGR, &jpeg, &length, sampling, 70, flags) != 0) {
          std::fprintf(stderr, "cannot encode: %s\n", tjGetErrorStr2(handle));
          return 1;
        }
        const std::string name = folder + "/s" + std::to_string(sampling) + "-" + std::to_string(width) + "x" +
                                 std::to_string(height) + (flags != 0 ? "-p" : "") + ".jpg";
        FILE* file = std::fopen(name.c_str(), "wb");
        const bool ok = file != nullptr && std::fwrite(jpeg, 1, length, file) == length;
        if (file != nullptr) std::fclose(file);
        tjFree(jpeg);
        if (!ok) {
          std::fprintf(stderr, "cannot write %s\n", name.c_str());
          return 1;
        }
        ++written;
      }
    }
  }
  tjDestroy(handle);
  return written > 0 ? 0 : 1;
}
