#include "decode_anchors.h"

#include <turbojpeg.h>

#include <algorithm>

#include "cpu_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Decodes frames [0, count) of one stream; the pictures it gave.
int64_t DecodeStream(const AVCodec* codec, const std::vector<CodedFrame>& stream, int64_t count) {
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t pictures = 0;
  if (context != nullptr && packet != nullptr && frame != nullptr) {
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) == 0) {
      const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) ++pictures;
      };
      // The decoder may read a little past a packet's end: a zeroed tail.
      std::vector<uint8_t> padded;
      for (int64_t i = 0; i < count; ++i) {
        const CodedFrame& unit = stream[static_cast<size_t>(i)];
        padded.assign(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(unit.begin(), unit.end(), padded.begin());
        packet->data = padded.data();
        packet->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(context, packet) == 0) receive();
      }
      packet->data = nullptr;
      packet->size = 0;
      if (avcodec_send_packet(context, nullptr) == 0) receive();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

}  // namespace

double JpegAnchorCpuSeconds(const std::vector<CodedFrame>& jpegs, int width, int height, int64_t count,
                            int64_t* failures) {
  if (jpegs.empty()) return 0;
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 4);
  const double start = ThreadCpuSeconds();
  for (int64_t i = 0; i < count; ++i) {
    const CodedFrame& jpeg = jpegs[static_cast<size_t>(i) % jpegs.size()];
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_BGRX, 0) != 0) {
      ++*failures;
    }
  }
  const double seconds = ThreadCpuSeconds() - start;
  tjDestroy(handle);
  return seconds;
}

double H264AnchorCpuSeconds(const std::vector<std::vector<CodedFrame>>& streams, int64_t count, int64_t* failures) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  const double start = ThreadCpuSeconds();
  for (const auto& stream : streams) {
    const int64_t units = std::min<int64_t>(count, static_cast<int64_t>(stream.size()));
    const int64_t pictures = codec != nullptr ? DecodeStream(codec, stream, units) : 0;
    *failures += units - std::min(units, pictures);
  }
  return ThreadCpuSeconds() - start;
}
