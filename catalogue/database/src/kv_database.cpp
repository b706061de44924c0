// TKVDataBase: construction, the channel state that other threads read, and
// the header's user parameters.
#include <utility>

#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {

// A null event log is reported but still stored; Post then drops each message.
TKVDataBase::TKVDataBase(TDiskEventLog* events, int32_t pathsKnown) : pathsKnown_(pathsKnown), events_(events) {
  DIAG_ASSERT_MSG(events != nullptr, "TKVDataBase: no event log");
}

TKVDataBase::~TKVDataBase() { Close(0); }

// Reports a bad channel under the operation's name and leaves the refusal to the caller, which
// must not index channels_ after false.
bool TKVDataBase::ValidChannel(int32_t channel, const char* operation) const {
  const bool valid = channel >= 0 && channel < kChannelCount;
  DIAG_ASSERT_MSG(valid, operation);
  return valid;
}

void TKVDataBase::Post(int message, int32_t kind, int32_t code, intptr_t value,
                       std::initializer_list<DiskMessageArg> args) {
  if (events_ != nullptr) PostDiskMessage(*events_, message, kind, code, value, args);
}

// Gives the newest stored time through time and returns the channel's needsScan. For a bad channel
// it returns 0, the same as no scan needed, and time keeps the caller's value.
int32_t TKVDataBase::GetLastTime(int32_t channel, ArcTime& time) {
  if (!ValidChannel(channel, "TKVDataBase.GetLastTime: channel out of range")) return 0;
  time = channels_[static_cast<size_t>(channel)].newestTime;
  return channels_[static_cast<size_t>(channel)].needsScan;
}

void TKVDataBase::ClearNeedsScan(int32_t channel) {
  if (!ValidChannel(channel, "TKVDataBase.ClearNeedsScan: channel out of range")) return;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  state.needsScan = 0;
  state.repairPending = false;
}

// Marks the repair as pending only while the channel still needs a scan; ClearNeedsScan takes back
// both marks together.
void TKVDataBase::KeepNeedsScan(int32_t channel) {
  if (!ValidChannel(channel, "TKVDataBase.KeepNeedsScan: channel out of range")) return;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  if (state.needsScan != 0) state.repairPending = true;
}

// Copies the name under lock_, which SetChannelName also holds while writing, so the two cannot
// meet in the middle of an assignment.
int32_t TKVDataBase::GetChannelName(int32_t channel, std::string& name) const {
  if (!ValidChannel(channel, "TKVDataBase.GetChannelName: channel out of range")) return 0;
  platform::CriticalSectionLock hold(lock_);
  name = channels_[static_cast<size_t>(channel)].name;
  return 0;
}

int32_t TKVDataBase::SetChannelName(int32_t channel, std::string_view name) {
  if (!ValidChannel(channel, "TKVDataBase.SetChannelName: channel out of range")) return 0;
  platform::CriticalSectionLock hold(lock_);
  channels_[static_cast<size_t>(channel)].name = name;
  return 0;
}

// Returns a copy made under lock_, so the caller can walk it without the lock but does not see
// later changes.
std::vector<TPathMirrorItem> TKVDataBase::PathMirror(int32_t channel) const {
  if (!ValidChannel(channel, "TKVDataBase.PathMirror: channel out of range")) return {};
  platform::CriticalSectionLock hold(lock_);
  return channels_[static_cast<size_t>(channel)].pathMirror;
}

bool TKVDataBase::ChannelHasRecords(int32_t channel) {
  if (!ValidChannel(channel, "TKVDataBase.ChannelHasRecords: channel out of range")) return false;
  std::atomic<int32_t>& counter = channels_[static_cast<size_t>(channel)].dataCounter;
  // InterlockedIncrement returns the new value: 1 means the counter was 0, while going from 3 to 4
  // means records. The decrement then restores it.
  const bool hasRecords = platform::InterlockedIncrement(counter) != 1;
  platform::InterlockedDecrement(counter);
  return hasRecords;
}

int32_t TKVDataBase::StoreScanBits() {
  if (database_ == nullptr) return DB_WRONG_STATE;
  std::array<uint32_t, kScanBitWords> words;
  // Starts with every bit set and clears those of channels that need no scan, so bits past
  // kChannelCount stay 1. Channel 37 is bit 5 of word 1.
  words.fill(0xFFFF'FFFFu);
  for (int32_t c = 0; c < kChannelCount; ++c) {
    if (channels_[static_cast<size_t>(c)].needsScan == 0) words[c / 32] &= ~(1u << (c % 32));
  }
  for (uint32_t w = 0; w < kScanBitWords; ++w) {
    const int32_t result = database_->SetParam(kParamScanBits + w, static_cast<int32_t>(words[w]));
    if (result != DB_OK) return result;
  }
  return DB_OK;
}

// Reads all words before touching a channel, so a failed read leaves every needsScan as it was.
int32_t TKVDataBase::LoadScanBits() {
  if (database_ == nullptr) return DB_WRONG_STATE;
  std::array<uint32_t, kScanBitWords> words{};
  for (uint32_t w = 0; w < kScanBitWords; ++w) {
    int32_t value = 0;
    const int32_t result = database_->GetParam(kParamScanBits + w, &value);
    if (result != DB_OK) return result;
    words[w] = static_cast<uint32_t>(value);
  }
  for (int32_t c = 0; c < kChannelCount; ++c) {
    TTabChannel& state = channels_[static_cast<size_t>(c)];
    // A stored bit can only raise needsScan; a channel already marked in memory keeps its mark
    // even when its bit is 0.
    if (state.needsScan == 0) state.needsScan = (words[c / 32] >> (c % 32)) & 1;
  }
  return DB_OK;
}

// The valid field is raised last, so after a failure it is 0 even though other fields may already
// be filled.
int32_t TKVDataBase::ReadUserParams(TUserParams& params) {
  params.valid = 0;
  if (database_ == nullptr) return DB_WRONG_STATE;
  int32_t value = 0;
  int32_t result = database_->GetParam(kParamVolumeSerial, &value);
  if (result != DB_OK) return result;
  params.volumeSerial = static_cast<uint32_t>(value);
  result = database_->GetParam(kParamFullScan, &params.fullScan);
  if (result != DB_OK) return result;
  // The scan bits go to the channels' own state, not into params, so reading the parameters can
  // also raise needsScan.
  result = LoadScanBits();
  if (result != DB_OK) return result;
  std::array<uint32_t, kOwnerNameWords> name{};
  for (uint32_t i = 0; i < kOwnerNameWords; ++i) {
    result = database_->GetParam(kParamOwnerName + i, &value);
    if (result != DB_OK) return result;
    name[i] = static_cast<uint32_t>(value);
  }
  params.ownerName = UnpackOwnerName(name);
  params.valid = 1;
  return DB_OK;
}

}  // namespace korvane
