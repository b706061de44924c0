#include "fragment_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "ms_per_day.h"
#include "picture.h"
#include "picture_coders.h"
#include "platform/text.h"
#include "sound_coders.h"

namespace archive_gen {
namespace {

constexpr uint32_t kEofMark = 0x13572468;
constexpr int32_t kRecIndex = 1, kRecVideo = 2, kRecSound = 3, kRecText = 4;
// A camera's sensor noise, in luma steps either way.
constexpr int kCameraNoise = 3;

class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t>& out) : out_(out) {}
  int64_t size() const { return static_cast<int64_t>(out_.size()); }
  void raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void i32(int32_t v) { raw(&v, 4); }
  void i64(int64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void text(const char* s) { raw(s, std::strlen(s)); }

 private:
  std::vector<uint8_t>& out_;
};

uint32_t WordAt(const std::vector<uint8_t>& b, int64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void PutWord(std::vector<uint8_t>& b, int64_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Sets the check word at checkAt so that the words from start up to
// start + length XOR to 0.
void SealCheck(std::vector<uint8_t>& b, int64_t start, int64_t length, int64_t checkAt) {
  PutWord(b, checkAt, 0);
  uint32_t x = 0;
  for (int64_t at = start; at + 4 <= start + length; at += 4) x ^= WordAt(b, at);
  PutWord(b, checkAt, x);
}

struct VideoPayload {
  std::vector<uint8_t> data;
  int64_t ms = 0;
  double msFraction = 0;  // beyond ms, with framesPerSecond
  int32_t type = 0, odd = 0, width = 0, height = 0, bwc = 0, cmp = 0, sIdx = -1;
};

bool ColourKind(FrameKind kind) {
  return kind == FrameKind::RawUyvy || kind == FrameKind::JpegColour || kind == FrameKind::WaveletColour;
}

// Pixel pairs share their colour in UYVY pictures and 4:2:0 H.264.
bool NeedsEvenWidth(const FragmentSpec& spec) {
  return ColourKind(spec.kind) || (spec.kind == FrameKind::H264 && spec.h264Chroma == H264Chroma::Yuv420);
}

// The NAL units of an access unit: where each begins, its start code (with
// a leading zero byte) included, and its type.
std::vector<std::pair<size_t, int>> NalUnits(const std::vector<uint8_t>& unit) {
  std::vector<std::pair<size_t, int>> units;
  for (size_t at = 0; at + 3 < unit.size(); ++at) {
    if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1) {
      units.emplace_back(at > 0 && unit[at - 1] == 0 ? at - 1 : at, unit[at + 3] & 0x1F);
      at += 2;
    }
  }
  return units;
}

// The access unit without its NAL units of the given types.
std::vector<uint8_t> WithoutUnits(const std::vector<uint8_t>& unit, std::initializer_list<int> types) {
  const auto units = NalUnits(unit);
  std::vector<uint8_t> kept(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(units.empty() ? unit.size()
                                                                                               : units[0].first));
  for (size_t i = 0; i < units.size(); ++i) {
    const size_t end = i + 1 < units.size() ? units[i + 1].first : unit.size();
    if (std::find(types.begin(), types.end(), units[i].second) == types.end()) {
      kept.insert(kept.end(), unit.begin() + static_cast<ptrdiff_t>(units[i].first),
                  unit.begin() + static_cast<ptrdiff_t>(end));
    }
  }
  return kept;
}

// The key frame's access unit with a stray unit: a short picture set before
// its first slice, or a large sequence set before its first sequence set.
std::vector<uint8_t> WithStrayUnit(std::vector<uint8_t> unit, H264StrayUnit stray) {
  if (stray == H264StrayUnit::None) return unit;
  std::vector<uint8_t> extra;
  size_t at = unit.size();
  const auto units = NalUnits(unit);
  if (stray == H264StrayUnit::ShortPictureSet) {
    extra = {0, 0, 0, 1, 0x68, 0x80};
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
      if (it->second >= 1 && it->second <= 5) at = it->first;
    }
  } else {
    // Baseline, level 3.0, id 1, 352 x 288, its fields ended; then filler.
    extra = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0x56, 0x81, 0x60, 0x96, 0x40};
    extra.resize(65'530, 0x55);
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
      if (it->second == 7) at = it->first;
    }
  }
  unit.insert(unit.begin() + static_cast<ptrdiff_t>(at), extra.begin(), extra.end());
  return unit;
}

