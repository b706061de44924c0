/*
 * Turns a stored frame into a picture in the list's buffers, and passes sound and drawing on to
 * their own objects. DecodeFrame runs DecodePass, which reads the data, picks a decoder by frame
 * type and, unless the frame is raw, writes the size and colour it found back to the list's entry.
 * JPEG and raw frames may bring a second, paired picture. The H.264 decoder is kept between calls
 * for as long as H.264 frames follow each other, and a new one is first given the parameter sets
 * in force.
 */
#include "media/media_hooks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "media/h264_routines.h"
#include "media/jpeg_routines.h"
#include "ondrel/ondrel_api.h"
#include "quenlet/quenlet_api.h"
#include "archive/frame_list_v3.h"
#include "sound/file_sound.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

// The wavelet decoder keeps its working storage process-wide.
std::mutex waveletMutex;

constexpr size_t kWaveletHeaderBytes = 20;

bool IsJpeg(int32_t type) { return type == 1 || type == 2 || type == 7 || type == 8; }
bool IsH264(int32_t type) { return type == 16 || type == 17; }

bool SideOk(int64_t side) { return side > 0 && side <= kMaxPictureSide; }

// Reads the data of a frame into buffer; false when the size is outside
// 1..kMaxFrameBytes or the read fails.
bool ReadData(TFrameList& list, const TFrameInfo& frame, std::vector<uint32_t>& buffer) {
  if (!list.FileHandle || frame.Offset < 0 || frame.Size < 1 || frame.Size > kMaxFrameBytes) return false;
  if (!EnsureBytes(buffer, static_cast<uint64_t>(frame.Size))) return false;
  std::span<uint8_t> target = BufferBytes(buffer).first(static_cast<size_t>(frame.Size));
  return list.FileHandle->readAt(static_cast<uint64_t>(frame.Offset), target) == 0;
}

// The file's H.264 frames as the parameter-set keeper looks them up.
class FileFrames : public H264FrameSource {
 public:
  explicit FileFrames(TFrameList& list) : list_(list) {}

  // Walks down entry by entry to the nearest frame of type 17 below index; -1 when there is none
  // or an entry does not carry its own number.
  int32_t KeyFrameBefore(int32_t index) override {
    for (int32_t k = index - 1; k >= 0; --k) {
      const TFrameInfo info = list_.GetFrameInfo(k);
      if (info.Index != k) return -1;
      if (info.Type == 17) return k;
    }
    return -1;
  }

  bool Read(int32_t index, size_t limit, std::vector<uint8_t>& data) override {
    const TFrameInfo info = list_.GetFrameInfo(index);
    if (info.Index != index || !list_.FileHandle || info.Offset < 0 || info.Size < 1 || info.Size > kMaxFrameBytes) {
      return false;
    }
    const size_t size = static_cast<size_t>(info.Size);
    // A limit of 0 asks for the whole frame. Otherwise a short frame gives fewer bytes than the
    // limit, which is how the caller tells that nothing was cut off.
    data.resize(limit == 0 ? size : std::min(size, limit));
    return list_.FileHandle->readAt(static_cast<uint64_t>(info.Offset), data) == 0;
  }

 private:
  TFrameList& list_;
};

// size must be that of the frame last read into buffer; the buffer is reused, and bytes beyond may
// be left from a larger frame.
std::span<const uint8_t> DataOf(std::vector<uint32_t>& buffer, int32_t size) {
  return BufferBytes(buffer).first(static_cast<size_t>(size));
}

// With type 0 the entry keeps its Type and Cmp, and only the colour and size are set.
void Record(TFrameList& list, int32_t index, const JpegHeader& header, int32_t type) {
  list.UpdateFrame(index, [&](TFrameInfo& e) {
    e.BWC = header.colour;
    e.Width = header.width;
    e.Height = header.height;
    if (type != 0) e.Type = type;
    if (type != 0 && e.Cmp == 0) e.Cmp = header.quality;
  });
}

