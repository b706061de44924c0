// The exported interface of the playback library Brisca (libBrisca.so,
// loaded as "Brisca.dll"): play ports, opening, play control, positioning,
// speed, notifications, file and frame information, display modes, stills,
// exports to other formats, and the stream-player functions that are kept
// only as names. Clients bind these functions by name; this header gives
// their exact signatures and the records and constants they exchange.
//
// Every Boolean result is one byte: callers test that byte, non-zero is
// true. A port outside 0..255, or one without an open file, gives the
// neutral result (false, 0, null or 0.0) and changes nothing. Exports that
// take a port marked "all" treat a negative port as every open port.
//
// Thread-safety: opening, closing and starting sound are serialised inside
// the library; the other exports read the port table without a lock, so a
// client must not close a port while another of its threads uses it. A port
// export holds its port until it ends: closing the port, or opening a file
// on it, meanwhile (from a handler its progress window runs, or another
// thread) answers false and sets the port's error to PLAY_ERR_EXPORTING.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/window.h"

namespace brisca_api {

using Bool = uint8_t;
using HWND = platform::HWND;
// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
// A client's key for a port (Veltro passes its video window's handle).
using PortKey = intptr_t;

constexpr int32_t kPortCount = 256;

// Per-file error codes read by Korv_Play_GetLastError (never reset).
constexpr int32_t PLAY_ERR_NONE = 0;
constexpr int32_t PLAY_ERR_CREATEDDOBJ = 7;
constexpr int32_t PLAY_ERR_DELETEDDOBJ = 8;
constexpr int32_t PLAY_ERR_POSTFILEEND = 10;
constexpr int32_t PLAY_ERR_CALLBACK = 11;
constexpr int32_t PLAY_ERR_DESTROY = 13;
constexpr int32_t PLAY_ERR_GETDC = 14;
constexpr int32_t PLAY_ERR_SETWND = 15;
constexpr int32_t PLAY_ERR_RELEASEDC = 16;
constexpr int32_t PLAY_ERR_DRAW = 17;
constexpr int32_t PLAY_ERR_DECODE = 18;
// Closing the port or opening another file on it was refused: an export
// was reading the port's file.
constexpr int32_t PLAY_ERR_EXPORTING = 19;

// Debug-window lines arrive as WM_COPYDATA with wParam 0, dwData the tick
// count, cbData the text length + 1 and lpData a length byte followed by
// the text (at most 255 characters, no line end).
constexpr uint32_t WM_COPYDATA = platform::WM_COPYDATA;
constexpr uint32_t kDebugLineMaxLength = 255;
// The title of the debug-log viewer window a client looks for.
constexpr const char* kDebugWindowTitle = "Korvane Debug Info";

// Korv_Play_GetFileDTime's answer. The camera name is copied into the
// record (UTF-8, zero-terminated, cut to fit), so the caller owns it.
struct TFileHeader {
  TDateTime FileDate;
  TDateTime FirstFrameTime;
  TDateTime LastFrameTime;
  char CameraName[256];
};
static_assert(sizeof(TFileHeader) == 24 + 256);

// The rectangle of Korv_Play_SetVideoRect / Korv_Play_GetVideoRect.
struct TVideoRect {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(TVideoRect) == 16);

// Called after each shown frame while the clock runs, in the thread that
// showed it: port, picture, its size in bytes (Width x Height x (BWC + 1)),
// Width, Height, 0, frame Type, play window. It must not call back into the
// library for the same port.
using TDisplayCallBack = void (*)(int32_t port, const void* picture, int32_t size, int32_t width, int32_t height,
                                  int32_t reserved, int32_t type, HWND window);
// Export-list progress: position in the client's list, state (0 started, 1 done, -1 failed).
using TExportListCallback = void (*)(int32_t position, int32_t state);

// The client's string list that Korv_Play_ExportListToAvi takes (as void*):
// the library only counts and reads its entries (UTF-8 file names).
class TStrings {
 public:
  virtual int32_t GetCount() = 0;
  virtual std::string Get(int32_t index) = 0;

 protected:
  ~TStrings() = default;
};

// The client's ini file that Korv_Play_GetExportToAviOptions and
// Korv_Play_SetExportToAviOptions take (as void*). Keys the file lacks read
// as the default (ReadInteger) or as no bytes (ReadBinaryStream).
class TCustomIniFile {
 public:
  virtual void EraseSection(const std::string& section) = 0;
  virtual void WriteInteger(const std::string& section, const std::string& key, int32_t value) = 0;
  virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual void WriteBinaryStream(const std::string& section, const std::string& key,
                                 std::span<const uint8_t> bytes) = 0;
  virtual int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) = 0;
  virtual std::vector<uint8_t> ReadBinaryStream(const std::string& section, const std::string& key) = 0;

