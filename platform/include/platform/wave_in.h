// Wave-in devices: PCM recorded into the caller's blocks, in the order they
// were added, each returned marked WHDR_DONE with dwBytesRecorded set.
//
// The devices are those of the backend the wave-out calls chose (see
// wave_out.h): PortAudio's input devices, in PortAudio's order, or none on
// the null device, which a test may make report a number of its own. The
// null input devices record what a test's generator gives (silence without
// one), paced by the process clock (clock.h): a block is recorded once the
// clock has passed its end, counted from waveInStart. A test clock thus
// decides exactly which blocks are complete.
//
// Each open device has a thread of its own that fills its queue. A block's
// completion is told by the callback the device was opened with: a window
// gets MM_WIM_DATA(handle, header) posted, an event (a platform::Event*) is
// set. waveInStop returns the block being recorded (with the bytes recorded
// so far; none on the null device) and keeps the others queued; waveInReset
// returns every queued block, in order, and stops.
//
// The device stores a block's dwBytesRecorded and then dwFlags with atomic
// release stores, so a caller may poll them (std::atomic_ref, acquire).
// Handles are never reused while the process runs. Thread-safe; a header
// belongs to the device from waveInAddBuffer until it is marked WHDR_DONE.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/wave_out.h"

namespace platform {

// Device capabilities: no pointers, so the 48-byte record exactly.
struct WAVEINCAPSA {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[32];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
};
static_assert(sizeof(WAVEINCAPSA) == 48);

using HWAVEIN = struct HWAVEIN__*;

constexpr uint32_t MM_WIM_OPEN = 958;
constexpr uint32_t MM_WIM_CLOSE = 959;
constexpr uint32_t MM_WIM_DATA = 960;

// waveInOpen's callback kind: callback is a platform::Event*.
constexpr uint32_t CALLBACK_EVENT = 0x00050000;

uint32_t waveInGetNumDevs();
// Copies min(size, 48) bytes of device's caps. MMSYSERR_BADDEVICEID for an
// unknown device, MMSYSERR_INVALPARAM for a null record.
MMRESULT waveInGetDevCapsA(uintptr_t device, WAVEINCAPSA* caps, uint32_t size);

// Opens device (or WAVE_MAPPER) to record PCM of format, stopped. flags:
// CALLBACK_NULL, CALLBACK_WINDOW (callback is an HWND that gets MM_WIM_OPEN,
// _DATA and _CLOSE) or CALLBACK_EVENT (callback is an Event*, set on open,
// on each completed block and on close); WAVE_FORMAT_QUERY only checks the
// format. instance is unused. WAVERR_BADFORMAT, MMSYSERR_BADDEVICEID,
// MMSYSERR_INVALPARAM (null pointer or callback), MMSYSERR_INVALFLAG.
MMRESULT waveInOpen(HWAVEIN* handle, uint32_t device, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t instance, uint32_t flags);
// WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveInClose(HWAVEIN handle);
// REQUIRES for the header calls: size == sizeof(WAVEHDR) (else MMSYSERR_INVALPARAM).
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size);
// Queues an empty block: WAVERR_UNPREPARED for a header not prepared,
// WAVERR_STILLPLAYING for one already queued, MMSYSERR_INVALPARAM for no bytes.
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size);
MMRESULT waveInStart(HWAVEIN handle);
MMRESULT waveInStop(HWAVEIN handle);
MMRESULT waveInReset(HWAVEIN handle);

// Test seam of the null input devices: fills bytes with what device records
// from byte offset on (offset counts from waveInOpen, in the format the
// device was opened with). nullptr (the default) records silence.
using NullWaveInGenerator = std::function<void(uint32_t device, uint64_t offset, std::span<uint8_t> bytes)>;
void SetNullWaveInGenerator(NullWaveInGenerator generator);

// Test seam: the null device reports count input devices ("Null sound
// input 1" and on). 0 by default.
void SetNullWaveInDevices(uint32_t count);

}  // namespace platform
