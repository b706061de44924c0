// H.264 decoding through the stream decoder object, fed frame by frame as
// the playback library feeds it, against the ffmpeg command line on the same
// stream in the same run (one thread, packed 4:2:2 out); and wavelet frames
// decoded per second at 720 x 272 colour.
//
// usage: bench_codecs
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fennick/fennick_api.h"
#include "object_h264_decoder.h"
#include "ondrel/ondrel_api.h"
#include "wavelet_picture_encoder.h"
#include "x264_streams.h"

namespace {

using Clock = std::chrono::steady_clock;
using fennick_tests::Bytes;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Decodes every frame; answers the seconds taken and counts the pictures.
double DecodeThroughObject(const std::vector<Bytes>& units, size_t& pictures) {
  IObjectH264Decoder* decoder = nullptr;
  fennick::CreateObjectH264Decoder(&decoder);
  decoder->fInitialize(2, 0x400000, 0);
  pictures = 0;
  const auto start = Clock::now();
  for (size_t i = 0; i < units.size(); ++i) {
    decoder->fAddDataToInputFreeBuffer(units[i].data(), static_cast<int32_t>(units[i].size()));
    decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof(FILLER_END_MARKER));
    CODEC_HEADER* split = nullptr;
    decoder->fSplitter(&split, static_cast<uint32_t>(i), 0x80000000u);
    if (!split) continue;
    CODEC_HEADER* picture = nullptr;
    decoder->fDecoder(&picture, nullptr);
    decoder->fReturnHeader(split, nullptr);
    decoder->fRelease();
    if (!picture) continue;
    pictures += picture->picture ? 1 : 0;
    decoder->fReturnHeader(picture, nullptr);
    decoder->fRelease();
  }
  const double seconds = Seconds(start);
  decoder->fRelease();
  return seconds;
}

// The real time ffmpeg reports for the whole decode, or a negative value.
double DecodeWithFfmpeg(const std::string& path) {
  const std::string log = path + ".log";
  const std::string command = "ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i '" + path +
                              "' -pix_fmt yuyv422 -f null - > '" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(log);
  std::string line;
  double seconds = -1;
  while (std::getline(in, line)) {
    const size_t at = line.find("rtime=");
    if (at != std::string::npos) seconds = std::atof(line.c_str() + at + 6);
  }
  return seconds;
}

void CompareH264(const fennick_tests::StreamSpec& spec, const std::filesystem::path& folder) {
  const std::vector<Bytes> units = fennick_tests::EncodeStream(spec);
  const std::filesystem::path path = folder / ("s" + std::to_string(spec.height) + ".h264");
  {
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& unit : units) out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
  }
  size_t pictures = 0;
  DecodeThroughObject(units, pictures);
  double best = 1e9;
  double bestFfmpeg = 1e9;
  for (int run = 0; run < 3; ++run) {
    best = std::min(best, DecodeThroughObject(units, pictures));
    const double ffmpeg = DecodeWithFfmpeg(path.string());
    if (ffmpeg > 0) bestFfmpeg = std::min(bestFfmpeg, ffmpeg);
  }
  std::printf("h264 %dx%d %s, %zu frames: object %.3f s (%zu pictures, %.1f fps)", spec.width, spec.height,
              spec.profile.c_str(), units.size(), best, pictures, static_cast<double>(pictures) / best);
  if (bestFfmpeg < 1e9) {
    std::printf(", ffmpeg %.3f s, ratio %.2f\n", bestFfmpeg, best / bestFfmpeg);
  } else {
    std::printf(", ffmpeg not available\n");
  }
}

void WaveletFramesPerSecond() {
  constexpr int kWidth = 720;
  constexpr int kHeight = 272;
  std::vector<uint8_t> scene(kWidth * kHeight * 2);
  for (size_t i = 0; i < scene.size(); ++i) scene[i] = static_cast<uint8_t>((i * 7 + (i / 1440) * 3) & 0xFF);
  const std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(scene, 1, kWidth, kHeight, 4);
  std::vector<uint8_t> out(kWidth * kHeight * 2);
  constexpr int kFrames = 1000;
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    qelWavToUYVYEx(payload.data() + 20, static_cast<uint32_t>(payload.size() - 20), out.data(),
                   static_cast<uint32_t>(out.size()), 1, kWidth, kHeight, 4);
  }
  const double seconds = Seconds(start);
  std::printf("wavelet 720x272 colour, %zu-byte frames: %.0f frames/s\n", payload.size(), kFrames / seconds);
}

}  // namespace

int main() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_codecs_XXXXXX";
  std::string pattern = folder.string();
  if (!mkdtemp(pattern.data())) return 1;
  folder = pattern;
  CompareH264({704, 576, 250, "baseline", 25}, folder);
  CompareH264({704, 576, 250, "main", 25}, folder);
  CompareH264({1920, 1080, 100, "main", 25}, folder);
  WaveletFramesPerSecond();
  std::filesystem::remove_all(folder);
  return 0;
}
