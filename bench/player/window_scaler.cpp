/*
 * Fits decoded pictures of varying size and format to one fixed window size in BGRA. Scale is the
 * way in: it has Prepare supply a matching libswscale context, then writes into the buffer the
 * constructor sized. The context outlives the call, so a steady stream pays for its setup once.
 */
#include "window_scaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

WindowScaler::WindowScaler(int windowWidth, int windowHeight)
    : windowWidth_(windowWidth),
      windowHeight_(windowHeight),
      window_(static_cast<size_t>(windowWidth) * static_cast<size_t>(windowHeight) * 4) {}

WindowScaler::~WindowScaler() { sws_freeContext(context_); }

bool WindowScaler::Prepare(int width, int height, AVPixelFormat format) {
  // A change in any of the three, say 1920x1080 to 1280x720, rebuilds the context.
  if (context_ != nullptr && width == width_ && height == height_ && format == format_) return true;
  sws_freeContext(context_);
  context_ = sws_alloc_context();
  width_ = width;
  height_ = height;
  format_ = format;
  if (context_ == nullptr) return false;
  // One thread: the anchor is one thread a stream, timed by that thread's CPU.
  const bool set = av_opt_set_int(context_, "srcw", width, 0) >= 0 && av_opt_set_int(context_, "srch", height, 0) >= 0 &&
                   av_opt_set_int(context_, "src_format", format, 0) >= 0 &&
                   av_opt_set_int(context_, "dstw", windowWidth_, 0) >= 0 &&
                   av_opt_set_int(context_, "dsth", windowHeight_, 0) >= 0 &&
                   av_opt_set_int(context_, "dst_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
                   av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                   av_opt_set_int(context_, "threads", 1, 0) >= 0;
  // The pointer must be null after a failure: otherwise the next picture of the same size would
  // pass the check at the top with a freed context.
  if (!set || sws_init_context(context_, nullptr, nullptr) < 0) {
    sws_freeContext(context_);
    context_ = nullptr;
    return false;
  }
  return true;
}

bool WindowScaler::Scale(const uint8_t* const planes[], const int strides[], int width, int height,
                         AVPixelFormat format) {
  if (windowWidth_ <= 0 || windowHeight_ <= 0 || !Prepare(width, height, format)) return false;
  uint8_t* const out[] = {window_.data()};
  const int outStrides[] = {windowWidth_ * 4};
  // sws_scale returns the rows it wrote, so a short or negative result counts as failure.
  return sws_scale(context_, planes, strides, 0, height, out, outStrides) == windowHeight_;
}
