// What the AVI tests share: generated pictures in DIB form, and the ffprobe
// and ffmpeg command lines that read the written files back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/wave_out.h"

namespace pellum_tests {

// A top-down picture of packed B G R rows: smooth gradients with a few
// sharp-edged blocks, different for each seed.
std::vector<uint8_t> MakePicture(int32_t width, int32_t height, int seed);

// The picture as a DIB: rows padded to 4 bytes, bottom-up unless topDown.
struct Dib {
  platform::BITMAPINFOHEADER header;
  std::vector<uint8_t> bytes;
};
Dib ToDib(const std::vector<uint8_t>& picture, int32_t width, int32_t height, bool topDown);

// A PCM format that agrees with itself.
platform::WAVEFORMATEX Pcm(uint32_t rate, uint16_t bits, uint16_t channels);

// Standard output of a shell command; *status gets its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// Empty when ffprobe -count_frames and ffmpeg -xerror read the file without
// a word; else what they said.
std::string ReadingErrors(const std::string& path);
// ffprobe's csv lines of entries (e.g. "packet=pts,size,flags") for one stream.
std::vector<std::string> Probe(const std::string& path, const std::string& stream, const std::string& entries);
// Every decoded picture of the video stream as top-down packed B G R.
std::vector<uint8_t> DecodeBgr(const std::string& path);
// Every decoded sample of the sound stream, in its own format.
std::vector<uint8_t> DecodeSound(const std::string& path, const std::string& format);
// The sizes of the chunks of one stream ("00dc", "01wb") in the file's idx1.
std::vector<uint32_t> IndexedChunkSizes(const std::string& path, const char (&chunkId)[5]);
// PSNR of b against a over all bytes.
double Psnr(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace pellum_tests
