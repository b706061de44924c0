// The services the playback engine calls to decode, draw and sound a frame.
// Decoding, drawing and sound belong to other parts of the library; until
// they exist RawFrameHooks stands in: it decodes raw frames (Types 5 and 6)
// by copy, draws nothing and has no sound.
// Thread-safety: the engine calls the decode and draw hooks with the list's
// DecodeLock / BufferLock held (see each operation); a hooks object shared
// by several engines must be safe to call from their threads at once.
#pragma once

#include <cstdint>

#include "archive/frame_info.h"
#include "archive/frame_list.h"
#include "platform/window.h"

namespace brisca {

// Size of the picture a decode left in the list's PictureBuf.
struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;  // 1 grey, 2 colour (UYVY)
  int32_t type = 0;           // frame Type it was decoded from
  // The last frame the decode fed to its decoder, whose picture this is
  // (an H.264 frame that completes no picture makes the decoder take the
  // next one too); -1 for the frame asked. Set on failure as well.
  int32_t frame = -1;
};

class PlaybackHooks {
 public:
  virtual ~PlaybackHooks() = default;

  // Decodes frame (and, when paired >= 0, its other field) into the list's
  // PictureBuf / PairPictureBuf. Called with DecodeLock held. False: no
  // picture; of *picture only frame is then used.
  virtual bool DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture) = 0;
  // Drops the pictures the decoder keeps as references, so that no later
  // frame is decoded onto them. Called with DecodeLock held.
  virtual void ForgetReferences(TFrameList& /*list*/) {}
  // Draws the shown picture (ShownBuf / ShownPairBuf) into window; a picture
  // of width 0 (none) as the window's empty background. Called with
  // BufferLock held.
  virtual bool DrawFrame(TFrameList& list, const DecodedPicture& picture, platform::HWND window) = 0;
  // Binds the play window on the first Play; returns 0 or the error code to
  // keep in LastError.
  virtual int32_t BindWindow(TFrameList& /*list*/, platform::HWND /*window*/) { return 0; }
  // Number of JPEG decodes so far (PostFrameMsg's lParam).
  virtual int32_t DecodeCounter() { return 0; }
  // Releases what the hooks hold for the list (window binding, renderer
  // object, decoder) when the file is closed; the default keeps it until the
  // hooks are destroyed. May throw: the engine reports it and goes on
  // freeing the file.
  virtual void Release(TFrameList& /*list*/) {}

  // Sound of version-3 files; false when there is none. PlaySoundByTime
  // runs after every clock step with the play time (negative while the
  // clock waits for frame 0) and the speed divisor.
  virtual bool PlaySoundByTime(TFrameList& /*list*/, int64_t /*ms*/, double /*divisor*/) { return false; }
  virtual bool PlaySound(TFrameList& /*list*/, int32_t /*device*/) { return false; }
  virtual bool StopSound(TFrameList& /*list*/) { return false; }
  // True when sound lasts beyond ms.
  virtual bool SoundContinues(TFrameList& /*list*/, int64_t /*ms*/) { return false; }
};

// Makes the picture the last decode left the one windows show: swaps the
// decode and the shown buffers. REQUIRES: DecodeLock and BufferLock held.
void ShowDecodedPicture(TFrameList& list);

// Raw frames by copy, no drawing, no sound.
class RawFrameHooks : public PlaybackHooks {
 public:
  bool DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture) override;
  bool DrawFrame(TFrameList& list, const DecodedPicture& picture, platform::HWND window) override;
};

}  // namespace brisca
