// H.264 encoding through the encoder object against the ffmpeg command line
// (libx264, baseline, same preset, tuning, bit rate, key frame interval and
// threads) on the same packed pictures in the same run. One line a size:
// the best of three runs each, the bytes and PSNR each side gives (equal
// settings, so the sizes compare at the quality shown), and the time ratio.
//
// usage: bench_encoder
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoder_client.h"
#include "fennick/fennick_api.h"
#include "h264_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using fennick_tests::Bytes;

// Feeds both sides: the object takes it as its quality, ffmpeg as the bit rate worked out from it
// in EncodeWithFfmpeg.
constexpr int kQuality = 50;
constexpr int kRuns = 3;

struct Size {
  uint32_t width;
  uint32_t height;
  uint32_t frames;
};

// Encodes every picture; answers the seconds taken and the stream.
double EncodeThroughObject(const Size& size, const std::vector<Bytes>& pictures, Bytes& stream) {
  IObjectH264Encoder* encoder = nullptr;
  fennick::CreateObjectH264Encoder(&encoder);
  encoder->fInitialize(2, 3);
  encoder->fSetQuality(kQuality);
  // Emptied on each call, so after several runs the caller holds the last run's stream, not all of
  // them joined. Creating and initializing the encoder stays outside the timed part.
  stream.clear();
  const auto start = Clock::now();
  for (uint32_t i = 0; i < size.frames; ++i) {
    CODEC_HEADER picture = fennick_tests::PictureHeader(pictures[i], size.width, size.height, i);
    CODEC_HEADER* token = nullptr;
    encoder->fPutPicture(&picture, &token);
    // One picture put in may hand back no token, or several in turn: returning a token yields the
    // next one through the second argument, and null ends the loop.
    while (token) {
      encoder->fGetPicture(token);
      if (token->data && encoder->fEncoder(token) == 0 && token->linkedHeader) {
        CODEC_HEADER* output = token->linkedHeader;
        // One output header can carry a chain of packets; slot 5 of each node holds the data
        // buffer's address as a number, hence the cast. Appending them in list order builds the
        // stream.
        for (EVENT* node = output->packets; node; node = node->next) {
          auto* bytes = reinterpret_cast<IDataBuffer*>(node->slots[5]);
          stream.insert(stream.end(), bytes->fGetData(), bytes->fGetData() + bytes->fGetSize());
        }
        // The output goes back before the token that links to it, and the link is cleared so that
        // the token is not returned still pointing at it.
        encoder->fReturnHeader(output, nullptr);
        token->linkedHeader = nullptr;
      }
      CODEC_HEADER* next = nullptr;
      encoder->fReturnHeader(token, &next);
      token = next;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  encoder->fRelease();
  return seconds;
}

// Standard error goes to the log too, since ffmpeg prints its statistics there. A failed command
// gives an empty text, which NumberAfter then turns into -1.
std::string Run(const std::string& command, const std::string& log) {
  if (std::system((command + " > '" + log + "' 2>&1").c_str()) != 0) return {};
  std::ifstream in(log);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the last occurrence, as the final figure comes at the end of the log. atof stops at the
// first character that is not part of a number: "rtime=0.512s" gives 0.512.
double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

// Raw pictures have no header, so format, size and rate must be stated, and before -i to apply to
// this input.
std::string RawInput(const Size& size, const std::string& raw) {
  return "-f rawvideo -pix_fmt uyvy422 -s " + std::to_string(size.width) + "x" + std::to_string(size.height) +
         " -r 25 -i '" + raw + "'";
}

// The encode's real time as ffmpeg reports it, or a negative value.
double EncodeWithFfmpeg(const Size& size, const std::string& raw, const std::string& out) {
  // 704x576 gives 405,504 x 50 x 8 / 100 = 1,622,016 bits a second. Widening the first factor
  // keeps the whole product in 64 bits.
  const int64_t bitRate = int64_t{size.width} * size.height * kQuality * 8 / 100;
  const std::string text = Run("ffmpeg -hide_banner -nostdin -y -benchmark " + RawInput(size, raw) +
                                   " -c:v libx264 -profile:v baseline -preset ultrafast -tune zerolatency -b:v " +
                                   std::to_string(bitRate) + " -g 12 -threads 4 -thread_type slice -pix_fmt yuv420p" +
                                   " -f h264 '" + out + "'",
                               out + ".log");
  return NumberAfter(text, "rtime=");
}

double PsnrOf(const Size& size, const std::string& stream, const std::string& raw) {
  const std::string text = Run("ffmpeg -hide_banner -nostdin -i '" + stream + "' " + RawInput(size, raw) +
                                   " -lavfi psnr -f null -",
                               stream + ".psnr");
  return NumberAfter(text, "average:");
}

void Compare(const Size& size, const std::filesystem::path& folder) {
  std::vector<Bytes> pictures;
  const std::string raw = (folder / "pictures.uyvy").string();
  {
    // The inner block closes the file, so its last bytes are on disk before ffmpeg reads it.
    std::ofstream out(raw, std::ios::binary);
    for (uint32_t i = 0; i < size.frames; ++i) {
      pictures.push_back(fennick_tests::MakePackedPicture(size.width, size.height, i, 4));
      out.write(reinterpret_cast<const char*>(pictures.back().data()), static_cast<std::streamsize>(pictures.back().size()));
    }
  }
  Bytes stream;
  double ours = 1e9;
  for (int run = 0; run < kRuns; ++run) ours = std::min(ours, EncodeThroughObject(size, pictures, stream));
  const std::string oursPath = (folder / "ours.h264").string();
  // The unnamed stream closes at the end of this statement, before PsnrOf opens the file.
  std::ofstream(oursPath, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                  static_cast<std::streamsize>(stream.size()));
  const std::string anchorPath = (folder / "anchor.h264").string();
  double anchor = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const double seconds = EncodeWithFfmpeg(size, raw, anchorPath);
    // Failed runs come back negative and are skipped; if none succeeds, anchor keeps its 1e9 and
    // the line below reports ffmpeg as not available.
    if (seconds > 0) anchor = std::min(anchor, seconds);
  }
  std::printf("encode %ux%u, %u frames, quality %d: ours %.3f s, %zu bytes, PSNR %.2f dB", size.width, size.height,
              size.frames, kQuality, ours, stream.size(), PsnrOf(size, oursPath, raw));
  if (anchor < 1e9) {
    std::error_code error;
    // The error_code form does not throw; a size that cannot be read prints as 0.
    const auto anchorBytes = std::filesystem::file_size(anchorPath, error);
    std::printf("; ffmpeg %.3f s, %ju bytes, PSNR %.2f dB; ratio %.2f\n", anchor,
                static_cast<uintmax_t>(error ? 0 : anchorBytes), PsnrOf(size, anchorPath, raw), ours / anchor);
  } else {
    std::printf("; ffmpeg not available\n");
  }
}

}  // namespace

int main() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_encoder_XXXXXX";
  std::string pattern = folder.string();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and the real
  // folder name is read back from it.
  if (!mkdtemp(pattern.data())) return 1;
  folder = pattern;
  Compare({704, 576, 200}, folder);
  Compare({1920, 1080, 75}, folder);
  std::filesystem::remove_all(folder);
  return 0;
}
