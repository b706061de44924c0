#include "sound/file_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brisca {
namespace {

// Bytes a slot block holds, and the least block size a slot is made for.
constexpr uint32_t kSlotBlockBytes = 65504;
constexpr uint32_t kSlotBlockBytesMin = 1024;
// A block is not started into when it does not run on into the next one
// within this many ms.
constexpr int64_t kStartGapMs = 250;
// Sound is taken to last this long past the start of the last block.
constexpr int64_t kLastBlockMs = 200;
// Sound is cut in units of 8 samples (BPS bytes: whole bytes and, for
// G.72x, whole codes): ms x SPS / kMsPerUnit units.
constexpr double kMsPerUnit = 8000.0;
// The least piece queued, unless it ends its block.
constexpr double kMinPieceMs = 10;

uint32_t SlotBlockSize(uint64_t bytes) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(bytes, kSlotBlockBytesMin, kSlotBlockBytes));
}

uint32_t BitsFormatTag(const TSoundInfo& info) {
  return static_cast<uint32_t>(info.BPS & 0xFFFF) | (static_cast<uint32_t>(info.PackType) & 0xFFFF0000u);
}

}  // namespace

FileSound::FileSound(TFrameList_v3& list, SoundServices services)
    : list_(list), services_(std::move(services)), adpcm_(services_.createConverter) {}

FileSound::~FileSound() {
  if (window_ != nullptr) platform::DestroyWindow(window_);
}

bool FileSound::PlaySound(int32_t device) {
  platform::CriticalSectionLock lock(list_.SoundLock);
  if (soundOn_) return false;
  soundOn_ = true;
  // One window for the file's life: the done reports of a closed slot still
  // come to it and are told apart from the new slot's by staleReports_.
  if (!platform::IsWindow(window_)) {
    window_ = platform::CreateMessageWindow(
        [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
          if (message == platform::MM_WOM_DONE) {
            OnBufferDone(reinterpret_cast<platform::HWAVEOUT>(wParam), reinterpret_cast<platform::WAVEHDR*>(lParam));
          }
          return 0;
        });
    queuedBlocks_ = 0;
    staleReports_ = 0;
  }
  streaming_ = false;
  nextBlock_ = -1;
  endQueued_ = -1;
  queuedEndMs_.reset();

  param_ = TPlayParam{};
  param_.SndPlayId = static_cast<uint32_t>(device);
  param_.CountBuffers = 8;
  param_.SizeBuffer = 4096;
  param_.Play = 0;
  param_.Channels = 1;
  // Until a block tells: a file that has no sound yet may get some.
  param_.SamplesPerSec = 8000;
  param_.BitsFormatTag = 16;
  param_.hWndCallback = window_;
  param_.CallbackData = kSoundCallbackData;
  param_.Volume = 0x80008000u;
  if (auto first = Block(0)) {
    uint64_t size = static_cast<uint64_t>(std::max(first->Size, 0));
    if (first->PackType == kPackImaAdpcm) size = first->BPS == 8 ? size * 2 : size * 4;
    // The slot refuses sizes outside its range.
    param_.SizeBuffer = SlotBlockSize(size);
    param_.SamplesPerSec = static_cast<uint32_t>(first->SPS);
    param_.BitsFormatTag = BitsFormatTag(*first);
  }
  services_.initPlay(&param_);
  return true;
}

bool FileSound::StopSound() {
  platform::CriticalSectionLock lock(list_.SoundLock);
  if (!soundOn_) return false;
  soundOn_ = false;
  services_.donePlay(&param_);
  // Closing the slot returns every block it held.
  ForgetQueued();
  return true;
}

void FileSound::OnBufferDone(platform::HWAVEOUT device, platform::WAVEHDR* header) {
  platform::CriticalSectionLock lock(list_.SoundLock);
  if (services_.onFreeBufferNew) {
    services_.onFreeBufferNew(&param_, device, header);
  } else {
    services_.onFreeBuffer(&param_);
  }
  if (staleReports_ > 0) {
    --staleReports_;
  } else if (queuedBlocks_ > 0) {
    --queuedBlocks_;
  }
}

bool FileSound::SoundContinues(int64_t ms) {
  const int32_t count = list_.SoundList.Count();
  if (count == 0) return false;
  const auto last = list_.SoundList.At(count - 1);
  return last && ms < int64_t{last->DifTime} + kLastBlockMs;
}

std::optional<TSoundInfo> FileSound::Block(int32_t index) {
  auto entry = list_.SoundList.At(index);
  if (entry && !entry->HeaderRead) {
    int32_t count = 1;
    if (!list_.ReadSoundHeaders(index, &count)) return std::nullopt;
    entry = list_.SoundList.At(index);
  }
  if (!entry || !entry->HeaderRead) return std::nullopt;
  return entry;
}

