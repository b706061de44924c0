// What the playback tests check pictures with: files decoded by the ffmpeg
// tools, and the camera/time stamp read back from a window's pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "platform/window_surface.h"

namespace playback_testing {

// Standard output of a shell command ("" when it cannot run).
inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The image file decoded by ffmpeg as one grey byte a pixel (through a raw
// file beside it).
inline std::vector<uint8_t> DecodeGrey(const std::string& path) {
  const std::string raw = path + ".raw";
  RunCommand("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt gray '" + raw + "'");
  return ReadAll(raw);
}

// The stamp of the window's pixels, read from their luma.
inline std::optional<archive_gen::Stamp> WindowStamp(platform::HWND window) {
  const platform::WindowPixels shown = platform::ReadWindowPixels(window);
  std::vector<uint8_t> luma(shown.pixels.size());
  for (size_t i = 0; i < luma.size(); ++i) {
    const uint32_t p = shown.pixels[i];
    luma[i] = static_cast<uint8_t>((299 * ((p >> 16) & 255) + 587 * ((p >> 8) & 255) + 114 * (p & 255)) / 1000);
  }
  return archive_gen::ReadStamp(luma.data(), shown.width, shown.height, shown.width, 1);
}

}  // namespace playback_testing
