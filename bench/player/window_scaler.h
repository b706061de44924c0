// Scales decoded pictures to a video window's size, as any player must to
// show them: libswscale, bilinear, to 32-bit pixels, on the calling thread
// alone. Non-copyable; one scaler for one stream at a time.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

class WindowScaler {
 public:
  WindowScaler(int windowWidth, int windowHeight);
  ~WindowScaler();
  WindowScaler(const WindowScaler&) = delete;
  WindowScaler& operator=(const WindowScaler&) = delete;

  // Scales one picture of width x height in format, its planes and their
  // strides as libavutil lays them out; false when libswscale refused it.
  bool Scale(const uint8_t* const planes[], const int strides[], int width, int height, AVPixelFormat format);

 private:
  bool Prepare(int width, int height, AVPixelFormat format);

  int windowWidth_;
  int windowHeight_;
  std::vector<uint8_t> window_;
  SwsContext* context_ = nullptr;
  int width_ = 0;  // of the pictures context_ was made for
  int height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
};
