// The playback hooks of an opened file that decode through the service
// libraries: JPEG frames through the JPEG library, wavelet frames through
// the wavelet decoder's length-checked entry, raw frames by copy and H.264
// frames through the codec library's stream decoder, which is made on the
// first H.264 frame and released when another Type comes. Each new decoder
// is first given the parameter sets in force at its first frame.
//
// Decoded pictures: JPEG, raw and H.264 pictures start at byte 0 of
// PictureBuf (colour: Y0 U Y1 V), wavelet pictures at byte 1 (U Y0 V Y1).
// Sizes come from the frame headers and the coded data, each bounded; a
// field pair that could not be read is not decoded.
//
// Thread-safety: one object per frame list; the engine calls it with the
// list's DecodeLock held. The wavelet decoder's calls are serialised
// process-wide.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/playback_hooks.h"
#include "media/h264_parameter_sets.h"
#include "media/frame_display.h"

class IObjectH264Decoder;

namespace brisca {

class FileSound;

// Largest frame data read from a file, and largest picture side accepted.
constexpr int32_t kMaxFrameBytes = 4'194'304;
constexpr int32_t kMaxPictureSide = 8192;

class MediaHooks : public PlaybackHooks {
 public:
  // soundOf: the list whose sound these hooks play (version 3 only), or null.
  explicit MediaHooks(TFrameList* soundOf = nullptr);
  ~MediaHooks() override;
  MediaHooks(const MediaHooks&) = delete;
  MediaHooks& operator=(const MediaHooks&) = delete;

  bool DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture) override;
  // Releases the H.264 decoder with the pictures it holds; the next H.264
  // frame makes a new one, given the stream's parameter sets first.
  void ForgetReferences(TFrameList& list) override;
  bool DrawFrame(TFrameList& list, const DecodedPicture& picture, platform::HWND window) override;
  int32_t BindWindow(TFrameList& list, platform::HWND window) override { return display_.Bind(list, window); }
  int32_t DecodeCounter() override;

  bool PlaySoundByTime(TFrameList& list, int64_t ms, double divisor) override;
  bool PlaySound(TFrameList& list, int32_t device) override;
  bool StopSound(TFrameList& list) override;
  bool SoundContinues(TFrameList& list, int64_t ms) override;

  // What the last DecodeFrame could not take of the frame and its pair, for
  // callers that tell why a frame was left out: data not read in full, or a
  // JPEG pair whose header (or data) did not decode. A pair that was not
  // read leaves the decode to the frame alone, so it is told beside a
  // picture.
  enum class Shortfall { kNone, kFrameUnread, kPairUnread, kPairUndecoded };
  Shortfall LastShortfall() const { return shortfall_; }

  bool HasH264Decoder() const { return h264_ != nullptr; }
  // Whether the renderer made a window object for this file.
  bool HasWindowObject() const { return display_.HasWindowObject(); }

 private:
  // One pass over frame (and its pair); pass 1 may move to the next frame
  // for H.264.
  bool DecodePass(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture,
                  bool* tryNext);
  bool DecodeH264(TFrameList& list, const TFrameInfo& frame, DecodedPicture* picture, bool* tryNext);

  IObjectH264Decoder* h264_ = nullptr;
  // Whether h264_ has been fed nothing yet.
  bool h264Fresh_ = false;
  H264ParameterSets parameterSets_;
  Shortfall shortfall_ = Shortfall::kNone;
  FrameDisplay display_;
  std::unique_ptr<FileSound> sound_;
};

// Grows a picture buffer to hold at least bytes (+1 spare byte); false when
// memory runs out.
bool EnsureBytes(std::vector<uint32_t>& buffer, uint64_t bytes);
// The bytes of a buffer.
std::span<uint8_t> BufferBytes(std::vector<uint32_t>& buffer);

}  // namespace brisca
