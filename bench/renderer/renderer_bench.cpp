// Renderer benchmark. Prints, for each picture size: the cost of one packed
// picture shown scaled in a window (fill, stretch to the back surface,
// present) beside libswscale doing the same conversion and scaling to RGB32,
// ending in their ratio, and the DirectDraw model's blits alone;
// every converter's throughput beside memcpy of the same bytes; and what 16
// windows at 25 frames a second cost on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "glimmet/glimmet_api.h"
#include "pixel_converters.h"
#include "platform/directdraw.h"
#include "platform/window.h"
#include "platform/window_surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per run of `body`, the best of five rounds of `repeats` runs.
double SecondsPerRun(int repeats, const std::function<void()>& body) {
  // The best round counts because other work on the machine can only lengthen a round. With 20
  // repeats the body runs 100 times in all, and the first round also serves as a warm-up whose
  // slower time drops out.
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    // The clock is read once around a whole batch and the time is divided by repeats, so the cost
    // of reading it hardly shows in short bodies.
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / repeats;
    best = std::min(best, seconds);
  }
  return best;
}

// The seed is fixed, so runs of the benchmark work on the same data and their figures can be
// compared. Two calls with the same size return identical bytes.
std::vector<uint8_t> RandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(42);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// One frame through the renderer: the picture into its surface, stretched
// and converted to the back surface, presented in the window.
double RendererFrameSeconds(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, int32_t outWidth,
                            int32_t outHeight, int32_t* failures) {
  // The window procedure answers 0 to whatever message arrives; the window is here only as a place
  // to present into.
  platform::HWND window = platform::CreateMessageWindow([](platform::HWND, uint32_t, platform::WPARAM,
                                                           platform::LPARAM) { return platform::LRESULT{0}; });
  // The client area is given the size of the target rectangle, so the presented picture covers it
  // exactly.
  platform::SetWindowClientSize(window, outWidth, outHeight);
  CDDWindow* object = CreateDDObj();
  DDSetWnd(object, window);
  const platform::RECT source{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const platform::RECT target{0, 0, outWidth, outHeight};
  const double seconds = SecondsPerRun(20, [&] {
    // A failed fill skips the present, so a run adds at most one failure and the count can reach
    // 100 (five rounds of 20). Failed runs stay in the timing and may be short, so the time means
    // little unless the printed count is 0.
    if (DDRectToRect(object, kGlimmetPacked, &source, &target, width, height, picture.data(), nullptr) != 0 ||
        DDBlt(object, &target) != 0) {
      ++*failures;
    }
  });
  // The object was given the window's handle, so it goes first, while that window still exists.
  DeleteDDObj(object);
  platform::DestroyWindow(window);
  return seconds;
}

// Seconds for one blit of each kind. Both stay 0 when the surfaces could not be made.
struct ModelSeconds {
  double stretch = 0;  // UYVY surface to an RGB32 surface of the window's size
  double present = 0;  // that RGB32 surface through the clipper into the window
};

// The DirectDraw model's two blits of a frame, without the renderer; failed
// blits are counted.
ModelSeconds ModelBlitSeconds(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, int32_t outWidth,
                              int32_t outHeight, int32_t* failures) {
  namespace dd = platform::dd;
  // Declared before the surfaces and the clipper made through it, so it is destroyed after them.
  std::unique_ptr<dd::Display> display;
  std::unique_ptr<dd::Surface> yuv, back, primary;
  std::shared_ptr<dd::Clipper> clipper;
  dd::LockedArea area;
  // The chain stops at the first step that fails, so display and the surfaces are used only once
  // they have been created. Lock comes last: on success the picture surface is left locked for the
  // copy below, and on failure there is no lock to undo.
  const bool made =
      dd::CreateDisplay(&display) == dd::DD_OK &&
      display->CreateSurface(dd::SurfaceDesc{false, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                             dd::PixelFormat::Uyvy, true},
                             &yuv) == dd::DD_OK &&
      display->CreateSurface(dd::SurfaceDesc{false, outWidth, outHeight, dd::PixelFormat::Rgb32, true}, &back) ==
          dd::DD_OK &&
      display->CreateSurface(dd::SurfaceDesc{true}, &primary) == dd::DD_OK &&
      display->CreateClipper(0, &clipper) == dd::DD_OK && primary->SetClipper(clipper) == dd::DD_OK &&
      yuv->Lock(&area) == dd::DD_OK;
  if (!made) {
    // A failed setup counts as one failure, and the zero times returned with it are no
    // measurement.
    ++*failures;
    return {};
  }
  // Copied row by row because the surface's pitch may be larger than the picture's row, which is
  // 1440 bytes for a width of 720. The offsets are computed in size_t, not in 32 bits.
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(area.bytes.data() + size_t{y} * area.pitch, picture.data() + size_t{y} * width * 2, width * 2);
  }
  // The lock has to end before this surface serves as the source of a blit.
  yuv->Unlock();
  platform::HWND window = platform::CreateMessageWindow([](platform::HWND, uint32_t, platform::WPARAM,
                                                           platform::LPARAM) { return platform::LRESULT{0}; });
  platform::SetWindowClientSize(window, outWidth, outHeight);
  // The clipper was attached to the primary surface before there was a window. It has to know the
  // window before the present is timed.
  clipper->SetHWnd(0, window);
  const platform::RECT target{0, 0, outWidth, outHeight};
  // The null source rectangle means the whole source surface, so the same call scales the picture
  // in the first measurement and copies at equal size in the second.
  const auto timed = [&](dd::Surface& to, dd::Surface& from) {
    return SecondsPerRun(20, [&] {
      if (to.Blt(&target, &from, nullptr, dd::DDBLT_WAIT) != dd::DD_OK) ++*failures;
    });
  };
  ModelSeconds seconds;
  // The stretch is timed first because it also fills the back surface, which the present then
  // reads.
  seconds.stretch = timed(*back, *yuv);
  seconds.present = timed(*primary, *back);
  platform::DestroyWindow(window);
  return seconds;
}