int32_t FileSound::BlockDueAt(int64_t ms) {
  const int32_t count = list_.SoundList.Count();
  if (count == 0 || ms < 0 || !list_.flEofCorrect) return -1;
  if (nextBlock_ >= 0) {
    const auto next = list_.SoundList.At(nextBlock_);
    if (next && next->DifTime > ms) return -1;  // its time has not come
  }
  const auto first = Block(0);
  if (!first) return -1;
  // The block q with DifTime[q] < ms <= DifTime[q + 1]: the first entry from
  // 1 on whose DifTime reaches ms closes it.
  int32_t low = 1, high = count;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const auto entry = list_.SoundList.At(middle);
    if (entry && entry->DifTime >= ms) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low < count) {
    const int32_t q = low - 1;
    const auto block = Block(q), next = Block(q + 1);
    if (!block || !next || block->DifTime >= ms) return -1;
    if (std::abs(int64_t{block->DifTime} + block->Len - next->DifTime) > kStartGapMs) return -1;
    return q;
  }
  // Past the last block's start: it is due only while it still sounds.
  const auto last = Block(count - 1);
  if (last && last->DifTime < ms && ms < int64_t{last->DifTime} + last->Len) return count - 1;
  return -1;
}

bool FileSound::PlaySoundByTime(int64_t ms, double divisor) {
  platform::CriticalSectionLock lock(list_.SoundLock);
  if (!soundOn_) return false;
  // The clock went back (a seek), or on past the sound (a jump, a step held
  // far too long): what the slot holds is not of this time, and sound starts
  // again at the clock.
  if (queuedEndMs_ && (*queuedEndMs_ > static_cast<double>(ms + kSoundLeadMs) ||
                       (streaming_ && *queuedEndMs_ < static_cast<double>(ms - kSoundBehindMs)))) {
    Restart();
  }
  const int32_t count = list_.SoundList.Count();
  // The file's end was queued once; a seek, a restart or a speed change
  // starts afresh, more blocks of a growing file go on.
  if (!streaming_ && endQueued_ >= 0 && endQueued_ == count - 1) return false;
  if (divisor != 1.0) {
    streaming_ = false;
    nextBlock_ = -1;
    endQueued_ = -1;
    return false;
  }
  if (!streaming_) {
    const int32_t due = BlockDueAt(ms);
    if (due < 0 || due == nextBlock_ || due <= endQueued_) return false;
    nextBlock_ = due;
    streaming_ = true;
    endQueued_ = -1;
    LoadBlock(due);
    // Sound a little behind the picture starts with its block; further into
    // it, at the clock's place.
    if (ms - loadedInfo_.DifTime >= kSoundBehindMs) cursor_ = BytesAt(loadedInfo_, static_cast<double>(ms));
  }
  bool queued = false;
  // Only the sound due up to a little ahead of the clock: the slot plays
  // what it holds whatever the clock does, so a clock held by a slow step
  // leaves the sound silent, not ahead of the picture. A few pieces a step
  // at most, even when the slot refuses every one.
  const double until = static_cast<double>(ms + kSoundLeadMs);
  for (int32_t tries = 0; streaming_ && queuedBlocks_ < kMaxQueuedSoundBlocks && tries < kMaxQueuedSoundBlocks;) {
    if (slotData_.empty()) {
      // A block that could not be had passes in silence, in its own time.
      const double end = loadedInfo_.DifTime + static_cast<double>(std::max(loadedInfo_.Len, 0));
      queuedEndMs_ = std::min(end, until);
      if (until < end) break;
    } else if (cursor_ < slotData_.size()) {
      const size_t limit = BytesAt(loadedInfo_, until);
      if (limit <= cursor_) break;
      // No crumbs: a piece ends its block or lasts a while.
      if (limit < slotData_.size() && MsAt(loadedInfo_, limit) - MsAt(loadedInfo_, cursor_) < kMinPieceMs) break;
      queued |= QueuePiece(std::span<const uint8_t>(slotData_).subspan(cursor_, limit - cursor_));
      ++tries;
      cursor_ = limit;
      queuedEndMs_ = MsAt(loadedInfo_, limit);
      if (cursor_ < slotData_.size()) break;
    }
    if (nextBlock_ >= count - 1) {
      streaming_ = false;
      endQueued_ = nextBlock_;
      nextBlock_ = -1;
      break;
    }
    const auto block = Block(nextBlock_), next = Block(nextBlock_ + 1);
    const int64_t allowed = static_cast<uint32_t>(block ? block->Len : 0) / 8;
    if (!block || !next || std::abs(int64_t{block->DifTime} + block->Len - next->DifTime) > allowed) {
      streaming_ = false;  // the next block does not follow on
      break;
    }
    LoadBlock(++nextBlock_);
  }
  return queued;
}

