// libWrenna.so: sound output through the wave-out devices, and the device
// tables. Loaded by file name ("Wrenna.dll") and bound export by export.
//
// A play slot is one wave-out device (SndPlayId is the device number) with a
// ring of blocks. The client queues blocks with kpxPlayBuffer and hands each
// MM_WOM_DONE that reaches its hWndCallback back with kpxOnFreeBuffer (or
// kpxOnFreeBufferNew with the message's handle and header). PCM blocks are
// played as they are; G.721, G.723 and G.726 ADPCM blocks are decoded to
// 16-bit PCM through g721 first.
//
// A capture device records a wave-in device, a channel of a capture board
// (through the board driver) or a USB audio device (id with top byte 0x7F,
// through the SDK kpxAudioSdkInput, loaded by StartUsbLibrary), and hands
// each block to the client's window as WM_SOUND_BUFFER; the client gives it
// back with kpxRestartSound.
//
// Every play export answers 0 or -1, writes its failures as diagnostic lines
// and lets no exception out. The exports may be called from several threads,
// but a slot must not be closed or re-created while another thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wave_in.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "usbaudio/kpx_audio_sdk_api.h"

// The client's parameter record, passed by address to every play export.
// Field order as the client has always filled it; the window handle and the
// client's field are pointer-sized.
struct TPlayParam {
  uint32_t SndPlayId;      // slot and wave-out device number, below 128
  uint32_t CountBuffers;   // ring blocks, 2 to 64
  uint32_t SizeBuffer;     // largest block the client queues, 1024 to 65504
  uint32_t Play;           // kpxChangeParamPlay: non-zero starts output, zero stops it
  uint32_t Channels;       // low 16 bits: channel count
  uint32_t SamplesPerSec;  // sampling rate
  uint32_t BitsFormatTag;  // low 16 bits: bits per sample; high 16 bits: format tag (0 = PCM)
  platform::HWND hWndCallback;  // receives the slot's MM_WOM_DONE
  uint32_t CallbackData;        // kept with the slot, never read
  uint32_t Volume;              // low word left, high word right
  void* ClientData;             // the client's own; never read
};
static_assert(offsetof(TPlayParam, BitsFormatTag) == 24 && offsetof(TPlayParam, hWndCallback) == 32 &&
              offsetof(TPlayParam, Volume) == 44 && sizeof(TPlayParam) == 56);

// Format tags decoded through g721 (the bits select the decoder: 2, 3, 4 or 5).
constexpr uint16_t WAVE_FORMAT_G723_ADPCM = 20;
constexpr uint16_t WAVE_FORMAT_G721_ADPCM = 64;
constexpr uint16_t WAVE_FORMAT_G726_ADPCM = 69;

constexpr uint32_t kWrennaSlotCount = 128;
// Data bytes of every ring block, whatever SizeBuffer says.
constexpr uint32_t kWrennaBlockDataSize = 65504;

// GetSoundInfo(non-zero): the count as waveOutGetNumDevs reports it; the
// records are filled only when it is 1 to 128.
struct TWaveOutDevices {
  uint32_t count;
  platform::WAVEOUTCAPSA devices[128];
};
static_assert(sizeof(TWaveOutDevices) == 4 + 128 * 52);

// GetSoundInfo(0): the count of wave-in devices, at most 16, and their records.
struct TWaveInDevices {
  uint32_t count;
  platform::WAVEINCAPSA devices[16];
};
static_assert(sizeof(TWaveInDevices) == 4 + 16 * 48);

