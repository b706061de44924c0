// The frame lists of versions 0 to 2: no magic and 12-byte frame headers
// (version 0); a file header and 36-byte checked frame headers (versions 1
// and 2, version 2 with a frame index before its tail). Frames after frame 0
// are located lazily by GetFrameInfo. Thread-safety as TFrameList.
#pragma once

#include "archive/frame_list.h"

namespace brisca {

class TFrameList_v0 : public TFrameList {
 public:
  TFrameList_v0(int32_t port, std::unique_ptr<platform::File> file, std::string fileName);
  bool OpenFrg() override;
  bool ReadFrameHeader(int64_t offset, FrameHeader* header) override;
};

class TFrameList_v1 : public TFrameList {
 public:
  TFrameList_v1(int32_t port, std::unique_ptr<platform::File> file, std::string fileName);
  bool OpenFrg() override;
  bool ReadFrameHeader(int64_t offset, FrameHeader* header) override;

 protected:
  TFrameList_v1(int32_t port, std::unique_ptr<platform::File> file, std::string fileName, int32_t version);
  // Header, frame 0 and tail; false when the file header is bad.
  bool OpenHeaderAndTail();
  bool headerValid_ = false;
};

class TFrameList_v2 : public TFrameList_v1 {
 public:
  TFrameList_v2(int32_t port, std::unique_ptr<platform::File> file, std::string fileName);
  bool OpenFrg() override;

 private:
  bool LoadFrameIndex();
};

}  // namespace brisca
