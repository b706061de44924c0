// Index entries of an opened archive file: one per video frame, and in
// version 3 one per sound block and per text record. Plain values; the
// frame list hands out copies.
#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace brisca {

// A placeholder is an entry with HeaderRead false and Offset -1: the frame is
// known to exist (or estimated to) but not located yet.
struct TFrameInfo {
  bool HeaderRead = false;
  int32_t Index = 0;
  TDateTime Time = 0;
  int64_t Offset = -1;  // offset of the frame's data
  int32_t Size = 0;
  int32_t BWC = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Cmp = 0;
  int32_t Type = 0;
  int32_t Odd = 0;
  int32_t DifTime = 0;
  int32_t SIdx = -1;
  int32_t RefIndex = -1;  // H.264 frames (Types 16, 17): the frame they refer to
};

struct TSoundInfo {
  bool HeaderRead = false;
  int32_t Index = 0;
  TDateTime Time = 0;
  int64_t Offset = -1;
  int32_t Size = 0;
  int32_t SPS = 0;
  int32_t BPS = 0;
  int32_t Len = 0;  // length in ms
  int32_t DifTime = 0;
  int32_t PackType = 0;
};

struct TTextInfo {
  bool HeaderRead = false;
  int32_t Index = 0;
  TDateTime Time = 0;
  int64_t Offset = -1;
  int32_t Size = 0;
  int32_t StrCount = 0;
  int32_t DifTime = 0;
};

// H.264 frame types move the header's SIdx to RefIndex.
inline void ApplyReferenceRule(TFrameInfo& info, int32_t sIdx) {
  if (info.Type == 16 || info.Type == 17) {
    info.RefIndex = sIdx;
    info.SIdx = -1;
  } else {
    info.SIdx = sIdx;
    info.RefIndex = -1;
  }
}

}  // namespace brisca
