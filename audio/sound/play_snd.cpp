/*
 * Keeps the play slots behind one process-wide object and carries out the client's requests on
 * them. MakePlaySnd creates that object at first need and PlaySnd hands it out. Each operation
 * checks SndPlayId before it indexes PlayDevices, loads the slot pointer and passes the work to
 * that TSndPlayDev. CreatePlayDev fills a slot, Destroy empties it, and ChangeParam does both when
 * the format or the ring size differs.
 */
#include "play_snd.h"

#include <mutex>
#include <new>

#include "diagnostics/diag_bridge.h"

namespace wrenna {

using namespace platform;

namespace {

// Diagnostic values are signed, so an id of 0xFFFFFFFF is written as -1.
int32_t I(uint32_t value) { return static_cast<int32_t>(value); }

// BitsFormatTag 0x00400004 gives tag 64 with 4 bits; 0x00000010 has tag 0, which becomes
// WAVE_FORMAT_PCM, with 16 bits.
uint16_t FormatTag(const TPlayParam& param) {
  const auto tag = static_cast<uint16_t>(param.BitsFormatTag >> 16);
  return tag == 0 ? WAVE_FORMAT_PCM : tag;
}

uint16_t Bits(const TPlayParam& param) { return static_cast<uint16_t>(param.BitsFormatTag & 0xFFFF); }

WAVEFORMATEX RequestedFormat(const TPlayParam& param) {
  WAVEFORMATEX format{};
  format.wFormatTag = FormatTag(param);
  format.nChannels = static_cast<uint16_t>(param.Channels & 0xFFFF);
  format.nSamplesPerSec = param.SamplesPerSec;
  format.wBitsPerSample = Bits(param);
  // 16-bit stereo gives 16 * 2 / 8 = 4 bytes, and at 8000 samples a second 32,000 bytes a second.
  format.nBlockAlign = static_cast<uint16_t>(format.wBitsPerSample * format.nChannels / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * param.SamplesPerSec;
  format.cbSize = 0;
  return format;
}

// Goes from null to an object and is not reset here, so a pointer from PlaySnd stays usable.
std::atomic<TPlaySnd*> playSnd{nullptr};
std::mutex playSndMutex;

}  // namespace

TPlaySnd* PlaySnd() { return playSnd.load(); }

TPlaySnd* MakePlaySnd() {
  std::lock_guard lock(playSndMutex);
  // Tested under the lock, or two first calls could each make an object and the slots opened in
  // one would be lost. After a failed allocation the pointer stays null and the next call tries
  // again.
  if (playSnd.load() == nullptr) playSnd.store(new (std::nothrow) TPlaySnd);
  return playSnd.load();
}

TPlaySnd::~TPlaySnd() {
  for (uint32_t id = 0; id < kWrennaSlotCount; ++id) Destroy(id);
}

// The pointer is taken out before the delete, so later lookups find null and two calls cannot
// delete the same slot. An empty slot is harmless, since deleting null does nothing.
void TPlaySnd::Destroy(uint32_t id) { delete PlayDevices[id].exchange(nullptr); }

Code TPlaySnd::CreatePlayDev(const TPlayParam& param) {
  if (param.CountBuffers < 2 || param.CountBuffers > 64) {
    DiagOutputLine2("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param1(%d,%d) ", I(param.CountBuffers),
                    I(param.CountBuffers));
    return MMSYSERR_INVALPARAM;
  }
  if (param.SizeBuffer < 1024 || param.SizeBuffer > kWrennaBlockDataSize) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param2(%d) ", I(param.SizeBuffer));
    return MMSYSERR_INVALPARAM;
  }
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  const uint32_t id = param.SndPlayId;
  // Success, but nothing is changed: the new parameters are ignored. A caller that wants them
  // applied must empty the slot first, as ChangeParam does.
  if (PlayDevices[id].load() != nullptr) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: PlayDevices[%d] allready exist ", I(id));
    return 0;
  }
  std::unique_ptr<TSndPlayDev> slot(new (std::nothrow) TSndPlayDev);
  if (!slot) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: Can not create PlayDevices[%d] ", I(id));
    return MMSYSERR_NOMEM;
  }
  const WAVEFORMATEX format = RequestedFormat(param);
  slot->SetRequestedVolume(param.Volume);
  if (Code code = slot->OpenSndPlayDevice(format, param.hWndCallback, param.CallbackData, id); code != 0) {
    // A client that keeps retrying gets one line per run of equal codes: 4, 4, 4 writes one, 4, 2,
    // 4 writes three. The value is shared by all slots, and a successful open clears it.
    if (code != lastFailure_.exchange(code))
      DiagOutputLine4("TPlaySnd.CreatePlayDev ERROR: OpenSndPlayDevice(MMSYSERR=%d)(%d,%d,%d) ", code,
                      format.wFormatTag, I(format.nSamplesPerSec), format.wBitsPerSample);
    return code;
  }
  lastFailure_ = 0;
  if (Code code = slot->CreateSndPlayBuffers(param.CountBuffers); code != 0) {
    slot.reset();
    DiagOutputLine1("Sound Play Device: TPlaySnd.CreatePlayDev ERROR: CreateSndPlayBuffers(MMSYSERR=%d) ", code);
    return code;
  }
  // Published only once the device is open and its buffers exist, so other calls do not find a
  // half-built slot. On the earlier returns the unique_ptr frees it.
  PlayDevices[id].store(slot.release());
  return 0;
}

