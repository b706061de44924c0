/*
 * Generates repeatable pictures and sound formats for the tests, and reads written files back by
 * two routes. ffprobe and ffmpeg run as shell commands and give errors, stream facts and decoded
 * data, while the idx1 index is parsed directly from the file's bytes. Paths are put between
 * single quotes in the commands, so they must not contain one.
 */
#include "avi_tools.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/files.h"
#include "testing/command_output.h"

namespace pellum_tests {

std::vector<uint8_t> MakePicture(int32_t width, int32_t height, int seed) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &picture[(static_cast<size_t>(y) * width + x) * 3];
      // Blocks are 48 x 40 and every fifth one is flat. Each seed step moves them 16 pixels left:
      // at y = 0, seed 0 has a block at x = 0..47, seed 3 has its first at 192..239.
      const bool block = ((x + seed * 16) / 48 + y / 40) % 5 == 0;
      pixel[0] = static_cast<uint8_t>(block ? 230 : (x * 255) / width);
      pixel[1] = static_cast<uint8_t>(block ? 40 : (y * 255) / height);
      // The cast keeps the low 8 bits, so large seeds wrap: at the last pixel of 64 x 48, seed 8
      // gives 198 + 60 = 258, stored as 2.
      pixel[2] = static_cast<uint8_t>(block ? 90 : ((x + y + seed * 8) * 128) / (width + height) + 60);
    }
  }
  return picture;
}

Dib ToDib(const std::vector<uint8_t>& picture, int32_t width, int32_t height, bool topDown) {
  Dib dib;
  const size_t stride = ((static_cast<size_t>(width) * 3 + 3) / 4) * 4;
  dib.header.biWidth = width;
  dib.header.biHeight = topDown ? -height : height;
  dib.header.biBitCount = 24;
  dib.header.biSizeImage = static_cast<uint32_t>(stride * height);
  dib.bytes.assign(stride * height, 0);
  for (int32_t row = 0; row < height; ++row) {
    // In a bottom-up DIB of 48 rows, picture row 0 goes to row 47.
    const int32_t target = topDown ? row : height - 1 - row;
    std::memcpy(&dib.bytes[target * stride], &picture[static_cast<size_t>(row) * width * 3], static_cast<size_t>(width) * 3);
  }
  return dib;
}

platform::WAVEFORMATEX Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
  platform::WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  // The rates follow from the block size: 8000 Hz, 16 bits and 1 channel give 2-byte blocks and
  // 16000 bytes a second.
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

std::string RunCommand(const std::string& command, int* status) {
  return testing_support::CommandOutput(command, status);
}

std::string ReadingErrors(const std::string& path) {
  int probeStatus = 0;
  int decodeStatus = 0;
  // The order of the redirections matters: stderr takes over the captured output first, then
  // stdout is dropped. The frame count therefore never passes for an error message.
  const std::string probe =
      RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1 >/dev/null",
                 &probeStatus);
  const std::string decode =
      RunCommand("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1", &decodeStatus);
  // Both the exit status and the silence count, since a tool can print a complaint and still exit
  // with 0.
  if (probeStatus == 0 && decodeStatus == 0 && probe.empty() && decode.empty()) return {};
  return "ffprobe (" + std::to_string(probeStatus) + "): " + probe + "ffmpeg (" + std::to_string(decodeStatus) +
         "): " + decode;
}

std::vector<std::string> Probe(const std::string& path, const std::string& stream, const std::string& entries) {
  // The entries go in unquoted, so a caller can append further options, as the big file test does
  // with -count_frames.
  const std::string output = RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                                        " -of csv=p=0 '" + path + "'");
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<uint8_t> DecodeBgr(const std::string& path) {
  // Passthrough stops ffmpeg from repeating or dropping pictures to keep a constant rate, so empty
  // positions add no copies and the result can be compared with the pictures written.
  const std::string bytes = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> DecodeSound(const std::string& path, const std::string& format) {
  const std::string bytes = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f " + format + " -");
  return {bytes.begin(), bytes.end()};
}

std::vector<uint32_t> IndexedChunkSizes(const std::string& path, const char (&chunkId)[5]) {
  std::vector<uint32_t> sizes;
  const std::string file = platform::ReadWholeFile(path).value_or(std::string());
  // The last match is taken because the same four bytes may occur by chance in earlier picture or
  // sound data. An unreadable file is an empty string here and gives no sizes.
  const size_t at = file.rfind("idx1");
  if (at == std::string::npos || at + 8 > file.size()) return sizes;
  auto u32 = [&](size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
  };
  // The end is cut to the file's length, so an overlong index size cannot lead to reads past the
  // data.
  const size_t end = std::min(file.size(), at + 8 + u32(at + 4));
  for (size_t entry = at + 8; entry + 16 <= end; entry += 16) {
    // An entry is 16 bytes: id, flags, offset and, at byte 12, the chunk size.
    if (std::memcmp(file.data() + entry, chunkId, 4) == 0) sizes.push_back(u32(entry + 12));
  }
  return sizes;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double squares = 0;
  for (size_t i = 0; i < size; ++i) {
    const double difference = static_cast<double>(a[i]) - b[i];
    squares += difference * difference;
  }
  // Equal data would divide by zero below; 99 stands in for an infinite ratio.
  if (squares == 0) return 99;
  // If every byte is off by 1, squares equals size and the result is about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squares);
}

}  // namespace pellum_tests
