/*
 * Times plain library decoding, JPEG through TurboJPEG and H.264 through libavcodec, as a
 * yardstick. The JPEG and single-thread H.264 measurements also scale pictures to a window and
 * answer the calling thread's CPU seconds; the concurrent one only decodes, a thread per chain,
 * and answers elapsed time. Both H.264 measurements share DecodeStream, which opens a fresh
 * decoder for each stream. Failures are added to the caller's counter, which therefore has to be
 * set beforehand.
 */
#include "decode_anchors.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "cpu_time.h"
#include "window_scaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Picture i of count is shown when it begins a new one of `shown` equal
// shares of the stream.
bool IsShown(int64_t i, int64_t count, int64_t shown) { return (i + 1) * shown / count > i * shown / count; }

// A subsampling without a matching planar format gives AV_PIX_FMT_NONE, which the caller counts as
// a failed picture.
AVPixelFormat PlanarFormat(int subsampling) {
  switch (subsampling) {
    case TJSAMP_444: return AV_PIX_FMT_YUV444P;
    case TJSAMP_422: return AV_PIX_FMT_YUV422P;
    case TJSAMP_420: return AV_PIX_FMT_YUV420P;
    case TJSAMP_GRAY: return AV_PIX_FMT_GRAY8;
    case TJSAMP_440: return AV_PIX_FMT_YUV440P;
    case TJSAMP_411: return AV_PIX_FMT_YUV411P;
    default: return AV_PIX_FMT_NONE;
  }
}

// Decodes one JPEG to its planes and scales them; false when either failed.
bool DecodeAndScaleJpeg(tjhandle handle, const CodedFrame& jpeg, std::vector<uint8_t>* buffer, WindowScaler* scaler) {
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) {
    return false;
  }
  const AVPixelFormat format = PlanarFormat(subsampling);
  if (format == AV_PIX_FMT_NONE) return false;
  const int planeCount = subsampling == TJSAMP_GRAY ? 1 : 3;
  int strides[3] = {};
  unsigned long sizes[3] = {};
  unsigned long total = 0;
  // Strides equal the plane widths, so the planes lie in one buffer without row padding. A 704x576
  // picture at 4:2:0 takes 405,504 + 2 x 101,376 = 608,256 bytes. Grey pictures have one plane,
  // and the other pointers stay null.
  for (int p = 0; p < planeCount; ++p) {
    strides[p] = tjPlaneWidth(p, width, subsampling);
    sizes[p] = tjPlaneSizeYUV(p, width, strides[p], height, subsampling);
    total += sizes[p];
  }
  buffer->resize(total);
  uint8_t* planes[3] = {buffer->data(), nullptr, nullptr};
  for (int p = 1; p < planeCount; ++p) planes[p] = planes[p - 1] + sizes[p - 1];
  if (tjDecompressToYUVPlanes(handle, jpeg.data(), jpeg.size(), planes, width, strides, height, 0) != 0) return false;
  const uint8_t* const readPlanes[] = {planes[0], planes[1], planes[2], nullptr};
  const int readStrides[] = {strides[0], strides[1], strides[2], 0};
  return scaler->Scale(readPlanes, readStrides, width, height, format);
}