std::optional<std::vector<VideoPayload>> MakeVideo(const FragmentSpec& spec, std::string* error) {
  if (spec.kind == FrameKind::H264 && spec.fields) {
    *error = "H.264 frames are whole pictures: --fields does not apply";
    return std::nullopt;
  }
  if (spec.h264StartInGroup < 0 || (spec.h264StartInGroup > 0 && (spec.kind != FrameKind::H264 ||
                                                                    spec.h264StartInGroup >= std::max(1, spec.gop)))) {
    *error = "an H.264 file starts 0 to gop - 1 frames into a group";
    return std::nullopt;
  }
  const bool h264Kind = spec.kind == FrameKind::H264;
  if (!h264Kind && (spec.h264PictureSetOnce || spec.h264ChangeAt != 0 || spec.h264StrayUnit != H264StrayUnit::None)) {
    *error = "the parameter-set and stream-change options are for H.264";
    return std::nullopt;
  }
  if (spec.h264ChangeAt < 0 || (spec.h264ChangeAt > 0 && spec.h264ChangeAt >= spec.frames) ||
      spec.h264ChangeWidth < 0 || spec.h264ChangeHeight < 0 ||
      (spec.h264ChangeWidth > 0) != (spec.h264ChangeHeight > 0) ||
      ((spec.h264ChangeWidth > 0 || spec.h264ChangeToCabac) && spec.h264ChangeAt == 0)) {
    *error = "an H.264 stream changes at a frame 1 to frames - 1, to a width and height both given";
    return std::nullopt;
  }
  // Pictures coded before the file's first frame, then left out of it.
  const int lead = spec.h264StartInGroup;
  const bool colour = ColourKind(spec.kind);
  const int height = spec.fields ? spec.height / 2 : spec.height;
  // The picture size of file frame i.
  const auto changed = [&spec](int i) { return spec.h264ChangeAt > 0 && i >= spec.h264ChangeAt; };
  const auto widthOf = [&](int i) { return changed(i) && spec.h264ChangeWidth > 0 ? spec.h264ChangeWidth : spec.width; };
  const auto heightOf = [&](int i) { return changed(i) && spec.h264ChangeHeight > 0 ? spec.h264ChangeHeight : height; };
  std::unique_ptr<H264Encoder> h264;
  const auto startStream = [&](int i) {
    std::optional<bool> cabac;
    if (spec.h264ChangeToCabac) cabac = changed(i);
    h264 = H264Encoder::Create(widthOf(i), heightOf(i), std::max(1, spec.gop), spec.cameraLike, spec.h264Chroma,
                               error, cabac);
    return h264 != nullptr;
  };
  if (h264Kind && !startStream(-lead)) return std::nullopt;
  std::vector<H264Frame> coded;
  const auto flush = [&] {
    auto rest = h264->Flush();
    if (!rest) {
      *error = "H.264 coding failed";
      return false;
    }
    coded.insert(coded.end(), rest->begin(), rest->end());
    return true;
  };
  std::mt19937 random(spec.seed);
  std::vector<VideoPayload> out;
  int lastKey = -1;
  for (int n = 0; n < lead + spec.frames; ++n) {
    const int i = n - lead;
    VideoPayload v;
    v.ms = spec.fields ? spec.startMs + static_cast<int64_t>(i / 2) * spec.frameIntervalMs + (i % 2) * 20
                       : spec.startMs + static_cast<int64_t>(i) * spec.frameIntervalMs;
    if (spec.framesPerSecond > 0 && !spec.fields) {
      v.ms = spec.startMs + int64_t{i} * 1000 / spec.framesPerSecond;
      v.msFraction = static_cast<double>(int64_t{i} * 1000 % spec.framesPerSecond) / spec.framesPerSecond;
    }
    v.width = widthOf(i);
    v.height = heightOf(i);
    v.bwc = colour ? 1 : 0;
    if (spec.fields) {
      v.odd = i % 2;
      v.sIdx = v.odd == 0 ? (i + 1 < spec.frames ? i + 1 : -1) : i - 1;
    }
    if (spec.kind == FrameKind::Opaque) {
      v.type = spec.opaqueType;
      const int size = static_cast<size_t>(i) < spec.opaqueSizes.size() ? spec.opaqueSizes[static_cast<size_t>(i)]
                                                                        : spec.opaqueSize;
      v.data.resize(static_cast<size_t>(std::max(0, size)));
      for (auto& byte : v.data) byte = static_cast<uint8_t>(random());
      out.push_back(std::move(v));
      continue;
    }
    const int noise = spec.cameraLike && spec.kind == FrameKind::H264 ? kCameraNoise : 0;
    const Picture picture = DrawPicture(v.width, v.height, colour, Stamp{spec.camera, v.ms}, n, spec.seed, noise);
    switch (spec.kind) {
      case FrameKind::RawGrey:
      case FrameKind::RawUyvy:
        v.type = colour ? 6 : 5;
        v.data = picture.bytes;
        break;
      case FrameKind::JpegGrey:
      case FrameKind::JpegColour: {
        auto jpeg = EncodeJpeg(picture, spec.jpegQuality);
        if (!jpeg) {
          *error = "JPEG coding failed";
          return std::nullopt;
        }
        v.type = colour ? 2 : 1;
        v.cmp = spec.jpegQuality;
        v.data = std::move(*jpeg);
        break;
      }
      case FrameKind::H264: {
        if (i > 0 && i == spec.h264ChangeAt && (!flush() || !startStream(i))) return std::nullopt;
        auto units = h264->Encode(picture);
        if (!units) {
          *error = "H.264 coding failed";
          return std::nullopt;
        }
        coded.insert(coded.end(), units->begin(), units->end());
        break;
      }
      case FrameKind::WaveletGrey:
      case FrameKind::WaveletColour: {
        auto payload = EncodeWavelet(picture, spec.waveletQuality);
        if (!payload) {
          *error = "wavelet coding failed: the width must be 176, 352, 720 or at most 192, the picture "
                   "within the decoder's storage, the quality 0 to 14";
          return std::nullopt;
        }
        v.type = colour ? 4 : 3;
        v.cmp = spec.waveletQuality;
        v.data = std::move(*payload);
        break;
      }
      case FrameKind::Opaque:
        break;
    }
    out.push_back(std::move(v));
  }
  if (h264) {
    if (!flush()) return std::nullopt;
    if (coded.size() != out.size()) {
      *error = "H.264 encoder gave " + std::to_string(coded.size()) + " access units for " +
               std::to_string(out.size()) + " pictures";
      return std::nullopt;
    }
    out.erase(out.begin(), out.begin() + lead);
    coded.erase(coded.begin(), coded.begin() + lead);
    for (size_t i = 0; i < out.size(); ++i) {
      // Key frames after the first of their stream may go without sets.
      const bool laterKey = coded[i].key && lastKey >= 0 && static_cast<int>(i) != spec.h264ChangeAt;
      if (laterKey && spec.h264ParameterSetsOnce) {
        out[i].data = WithoutUnits(coded[i].data, {7, 8});
      } else if (laterKey && spec.h264PictureSetOnce) {
        out[i].data = WithoutUnits(coded[i].data, {8});
      } else if (coded[i].key && lastKey < 0) {
        out[i].data = WithStrayUnit(std::move(coded[i].data), spec.h264StrayUnit);
      } else {
        out[i].data = std::move(coded[i].data);
      }
      if (coded[i].key) lastKey = static_cast<int>(i);
      out[i].type = coded[i].key ? 17 : 16;
      out[i].sIdx = coded[i].key ? -1 : lastKey;
    }
  }
  if (spec.storedType != 0) {
    for (VideoPayload& v : out) v.type = spec.storedType;
  }
  return out;
}

