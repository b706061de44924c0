// The built library: loaded by its file name it starts without any service
// library present, and every name of its export table binds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/loader.h"

namespace {

// Names are looked up exactly as spelled here, so Korv_Play_RealeseDDraw stays beside
// Korv_Play_ReleaseDDrawDevice. Korv_Play_StopSound and Korv_Play_PlaySound each stand in the list
// twice, so the 115 entries cover 113 different names, and the second lookup of a repeated name
// just asks the same question again.
const char* const kExports[] = {
    "Korv_Play_ExportListToAviCallback", "Korv_Play_SetExportToAviOptions", "Korv_Play_GetExportToAviOptions",
    "Korv_Play_ExportListToAvi", "Korv_Play_GetKeyFramePos", "Korv_Play_GetFileHeadLength",
    "Korv_Play_GetPictureQuality", "Korv_Play_GetVolume", "Korv_Play_GetDisplayBuf", "Korv_Play_GetColorKey",
    "Korv_Play_GetOverlayMode", "Korv_Play_GetDDrawDeviceInfo", "Korv_Play_GetDDrawDeviceTotalNums",
    "Korv_Play_SetDDrawDevice", "Korv_Play_InitDDrawDevice", "Korv_Play_SetVolume", "Korv_Play_SetFileRefCallBack",
    "Korv_Play_GetNextKeyFramePos", "Korv_Play_ThrowBFrameNum", "Korv_Play_InputData",
    "Korv_Play_ResetSourceBufFlag", "Korv_Play_SetOverlayMode", "Korv_Play_SetSourceBufCallBack",
    "Korv_Play_SetStreamOpenMode", "Korv_Play_CloseStream", "Korv_Play_SetPicQuality", "Korv_Play_OpenStream",
    "Korv_Play_GetCapsEx", "Korv_Play_ResetSourceBuffer", "Korv_Play_StopSound", "Korv_Play_PlaySound",
    "Korv_Play_ReleaseDDrawDevice", "Korv_Play_RealeseDDraw", "Korv_Play_GetSkipDelayMode",
    "Korv_Play_SetSkipDelayMode", "Korv_Play_ijlFreeLibrary", "Korv_Play_ijlLoadLibrary", "Korv_Play_FreePlayPort",
    "Korv_Play_GetPlayPort", "Korv_Play_GetHandleByPort", "Korv_Play_SetDebugWindow", "Korv_Play_SaveFileMap",
    "Korv_Play_GetVideoRect", "Korv_Play_SetVideoRect", "Korv_Play_GetColorFont", "Korv_Play_SetColorFont",
    "Korv_Play_GetFileDTime", "Korv_Play_GetSdkVersion", "Korv_Play_GetLastError", "Korv_Play_SetPlayedDTimeEx",
    "Korv_Play_SetPlayedTimeEx", "Korv_Play_GetPlayedTimeEx", "Korv_Play_GetSharpTimeMode",
    "Korv_Play_SetSharpTimeMode", "Korv_Play_GetDirectXMode", "Korv_Play_SetDirectXMode", "Korv_Play_ExportToWav",
    "Korv_Play_ExportToAviSettings", "Korv_Play_ExportToAvi", "Korv_Play_ExportToFile", "Korv_Play_GetCameraName",
    "Korv_Play_SetZoomRect", "Korv_Play_GetDeinterlacingMode", "Korv_Play_SetDeinterlacingMode",
    "Korv_Play_GetFullFrameMode", "Korv_Play_SetFullFrameMode", "Korv_Play_ConvertFrameToBmpBuf",
    "Korv_Play_ConvertFrameToBmpFile", "Korv_Play_ConvertToBmpBuf", "Korv_Play_ConvertToBmpFile",
    "Korv_Play_SaveCurrentFrameToFile", "Korv_Play_SetPostFrameMsg", "Korv_Play_SetDisplayCallBack",
    "Korv_Play_SetFileEndMsg", "Korv_Play_GetCurrentFrameRate", "Korv_Play_SetCurrentSpeed",
    "Korv_Play_GetCurrentSpeed", "Korv_Play_GetPlayPos", "Korv_Play_SetPlayPos", "Korv_Play_GetCurrentFrameIndex",
    "Korv_Play_GetCurrentFramePosition", "Korv_Play_GetCurrentFrameSize", "Korv_Play_GetCurrentFrgTime",
    "Korv_Play_GetCurrentFrameTime", "Korv_Play_SetCurrentFrameNum", "Korv_Play_GetControlSum",
    "Korv_Play_GetFileVersion", "Korv_Play_GetFileTotalText", "Korv_Play_GetFileTotalSound",
    "Korv_Play_GetNumTotalFrames", "Korv_Play_GetFileTotalSize", "Korv_Play_GetFileDurationMS",
    "Korv_Play_GetFileDuration", "Korv_Play_GetLastFrameTime", "Korv_Play_GetFirstFrameTime",
    "Korv_Play_GetFileDate", "Korv_Play_GetPictureSize", "Korv_Play_GetFileTotalFrames", "Korv_Play_GetFileTime",
    "Korv_Play_GetPlayedTime", "Korv_Play_GetCurrentFrameNum", "Korv_Play_OneByOneBack", "Korv_Play_OneByOne",
    "Korv_Play_Slow", "Korv_Play_Fast", "Korv_Play_RefreshPlay", "Korv_Play_Pause", "Korv_Play_StopSound",
    "Korv_Play_PlaySound", "Korv_Play_Stop", "Korv_Play_PlayEx", "Korv_Play_Play", "Korv_Play_CloseFile",
    "Korv_Play_OpenFile", "Korv_Play_OpenFileInfo"};

// The blocks must be in place before the load and stay until the handle is freed: the load itself,
// the lookups and the two calls at the end all have to work while none of the nine service
// libraries can be found.
TEST(BriscaLibrary, LoadsWithoutServicesAndBindsEveryExport) {
  // Checked while compiling: adding or dropping an entry stops the build until the number here is
  // changed as well.
  static_assert(std::size(kExports) == 115, "115 entries, two names twice");
  for (const char* name : {"Wrenna.dll", "Glimmet.dll", "Ondrel.dll", "Dravik.dll", "Quenlet.DLL", "Pellum.dll",
                           "g721.dll", "Tellam.dll", "Fennick.dll"}) {
    platform::fake_modules::Block(name);
  }
  platform::ModuleHandle brisca = platform::LoadLibrary("Brisca.dll");
  // An ASSERT, because each lookup below needs a valid handle.
  ASSERT_NE(brisca, nullptr);
  // An EXPECT with the name streamed in, so a missing export is reported by name and the loop goes
  // on to the rest; one run lists every name that fails to bind.
  for (const char* name : kExports) EXPECT_NE(platform::GetProcAddress(brisca, name), nullptr) << name;
  // BriscaStartup is a real function that other tests call directly, but a client that looks it up
  // by name must get null.
  EXPECT_EQ(platform::GetProcAddress(brisca, "BriscaStartup"), nullptr) << "internal steps stay hidden";

  // The signatures are written out by hand here, without the API header, so they have to follow
  // the exported functions by hand too.
  auto getPlayPort = platform::GetProc<int32_t (*)(intptr_t)>(brisca, "Korv_Play_GetPlayPort");
  auto getSdkVersion = platform::GetProc<uint32_t (*)()>(brisca, "Korv_Play_GetSdkVersion");
  ASSERT_NE(getPlayPort, nullptr);
  // No port has been taken since the load, so the first key gets port 0.
  EXPECT_EQ(getPlayPort(0x55), 0);
  // The three fields are shifted into one word: 4 at bit 24, 2 at bit 16 and 2 at bit 0 give
  // 0x04020002.
  EXPECT_EQ(getSdkVersion(), (4u << 24) | (2u << 16) | 2u);

  EXPECT_TRUE(platform::FreeLibrary(brisca));
  // Blocks belong to the loader and not to this test, so they are lifted for whatever runs next in
  // the process.
  platform::fake_modules::Clear();
}

}  // namespace