 protected:
  ~TCustomIniFile() = default;
};

}  // namespace brisca_api

// C linkage and default visibility: the names are what clients bind.

// Ports.
KORVANE_EXPORT int32_t Korv_Play_GetPlayPort(brisca_api::PortKey key);
KORVANE_EXPORT int32_t Korv_Play_FreePlayPort(int32_t port);
KORVANE_EXPORT brisca_api::PortKey Korv_Play_GetHandleByPort(int32_t port);

// Opening and closing.
KORVANE_EXPORT brisca_api::Bool Korv_Play_OpenFile(int32_t port, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_OpenFileInfo(int32_t port, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_CloseFile(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetFileDTime(const char* fileName, brisca_api::TFileHeader* header);

// Play control.
KORVANE_EXPORT brisca_api::Bool Korv_Play_Play(int32_t port, brisca_api::HWND window);
KORVANE_EXPORT brisca_api::Bool Korv_Play_PlayEx(int32_t port, brisca_api::HWND window, int32_t postMode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_Stop(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_Pause(int32_t port, int32_t pause);
KORVANE_EXPORT brisca_api::Bool Korv_Play_RefreshPlay(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_PlaySound(int32_t port, int32_t device);
KORVANE_EXPORT brisca_api::Bool Korv_Play_StopSound(int32_t port);

// Positioning.
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetPlayedTimeEx(int32_t port, uint32_t ms);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetPlayedDTimeEx(int32_t port, brisca_api::TDateTime time);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetCurrentFrameNum(int32_t port, int32_t index);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetPlayPos(int32_t port, double position);
KORVANE_EXPORT brisca_api::Bool Korv_Play_OneByOne(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_OneByOneBack(int32_t port);

// Speed.
KORVANE_EXPORT brisca_api::Bool Korv_Play_Fast(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_Slow(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetCurrentSpeed(int32_t port, double divisor);
KORVANE_EXPORT double Korv_Play_GetCurrentSpeed(int32_t port);

// Notifications and diagnostics.
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetFileEndMsg(int32_t port, brisca_api::HWND window, uint32_t message);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetPostFrameMsg(int32_t port, brisca_api::HWND window, uint32_t message);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetDisplayCallBack(int32_t port, brisca_api::TDisplayCallBack callback);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetFileRefCallBack(int32_t port, void* callback, void* user);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetDebugWindow(brisca_api::HWND window);
KORVANE_EXPORT int32_t Korv_Play_GetLastError(int32_t port);

// File information.
KORVANE_EXPORT int32_t Korv_Play_GetFileVersion(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetFileDate(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetFirstFrameTime(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetLastFrameTime(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetFileDuration(int32_t port);
KORVANE_EXPORT uint32_t Korv_Play_GetFileDurationMS(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetFileTime(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetFileTotalFrames(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetNumTotalFrames(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetFileTotalSound(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetFileTotalText(int32_t port);
KORVANE_EXPORT uint32_t Korv_Play_GetFileTotalSize(int32_t port);
KORVANE_EXPORT uint32_t Korv_Play_GetControlSum(int32_t port);
KORVANE_EXPORT const char* Korv_Play_GetCameraName(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetPictureSize(int32_t port, int32_t* width, int32_t* height);
KORVANE_EXPORT uint32_t Korv_Play_GetSdkVersion();

// Current frame and clock.
KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameNum(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameIndex(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetCurrentFrameTime(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameSize(int32_t port);
KORVANE_EXPORT uint32_t Korv_Play_GetCurrentFramePosition(int32_t port);
KORVANE_EXPORT double Korv_Play_GetCurrentFrameRate(int32_t port);
KORVANE_EXPORT double Korv_Play_GetPlayPos(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetPlayedTimeEx(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetPlayedTime(int32_t port);
KORVANE_EXPORT brisca_api::TDateTime Korv_Play_GetCurrentFrgTime(int32_t port);

// Modes and display settings.
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetDirectXMode(int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetDirectXMode();
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetSharpTimeMode(int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetSharpTimeMode();
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetFullFrameMode(int32_t port, int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetFullFrameMode(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetDeinterlacingMode(int32_t port, int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetDeinterlacingMode(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetZoomRect(int32_t port, int32_t x, int32_t y, double zoom);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetColorFont(int32_t port, uint32_t colour);
KORVANE_EXPORT uint32_t Korv_Play_GetColorFont(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetVideoRect(int32_t port, const brisca_api::TVideoRect* rect);
KORVANE_EXPORT brisca_api::TVideoRect* Korv_Play_GetVideoRect(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetSkipDelayMode(int32_t port, int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetSkipDelayMode(int32_t port);

// The JPEG library.
KORVANE_EXPORT int32_t Korv_Play_ijlLoadLibrary();
KORVANE_EXPORT int32_t Korv_Play_ijlFreeLibrary();

// Stills. outputBytes of Korv_Play_ConvertToBmpBuf: the buffer's size, or 0
// when the caller reserved the image's size itself.
KORVANE_EXPORT brisca_api::Bool Korv_Play_SaveCurrentFrameToFile(int32_t port, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ConvertToBmpFile(const void* picture, int32_t byteCount, int32_t width, int32_t height,
                                            int32_t type, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ConvertToBmpBuf(const void* picture, void* output, int32_t outputBytes, int32_t width,
                                           int32_t height, int32_t type);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ConvertFrameToBmpFile(const void* firstField, const void* secondField, int32_t width,
                                                 int32_t fieldHeight, int32_t type, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ConvertFrameToBmpBuf(const void* firstField, const void* secondField, void* output,
                                                int32_t width, int32_t fieldHeight, int32_t type);

// Exports to archive, AVI and WAV files, and file maps. fileNames is a
// brisca_api::TStrings*, iniFile a brisca_api::TCustomIniFile*.
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportToFile(int32_t port, int32_t firstFrame, int32_t lastFrame, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportToAvi(int32_t port, int32_t firstFrame, int32_t lastFrame, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportToWav(int32_t port, int32_t firstBlock, int32_t lastBlock, const char* fileName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportListToAvi(int32_t flags, void* fileNames, const char* targetName);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportListToAviCallback(int32_t flags, void* fileNames, const char* targetName,
                                                   brisca_api::TExportListCallback callback);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ExportToAviSettings();
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetExportToAviOptions(void* iniFile);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetExportToAviOptions(void* iniFile);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SaveFileMap(int32_t port, const char* fileName);

// Stream-player functions kept only as names: each shows a message box
// naming itself and returns its fixed result.
KORVANE_EXPORT brisca_api::Bool Korv_Play_RealeseDDraw();
KORVANE_EXPORT brisca_api::Bool Korv_Play_ReleaseDDrawDevice();
KORVANE_EXPORT brisca_api::Bool Korv_Play_ResetSourceBuffer(int32_t port);
KORVANE_EXPORT int32_t Korv_Play_GetCapsEx(int32_t index);
KORVANE_EXPORT brisca_api::Bool Korv_Play_OpenStream(int32_t port, void* header, int32_t headerSize, int32_t bufferSize);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetPicQuality(int32_t port, int32_t highQuality);
KORVANE_EXPORT brisca_api::Bool Korv_Play_CloseStream(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetStreamOpenMode(int32_t port, int32_t mode);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetSourceBufCallBack(int32_t port, int32_t threshold, void* callback, void* user,
                                                void* reserved);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetOverlayMode(int32_t port, int32_t overlay, uint32_t colorKey);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ResetSourceBufFlag(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_InputData(int32_t port, void* buffer, int32_t size);
KORVANE_EXPORT brisca_api::Bool Korv_Play_ThrowBFrameNum(int32_t port, int32_t count);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetNextKeyFramePos(int32_t port, int32_t value, int32_t type, void* position);
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetVolume(int32_t port, int32_t volume);
KORVANE_EXPORT brisca_api::Bool Korv_Play_InitDDrawDevice();
KORVANE_EXPORT brisca_api::Bool Korv_Play_SetDDrawDevice(int32_t port, int32_t device);
KORVANE_EXPORT int32_t Korv_Play_GetDDrawDeviceTotalNums();
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetDDrawDeviceInfo(int32_t device, void* description, int32_t descriptionSize, void* name,
                                              int32_t nameSize, void* monitor);
KORVANE_EXPORT int32_t Korv_Play_GetOverlayMode(int32_t port);
KORVANE_EXPORT uint32_t Korv_Play_GetColorKey(int32_t port);
KORVANE_EXPORT void* Korv_Play_GetDisplayBuf(int32_t port);
KORVANE_EXPORT uint16_t Korv_Play_GetVolume(int32_t port);
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetPictureQuality(int32_t port, void* highQuality);
KORVANE_EXPORT int32_t Korv_Play_GetFileHeadLength();
KORVANE_EXPORT brisca_api::Bool Korv_Play_GetKeyFramePos(int32_t port, int32_t value, int32_t type, void* position);

