#include <cmath>

#include "archive/frame_list_versions.h"
#include "platform/text.h"

namespace brisca {

TFrameList_v1::TFrameList_v1(int32_t port, std::unique_ptr<platform::File> file, std::string fileName)
    : TFrameList_v1(port, std::move(file), std::move(fileName), 1) {}

TFrameList_v1::TFrameList_v1(int32_t port, std::unique_ptr<platform::File> file, std::string fileName,
                             int32_t version)
    : TFrameList(port, std::move(file), std::move(fileName), version, static_cast<int32_t>(kFrameHeaderSize)) {}

bool TFrameList_v1::ReadFrameHeader(int64_t offset, FrameHeader* header) {
  uint8_t bytes[kFrameHeaderSize];
  platform::CriticalSectionLock hold(FileLock);
  if (!ReadExact(offset, bytes)) return false;
  const auto parsed = ParseUsableFrameHeader(Version, bytes);
  if (!parsed) return false;
  *header = *parsed;
  return true;
}

bool TFrameList_v1::OpenHeaderAndTail() {
  uint8_t bytes[kFileHeaderSize];
  if (!ReadExact(0, bytes)) return false;
  const auto header = ParseFileHeader(bytes);
  if (!header) return false;
  headerValid_ = true;
  FileDate = std::isfinite(header->fileDate) && header->fileDate >= 1.0 ? header->fileDate : 0.0;
  CameraName = platform::Cp1251ToUtf8(header->cameraName);
  FileSize = std::max<int64_t>(PresentFileSize(), 0);

  FrameHeader first;
  if (!ReadFrameHeader(kFileHeaderSize, &first)) return false;

  TailRead tail;
  uint8_t tailBytes[kTailV0V1Size];
  if (FileSize >= kFileHeaderSize + kFrameHeaderSize + kTailV0V1Size &&
      ReadExact(FileSize - kTailV0V1Size, tailBytes)) {
    tail.lastTime = LoadF64(tailBytes, 0);
    tail.count = LoadU32(tailBytes, 8);
    tail.mark = LoadU32(tailBytes, 12);
    tail.read = true;
  }
  FillFromTail(tail, kFileHeaderSize, first);
  return true;
}

bool TFrameList_v1::OpenFrg() { return OpenHeaderAndTail(); }

TFrameList_v2::TFrameList_v2(int32_t port, std::unique_ptr<platform::File> file, std::string fileName)
    : TFrameList_v1(port, std::move(file), std::move(fileName), 2) {}

bool TFrameList_v2::OpenFrg() {
  if (!OpenHeaderAndTail() || !flEofCorrect) return false;
  if (!LoadFrameIndex()) {
    flEofCorrect = false;
    return false;
  }
  return true;
}

bool TFrameList_v2::LoadFrameIndex() {
  const int64_t size = FileSize;
  uint8_t offsetBytes[4];
  if (size < kTailV2V3Size || !ReadExact(size - kTailV2V3Size, offsetBytes)) return false;
  const int64_t indexAt = LoadU32(offsetBytes, 0);
  const int64_t count = FrameCount;
  const int64_t length = count * kV2IndexEntrySize + 4;
  // The index lies between the first frame and the tail.
  if (indexAt < kFileHeaderSize + kFrameHeaderSize || indexAt + length > size - kTailV2V3Size) return false;
  std::vector<uint8_t> block(static_cast<size_t>(length));
  if (!ReadExact(indexAt, block) || XorWords(block) != 0) return false;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t offset = LoadU32(block, static_cast<size_t>(i * 8));
    if (offset < kFileHeaderSize + kFrameHeaderSize || offset > indexAt) return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    const int64_t offset = LoadU32(block, static_cast<size_t>(i * 8));
    const int32_t difTime = LoadI32(block, static_cast<size_t>(i * 8 + 4));
    frames_.Update(i, [&](TFrameInfo& e) {
      e.Offset = offset;
      e.DifTime = difTime;
    });
  }
  return true;
}

}  // namespace brisca