// Capture: the client's parameter record, passed by address to every capture
// export. Field order as the client has always filled it; the window handle
// is pointer-sized. Id 0 to 15: a wave-in device; top byte 0x7F: a USB audio
// device; any other id: a capture-board channel.
struct TCaptureParam {
  uint32_t Id;
  int32_t Enable;          // 1: capture; any other value closes the device
  int32_t Channels;        // wave-in: 1 to 4, handed over one by one; USB: 1 to 16
  int32_t SamplesPerSec;
  int32_t BitsPerSample;   // 8, 16, or 32 when channels are split
  platform::HWND hWndNotify;  // receives WM_SOUND_BUFFER and WM_SOUND_STATUS
  char DeviceName[64];     // length byte, then up to 63 characters
  uint32_t Reserved;
  uint32_t ChannelLevels[2];  // 4 bits a channel, channels 1 to 8 and 9 to 16
};
static_assert(offsetof(TCaptureParam, hWndNotify) == 24 && offsetof(TCaptureParam, DeviceName) == 32 &&
              offsetof(TCaptureParam, ChannelLevels) == 100);

// One handed-over block. Owned by the device: the client reads it and gives
// it back with kpxRestartSound.
struct TCaptureBuffer {
  uint32_t Kind;            // 2: wave-in device; 5: board or USB device
  uint32_t SizeOrId;        // wave-in: the record's size (36); else the capture id
  uint32_t DataSize;        // bytes in Data
  uint8_t* Data;            // the device's buffer: wave-in 65,536 bytes, board the block's audio, USB Channels x 8192
  uint32_t TimeLow;         // FILETIME (UTC) of the block
  uint32_t TimeHigh;
  uint32_t ChannelOrCount;  // wave-in: id x 10 + channel index; board: the driver's block word 0
  uint32_t SamplesPerSec;
  uint32_t BitsPerSample;
};
static_assert(offsetof(TCaptureBuffer, Data) == 16 && offsetof(TCaptureBuffer, TimeLow) == 24);

// GetSoundInfoEx(0): the capture boards the driver service lists, built at
// the first call and never rebuilt. Record n describes driver device n.
struct TVornAudioDeviceInfo {
  int32_t Status;      // the service's status of the device; -1 none; only 0 is asked
  int32_t Location;    // UINumber << 24 | bus << 16 | device << 8 | function; -1 not found
  int32_t Index;       // n
  uint32_t AudioId;    // from the driver
  uint32_t Channel;    // from the driver; 1-based
  uint32_t BlockSize;  // a driver block: 32 header bytes, then the audio bytes
  uint32_t Present;    // 1 when the driver described the device soundly
};
static_assert(sizeof(TVornAudioDeviceInfo) == 28);

constexpr int kWrennaBoardCount = 6;

struct TVornAudioDevices {
  uint32_t count;  // records whose Location was found
  uint32_t ready;  // 1 once built
  TVornAudioDeviceInfo devices[kWrennaBoardCount];
};
static_assert(sizeof(TVornAudioDevices) == 8 + 6 * 28);

// A board channel's capture id: bus << 24 | device << 16 | function << 8 |
// AudioId << 4 | (Channel - 1), each part cut to its field. AudioId 0 and
// 15 are never started.
constexpr uint32_t WrennaBoardCaptureId(const TVornAudioDeviceInfo& info) {
  const uint32_t location = static_cast<uint32_t>(info.Location);
  return ((location >> 16) & 0xFF) << 24 | ((location >> 8) & 0xFF) << 16 | (location & 0xFF) << 8 |
         (info.AudioId & 0xF) << 4 | ((info.Channel - 1) & 0xF);
}

// The USB devices as the SDK last reported them: Count, then as many records.
constexpr uint32_t kWrennaUsbDevicesListed = 30;
struct TUsbDeviceList {
  uint32_t Count;
  TUsbDeviceDesc* Records[kWrennaUsbDevicesListed];
};

// A reference-counted list of USB audio devices; the table holds exactly
// these three methods, in this order. Thread-safe.
class TUsbAudioDevices {
 public:
  virtual int32_t Release() = 0;  // the new count; the list is freed at 0
  virtual int32_t AddRef() = 0;   // the new count
  virtual TUsbDeviceList* GetData() = 0;

 protected:
  ~TUsbAudioDevices() = default;
};