// Decodes units [0, count) of one stream and scales `shown` of the pictures
// (none: scaler may be null); the pictures it gave and, in *unscaled, those
// it could not scale.
int64_t DecodeStream(const AVCodec* codec, const std::vector<CodedFrame>& stream, int64_t count, int64_t shown,
                     WindowScaler* scaler, int64_t* unscaled) {
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t pictures = 0;
  if (context != nullptr && packet != nullptr && frame != nullptr) {
    // One thread keeps the decoding on the calling thread; work on the decoder's own threads would
    // be missing from ThreadCpuSeconds.
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) == 0) {
      const auto receive = [&] {
        // One packet may yield no picture or several, so the decoder is drained after each send.
        while (avcodec_receive_frame(context, frame) == 0) {
          // With count 10 and shown 3, pictures 3, 6 and 9 are scaled. With shown 0 the test is
          // never true, so a null scaler is not touched.
          if (IsShown(pictures, count, shown) &&
              !scaler->Scale(frame->data, frame->linesize, frame->width, frame->height,
                             static_cast<AVPixelFormat>(frame->format))) {
            ++*unscaled;
          }
          ++pictures;
        }
      };
      // The decoder may read a little past a packet's end: a zeroed tail.
      std::vector<uint8_t> padded;
      for (int64_t i = 0; i < count; ++i) {
        const CodedFrame& unit = stream[static_cast<size_t>(i)];
        padded.assign(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(unit.begin(), unit.end(), padded.begin());
        packet->data = padded.data();
        // The size leaves out the padding, which is not part of the coded data.
        packet->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(context, packet) == 0) receive();
      }
      // The packet only borrowed the buffer, so its pointer is dropped before the buffer goes
      // away.
      packet->data = nullptr;
      packet->size = 0;
      // A null packet tells the decoder that the stream has ended, and it then gives out the
      // pictures it was still holding back.
      if (avcodec_send_packet(context, nullptr) == 0) receive();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

}  // namespace

double JpegAnchorCpuSeconds(const std::vector<CodedFrame>& jpegs, int64_t count, WindowSize window,
                            int64_t* failures) {
  if (jpegs.empty()) return 0;
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) {
    *failures += count;
    return 0;
  }
  WindowScaler scaler(window.width, window.height);
  std::vector<uint8_t> planes;
  const double start = ThreadCpuSeconds();
  // The JPEGs are used again in turn until count pictures are done: with 25 of them, picture 30
  // decodes number 5. The buffer and the scaler are kept across pictures.
  for (int64_t i = 0; i < count; ++i) {
    if (!DecodeAndScaleJpeg(handle, jpegs[static_cast<size_t>(i) % jpegs.size()], &planes, &scaler)) ++*failures;
  }
  const double seconds = ThreadCpuSeconds() - start;
  tjDestroy(handle);
  return seconds;
}

double H264AnchorCpuSeconds(const std::vector<std::vector<CodedFrame>>& streams, int64_t decoded, int64_t shown,
                            WindowSize window, int64_t* failures) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  const double start = ThreadCpuSeconds();
  for (const auto& stream : streams) {
    // A stream shorter than decoded is used whole.
    const int64_t units = std::min<int64_t>(decoded, static_cast<int64_t>(stream.size()));
    WindowScaler scaler(window.width, window.height);
    // Without a decoder no picture comes out, so all units count as failed. Otherwise the
    // shortfall is added: 50 units giving 48 pictures add 2, on top of those that could not be
    // scaled. The inner min keeps surplus pictures from lowering the count.
    const int64_t pictures =
        codec != nullptr && units > 0 ? DecodeStream(codec, stream, units, std::min(shown, units), &scaler, failures) : 0;
    *failures += units - std::min(units, pictures);
  }
  return ThreadCpuSeconds() - start;
}

double ConcurrentChainsSeconds(const std::vector<std::vector<CodedFrame>>& chains, int64_t* failures) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) {
    for (const auto& chain : chains) *failures += static_cast<int64_t>(chain.size());
    return 0;
  }
  std::atomic<int64_t> missing{0};
  // One place per decoder and one for this thread, so the clock starts once the threads exist and
  // their creation is not timed. Opening the decoders happens after the latch and is.
  std::latch ready(static_cast<std::ptrdiff_t>(chains.size()) + 1);
  std::vector<std::thread> decoders;
  for (const auto& chain : chains) {
    decoders.emplace_back([&] {
      ready.arrive_and_wait();
      const auto units = static_cast<int64_t>(chain.size());
      int64_t unscaled = 0;
      const int64_t pictures = DecodeStream(codec, chain, units, 0, nullptr, &unscaled);
      missing += units - std::min(units, pictures);
    });
  }
  ready.arrive_and_wait();
  const auto start = std::chrono::steady_clock::now();
  // The threads hold references to locals of this function, and missing is complete only when they
  // have ended; both need the join before going on.
  for (auto& decoder : decoders) decoder.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *failures += missing;
  return seconds;
}