// JPEG data into target; header filled. Success includes damaged data
// (picture filled).
bool DecodeJpeg(std::span<const uint8_t> data, std::vector<uint32_t>& target, JpegHeader* header) {
  // The header is read first because target has to be sized before the decode, which reads it
  // again in a block of its own.
  if (JpegReadHeader(data, header) != 0) return false;
  if (!SideOk(header->width) || !SideOk(header->height)) return false;
  const uint64_t bytes = static_cast<uint64_t>(header->width) * header->height * (header->colour + 1);
  if (!EnsureBytes(target, bytes)) return false;
  const int32_t result = JpegDecodeNative(data, BufferBytes(target), header);
  return result >= 0 || result == QUENLET_CORRUPT_DATA;
}

uint32_t Word(std::span<const uint8_t> data, size_t at) {
  uint32_t value;
  std::memcpy(&value, data.data() + at, sizeof value);
  return value;  // little-endian host
}

// Wavelet payload into PictureBuf from byte 1; records what the stream
// says the picture is.
bool DecodeWavelet(TFrameList& list, int32_t index, std::span<const uint8_t> data, DecodedPicture* picture) {
  auto decode = Bound<QelWavToUYVYExFn>(ServiceFunction::qelWavToUYVYEx);
  if (decode == nullptr || data.size() < kWaveletHeaderBytes) return false;
  const int32_t colour = Word(data, 0) != 0 ? 1 : 0;
  const uint32_t quality = Word(data, 4);
  const uint32_t width = Word(data, 8);
  const uint32_t height = Word(data, 12);
  if (!SideOk(width) || !SideOk(height) || quality > 14) return false;
  const uint64_t bytes = static_cast<uint64_t>(width) * height * (colour + 1);
  // One byte more, because the picture begins at byte 1.
  if (!EnsureBytes(list.PictureBuf, bytes + 1)) return false;
  std::span<uint8_t> target = BufferBytes(list.PictureBuf);
  // The whole buffer is cleared, so nothing of an earlier picture shows where the decoder writes
  // nothing.
  std::fill(target.begin(), target.end(), uint8_t{0});
  const std::span<const uint8_t> stream = data.subspan(kWaveletHeaderBytes);
  int32_t result;
  {
    std::lock_guard lock(waveletMutex);
    result = decode(stream.data(), static_cast<uint32_t>(stream.size()), target.data() + 1,
                    static_cast<uint32_t>(target.size() - 1), colour, static_cast<int32_t>(width),
                    static_cast<int32_t>(height), static_cast<int32_t>(quality));
  }
  if (result != kOndrelOk) return false;
  // The stream decides, not the entry: a frame listed as type 3 becomes 4 when its first word is
  // not 0.
  const int32_t type = colour ? 4 : 3;
  list.UpdateFrame(index, [&](TFrameInfo& e) {
    e.Type = type;
    e.BWC = colour;
    e.Width = static_cast<int32_t>(width);
    e.Height = static_cast<int32_t>(height);
    e.Cmp = static_cast<int32_t>(quality);
  });
  *picture = {static_cast<int32_t>(width), static_cast<int32_t>(height), colour + 1, type};
  return true;
}

bool CopyRaw(std::span<const uint8_t> data, std::vector<uint32_t>& target) {
  if (!EnsureBytes(target, data.size())) return false;
  std::memcpy(BufferBytes(target).data(), data.data(), data.size());
  return true;
}

// A codec picture into target, row by row: the codec's packed rows hold
// whole pixel pairs, so an odd-width row has room for one pixel more than
// the picture's rows. False when the picture is shorter than its sizes
// (stale bytes would be shown) or target cannot grow.
bool CopyCodecRows(std::span<const uint8_t> picture, int32_t width, int32_t height, int32_t colour,
                   std::vector<uint32_t>& target) {
  const uint64_t row = static_cast<uint64_t>(width) * (colour + 1);
  // A colour picture 5 pixels wide has rows of 10 bytes, but the codec's take (5 + 1) / 2 * 4 =
  // 12.
  const uint64_t stride = colour != 0 ? (static_cast<uint64_t>(width) + 1) / 2 * 4 : row;
  if (picture.size() < stride * height || !EnsureBytes(target, row * height)) return false;
  uint8_t* to = BufferBytes(target).data();
  for (int32_t y = 0; y < height; ++y) std::memcpy(to + y * row, picture.data() + y * stride, row);
  return true;
}

}  // namespace

