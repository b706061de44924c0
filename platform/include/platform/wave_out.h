// Wave-out devices: PCM blocks played in order, each returned to the
// caller's window as MM_WOM_DONE(handle, header) once played.
//
// Two backends, chosen once per process at the first call: PortAudio's
// output devices, or one null device that plays in real time by pacing (a
// block is done its duration after the previous one finished, counted only
// while the device runs) and plays when KORVANE_SOUND=null is set or no
// sound card is found. PCM (tag 1) opens as it is. Opened with WAVE_MAPPED,
// G.711 (mu-law, tag 7; A-law, tag 6) at 8 bits per sample opens too: the
// device plays the 16-bit PCM it expands each block to, in a buffer of its
// own (the caller's header and bytes stay untouched). Every other format
// answers WAVERR_BADFORMAT, WAVE_MAPPED or not.
//
// Each open device has a thread of its own that plays its queue and posts
// MM_WOM_DONE to the callback window. waveOutReset returns the queued blocks
// at once, marked done, posting their MM_WOM_DONE from the calling thread.
// Block loops (WHDR_BEGINLOOP) are not played as loops.
//
// Handles are never reused while the process runs. Thread-safe; a header
// belongs to the device from waveOutWrite until it is marked WHDR_DONE.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace platform {

using MMRESULT = uint32_t;
using HWAVEOUT = struct HWAVEOUT__*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35;

constexpr uint32_t MM_WOM_OPEN = 955;
constexpr uint32_t MM_WOM_CLOSE = 956;
constexpr uint32_t MM_WOM_DONE = 957;

// Device number standing for "any device": the first one.
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;

// waveOutOpen flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;
constexpr uint32_t WAVE_MAPPED = 0x0004;
constexpr uint32_t CALLBACK_NULL = 0x00000000;
constexpr uint32_t CALLBACK_WINDOW = 0x00010000;
constexpr uint32_t CALLBACK_TYPEMASK = 0x00070000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ALAW = 6;
constexpr uint16_t WAVE_FORMAT_MULAW = 7;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// WAVEOUTCAPSA.dwSupport bits.
constexpr uint32_t WAVECAPS_VOLUME = 0x0004;
constexpr uint32_t WAVECAPS_LRVOLUME = 0x0008;

// The 18-byte format record, field for field.
struct __attribute__((packed)) WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
static_assert(sizeof(WAVEFORMATEX) == 18);

// The 32-byte block header's fields in their order; its pointers are
// pointer-sized, so the record is sizeof(WAVEHDR) bytes here.
struct WAVEHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

// Device capabilities: no pointers, so the 52-byte record exactly.
struct WAVEOUTCAPSA {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[32];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
  uint32_t dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);

uint32_t waveOutGetNumDevs();
// Copies min(size, 52) bytes of device's caps. MMSYSERR_BADDEVICEID for an
// unknown device, MMSYSERR_INVALPARAM for a null record.
MMRESULT waveOutGetDevCapsA(uintptr_t device, WAVEOUTCAPSA* caps, uint32_t size);
// Opens device (or WAVE_MAPPER) for format. flags: CALLBACK_NULL or
// CALLBACK_WINDOW (callback is then an HWND that gets MM_WOM_OPEN, _DONE and
// _CLOSE), optionally WAVE_MAPPED (G.711 through the format mapper: block
// align = channels, byte rate = channels x rate); WAVE_FORMAT_QUERY only
// checks the format (handle may then be null). The device starts running.
// instance is unused.
// WAVERR_BADFORMAT for a format the device cannot play, MMSYSERR_BADDEVICEID,
// MMSYSERR_INVALPARAM (null pointer, callback not a window),
// MMSYSERR_INVALFLAG (other callback kinds).
MMRESULT waveOutOpen(HWAVEOUT* handle, uint32_t device, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags);
// WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveOutClose(HWAVEOUT handle);
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
// Stops the block being played and returns every queued block, in order,
// marked done; the pause state stays as it was.
MMRESULT waveOutReset(HWAVEOUT handle);
// Low word left, high word right; kept and reported, not applied to samples.
MMRESULT waveOutSetVolume(HWAVEOUT handle, uint32_t volume);
MMRESULT waveOutGetVolume(HWAVEOUT handle, uint32_t* volume);
// REQUIRES for the header calls: size == sizeof(WAVEHDR) (else MMSYSERR_INVALPARAM).
// Marks the header prepared (lpData must not be null); again is harmless.
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size);
// Queues the block: WAVERR_UNPREPARED for a header not prepared,
// WAVERR_STILLPLAYING for one already queued.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, uint32_t size);
// The error's text, cut to fit size characters with its terminating zero.
// MMSYSERR_BADERRNUM for an unknown code, MMSYSERR_INVALPARAM for no room.
MMRESULT waveOutGetErrorTextA(MMRESULT error, char* text, uint32_t size);

// Test seam of the null device: while recording is on, the bytes each
// device number has played (reset blocks' unplayed rest excluded), in order;
// for a mapped G.711 device, the 16-bit PCM it expanded.
// Turning recording on clears the record. Off by default: a long run
// without a sound card would otherwise keep all it played.
void SetNullWaveOutRecording(bool on);
std::vector<uint8_t> NullWaveOutPlayed(uint32_t device);

}  // namespace platform