// libswscale converting and scaling the same picture to RGB32.
double SwscaleSeconds(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, int32_t outWidth,
                      int32_t outHeight, int flags) {
  // BGRA in memory is a little-endian 32-bit RGB pixel, the counterpart of the renderer's RGB32.
  // The context is made outside the timed body, so its setup is not charged to the frames.
  SwsContext* sws = sws_getContext(static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_UYVY422, outWidth,
                                   outHeight, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  std::vector<uint8_t> rgb(size_t(outWidth) * outHeight * 4);
  // Both formats are packed, so only the first plane is used and the other pointers and strides
  // stay empty. Strides are in bytes, two a pixel going in and four coming out: 720 pixels in and
  // 360 out both give 1440.
  const uint8_t* in[4] = {picture.data(), nullptr, nullptr, nullptr};
  const int inStride[4] = {static_cast<int>(width * 2), 0, 0, 0};
  uint8_t* out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int outStride[4] = {outWidth * 4, 0, 0, 0};
  const double seconds = SecondsPerRun(20, [&] {
    sws_scale(sws, in, inStride, 0, static_cast<int>(height), out, outStride);
  });
  sws_freeContext(sws);
  return seconds;
}

// The ratio compares our frame with the faster of libswscale's nearest-pixel
// and fast bilinear scalers.
void BenchWindowBlit(uint32_t width, uint32_t height, int32_t outWidth, int32_t outHeight) {
  // UYVY takes two bytes a pixel. The renderer, the model and libswscale all get this one picture,
  // so their times differ by the work and not by the data.
  const std::vector<uint8_t> picture = RandomBytes(size_t{width} * height * 2);
  int32_t failures = 0;
  const double ours = RendererFrameSeconds(picture, width, height, outWidth, outHeight, &failures);
  int32_t modelFailures = 0;
  const ModelSeconds model = ModelBlitSeconds(picture, width, height, outWidth, outHeight, &modelFailures);
  const double point = SwscaleSeconds(picture, width, height, outWidth, outHeight, SWS_POINT);
  const double bilinear = SwscaleSeconds(picture, width, height, outWidth, outHeight, SWS_FAST_BILINEAR);

  // 400 frames a second. At 1 ms a frame that is 0.4 s of work each second, printed as 40% of one
  // core or 20% of two.
  const double perSecond = 16.0 * 25.0;
  // A ratio below 1 means the renderer's frame is the cheaper one: 2 ms against 4 ms and 2.5 ms
  // prints 0.80.
  std::printf(
      "UYVY %ux%u -> window %dx%d: %.3f ms a frame (%d failed); libswscale to RGB32: nearest %.3f ms, fast bilinear "
      "%.3f ms; ratio %.2f\n",
      width, height, outWidth, outHeight, ours * 1e3, failures, point * 1e3, bilinear * 1e3,
      ours / std::min(point, bilinear));
  std::printf("  DirectDraw model alone: stretch with conversion %.3f ms, present %.3f ms (%d failed)\n",
              model.stretch * 1e3, model.present * 1e3, modelFailures);
  std::printf("  16 windows x 25 fps = %.0f frames/s: %.1f%% of one core (%.1f%% of two)\n", perSecond,
              ours * perSecond * 100.0, ours * perSecond * 50.0);
}

// Times one converter with both engines on the same source. Throughput is counted in source bytes,
// also for converters that shrink the picture, so the memcpy beside it copies the source size and
// not the target size. The target order is UYVY throughout; only the source order can be chosen.
void BenchConverter(const char* name, glimmet::RowConverter converter, uint32_t width, uint32_t rows,
                    glimmet::PackedOrder sourceOrder = glimmet::PackedOrder::Uyvy) {
  const size_t in = glimmet::SourceRowBytes(converter, width);
  const size_t out = glimmet::TargetRowBytes(converter, width);
  const std::vector<uint8_t> source = RandomBytes(in * rows);
  std::vector<uint8_t> target(out * rows), copy(in * rows);
  const double convert = SecondsPerRun(50, [&] {
    glimmet::ConvertRows(converter, {source, in}, sourceOrder, {target, out}, width, rows, glimmet::PackedOrder::Uyvy,
                         glimmet::Engine::Simd);
  });
  // Fewer repeats keep the scalar engine's run short; the result is seconds per run, so it still
  // compares with the 50 above.
  const double scalar = SecondsPerRun(10, [&] {
    glimmet::ConvertRows(converter, {source, in}, sourceOrder, {target, out}, width, rows, glimmet::PackedOrder::Uyvy,
                         glimmet::Engine::Scalar);
  });
  const double memcpyTime = SecondsPerRun(50, [&] { std::memcpy(copy.data(), source.data(), source.size()); });
  const double bytes = static_cast<double>(source.size());
  // A GB here is 1e9 bytes: 829,440 source bytes converted in 0.1 ms print as 8.29 GB/s.
  std::printf("  %-16s %7.2f GB/s (scalar %6.2f, memcpy %6.2f)\n", name, bytes / convert / 1e9, bytes / scalar / 1e9,
              bytes / memcpyTime / 1e9);
}

// Times the merge of two fields of fieldRows rows into a frame of twice as many, counted in the
// bytes of both fields.
void BenchMerge(const char* name, glimmet::FieldMerge merge, bool filtered, uint32_t width, uint32_t fieldRows) {
  // Row sizes follow from the merge. At a width of 720, Packed reads and writes 1440 bytes, Grey
  // reads and writes 720, and GreyToPacked reads 720 and writes 1440.
  const size_t in = merge == glimmet::FieldMerge::Packed ? 2 * size_t{width} : width;
  const size_t out = merge == glimmet::FieldMerge::Grey ? size_t{width} : 2 * size_t{width};
  const std::vector<uint8_t> one = RandomBytes(in * fieldRows), two = RandomBytes(in * fieldRows);
  std::vector<uint8_t> frame(out * 2 * fieldRows), copy(2 * in * fieldRows);
  // The choice between the two merges is made inside the timed body, but only once per frame, so
  // it does not weigh on the figure.
  const auto run = [&](glimmet::Engine engine) {
    return SecondsPerRun(filtered ? 20 : 50, [&] {
      if (filtered) {
        glimmet::MergeFieldsFiltered(merge, {one, in}, {two, in}, glimmet::PackedOrder::Uyvy, {frame, out}, width,
                                     fieldRows, glimmet::PackedOrder::Uyvy, engine);
      } else {
        glimmet::MergeFieldsPlain(merge, {one, in}, {two, in}, glimmet::PackedOrder::Uyvy, {frame, out}, width,
                                  fieldRows, glimmet::PackedOrder::Uyvy, engine);
      }
    });
  };
  const double vector = run(glimmet::Engine::Simd), scalar = run(glimmet::Engine::Scalar);
  // The two fields are copied one behind the other, the same number of bytes that the throughput
  // is computed from.
  const double memcpyTime = SecondsPerRun(50, [&] {
    std::memcpy(copy.data(), one.data(), one.size());
    std::memcpy(copy.data() + one.size(), two.data(), two.size());
  });
  const double bytes = 2.0 * static_cast<double>(one.size());
  std::printf("  %-16s %7.2f GB/s (scalar %6.2f, memcpy %6.2f)\n", name, bytes / vector / 1e9, bytes / scalar / 1e9,
              bytes / memcpyTime / 1e9);
}

}  // namespace

