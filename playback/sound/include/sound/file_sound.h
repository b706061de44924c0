// The sound of one version-3 file: its sound blocks played through the
// sound library's play slot on the port's play clock, at normal speed only.
// The playback thread calls PlaySoundByTime after every clock step; it
// starts at the block due (at the clock's place in it when that is more
// than kSoundBehindMs in) and goes on while blocks follow each other,
// handing the slot the sound due up to kSoundLeadMs past the clock, in
// pieces of the blocks, at most four queued. The slot plays in real time
// whatever the clock does: sound so fed is never more than kSoundLeadMs
// ahead of the picture, and falls silent while the clock is held. Sound
// that falls kSoundBehindMs behind a clock that ran on, or is ahead of a
// clock that went back, is dropped and starts again at the clock. IMA
// ADPCM blocks are decoded here through a converter object; G.711 and G.72x
// blocks go to the slot with their format tag, which decodes them.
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
#include <optional>
#include <span>
#include <vector>

#include "archive/frame_list_v3.h"
#include "sound/adpcm_block_decoder.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "sound/sound_services.h"
#include "wrenna/wrenna_api.h"

namespace brisca {

// Pieces of blocks queued in the slot at most.
constexpr int32_t kMaxQueuedSoundBlocks = 4;
// Sound handed to the slot past the play clock at most: a clock step and a
// little more, so that the slot does not run dry between steps.
constexpr int64_t kSoundLeadMs = 60;
// Sound further behind the clock is dropped; a start less far into its
// block starts with the block.
constexpr int64_t kSoundBehindMs = 80;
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
  // Reads block index (decoded when IMA ADPCM) into slotData_, the cursor
  // at its start; a block that cannot be read or decoded leaves it empty.
  void LoadBlock(int32_t index);
  // Queues a piece of the loaded block; false when the slot does not take
  // it, also when that throws.
  bool QueuePiece(std::span<const uint8_t> pcm);
  bool PlayBlock(std::span<const uint8_t> pcm);
  // Drops what the slot holds; sound starts again at the block due.
  void Restart();
  // What the slot held was returned: its reports are stale, and streaming
  // starts afresh.
  void ForgetQueued();
  // The bytes of the loaded block's slot data before play time ms, in whole
  // units of 8 samples; and the play time after so many bytes.
  size_t BytesAt(const TSoundInfo& info, double ms) const;
  double MsAt(const TSoundInfo& info, size_t bytes) const;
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
  // The block nextBlock_ as the slot takes it, and how much of it is queued.
  TSoundInfo loadedInfo_{};
  std::vector<uint8_t> slotData_;
  size_t cursor_ = 0;
  // The play time the sound handed to the slot reaches; none before the
  // first piece or after a restart.
  std::optional<double> queuedEndMs_;
  AdpcmBlockDecoder adpcm_;
  std::vector<uint8_t> blockData_;
};

}  // namespace brisca
