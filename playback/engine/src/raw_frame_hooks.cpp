/*
 * Reads uncompressed pictures straight from the recording into the list's picture buffer and
 * exchanges that buffer with the shown one. Decoding writes only to PictureBuf, so the shown
 * picture stays intact until ShowDecodedPicture swaps the two. Drawing does nothing and reports
 * success.
 */
#include "engine/playback_hooks.h"

namespace brisca {
namespace {

// Larger pictures are not recorded; the bound keeps sizes from damaged
// headers from growing the picture buffer without end.
constexpr int32_t kMaxSide = 8192;

}  // namespace

void ShowDecodedPicture(TFrameList& list) {
  list.PictureBuf.swap(list.ShownBuf);
  list.PairPictureBuf.swap(list.ShownPairBuf);
}

bool RawFrameHooks::DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t /*paired*/,
                                DecodedPicture* picture) {
  if (frame.Type != 5 && frame.Type != 6) return false;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > kMaxSide || frame.Height > kMaxSide) return false;
  if (frame.Offset < 0 || !list.FileHandle) return false;
  const int32_t bytesPerPixel = frame.Type == 5 ? 1 : 2;
  const int64_t bytes = static_cast<int64_t>(frame.Width) * frame.Height * bytesPerPixel;
  // A frame holding fewer bytes than its dimensions need is refused, since the read below would
  // run past its data.
  if (frame.Size < bytes) return false;
  // Rounds up to whole 4-byte words: a 5 by 3 picture of type 5 has 15 bytes and needs 4 words.
  const auto words = static_cast<size_t>((bytes + 3) / 4);
  // The buffer only grows here, so its size can exceed the current picture's; take the dimensions
  // from the picture instead.
  if (list.PictureBuf.size() < words) list.PictureBuf.resize(words);
  std::span<uint8_t> target(reinterpret_cast<uint8_t*>(list.PictureBuf.data()), static_cast<size_t>(bytes));
  if (list.FileHandle->readAt(static_cast<uint64_t>(frame.Offset), target) != 0) return false;
  picture->width = frame.Width;
  picture->height = frame.Height;
  picture->bytesPerPixel = bytesPerPixel;
  picture->type = frame.Type;
  return true;
}

bool RawFrameHooks::DrawFrame(TFrameList& /*list*/, const DecodedPicture& /*picture*/, platform::HWND /*window*/) {
  return true;
}

}  // namespace brisca