void FileSound::Restart() {
  // The reset returns what the slot held.
  if (queuedBlocks_ > 0) services_.resetPlay(&param_);
  ForgetQueued();
}

void FileSound::ForgetQueued() {
  // The reports of what the slot returned are still on their way to the window.
  staleReports_ += queuedBlocks_;
  queuedBlocks_ = 0;
  streaming_ = false;
  nextBlock_ = -1;
  endQueued_ = -1;
  queuedEndMs_.reset();
}

size_t FileSound::BytesAt(const TSoundInfo& info, double ms) const {
  const size_t size = slotData_.size();
  if (info.SPS <= 0 || info.BPS <= 0) return ms > info.DifTime ? size : 0;
  const double units = std::floor((ms - info.DifTime) * info.SPS / kMsPerUnit);
  return static_cast<size_t>(std::clamp(units * info.BPS, 0.0, static_cast<double>(size)));
}

double FileSound::MsAt(const TSoundInfo& info, size_t bytes) const {
  if (info.SPS <= 0 || info.BPS <= 0) return info.DifTime + (bytes > 0 ? info.Len : 0);
  return info.DifTime + static_cast<double>(bytes / static_cast<size_t>(info.BPS)) * kMsPerUnit / info.SPS;
}

void FileSound::LoadBlock(int32_t index) {
  slotData_.clear();
  cursor_ = 0;
  loadedInfo_ = TSoundInfo{};
  const auto info = Block(index);
  if (!info) return;
  loadedInfo_ = *info;
  // A block that cannot be read, or makes the converter throw, is lost, not
  // the playback step and the blocks after it.
  try {
    if (info->Size <= 0 || static_cast<uint32_t>(info->Size) > kSlotBlockBytes || !list_.FileHandle) return;
    blockData_.resize(static_cast<size_t>(info->Size));
    if (info->Offset < 0 || list_.FileHandle->readAt(static_cast<uint64_t>(info->Offset), blockData_) != 0) return;
    if (info->PackType != kPackImaAdpcm) {
      slotData_ = blockData_;
      return;
    }
    // A block no longer than its header holds no sound.
    const uint64_t bytes = AdpcmBlockDecoder::DecodedBytes(blockData_.size(), info->BPS);
    if (bytes == 0 || bytes > kSlotBlockBytes) return;
    slotData_.assign(static_cast<size_t>(bytes), 0);
    if (!adpcm_.Decode(blockData_, slotData_, *info)) slotData_.clear();
  } catch (...) {
    slotData_.clear();
  }
}

bool FileSound::QueuePiece(std::span<const uint8_t> pcm) {
  // A piece that makes the sound library throw is lost, not the step.
  try {
    const uint32_t bitsTag = BitsFormatTag(loadedInfo_);
    if (static_cast<uint32_t>(loadedInfo_.SPS) != param_.SamplesPerSec || bitsTag != param_.BitsFormatTag) {
      param_.SamplesPerSec = static_cast<uint32_t>(loadedInfo_.SPS);
      param_.BitsFormatTag = bitsTag;
      services_.changeParamPlay(&param_);
    }
    return PlayBlock(pcm);
  } catch (...) {
    return false;
  }
}

bool FileSound::PlayBlock(std::span<const uint8_t> pcm) {
  param_.SizeBuffer = SlotBlockSize(pcm.size());
  if (services_.playBuffer(&param_, pcm.data(), static_cast<uint32_t>(pcm.size())) < 0) {
    // The reset returns what the slot held; those reports are still to come.
    services_.resetPlay(&param_);
    staleReports_ += queuedBlocks_;
    queuedBlocks_ = 0;
    return false;
  }
  ++queuedBlocks_;
  if (param_.Play == 0) {
    param_.Play = 1;
    if (services_.changeParamPlay(&param_) < 0) return false;
  }
  return true;
}

bool FileSound::SoundOn() {
  platform::CriticalSectionLock lock(list_.SoundLock);
  return soundOn_;
}

int32_t FileSound::QueuedBlocks() {
  platform::CriticalSectionLock lock(list_.SoundLock);
  return queuedBlocks_;
}

platform::HWND FileSound::Window() {
  platform::CriticalSectionLock lock(list_.SoundLock);
  return window_;
}

TPlayParam FileSound::Param() {
  platform::CriticalSectionLock lock(list_.SoundLock);
  return param_;
}

}  // namespace brisca
