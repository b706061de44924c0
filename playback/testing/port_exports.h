// The exports a test drives one port of the built playback library with,
// bound by name from the loaded library. REQUIRES: the library's public
// include folder (brisca/brisca_api.h) on the includer's path.
#pragma once

#include "brisca/brisca_api.h"
#include "platform/loader.h"

namespace playback_testing {

struct PortExports {
  decltype(&Korv_Play_GetPlayPort) getPlayPort = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort = nullptr;
  decltype(&Korv_Play_OpenFile) openFile = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile = nullptr;
  decltype(&Korv_Play_PlayEx) playEx = nullptr;
  decltype(&Korv_Play_Pause) pause = nullptr;
  decltype(&Korv_Play_Stop) stop = nullptr;
  decltype(&Korv_Play_RefreshPlay) refreshPlay = nullptr;
  decltype(&Korv_Play_SetPostFrameMsg) setPostFrameMsg = nullptr;
  decltype(&Korv_Play_SetCurrentFrameNum) setCurrentFrameNum = nullptr;
  decltype(&Korv_Play_GetCurrentFrameNum) getCurrentFrameNum = nullptr;
  decltype(&Korv_Play_OneByOne) oneByOne = nullptr;
  decltype(&Korv_Play_OneByOneBack) oneByOneBack = nullptr;
  decltype(&Korv_Play_SetCurrentSpeed) setCurrentSpeed = nullptr;
  decltype(&Korv_Play_GetPictureSize) getPictureSize = nullptr;
  decltype(&Korv_Play_SetFullFrameMode) setFullFrameMode = nullptr;
  decltype(&Korv_Play_SaveCurrentFrameToFile) saveCurrentFrameToFile = nullptr;
  decltype(&Korv_Play_ConvertToBmpBuf) convertToBmpBuf = nullptr;

  // True when every export was found.
  bool Bind(platform::ModuleHandle library) {
    return Take(library, getPlayPort, "Korv_Play_GetPlayPort") &&
           Take(library, freePlayPort, "Korv_Play_FreePlayPort") && Take(library, openFile, "Korv_Play_OpenFile") &&
           Take(library, closeFile, "Korv_Play_CloseFile") && Take(library, playEx, "Korv_Play_PlayEx") &&
           Take(library, pause, "Korv_Play_Pause") && Take(library, stop, "Korv_Play_Stop") &&
           Take(library, refreshPlay, "Korv_Play_RefreshPlay") &&
           Take(library, setPostFrameMsg, "Korv_Play_SetPostFrameMsg") &&
           Take(library, setCurrentFrameNum, "Korv_Play_SetCurrentFrameNum") &&
           Take(library, getCurrentFrameNum, "Korv_Play_GetCurrentFrameNum") &&
           Take(library, oneByOne, "Korv_Play_OneByOne") && Take(library, oneByOneBack, "Korv_Play_OneByOneBack") &&
           Take(library, setCurrentSpeed, "Korv_Play_SetCurrentSpeed") &&
           Take(library, getPictureSize, "Korv_Play_GetPictureSize") &&
           Take(library, setFullFrameMode, "Korv_Play_SetFullFrameMode") &&
           Take(library, saveCurrentFrameToFile, "Korv_Play_SaveCurrentFrameToFile") &&
           Take(library, convertToBmpBuf, "Korv_Play_ConvertToBmpBuf");
  }

 private:
  template <class F>
  static bool Take(platform::ModuleHandle library, F& field, const char* name) {
    field = platform::GetProc<F>(library, name);
    return field != nullptr;
  }
};

}  // namespace playback_testing
