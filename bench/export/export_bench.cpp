// AVI writing of 704x576 pictures through Pellum (raw DIB, MJPEG, H.264)
// against the ffmpeg command line writing the same pictures with the same
// codec settings from raw B G R on its standard input. One line per codec:
// seconds of each and the ratio ours / ffmpeg (below 1: we are faster).
//
// usage: bench_export [--long] [folder]   (300 frames; --long: 3000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "avi_file.h"
#include "bench_folder.h"
#include "le_bytes.h"

namespace {

constexpr int32_t kWidth = 704;
constexpr int32_t kHeight = 576;
constexpr int kDistinctPictures = 25;

using Clock = std::chrono::steady_clock;

// Top-down B G R pictures that move, so inter-frame codecs have work to do.
std::vector<std::vector<uint8_t>> MakePictures() {
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < kDistinctPictures; ++n) {
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* pixel = &picture[(static_cast<size_t>(y) * kWidth + x) * 3];
        const bool block = ((x + n * 6) / 64 + (y + n * 3) / 48) % 4 == 0;
        pixel[0] = static_cast<uint8_t>(block ? 220 : x * 255 / kWidth);
        pixel[1] = static_cast<uint8_t>(block ? 50 : y * 255 / kHeight);
        pixel[2] = static_cast<uint8_t>(((x ^ y) + n * 5) & 0x7F);
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// The same picture as a bottom-up DIB (704 x 3 is a multiple of 4: no padding).
std::vector<uint8_t> BottomUp(const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> dib(picture.size());
  const size_t stride = static_cast<size_t>(kWidth) * 3;
  for (int32_t row = 0; row < kHeight; ++row) {
    std::memcpy(&dib[(kHeight - 1 - row) * stride], &picture[row * stride], stride);
  }
  return dib;
}

double WriteThroughPellum(const std::string& path, const char (&handler)[5],
                          const std::vector<std::vector<uint8_t>>& dibs, int frames) {
  platform::AVICOMPRESSOPTIONS options;
  options.fccHandler = pellum::FourCc(handler);
  platform::BITMAPINFOHEADER header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biBitCount = 24;
  const auto start = Clock::now();
  auto avi = CAviFile::Create(path, kWidth, kHeight, nullptr, options);
  if (avi == nullptr) return -1;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t>& dib = dibs[i % dibs.size()];
    if (avi->writePicture(dib.data(), static_cast<int64_t>(dib.size()), &header, static_cast<uint32_t>(i * 40)) != 0)
      return -1;
  }
  if (avi->finish() != 0) return -1;
  avi.reset();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double WriteThroughFfmpeg(const std::string& raw, const std::string& path, const std::string& codec) {
  const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s 704x576 -r 25 -i - " +
                              codec + " '" + path + "' < '" + raw + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  if (argc > 1 && std::strcmp(argv[1], "--long") == 0) {
    frames = 3000;
    --argc;
    ++argv;
  }
  BenchFolder folder(argc, argv, "export");
  if (!folder.ok()) return 1;
  const std::vector<std::vector<uint8_t>> pictures = MakePictures();
  std::vector<std::vector<uint8_t>> dibs;
  for (const auto& picture : pictures) dibs.push_back(BottomUp(picture));
  const std::string raw = folder.path() + "/frames.bgr";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
      const std::vector<uint8_t>& picture = pictures[i % pictures.size()];
      out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
  }

  struct Codec {
    const char* name;
    const char (&handler)[5];
    std::string ffmpeg;  // Pellum's settings at its default quality
  };
  const Codec codecs[] = {
      {"rawvideo", "DIB ", "-c:v rawvideo"},
      {"mjpeg", "MJPG", "-c:v mjpeg -pix_fmt yuvj420p -q:v 9"},
      {"libx264", "H264", "-c:v libx264 -pix_fmt yuv420p -preset faster -crf 17.5 -bf 0 -g 25"},
  };
  std::printf("AVI writing, %d frames 704x576, Pellum against ffmpeg\n", frames);
  for (const Codec& codec : codecs) {
    const double ours = WriteThroughPellum(folder.path() + "/pellum.avi", codec.handler, dibs, frames);
    const double anchor = WriteThroughFfmpeg(raw, folder.path() + "/ffmpeg.avi", codec.ffmpeg);
    if (ours <= 0 || anchor <= 0) {
      std::printf("%-10s failed\n", codec.name);
      continue;
    }
    std::printf("%-10s Pellum %7.3f s  ffmpeg %7.3f s  ratio %.2f\n", codec.name, ours, anchor, ours / anchor);
  }
  return 0;
}
