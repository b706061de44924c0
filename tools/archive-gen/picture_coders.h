// Coding of generated pictures into the frame data of archive files: JPEG
// through libjpeg-turbo, H.264 through libavcodec's libx264 encoder, wavelet
// frames through the test wavelet encoder.
// Each coder object is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fragment_description.h"
#include "picture.h"

namespace archive_gen {

// A grey picture as a grey JPEG, a UYVY picture as a 4:2:2 JPEG; nullopt on failure.
std::optional<std::vector<uint8_t>> EncodeJpeg(const Picture& picture, int quality);

// The whole wavelet payload of a grey or UYVY picture; nullopt on failure.
std::optional<std::vector<uint8_t>> EncodeWavelet(const Picture& picture, int quality);

struct H264Frame {
  std::vector<uint8_t> data;  // Annex B access unit; key frames carry SPS and PPS
  bool key = false;
};

// Encodes a sequence of pictures of one size, one access unit per picture,
// in display order (no B frames), a key frame every gop pictures.
class H264Encoder {
 public:
  // cameraLike: CABAC and the deblocking filter, as a camera codes; else
  // the quickest coding. cabac, when given, chooses the entropy coder.
  static std::unique_ptr<H264Encoder> Create(int width, int height, int gop, bool cameraLike, H264Chroma chroma,
                                             std::string* error, std::optional<bool> cabac = std::nullopt);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // The access units that became ready (usually exactly one).
  std::optional<std::vector<H264Frame>> Encode(const Picture& picture);
  std::optional<std::vector<H264Frame>> Flush();

 private:
  struct State;
  explicit H264Encoder(std::unique_ptr<State> state);
  std::optional<std::vector<H264Frame>> Drain();
  std::unique_ptr<State> state_;
};

}  // namespace archive_gen
