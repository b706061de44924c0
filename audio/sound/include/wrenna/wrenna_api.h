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
// A capture device records a wave-in device and hands each block to the
// client's window as WM_SOUND_BUFFER; the client gives it back with
// kpxRestartSound. A USB audio device (id with top byte 0x7F) is reached
// through the SDK kpxAudioSdkInput, loaded by StartUsbLibrary. The board
// source is not built: its ids answer kWrennaCaptureNotAvailable.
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
  uint8_t* Data;            // the device's buffer: wave-in 65,536 bytes, USB Channels x 8192
  uint32_t TimeLow;         // FILETIME (UTC) of the block
  uint32_t TimeHigh;
  uint32_t ChannelOrCount;  // wave-in: id x 10 + channel index
  uint32_t SamplesPerSec;
  uint32_t BitsPerSample;
};
static_assert(offsetof(TCaptureBuffer, Data) == 16 && offsetof(TCaptureBuffer, TimeLow) == 24);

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
constexpr uint32_t WM_SOUND_STATUS = 0x5C3;  // wParam: capture id; lParam: status
constexpr uint32_t kWrennaCaptureBufferSize = 65536;
// What the capture exports answer for the board and USB ids: no such device.
constexpr int32_t kWrennaCaptureNotAvailable = -4;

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
// Null for every selector: the capture-board table is not built yet.
void* GetSoundInfoEx(int32_t selector);

// 0 started; -1 when a device with this id runs or cannot be started.
int32_t kpxInitSound(TCaptureParam* param);
// 0 stopped; -1 no such device.
int32_t kpxDoneSound(TCaptureParam* param);
// Gives a handed-over block back; a null buffer does nothing. -1 for no
// such device or a descriptor that is not one of the device's handed out.
int32_t kpxRestartSound(TCaptureParam* param, TCaptureBuffer* buffer);
// mode -1 changes nothing; any other copies Enable, Channels, SamplesPerSec,
// BitsPerSample and hWndNotify into the device. unused is not read.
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