std::vector<std::string> TextLines(const FragmentSpec& spec, int64_t ms) {
  const int64_t ofDay = ((ms % kMsPerDay) + kMsPerDay) % kMsPerDay;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(ofDay / 3'600'000),
                static_cast<int>(ofDay / 60'000 % 60), static_cast<int>(ofDay / 1000 % 60));
  return {platform::Utf8ToCp1251("Камера " + std::to_string(spec.camera)), clock};
}

void FileHeader(Bytes& b, std::vector<uint8_t>& out, uint32_t version, double fileDate, const std::string& name) {
  const int64_t start = b.size();
  b.text("KORVFILE");
  b.u32(version);
  b.f64(fileDate);
  char field[32] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 31));
  b.raw(field, 32);
  b.u32(0);
  SealCheck(out, start, 56, start + 52);
}

void BuildV0ToV2(const FragmentSpec& spec, const std::vector<VideoPayload>& video, Fragment& f) {
  Bytes b(f.bytes);
  const int64_t day = video.empty() ? spec.startMs / kMsPerDay : video.front().ms / kMsPerDay;
  f.fileDate = spec.fileDate == FileDateMode::None ? 0.0 : static_cast<double>(day);
  if (spec.version == 0) {
    b.f64(f.fileDate);
  } else {
    FileHeader(b, f.bytes, static_cast<uint32_t>(spec.version), f.fileDate, platform::Utf8ToCp1251(spec.cameraName));
  }
  for (const auto& v : video) {
    ExpectedFrame e;
    e.headerOffset = b.size();
    e.time = MsToTimeOfDay(v.ms);
    e.ms = v.ms;
    e.size = static_cast<int32_t>(v.data.size());
    if (spec.version == 0) {
      b.f64(e.time);
      b.i32(e.size);
    } else {
      b.text("IDHEADER");
      b.f64(e.time);
      b.i32(e.size);
      b.u16(static_cast<uint16_t>(v.bwc));
      b.u16(static_cast<uint16_t>(v.width));
      b.u16(static_cast<uint16_t>(v.height));
      b.u16(static_cast<uint16_t>(v.cmp));
      b.u16(static_cast<uint16_t>(v.type));
      b.u16(static_cast<uint16_t>(v.odd));
      b.u32(0);
      SealCheck(f.bytes, e.headerOffset, 36, e.headerOffset + 32);
      e.type = v.type;
      e.odd = v.odd;
      e.width = v.width;
      e.height = v.height;
      e.bwc = v.bwc;
    }
    e.offset = b.size();
    b.raw(v.data.data(), v.data.size());
    f.frames.push_back(e);
  }
  f.firstTime = f.frames.empty() ? 0 : f.frames.front().time;
  f.lastFrameTime = f.frames.empty() ? 0 : f.frames.back().time;
  const auto count = static_cast<uint32_t>(f.frames.size());
  if (spec.version == 2) {
    f.indexOffset = b.size();
    for (size_t i = 0; i < f.frames.size(); ++i) {
      b.u32(static_cast<uint32_t>(f.frames[i].offset));
      b.i32(i == 0 ? 0 : static_cast<int32_t>(f.frames[i].ms - f.frames[i - 1].ms));
    }
    b.u32(0);
    SealCheck(f.bytes, f.indexOffset, b.size() - f.indexOffset, b.size() - 4);
    f.tailOffset = b.size();
    b.u32(static_cast<uint32_t>(f.indexOffset));
  } else {
    f.tailOffset = b.size();
  }
  b.f64(f.lastFrameTime);
  if (spec.version == 0) {
    b.u32(kEofMark);
    b.u32(count);
  } else {
    b.u32(count);
    b.u32(kEofMark);
  }
}

