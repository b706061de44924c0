// Functions of a stream-player interface that the library keeps only as
// names: each tells the user it is not supported and answers a fixed result.
#include <cstdio>
#include <string>

#include "brisca/brisca_api.h"
#include "platform/messagebox.h"

using brisca_api::Bool;

namespace {

void Tell(const char* name) { platform::MessageBox(nullptr, name, "Brisca", platform::MB_OK); }

void TellPort(const char* name, int32_t port) {
  char text[96];
  std::snprintf(text, sizeof text, "%s Port=%d", name, port);
  Tell(text);
}

}  // namespace

KORVANE_EXPORT Bool Korv_Play_RealeseDDraw() {
  Tell("Korv_Play_RealeseDDraw");
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_ReleaseDDrawDevice() {
  Tell("Korv_Play_ReleaseDDrawDevice");
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_ResetSourceBuffer(int32_t port) {
  TellPort("Korv_Play_ResetSourceBuffer", port);
  return 1;
}

KORVANE_EXPORT int32_t Korv_Play_GetCapsEx(int32_t) {
  Tell("Korv_Play_GetCapsEx");
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_OpenStream(int32_t port, void*, int32_t, int32_t) {
  TellPort("Korv_Play_OpenStream", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetPicQuality(int32_t port, int32_t) {
  TellPort("Korv_Play_SetPicQuality", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_CloseStream(int32_t port) {
  TellPort("Korv_Play_CloseStream", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetStreamOpenMode(int32_t port, int32_t) {
  TellPort("Korv_Play_SetStreamOpenMode", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetSourceBufCallBack(int32_t port, int32_t, void*, void*, void*) {
  TellPort("Korv_Play_SetSourceBufCallBack", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetOverlayMode(int32_t port, int32_t, uint32_t) {
  TellPort("Korv_Play_SetOverlayMode", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_ResetSourceBufFlag(int32_t port) {
  TellPort("Korv_Play_ResetSourceBufFlag", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_InputData(int32_t port, void*, int32_t) {
  TellPort("Korv_Play_InputData", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_ThrowBFrameNum(int32_t port, int32_t) {
  TellPort("Korv_Play_ThrowBFrameNum", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_GetNextKeyFramePos(int32_t port, int32_t, int32_t, void*) {
  TellPort("Korv_Play_GetNextKeyFramePos", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetVolume(int32_t port, int32_t) {
  TellPort("Korv_Play_SetVolume", port);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_InitDDrawDevice() {
  Tell("Korv_Play_InitDDrawDevice");
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_SetDDrawDevice(int32_t port, int32_t) {
  TellPort("Korv_Play_SetDDrawDevice", port);
  return 1;
}

KORVANE_EXPORT int32_t Korv_Play_GetDDrawDeviceTotalNums() {
  Tell("Korv_Play_GetDDrawDeviceTotalNums");
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_GetDDrawDeviceInfo(int32_t, void*, int32_t, void*, int32_t, void*) {
  Tell("Korv_Play_GetDDrawDeviceInfo");
  return 1;
}

KORVANE_EXPORT int32_t Korv_Play_GetOverlayMode(int32_t port) {
  TellPort("Korv_Play_GetOverlayMode", port);
  return 0;
}

KORVANE_EXPORT uint32_t Korv_Play_GetColorKey(int32_t port) {
  TellPort("Korv_Play_GetColorKey", port);
  return 0;
}

KORVANE_EXPORT void* Korv_Play_GetDisplayBuf(int32_t port) {
  TellPort("Korv_Play_GetDisplayBuf", port);
  return nullptr;
}

KORVANE_EXPORT uint16_t Korv_Play_GetVolume(int32_t port) {
  TellPort("Korv_Play_GetVolume", port);
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_GetPictureQuality(int32_t port, void*) {
  TellPort("Korv_Play_GetPictureQuality", port);
  return 1;
}

KORVANE_EXPORT int32_t Korv_Play_GetFileHeadLength() {
  Tell("Korv_Play_GetFileHeadLength");
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_GetKeyFramePos(int32_t port, int32_t, int32_t, void*) {
  TellPort("Korv_Play_GetKeyFramePos", port);
  return 1;
}
