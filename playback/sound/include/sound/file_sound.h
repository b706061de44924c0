// The sound of one version-3 file: its sound blocks played through the
// sound library's play slot on the port's play clock, at normal speed only.
// The playback thread calls PlaySoundByTime after every clock step; it
// keeps at most four blocks queued, starting at the block due and going on
// while blocks follow each other. IMA ADPCM blocks are decoded here through
// a converter object; G.711 and G.72x blocks go to the slot with their
// format tag, which decodes them.
//
// The slot reports every played block to a hidden window made by the first
// PlaySound in the calling thread (MM_WOM_DONE); OnBufferDone hands the
// report back to the slot.
//
// Thread-safety: PlaySound, StopSound and the done reports run in the
// client's thread, PlaySoundByTime in the playback thread; one lock (the
// list's SoundLock) serialises them and every call into the sound library.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/frame_list_v3.h"
#include "sound/adpcm_block_decoder.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "sound/sound_services.h"
#include "wrenna/wrenna_api.h"

namespace brisca {

// Blocks queued ahead of the play clock at most.
constexpr int32_t kMaxQueuedSoundBlocks = 4;
// The client's mark on its play parameter record.
constexpr uint32_t kSoundCallbackData = 1475;

class FileSound {
 public:
  FileSound(TFrameList_v3& list, SoundServices services);
  ~FileSound();
  FileSound(const FileSound&) = delete;
  FileSound& operator=(const FileSound&) = delete;

  // False when sound is already on.
  bool PlaySound(int32_t device);
  // False when sound is off.
  bool StopSound();
  // One step at play time ms with the clock's speed divisor; true when a
  // block was queued.
  bool PlaySoundByTime(int64_t ms, double divisor);
  // Whether the file's sound lasts beyond ms.
  bool SoundContinues(int64_t ms);
  // A block the slot reports played (the MM_WOM_DONE message's arguments).
  void OnBufferDone(platform::HWAVEOUT device, platform::WAVEHDR* header);

  TFrameList_v3& List() { return list_; }
  bool SoundOn();
  int32_t QueuedBlocks();
  platform::HWND Window();
  TPlayParam Param();

 private:
  bool QueueBlock(int32_t index);
  // False for a block that cannot be decoded or played, also when that throws.
  bool QueueSoundBlock(std::span<const uint8_t> data, const TSoundInfo& info);
  bool QueueSoundBlockOrThrow(std::span<const uint8_t> data, const TSoundInfo& info);
  bool PlayBlock(std::span<const uint8_t> pcm);
  // The block where sound starts at ms, or -1.
  int32_t BlockDueAt(int64_t ms);
  // The entry with its header read, or nullopt.
  std::optional<TSoundInfo> Block(int32_t index);

  TFrameList_v3& list_;
  SoundServices services_;
  TPlayParam param_{};
  bool soundOn_ = false;
  platform::HWND window_ = nullptr;
  int32_t nextBlock_ = -1;
  bool streaming_ = false;
  // The last block queued when it was the file's last one, so that the end
  // is played once; -1 otherwise.
  int32_t endQueued_ = -1;
  int32_t queuedBlocks_ = 0;
  // Done reports still to come for blocks of a slot that was closed or
  // reset: they are not the present slot's.
  int32_t staleReports_ = 0;
  AdpcmBlockDecoder adpcm_;
  std::vector<uint8_t> blockData_, pcm_;
};

}  // namespace brisca