struct Record {
  int64_t ms = 0;
  int32_t recType = 0;
  size_t item = 0;  // index into video, or block/record number
};

bool BuildV3(const FragmentSpec& spec, const std::vector<VideoPayload>& video, Fragment& f, std::string* error) {
  std::unique_ptr<SoundEncoder> sound;
  if (spec.sound) {
    sound = SoundEncoder::Create(spec.soundKind, spec.g726Bits, spec.sampleRate, error);
    if (!sound) return false;
  }
  const SoundFormat soundFormat = SoundFormatOf(spec.soundKind, spec.g726Bits);
  const int samplesPerBlock = static_cast<int>(static_cast<int64_t>(spec.sampleRate) * spec.soundBlockMs / 1000);
  Bytes b(f.bytes);
  std::vector<Record> records;
  for (size_t i = 0; i < video.size(); ++i) records.push_back({video[i].ms, kRecVideo, i});
  const int64_t end = video.empty()                ? spec.startMs
                      : spec.framesPerSecond > 0 ? spec.startMs + int64_t{spec.frames} * 1000 / spec.framesPerSecond
                                                 : video.back().ms + spec.frameIntervalMs;
  if (spec.sound && spec.soundBlockMs > 0) {
    size_t k = 0;
    for (int64_t ms = spec.startMs; ms < end; ms += spec.soundBlockMs) records.push_back({ms, kRecSound, k++});
  }
  if (spec.text && spec.textEveryMs > 0) {
    size_t k = 0;
    for (int64_t ms = spec.startMs; ms < end; ms += spec.textEveryMs) records.push_back({ms, kRecText, k++});
  }
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& c) { return a.ms < c.ms; });

  const int64_t firstMs = records.empty() ? spec.startMs : records.front().ms;
  switch (spec.fileDate) {
    case FileDateMode::Midnight: f.fileDate = static_cast<double>(firstMs / kMsPerDay); break;
    case FileDateMode::FirstRecord: f.fileDate = MsToDateTime(firstMs); break;
    case FileDateMode::None: f.fileDate = 0.0; break;
  }
  FileHeader(b, f.bytes, 3, f.fileDate, platform::Utf8ToCp1251(spec.cameraName));
  f.firstTime = MsToDateTime(firstMs);

  struct IndexEntry {
    int32_t type;
    int64_t offset;
    int32_t difTime;
  };
  std::vector<IndexEntry> index;
  for (const auto& r : records) {
    const int64_t at = b.size();
    const double time =
        MsToDateTime(r.ms) + (r.recType == kRecVideo ? video[r.item].msFraction / static_cast<double>(kMsPerDay) : 0);
    auto prefix = [&](int32_t length, int32_t dataSize) {
      b.text("IDHEADER");
      b.i32(length);
      b.i32(r.recType);
      b.f64(time);
      b.i32(dataSize);
    };
    if (r.recType == kRecVideo) {
      const auto& v = video[r.item];
      prefix(48, static_cast<int32_t>(v.data.size()));
      b.u16(static_cast<uint16_t>(v.bwc));
      b.u16(static_cast<uint16_t>(v.width));
      b.u16(static_cast<uint16_t>(v.height));
      b.u16(static_cast<uint16_t>(v.cmp));
      b.u16(static_cast<uint16_t>(v.type));
      b.u16(static_cast<uint16_t>(v.odd));
      b.i32(v.sIdx);
      b.u32(0);
      SealCheck(f.bytes, at, 48, at + 44);
      ExpectedFrame e{time, at, b.size(), static_cast<int32_t>(v.data.size()), v.type, v.odd, v.width, v.height,
                      v.bwc, v.sIdx, v.ms};
      b.raw(v.data.data(), v.data.size());
      f.frames.push_back(e);
    } else if (r.recType == kRecSound) {
      const int hz = spec.toneHz > 0 ? spec.toneHz : ToneHz(spec.camera);
      const auto pcm = ToneSamples(hz, spec.sampleRate, static_cast<int64_t>(r.item) * samplesPerBlock,
                                   samplesPerBlock);
      std::vector<uint8_t> data;
      if (!sound->Encode(pcm, &data)) {
        *error = "sound coding failed";
        return false;
      }
      prefix(44, static_cast<int32_t>(data.size()));
      b.u16(static_cast<uint16_t>(spec.sampleRate));
      b.u8(static_cast<uint8_t>(soundFormat.bps));
      b.u8(1);
      b.i32(spec.soundBlockMs);
      b.i32(soundFormat.packType);
      b.u32(0);
      SealCheck(f.bytes, at, 44, at + 40);
      f.sounds.push_back({time, at, b.size(), static_cast<int32_t>(data.size()), spec.sampleRate, soundFormat.bps,
                          spec.soundBlockMs, soundFormat.packType});
      b.raw(data.data(), data.size());
    } else {
      std::vector<uint8_t> data;
      Bytes d(data);
      const auto lines = TextLines(spec, r.ms);
      for (const auto& line : lines) {
        d.u32(static_cast<uint32_t>(line.size()));
        d.raw(line.data(), line.size());
      }
      prefix(36, static_cast<int32_t>(data.size()));
      b.i32(static_cast<int32_t>(lines.size()));
      b.u32(0);
      SealCheck(f.bytes, at, 36, at + 32);
      f.texts.push_back({time, at, b.size(), static_cast<int32_t>(data.size()), static_cast<int32_t>(lines.size())});
      b.raw(data.data(), data.size());
    }
    index.push_back({r.recType, b.size() - (r.recType == kRecVideo   ? static_cast<int64_t>(video[r.item].data.size())
                                             : r.recType == kRecSound ? f.sounds.back().size
                                                                      : f.texts.back().size),
                     static_cast<int32_t>(r.ms - firstMs)});
  }
  f.lastFrameTime = f.frames.empty() ? 0 : f.frames.back().time;

  f.indexOffset = b.size();
  std::vector<uint8_t> entries;
  Bytes e(entries);
  for (const auto& entry : index) {
    e.i32(entry.type);
    e.i64(entry.offset);
    e.i32(entry.difTime);
  }
  uint32_t seed = 0;
  for (size_t at = 0; at < entries.size(); at += 4) seed ^= WordAt(entries, static_cast<int64_t>(at));
  b.text("IDHEADER");
  b.i32(40);
  b.i32(kRecIndex);
  b.f64(0);
  b.i32(static_cast<int32_t>(entries.size()));
  b.u32(static_cast<uint32_t>(index.size()));
  b.u32(seed);
  b.u32(0);
  SealCheck(f.bytes, f.indexOffset, 40, f.indexOffset + 36);
  b.raw(entries.data(), entries.size());
  f.tailOffset = b.size();
  b.i64(f.indexOffset);
  b.f64(f.lastFrameTime);
  b.u32(kEofMark);
  return true;
}