Code TPlaySnd::ClosePlayDev(const TPlayParam& param) {
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ClosePlayDev ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  if (PlayDevices[param.SndPlayId].load() == nullptr) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ClosePlayDev ERROR: PlayDevices[%d] not exist ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  Destroy(param.SndPlayId);
  return 0;
}

Code TPlaySnd::ChangeParam(const TPlayParam& param) {
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ChangeParam ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  const uint32_t id = param.SndPlayId;
  TSndPlayDev* slot = PlayDevices[id].load();
  if (slot == nullptr) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ChangeParam ERROR: PlayDevices[%d] not exist ", I(id));
    return MMSYSERR_BADDEVICEID;
  }
  if (param.Volume != slot->volume()) slot->SetVolume(param.Volume);
  const WAVEFORMATEX& requested = slot->requested();
  // The tag goes through FormatTag, so 0 and WAVE_FORMAT_PCM count as equal. A new window,
  // CallbackData or permitted SizeBuffer does not recreate the slot by itself.
  const bool recreate = FormatTag(param) != requested.wFormatTag || param.Channels != requested.nChannels ||
                        param.SamplesPerSec != requested.nSamplesPerSec || Bits(param) != requested.wBitsPerSample ||
                        param.CountBuffers != slot->ringSize() || param.SizeBuffer > kWrennaBlockDataSize;
  if (recreate) {
    // Must come before CreatePlayDev, which leaves an occupied slot alone. If the creation then
    // fails, the id stays empty and the old slot is not restored.
    Destroy(id);
    if (Code code = CreatePlayDev(param); code != 0) return code;
    // The old pointer was deleted by Destroy, so the new slot has to be loaded.
    slot = PlayDevices[id].load();
  }
  return param.Play != 0 ? slot->Start() : slot->Stop();
}

Code TPlaySnd::ResetPlayDev(const TPlayParam& param) {
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ResetPlayDev ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  TSndPlayDev* slot = PlayDevices[param.SndPlayId].load();
  if (slot == nullptr) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.ResetPlayDev ERROR: PlayDevices[%d] not exist ", I(param.SndPlayId));
    return MMSYSERR_INVALPARAM;
  }
  // The result of Stop is dropped and Start runs regardless, so a slot that was stopped before the
  // reset is started too.
  slot->Stop();
  return slot->Start();
}

Code TPlaySnd::OnFreeBuffer(const TPlayParam& param, HWAVEOUT handle, WAVEHDR* header) {
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.OnFreeBuffer ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  TSndPlayDev* slot = PlayDevices[param.SndPlayId].load();
  // This case writes no line itself; the caller decides whether the code is reported.
  if (slot == nullptr) return MMSYSERR_BADDEVICEID;
  slot->OnFreeBuffer(handle, header);
  return 0;
}

Code TPlaySnd::PlayBuffer(const TPlayParam& param, const uint8_t* data, uint32_t size) {
  if (param.SndPlayId >= kWrennaSlotCount) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.PlayBuffer ERROR: Bad pParam.SndPlayId(%d) ", I(param.SndPlayId));
    return MMSYSERR_BADDEVICEID;
  }
  TSndPlayDev* slot = PlayDevices[param.SndPlayId].load();
  if (slot == nullptr) {
    DiagOutputLine1("Sound Play Device: TPlaySnd.PlayBuffer ERROR: PlayDevices[%d] not exist ", I(param.SndPlayId));
    return MMSYSERR_INVALPARAM;
  }
  // The limit is the fixed block size, not the client's SizeBuffer: 65504 bytes pass and 65505 are
  // refused, even for a slot made with SizeBuffer 1024.
  if (size > kWrennaBlockDataSize) {
    DiagOutputLine2("Sound Play Device: TPlaySnd.PlayBuffer ERROR: param1(%d) param2(%d) ", I(size),
                    I(kWrennaBlockDataSize));
    return MMSYSERR_INVALPARAM;
  }
  return slot->Play(data, size, lastFailure_);
}

}  // namespace wrenna