constexpr uint32_t WM_SOUND_BUFFER = 0x5C2;  // wParam: capture id; lParam: TCaptureBuffer*
// lParam: -1 a board channel had no data for 1 s; else the USB SDK's status.
constexpr uint32_t WM_SOUND_STATUS = 0x5C3;  // wParam: capture id
constexpr uint32_t kWrennaCaptureBufferSize = 65536;

extern "C" {
int32_t kpxInitPlay(TPlayParam* param);
int32_t kpxDonePlay(TPlayParam* param);
int32_t kpxChangeParamPlay(TPlayParam* param);
int32_t kpxResetPlay(TPlayParam* param);
int32_t kpxOnFreeBuffer(TPlayParam* param);
// handle and header null: as kpxOnFreeBuffer. Otherwise the report counts
// only when both belong to the slot.
int32_t kpxOnFreeBufferNew(TPlayParam* param, platform::HWAVEOUT handle, platform::WAVEHDR* header);
int32_t kpxPlayBuffer(TPlayParam* param, const void* data, uint32_t size);
// Library-owned tables, rebuilt by each call and valid until the next one
// with the same kind of selector: TWaveOutDevices* for non-zero,
// TWaveInDevices* for 0. Never null.
void* GetSoundInfo(int32_t selector);
// 0: the library-owned TVornAudioDevices*, built at the first call. Null
// for any other selector.
void* GetSoundInfoEx(int32_t selector);

// Wave-in: 0 started; -1 when a device with this id runs or cannot be
// started. Board: 0 started; -1 the board's device could not be prepared or
// did not start; -2 GetSoundInfoEx(0) was never called; -3 six channels run
// already, or the id's AudioId is 0 or 15; -4 the id is none of the table's.
// A board channel may run in several entries at once.
int32_t kpxInitSound(TCaptureParam* param);
// 0 stopped; -1 no such wave-in device; -3 no such board channel.
int32_t kpxDoneSound(TCaptureParam* param);
// Gives a handed-over block back; a null buffer does nothing. -1 for a
// descriptor that is not one of the device's handed out, or no such wave-in
// device; -3 no such board channel.
int32_t kpxRestartSound(TCaptureParam* param, TCaptureBuffer* buffer);
// Wave-in: mode -1 changes nothing; any other copies Enable, Channels,
// SamplesPerSec, BitsPerSample and hWndNotify into the device; -1 no such
// device. Board: copies those and ChannelLevels whatever the mode, and a
// changed pair of level words reaches the board; -3 no such channel. unused
// is not read.
int32_t kpxChangeParamSound(TCaptureParam* param, int32_t unused, int32_t mode);

// Loads and starts the USB audio SDK: 0; -1 when it runs already, is
// missing, lacks an entry point or refuses to start.
int32_t StartUsbLibrary();
// Stops the USB devices still running (they stay stopped until
// kpxDoneSound), then the SDK, and frees it: the SDK's result (kept loaded
// when it refused); -1 when not loaded.
int32_t StopUsbLibrary();
// The current device list with one more reference for the caller, who
// releases it; null before the SDK reported any.
TUsbAudioDevices* GetUsbSoundInfo();
}

// The exports as the client binds them.
using KpxPlayFn = int32_t (*)(TPlayParam*);
using KpxOnFreeBufferNewFn = int32_t (*)(TPlayParam*, platform::HWAVEOUT, platform::WAVEHDR*);
using KpxPlayBufferFn = int32_t (*)(TPlayParam*, const void*, uint32_t);
using GetSoundInfoFn = void* (*)(int32_t);
using KpxCaptureFn = int32_t (*)(TCaptureParam*);
using KpxRestartSoundFn = int32_t (*)(TCaptureParam*, TCaptureBuffer*);
using KpxChangeParamSoundFn = int32_t (*)(TCaptureParam*, int32_t, int32_t);
using UsbLibraryFn = int32_t (*)();
using GetUsbSoundInfoFn = TUsbAudioDevices* (*)();