int64_t MiddleFrameHeader(const Fragment& f) { return f.frames[f.frames.size() / 2].headerOffset; }

// Changes one 32-bit field of the middle frame's header and keeps the header's check valid.
void SetMiddleField(Fragment& f, int64_t fieldAt, uint32_t value) {
  const int64_t h = MiddleFrameHeader(f);
  PutWord(f.bytes, h + fieldAt, value);
  if (f.version == 1 || f.version == 2) SealCheck(f.bytes, h, 36, h + 32);
  if (f.version == 3) SealCheck(f.bytes, h, 48, h + 44);
}

void DropIndexAndTail(Fragment& f) { f.bytes.resize(static_cast<size_t>(f.version == 3 || f.version == 2 ? f.indexOffset : f.tailOffset)); }

}  // namespace

double MsToDateTime(int64_t ms) {
  const int64_t day = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  return static_cast<double>(day) + static_cast<double>(ms - day * kMsPerDay) / static_cast<double>(kMsPerDay);
}

double MsToTimeOfDay(int64_t ms) {
  return static_cast<double>(((ms % kMsPerDay) + kMsPerDay) % kMsPerDay) / static_cast<double>(kMsPerDay);
}

std::optional<Fragment> BuildFragment(const FragmentSpec& spec, std::string* error) {
  if (spec.version < 0 || spec.version > 3) {
    *error = "version must be 0 to 3";
    return std::nullopt;
  }
  if (spec.frames < 0 || spec.width < 48 || spec.height < (spec.fields ? 32 : 16) ||
      (NeedsEvenWidth(spec) && spec.width % 2 != 0)) {
    *error = "bad frame count or picture size (width at least 48, even for colour and 4:2:0 H.264; height at least "
             "16 a picture)";
    return std::nullopt;
  }
  if (const std::string problem = SoundSpecProblem(spec); !problem.empty()) {
    *error = problem;
    return std::nullopt;
  }
  auto video = MakeVideo(spec, error);
  if (!video) return std::nullopt;
  Fragment f;
  f.version = spec.version;
  if (spec.version == 3) {
    if (!BuildV3(spec, *video, f, error)) return std::nullopt;
  } else {
    BuildV0ToV2(spec, *video, f);
  }
  return f;
}