// Grows buffer to hold bytes and never shrinks it; false beyond 2^30 words or when memory runs
// out. Growing may move the storage, so spans taken earlier must not be used after.
bool EnsureBytes(std::vector<uint32_t>& buffer, uint64_t bytes) {
  // Rounded up with at least one byte to spare: 7 bytes take 2 words, 8 take 3.
  const uint64_t words = bytes / 4 + 1;
  if (words > (1ULL << 30)) return false;
  try {
    if (buffer.size() < words) buffer.resize(static_cast<size_t>(words));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::span<uint8_t> BufferBytes(std::vector<uint32_t>& buffer) {
  return {reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * sizeof(uint32_t)};
}

MediaHooks::MediaHooks(TFrameList* soundOf) {
  // Only a TFrameList_v3 gets sound; for another list, or null, sound_ stays empty and the sound
  // calls below return false.
  if (auto* v3 = dynamic_cast<TFrameList_v3*>(soundOf)) sound_ = std::make_unique<FileSound>(*v3, BoundSoundServices());
}

MediaHooks::~MediaHooks() { ReleaseH264Decoder(h264_); }

// Sound belongs to the one list given at construction; a call for another list is refused, here
// and in the three methods below.
bool MediaHooks::PlaySoundByTime(TFrameList& list, int64_t ms, double divisor) {
  return sound_ != nullptr && &list == &sound_->List() && sound_->PlaySoundByTime(ms, divisor);
}

bool MediaHooks::PlaySound(TFrameList& list, int32_t device) {
  return sound_ != nullptr && &list == &sound_->List() && sound_->PlaySound(device);
}

bool MediaHooks::StopSound(TFrameList& list) {
  return sound_ != nullptr && &list == &sound_->List() && sound_->StopSound();
}

bool MediaHooks::SoundContinues(TFrameList& list, int64_t ms) {
  return sound_ != nullptr && &list == &sound_->List() && sound_->SoundContinues(ms);
}

int32_t MediaHooks::DecodeCounter() { return static_cast<int32_t>(JpegDecodeCounter().load()); }

// Dropping the decoder drops its reference pictures; the next H.264 frame gets a new one, led by
// its parameter sets.
void MediaHooks::ForgetReferences(TFrameList& /*list*/) {
  ReleaseH264Decoder(h264_);
  h264_ = nullptr;
}

bool MediaHooks::DrawFrame(TFrameList& list, const DecodedPicture& picture, platform::HWND window) {
  return display_.Draw(list, picture, window);
}

bool MediaHooks::DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture) {
  bool tryNext = false;
  bool ok = DecodePass(list, frame, paired, picture, &tryNext);
  picture->frame = frame.Index;
  if (ok || !tryNext) return ok;
  // An H.264 frame that completes no picture: the next one may.
  const int32_t next = frame.Index + 1;
  const TFrameInfo nextFrame = list.GetFrameInfo(next);
  if (nextFrame.Index != next) return false;
  // Tried without a pair and only once: what this pass puts in tryNext is not looked at.
  ok = DecodePass(list, nextFrame, -1, picture, &tryNext);
  picture->frame = next;
  return ok;
}

bool MediaHooks::DecodePass(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture,
                            bool* tryNext) {
  *tryNext = false;
  shortfall_ = Shortfall::kNone;
  // The result is judged only after the pair and the decoder have been seen to, so those steps run
  // for an unread frame too.
  const bool read = ReadData(list, frame, list.FrameData);
  TFrameInfo pair;
  bool pairRead = false;
  if (list.FullFrameMode && paired >= 0 && paired != frame.Index) {
    pair = list.GetFrameInfo(paired);
    pairRead = pair.Index == paired && ReadData(list, pair, list.PairData);
    // Not a failure by itself: the frame is still decoded, without its pair.
    if (!pairRead) shortfall_ = Shortfall::kPairUnread;
  }

  if (IsH264(frame.Type)) {
    if (h264_ == nullptr) {
      h264_ = CreateH264Decoder();
      h264Fresh_ = true;
    }
  } else if (h264_ != nullptr) {
    ReleaseH264Decoder(h264_);
    h264_ = nullptr;
  }
  if (!read) {
    shortfall_ = Shortfall::kFrameUnread;
    return false;
  }
  const std::span<const uint8_t> data = DataOf(list.FrameData, frame.Size);

  bool ok = false;
  int32_t type = frame.Type;
  if (type == 0 && list.Version == 0) {
    JpegHeader header;
    // Type 0 tells nothing of the format, so the data is asked. Only the not-JPEG answer leads to
    // the wavelet decoder; after any other header error DecodeJpeg is tried.
    if (JpegReadHeader(data, &header) == QUENLET_NOT_JPEG) {
      ok = DecodeWavelet(list, frame.Index, data, picture);
    } else if (DecodeJpeg(data, list.PictureBuf, &header)) {
      type = header.colour ? 2 : 1;
      Record(list, frame.Index, header, type);
      *picture = {header.width, header.height, header.colour + 1, type};
      ok = true;
    }
  } else if (IsJpeg(type)) {
    JpegHeader header;
    if (DecodeJpeg(data, list.PictureBuf, &header)) {
      Record(list, frame.Index, header, 0);
      *picture = {header.width, header.height, header.colour + 1, type};
      ok = true;
      // A pair that was read but does not decode fails the whole pass, although the frame's own
      // picture is already in PictureBuf.
      if (pairRead) {
        JpegHeader pairHeader;
        ok = DecodeJpeg(DataOf(list.PairData, pair.Size), list.PairPictureBuf, &pairHeader);
        if (ok) {
          Record(list, pair.Index, pairHeader, 0);
        } else {
          shortfall_ = Shortfall::kPairUndecoded;
        }
      }
    }
  } else if (type == 3 || type == 4) {
    ok = DecodeWavelet(list, frame.Index, data, picture);
  } else if (type == 5 || type == 6) {
    const int32_t bytesPerPixel = type == 5 ? 1 : 2;
    const int64_t bytes = static_cast<int64_t>(frame.Width) * frame.Height * bytesPerPixel;
    // The stored size must cover the picture: 640 x 480 of type 6 needs 614400 bytes. More is
    // accepted and copied along.
    if (SideOk(frame.Width) && SideOk(frame.Height) && frame.Size >= bytes) {
      ok = CopyRaw(data, list.PictureBuf);
      if (ok && pairRead) ok = CopyRaw(DataOf(list.PairData, pair.Size), list.PairPictureBuf);
      *picture = {frame.Width, frame.Height, bytesPerPixel, type};
    }
  } else if (IsH264(type)) {
    ok = DecodeH264(list, frame, picture, tryNext);
  }
  return ok;
}

bool MediaHooks::DecodeH264(TFrameList& list, const TFrameInfo& frame, DecodedPicture* picture, bool* tryNext) {
  if (h264_ == nullptr) return false;
  const std::span<const uint8_t> data = DataOf(list.FrameData, frame.Size);
  std::vector<uint8_t> lead;
  // Worked out once per decoder, since InForceAt may read back through earlier key frames in the
  // file.
  if (h264Fresh_) {
    FileFrames file(list);
    lead = parameterSets_.InForceAt(frame.Index, data, file);
  }
  // Cleared whatever the decode gives, so a second pass in DecodeFrame sends the next frame
  // without the sets.
  h264Fresh_ = false;
  H264Picture decoded;
  const int32_t result = DecodeH264Frame(h264_, data, static_cast<uint32_t>(frame.Index), &decoded, lead);
  // Any failure here lets DecodeFrame try the next frame; the refusals further down do not.
  if (result != 0) {
    *tryNext = true;
    return false;
  }
  if (!SideOk(decoded.width) || !SideOk(decoded.height)) return false;
  // Copied out because decoded gives its buffer back to the codec when this method returns.
  if (!CopyCodecRows(decoded.Bytes(), decoded.width, decoded.height, decoded.colour, list.PictureBuf)) return false;
  JpegHeader header{decoded.width, decoded.height, decoded.colour, 0};
  Record(list, frame.Index, header, 0);
  *picture = {decoded.width, decoded.height, decoded.colour + 1, frame.Type};
  return true;
}

}  // namespace brisca
