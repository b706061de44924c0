#include <cmath>

#include "archive/frame_list_versions.h"

namespace brisca {

TFrameList_v0::TFrameList_v0(int32_t port, std::unique_ptr<platform::File> file, std::string fileName)
    : TFrameList(port, std::move(file), std::move(fileName), 0, static_cast<int32_t>(kFrameHeaderV0Size)) {}

bool TFrameList_v0::ReadFrameHeader(int64_t offset, FrameHeader* header) {
  uint8_t bytes[kFrameHeaderV0Size];
  platform::CriticalSectionLock hold(FileLock);
  if (!ReadExact(offset, bytes)) return false;
  const auto parsed = ParseUsableFrameHeader(Version, bytes);
  if (!parsed) return false;
  *header = *parsed;
  return true;
}

bool TFrameList_v0::OpenFrg() {
  uint8_t date[8];
  if (ReadExact(0, date)) {
    const double value = LoadF64(date, 0);
    FileDate = std::isfinite(value) && value >= 1.0 ? value : 0.0;
  }
  FileSize = std::max<int64_t>(PresentFileSize(), 0);

  FrameHeader first;
  constexpr int64_t kFirstHeader = 8;
  if (!ReadFrameHeader(kFirstHeader, &first)) return false;

  TailRead tail;
  uint8_t bytes[kTailV0V1Size];
  if (FileSize >= kFirstHeader + kFrameHeaderV0Size + kTailV0V1Size && ReadExact(FileSize - kTailV0V1Size, bytes)) {
    tail.lastTime = LoadF64(bytes, 0);
    tail.mark = LoadU32(bytes, 8);
    tail.count = LoadU32(bytes, 12);
    tail.read = true;
  }
  FillFromTail(tail, kFirstHeader, first);
  return true;
}

}  // namespace brisca
