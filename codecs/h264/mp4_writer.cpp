/*
 * Muxes H.264 access units into a file through libavformat. The file name has to be set first; the
 * first write() then runs open(), which builds the stream description from that unit and writes
 * the file header, and later calls only add packets. Time comes from a count of the packets
 * written, not from the caller. close() writes the trailer, while discard() drops everything
 * without one and serves failed opens and the destructor. format_ owns the libavformat state, and
 * opened_ says that the header has been written.
 */
#include "mp4_writer.h"

#include <algorithm>
#include <cstring>

#include "annexb_units.h"
#include "libav_log/libav_log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

namespace fennick {
namespace {

constexpr AVRational kFrameTime{1, 25};
constexpr int64_t kBitRate = 90000;
constexpr uint32_t kMaxDimension = 65535;  // 16.16 fixed point in the track header

}  // namespace

Mp4Writer::~Mp4Writer() { discard(); }

// The span need not end in a zero. The name is fixed once the file is open, and a refused name
// leaves the earlier one in place.
int32_t Mp4Writer::setFileName(std::span<const char> name) {
  const auto end = std::find(name.begin(), name.end(), '\0');
  const size_t length = static_cast<size_t>(end - name.begin());
  if (length == 0 || length > kMaxFileNameBytes || opened_) return kMp4Refused;
  fileName_.assign(name.data(), length);
  return kMp4Ok;
}

void Mp4Writer::discard() {
  if (!format_) return;
  if (!(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  // With opened_ false again, the next write() goes through open() from the start.
  opened_ = false;
  streamIndex_ = -1;
}

int32_t Mp4Writer::open(std::span<const uint8_t> first) {
  if (!OpensStream(first)) return kMp4Refused;
  if (values_.width == 0 || values_.height == 0 || values_.width > kMaxDimension || values_.height > kMaxDimension) {
    return kMp4Refused;
  }
  libav_log::Route();
  // The format is first guessed from the file name's extension; a name that gives none falls back
  // to mp4.
  if (avformat_alloc_output_context2(&format_, nullptr, nullptr, fileName_.c_str()) < 0 || !format_) {
    format_ = nullptr;
    if (avformat_alloc_output_context2(&format_, nullptr, "mp4", fileName_.c_str()) < 0 || !format_) {
      format_ = nullptr;
      return kMp4WriteFailed;
    }
  }
  libav_log::Own(format_);
  AVStream* stream = avformat_new_stream(format_, nullptr);
  if (!stream) {
    discard();
    return kMp4WriteFailed;
  }
  AVCodecParameters* parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_H264;
  parameters->bit_rate = kBitRate;
  parameters->width = static_cast<int>(values_.width);
  parameters->height = static_cast<int>(values_.height);
  parameters->format = AV_PIX_FMT_YUV420P;
  // The sample description is made from the first unit's parameter sets, so
  // units that carry none still describe the stream.
  const std::vector<uint8_t> sets = ParameterSets(first);
  // avformat_free_context frees extradata, so it must come from libav's own allocator. The zeroed
  // padding is required by libav, whose readers may run past the end.
  parameters->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) {
    discard();
    return kMp4WriteFailed;
  }
  std::memcpy(parameters->extradata, sets.data(), sets.size());
  parameters->extradata_size = static_cast<int>(sets.size());
  stream->time_base = kFrameTime;
  stream->avg_frame_rate = av_inv_q(kFrameTime);
  streamIndex_ = stream->index;

  if (!(format_->oformat->flags & AVFMT_NOFILE) && avio_open(&format_->pb, fileName_.c_str(), AVIO_FLAG_WRITE) < 0) {
    discard();
    return kMp4OpenFailed;
  }
  AVDictionary* options = nullptr;
  if (av_dict_set(&options, "movflags", "faststart", 0) < 0) {
    discard();
    return kMp4WriteFailed;
  }
  const int header = avformat_write_header(format_, &options);
  // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
  // success and failure alike.
  av_dict_free(&options);
  if (header < 0) {
    discard();
    return kMp4HeaderFailed;
  }
  opened_ = true;
  return kMp4Ok;
}

int32_t Mp4Writer::write(std::span<const uint8_t> unit, const Mp4StreamValues& values) {
  if (unit.empty() || unit.size() > static_cast<size_t>(INT32_MAX)) return kMp4Refused;
  if (!opened_) {
    values_ = values;
    if (const int32_t result = open(unit); result != kMp4Ok) return result;
  }
  if (streamIndex_ < 0) return kMp4Refused;
  const bool key = IsKeyUnit(unit);
  // Units dropped here do not advance packetsWritten_, so the first key unit starts at time 0.
  if (waitingForKey_ && !key) return kMp4Ok;
  waitingForKey_ = false;

  AVPacket* packet = av_packet_alloc();
  if (!packet) return kMp4WriteFailed;
  // Read back from the stream because avformat_write_header may replace the time base that open()
  // asked for.
  const AVRational streamTime = format_->streams[streamIndex_]->time_base;
  packet->data = const_cast<uint8_t*>(unit.data());  // copied by the muxer: the packet holds no buffer
  packet->size = static_cast<int>(unit.size());
  packet->stream_index = streamIndex_;
  packet->flags = key ? AV_PKT_FLAG_KEY : 0;
  // With a stream time base of 1/12800 one picture lasts 512 ticks, so packet 3 gets 1536. pts and
  // dts are equal, as units are taken to be in display order.
  packet->pts = av_rescale_q(packetsWritten_, kFrameTime, streamTime);
  packet->dts = packet->pts;
  packet->duration = av_rescale_q(1, kFrameTime, streamTime);
  const int result = av_interleaved_write_frame(format_, packet);
  av_packet_free(&packet);
  if (result < 0) return kMp4WriteFailed;
  // A failed packet is not counted, so the next one takes its time slot.
  ++packetsWritten_;
  return kMp4Ok;
}

int32_t Mp4Writer::close() {
  streamIndex_ = -1;
  waitingForKey_ = false;
  if (!format_) return kMp4Ok;
  bool failed = false;
  // The trailer needs a written header and an open output, so it comes before the output is
  // closed.
  if (opened_ && av_write_trailer(format_) < 0) failed = true;
  // Closing flushes the last buffered bytes, so its failure also means an incomplete file.
  if (!(format_->oformat->flags & AVFMT_NOFILE) && avio_closep(&format_->pb) < 0) failed = true;
  avformat_free_context(format_);
  format_ = nullptr;
  opened_ = false;
  return failed ? kMp4WriteFailed : kMp4Ok;
}

}  // namespace fennick