bool DamageApplies(Damage damage, int version) {
  switch (damage) {
    case Damage::TailHugeCount: return version <= 2;
    case Damage::HeaderBadCheck:
    case Damage::FrameBadCheck: return version >= 1;
    case Damage::IndexBadCheck:
    case Damage::IndexOffsetOutside: return version >= 2;
    case Damage::IndexCountMismatch:
    case Damage::IndexCountOverflow:
    case Damage::RecLength0:
    case Damage::RecLength15:
    case Damage::RecLength16:
    case Damage::RecLength17:
    case Damage::RecLength49: return version == 3;
    default: return true;
  }
}

bool ApplyDamage(Fragment& f, Damage damage) {
  if (!DamageApplies(damage, f.version)) return false;
  const bool needsFrames = damage == Damage::FrameBadCheck || damage == Damage::NegativeSize ||
                           damage == Damage::HugeSize || damage == Damage::CutMidRecord ||
                           (damage >= Damage::RecLength0 && damage <= Damage::RecLength49);
  if (needsFrames && f.frames.empty()) return false;
  const int64_t sizeField = f.version == 0 ? 8 : f.version == 3 ? 24 : 16;
  switch (damage) {
    case Damage::None: break;
    case Damage::TailMissing: DropIndexAndTail(f); break;
    case Damage::TailBadMark:
      PutWord(f.bytes, static_cast<int64_t>(f.bytes.size()) - (f.version == 0 ? 8 : 4), kEofMark ^ 1);
      break;
    case Damage::TailHugeCount:
      PutWord(f.bytes, static_cast<int64_t>(f.bytes.size()) - (f.version == 0 ? 4 : 8), 0x7FFF'FFF0);
      break;
    case Damage::HeaderBadCheck: f.bytes[52] ^= 0x5A; break;
    case Damage::IndexBadCheck:
      if (f.version == 2) {
        f.bytes[static_cast<size_t>(f.tailOffset - 4)] ^= 0x01;
      } else {
        PutWord(f.bytes, f.indexOffset + 32, WordAt(f.bytes, f.indexOffset + 32) ^ 0x100);
        SealCheck(f.bytes, f.indexOffset, 40, f.indexOffset + 36);
      }
      break;
    case Damage::IndexCountMismatch:
    case Damage::IndexCountOverflow:
      PutWord(f.bytes, f.indexOffset + 28,
              WordAt(f.bytes, f.indexOffset + 28) + (damage == Damage::IndexCountMismatch ? 1 : 0x1000'0000));
      SealCheck(f.bytes, f.indexOffset, 40, f.indexOffset + 36);
      break;
    case Damage::IndexOffsetOutside:
      if (f.version == 2) {
        PutWord(f.bytes, f.tailOffset, 0xFFFF'FF00);
      } else {
        const int64_t far = int64_t{1} << 40;
        std::memcpy(f.bytes.data() + f.tailOffset, &far, 8);
      }
      break;
    case Damage::FrameBadCheck:
      f.bytes[static_cast<size_t>(MiddleFrameHeader(f) + (f.version == 3 ? 44 : 32))] ^= 0x10;
      break;
    case Damage::RecLength0:
    case Damage::RecLength15:
    case Damage::RecLength16:
    case Damage::RecLength17:
    case Damage::RecLength49: {
      static constexpr int32_t kLengths[] = {0, 15, 16, 17, 49};
      const int32_t length = kLengths[static_cast<int>(damage) - static_cast<int>(Damage::RecLength0)];
      DropIndexAndTail(f);
      const int64_t h = MiddleFrameHeader(f);
      PutWord(f.bytes, h + 8, static_cast<uint32_t>(length));
      // Lengths a reader accepts get a check that holds over their words.
      if (length >= 16 && length <= 48) SealCheck(f.bytes, h, length, h + (length / 4 - 1) * 4);
      break;
    }
    case Damage::NegativeSize:
    case Damage::HugeSize:
      if (f.version == 3) DropIndexAndTail(f);
      SetMiddleField(f, sizeField, damage == Damage::NegativeSize ? static_cast<uint32_t>(-5) : 0x7FFF'FFF0u);
      break;
    case Damage::CutMidRecord: {
      const auto& e = f.frames[f.frames.size() / 2];
      f.bytes.resize(static_cast<size_t>(e.offset + e.size / 2));
      break;
    }
    case Damage::ZeroLength: f.bytes.clear(); break;
    case Damage::EightBytes: f.bytes.resize(std::min<size_t>(f.bytes.size(), 8)); break;
  }
  return true;
}

bool DamageFrame(Fragment& f, int frame, FrameDamage damage) {
  if (frame < 0 || frame >= static_cast<int>(f.frames.size())) return false;
  ExpectedFrame& e = f.frames[static_cast<size_t>(frame)];
  const auto data = f.bytes.begin() + e.offset;
  switch (damage) {
    case FrameDamage::Zeroed: std::fill(data, data + e.size, uint8_t{0}); break;
    case FrameDamage::Cut: std::fill(data + e.size / 2, data + e.size, uint8_t{0}); break;
    case FrameDamage::BadHeaderCheck:
      if (f.version == 0) return false;
      f.bytes[static_cast<size_t>(e.headerOffset + (f.version == 3 ? 44 : 32))] ^= 0x10;
      break;
    case FrameDamage::NoParameterSets: {
      // Annex B units: the header byte after each start code names the type.
      bool found = false;
      for (int64_t at = 0; at + 3 < e.size; ++at) {
        uint8_t& header = f.bytes[static_cast<size_t>(e.offset + at + 3)];
        const bool startCode = data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
        if (startCode && ((header & 0x1F) == 7 || (header & 0x1F) == 8)) {
          header = static_cast<uint8_t>((header & 0xE0) | 12);
          found = true;
        }
      }
      if (!found) return false;
      break;
    }
    case FrameDamage::RecordRemoved: {
      if (f.version != 3) return false;
      DropIndexAndTail(f);
      const int64_t from = e.headerOffset;
      const int64_t length = e.offset + e.size - from;
      f.bytes.erase(f.bytes.begin() + from, f.bytes.begin() + from + length);
      f.frames.erase(f.frames.begin() + frame);
      auto shift = [&](auto& records) {
        for (auto& later : records) {
          if (later.headerOffset > from) {
            later.headerOffset -= length;
            later.offset -= length;
          }
        }
      };
      shift(f.frames);
      shift(f.sounds);
      shift(f.texts);
      break;
    }
    case FrameDamage::FileEndsInside: {
      const int64_t end = e.offset + e.size / 2;
      f.bytes.resize(static_cast<size_t>(end));
      f.frames.resize(static_cast<size_t>(frame) + 1);
      std::erase_if(f.sounds, [end](const ExpectedSound& r) { return r.headerOffset >= end; });
      std::erase_if(f.texts, [end](const ExpectedText& r) { return r.headerOffset >= end; });
      break;
    }
  }
  return true;
}

const char* FrameDamageName(FrameDamage damage) {
  switch (damage) {
    case FrameDamage::Zeroed: return "zeroed";
    case FrameDamage::Cut: return "cut";
    case FrameDamage::BadHeaderCheck: return "bad-header-check";
    case FrameDamage::NoParameterSets: return "no-parameter-sets";
    case FrameDamage::RecordRemoved: return "record-removed";
    case FrameDamage::FileEndsInside: return "file-ends-inside";
  }
  return "?";
}

const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::None: return "none";
    case Damage::TailMissing: return "tail-missing";
    case Damage::TailBadMark: return "tail-bad-mark";
    case Damage::TailHugeCount: return "tail-huge-count";
    case Damage::HeaderBadCheck: return "header-bad-check";
    case Damage::IndexBadCheck: return "index-bad-check";
    case Damage::IndexCountMismatch: return "index-count-mismatch";
    case Damage::IndexCountOverflow: return "index-count-overflow";
    case Damage::IndexOffsetOutside: return "index-offset-outside";
    case Damage::FrameBadCheck: return "frame-bad-check";
    case Damage::RecLength0: return "reclength-0";
    case Damage::RecLength15: return "reclength-15";
    case Damage::RecLength16: return "reclength-16";
    case Damage::RecLength17: return "reclength-17";
    case Damage::RecLength49: return "reclength-49";
    case Damage::NegativeSize: return "negative-size";
    case Damage::HugeSize: return "huge-size";
    case Damage::CutMidRecord: return "cut-mid-record";
    case Damage::ZeroLength: return "zero-length";
    case Damage::EightBytes: return "eight-bytes";
  }
  return "?";
}

std::vector<Damage> AllDamages() {
  std::vector<Damage> all;
  for (int d = static_cast<int>(Damage::None); d <= static_cast<int>(Damage::EightBytes); ++d) {
    all.push_back(static_cast<Damage>(d));
  }
  return all;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace archive_gen
