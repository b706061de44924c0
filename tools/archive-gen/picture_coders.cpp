#include "picture_coders.h"

#include <turbojpeg.h>

#include "wavelet_picture_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace archive_gen {

std::optional<std::vector<uint8_t>> EncodeJpeg(const Picture& picture, int quality) {
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int result;
  if (!picture.colour) {
    result = tjCompress2(handle, picture.bytes.data(), picture.width, 0, picture.height, TJPF_GRAY, &out, &outSize,
                         TJSAMP_GRAY, quality, 0);
  } else {
    const int w = picture.width, h = picture.height;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * h), v(u.size());
    for (int row = 0; row < h; ++row) {
      for (int x = 0; x < w / 2; ++x) {
        const uint8_t* q = picture.bytes.data() + static_cast<size_t>(row) * w * 2 + static_cast<size_t>(x) * 4;
        u[static_cast<size_t>(row) * (w / 2) + x] = q[0];
        y[static_cast<size_t>(row) * w + 2 * x] = q[1];
        v[static_cast<size_t>(row) * (w / 2) + x] = q[2];
        y[static_cast<size_t>(row) * w + 2 * x + 1] = q[3];
      }
    }
    const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    result = tjCompressFromYUVPlanes(handle, planes, w, strides, h, TJSAMP_422, &out, &outSize, quality, 0);
  }
  std::optional<std::vector<uint8_t>> jpeg;
  if (result == 0) jpeg.emplace(out, out + outSize);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

struct H264Encoder::State {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t pts = 0;
  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

H264Encoder::H264Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264Encoder::~H264Encoder() = default;

std::unique_ptr<H264Encoder> H264Encoder::Create(int width, int height, int gop, bool cameraLike, H264Chroma chroma,
                                                 std::string* error, std::optional<bool> cabac) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    *error = "libx264 encoder not available";
    return nullptr;
  }
  // The encoder's statistics would flood the output of tools and tests.
  av_log_set_level(AV_LOG_ERROR);
  auto state = std::make_unique<State>();
  state->context = avcodec_alloc_context3(codec);
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  if (state->context == nullptr || state->frame == nullptr || state->packet == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  AVCodecContext* c = state->context;
  const AVPixelFormat format = chroma == H264Chroma::Yuv444 ? AV_PIX_FMT_YUV444P
                               : chroma == H264Chroma::Grey ? AV_PIX_FMT_GRAY8
                                                            : AV_PIX_FMT_YUV420P;
  c->width = width;
  c->height = height;
  c->pix_fmt = format;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->gop_size = gop;
  c->max_b_frames = 0;
  c->thread_count = 1;
  av_opt_set(c->priv_data, "preset", cameraLike ? "veryfast" : "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "crf", "20", 0);
  // Key frames only at the gop boundary, so the reference chain is known.
  std::string params = "scenecut=0";
  if (cabac) params += *cabac ? ":cabac=1" : ":cabac=0";
  av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    *error = "cannot open libx264";
    return nullptr;
  }
  AVFrame* f = state->frame;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    *error = "cannot allocate a frame";
    return nullptr;
  }
  return std::unique_ptr<H264Encoder>(new H264Encoder(std::move(state)));
}

std::optional<std::vector<H264Frame>> H264Encoder::Encode(const Picture& picture) {
  AVFrame* f = state_->frame;
  if (av_frame_make_writable(f) < 0) return std::nullopt;
  const int step = picture.colour ? 2 : 1;
  for (int y = 0; y < f->height; ++y) {
    for (int x = 0; x < f->width; ++x) {
      f->data[0][y * f->linesize[0] + x] =
          picture.bytes[static_cast<size_t>(y) * picture.width * step + static_cast<size_t>(x) * step + (picture.colour ? 1 : 0)];
    }
  }
  // Each chroma sample takes the colour of the picture's pixel at its top left.
  const int subsampling = f->format == AV_PIX_FMT_YUV420P ? 2 : 1;
  const int chromaWidth = f->format == AV_PIX_FMT_GRAY8 ? 0 : f->width / subsampling;
  for (int y = 0; y < f->height / subsampling && chromaWidth > 0; ++y) {
    for (int x = 0; x < chromaWidth; ++x) {
      uint8_t u = 128, v = 128;
      if (picture.colour) {
        const size_t at = static_cast<size_t>(subsampling * y) * picture.width * 2 +
                          static_cast<size_t>(subsampling * x / 2) * 4;
        u = picture.bytes[at];
        v = picture.bytes[at + 2];
      }
      f->data[1][y * f->linesize[1] + x] = u;
      f->data[2][y * f->linesize[2] + x] = v;
    }
  }
  f->pts = state_->pts++;
  if (avcodec_send_frame(state_->context, f) < 0) return std::nullopt;
  return Drain();
}

std::optional<std::vector<H264Frame>> H264Encoder::Flush() {
  if (avcodec_send_frame(state_->context, nullptr) < 0) return std::nullopt;
  return Drain();
}

std::optional<std::vector<H264Frame>> H264Encoder::Drain() {
  std::vector<H264Frame> out;
  for (;;) {
    const int result = avcodec_receive_packet(state_->context, state_->packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) return std::nullopt;
    AVPacket* p = state_->packet;
    out.push_back(H264Frame{std::vector<uint8_t>(p->data, p->data + p->size), (p->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(p);
  }
  return out;
}

std::optional<std::vector<uint8_t>> EncodeWavelet(const Picture& picture, int quality) {
  std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(picture.bytes, picture.colour ? 1 : 0,
                                                                   picture.width, picture.height, quality);
  if (payload.empty()) return std::nullopt;
  return payload;
}

}  // namespace archive_gen