// Blits need InitDDVideo to have succeeded, so a failed start ends the program with 1. Failed
// blits are only printed and leave the exit code at 0.
int main() {
  platform::dd::ResetForTests();
  if (InitDDVideo() != 0) {
    std::printf("renderer start-up failed\n");
    return 1;
  }
  // Halved, a shape of no simple ratio, unscaled and enlarged.
  BenchWindowBlit(720, 576, 360, 288);
  BenchWindowBlit(1920, 1080, 960, 540);
  // Width shrinks to 8/9 and height to 5/6, so the two directions scale by different factors.
  BenchWindowBlit(720, 576, 640, 480);
  BenchWindowBlit(720, 576, 720, 576);
  BenchWindowBlit(352, 288, 1920, 1080);
  // The window measurements are over. The converters and merges below work on plain buffers and
  // are called after the renderer has been shut down.
  DeinitDDVideo();

  using glimmet::RowConverter;
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{720, 576}, {1920, 1080}}) {
    std::printf("converters, %ux%u (source bytes per second):\n", w, h);
    BenchConverter("row copy", RowConverter::CopyPacked, w, h);
    BenchConverter("grey to packed", RowConverter::GreyToPacked, w, h);
    BenchConverter("grey decimation", RowConverter::DecimateGrey, w, h);
    BenchConverter("packed 2:1", RowConverter::HalvePacked, w, h);
    // The same halving from a YUY2 source to a UYVY target; set against the line before, it shows
    // what the change of byte order costs.
    BenchConverter("packed 2:1 YUY2", RowConverter::HalvePacked, w, h, glimmet::PackedOrder::Yuy2);
    BenchConverter("packed 4:1", RowConverter::QuarterPacked, w, h);
    BenchConverter("grey 2:1", RowConverter::HalveGrey, w, h);
    BenchConverter("grey 4:1", RowConverter::QuarterGrey, w, h);
    // Each field has half the rows, 288 for a frame of 576, so the merged frame is again h rows
    // high.
    BenchMerge("plain merge", glimmet::FieldMerge::Packed, false, w, h / 2);
    BenchMerge("filtered packed", glimmet::FieldMerge::Packed, true, w, h / 2);
    BenchMerge("filtered grey", glimmet::FieldMerge::Grey, true, w, h / 2);
    BenchMerge("filtered grey>pk", glimmet::FieldMerge::GreyToPacked, true, w, h / 2);
  }
  return 0;
}
