#include "archive/frame_list.h"

#include <algorithm>
#include <cmath>

#include "archive/file_block_reader.h"
#include "archive/index_progress.h"
#include "archive/whole_ms.h"

namespace brisca {
namespace {

// Decoded-picture buffers start at this many 32-bit words.
constexpr size_t kPictureBufferWords = 160'000;
// DifTime of frame 0 as opened (the engine counts the wait for it down).
constexpr int32_t kFirstFrameDifTime = 40;
// A lazy scan over more frames than this shows progress.
constexpr int64_t kScanProgressThreshold = 100;
// A lazy scan reads its first block of this size; later blocks grow.
constexpr size_t kScanFirstBlock = 4096;

// What a frame header tells of its frame; the header is then read.
void FillFromHeader(TFrameInfo& e, const FrameHeader& header) {
  e.Time = header.time;
  e.Size = header.size;
  e.BWC = header.bwc;
  e.Width = header.width;
  e.Height = header.height;
  e.Cmp = header.cmp;
  e.Type = header.type;
  e.Odd = header.odd;
  e.HeaderRead = true;
}

// The frame header at offset, read through the scan's blocks; false when it
// cannot be read, fails its check, or is damaged.
bool ReadScannedHeader(FileBlockReader& reader, int32_t version, int32_t headerSize, int64_t offset,
                       FrameHeader* header) {
  uint8_t scratch[kFrameHeaderSize];
  if (headerSize <= 0 || headerSize > kFrameHeaderSize) return false;
  const auto bytes = reader.ReadSome(offset, std::span(scratch, static_cast<size_t>(headerSize)));
  if (bytes.size() != static_cast<size_t>(headerSize)) return false;
  const auto parsed = ParseUsableFrameHeader(version, bytes);
  if (!parsed) return false;
  *header = *parsed;
  return true;
}

}  // namespace

TFrameList::TFrameList(int32_t port, std::unique_ptr<platform::File> file, std::string fileName, int32_t version,
                       int32_t videoHeaderSize)
    : Port(port),
      FileHandle(std::move(file)),
      FileName(std::move(fileName)),
      Version(version),
      VideoHeaderSize(videoHeaderSize),
      PictureBuf(kPictureBufferWords),
      PairPictureBuf(kPictureBufferWords),
      ShownBuf(kPictureBufferWords),
      ShownPairBuf(kPictureBufferWords),
      frames_(ListLock) {}

bool TFrameList::ReadExact(int64_t offset, std::span<uint8_t> data) {
  if (offset < 0 || FileHandle == nullptr) return false;
  return FileHandle->readAt(static_cast<uint64_t>(offset), data) == platform::ERROR_SUCCESS;
}

int64_t TFrameList::PresentFileSize() {
  if (FileHandle == nullptr) return -1;
  const auto size = FileHandle->size();
  return size && *size <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(*size) : -1;
}

bool TFrameList::ReadFrameHeader(int64_t, FrameHeader*) { return false; }

int32_t TFrameList::AddFrame(const TFrameInfo& info) { return frames_.Append(info); }

void TFrameList::FillFromTail(const TailRead& tail, int64_t firstHeaderOffset, const FrameHeader& first) {
  TailMark = tail.mark;
  FileSize = std::max<int64_t>(PresentFileSize(), 0);
  // A count the file cannot hold (each frame has at least its header) is
  // forged or damaged: the tail then counts as missing.
  const int64_t capacity = std::min((FileSize - firstHeaderOffset) / VideoHeaderSize, kMaxListEntries);
  const bool plausible = tail.read && tail.mark == EOF_MARK && tail.count >= 1 &&
                         static_cast<int64_t>(tail.count) <= capacity && std::isfinite(tail.lastTime);
  flEofCorrect = plausible;
  FirstFrameTime = first.time;
  if (plausible) {
    FrameCount = tail.count;
    LastFrameTime = tail.lastTime;
    Duration = tail.lastTime - FirstFrameTime;
  } else {
    Estimate(firstHeaderOffset, first);
  }
  DurationMS = TimeOfDayMs(Duration);

  TFrameInfo frame0;
  FillFromHeader(frame0, first);
  frame0.DifTime = kFirstFrameDifTime;
  frame0.Offset = firstHeaderOffset + VideoHeaderSize;
  frames_.Append(frame0);
  AppendPlaceholders();
}

void TFrameList::Estimate(int64_t firstHeaderOffset, const FrameHeader& first) {
  const int64_t capacity = std::max<int64_t>(std::min((FileSize - firstHeaderOffset) / VideoHeaderSize, kMaxListEntries), 1);
  // A first frame of size 0 cannot be measured: the file counts as one frame
  // until the lazy scan finds more.
  const int64_t count = first.size > 0 ? std::clamp<int64_t>(FileSize / first.size, 1, capacity) : 1;
  FrameCount = static_cast<uint32_t>(count);

  const int64_t nextHeader = firstHeaderOffset + VideoHeaderSize + first.size;
  uint8_t timeBytes[8];
  double span = 0;
  if (ReadExact(nextHeader + (Version == 0 ? 0 : 8), timeBytes)) {
    const double next = LoadF64(timeBytes, 0);
    span = (next - first.time) * static_cast<double>(count);
    if (!std::isfinite(span)) span = 0;
  }
  Duration = span;
  LastFrameTime = first.time + span;
}

void TFrameList::AppendPlaceholders() {
  const int64_t wanted = std::min<int64_t>(FrameCount.load(), kMaxListEntries);
  for (int64_t i = frames_.Count(); i < wanted; ++i) frames_.Append(TFrameInfo{});
}

void TFrameList::ReadHeaderOf(int64_t index) {
  const auto entry = frames_.At(index);
  if (!entry || entry->HeaderRead || entry->Offset < 0) return;
  FrameHeader header;
  // Data running past the end of the file make the header unusable.
  if (!ReadFrameHeader(entry->Offset - VideoHeaderSize, &header) || entry->Offset + header.size > PresentFileSize()) {
    return;
  }
  frames_.Update(index, [&](TFrameInfo& e) { FillFromHeader(e, header); });
}

TFrameInfo TFrameList::GetFrameInfo(int32_t index) {
  platform::CriticalSectionLock hold(InfoLock);
  return LazyFrameInfo(index);
}

TFrameInfo TFrameList::LazyFrameInfo(int32_t index) {
  int64_t count = frames_.Count();
  if (count == 0) {
    TFrameInfo none;
    none.Index = -1;
    return none;
  }

  if (index >= 0 && index < count && flEofCorrect) {
    const auto entry = frames_.At(index);
    if (entry->DifTime > 0 && entry->Offset >= 0) {
      ReadHeaderOf(index);
      return *frames_.At(index);
    }
  }

  int64_t next = index < 0 ? 0 : static_cast<int64_t>(index) + 1;
  if (next > count - 1 && flEofCorrect) next = count - 1;

  const auto atNext = frames_.At(next);
  if (!(atNext && atNext->Offset >= 0)) {
    int64_t start = std::min(next, count - 1);
    while (start > 0 && !frames_.At(start)->HeaderRead) --start;

    ProgressSession progress;
    if (next - start > kScanProgressThreshold) progress = OpenProgress(true);

    FileBlockReader reader(FileHandle.get(), kScanFirstBlock);
    int64_t presentEnd = PresentFileSize();
    // Frames of versions 0 to 2 are appended and trimmed only here, under
    // InfoLock: the length is known without asking the list.
    int64_t length = count;
    TFrameInfo prev = *frames_.At(start);
    bool endReached = false;
    int64_t i = start + 1;
    for (; i <= next; ++i) {
      if (progress.Cancelled()) {
        progress.Finish(start + 1, next);
        break;
      }
      FrameHeader header;
      const int64_t headerAt = prev.Offset + prev.Size;
      if (prev.Offset < 0 || !ReadScannedHeader(reader, Version, VideoHeaderSize, headerAt, &header)) {
        endReached = true;
        break;
      }
      const int64_t dataAt = headerAt + VideoHeaderSize;
      const int64_t dataEnd = dataAt + header.size;
      if (dataEnd > presentEnd) presentEnd = PresentFileSize();
      if (dataEnd > presentEnd) {
        endReached = true;
        break;
      }
      const int32_t difTime = DifTimeBetween(header.time, prev.Time).value_or(0);
      bool gapChanged = false;
      const auto locate = [&](TFrameInfo& e) {
        FillFromHeader(e, header);
        e.Offset = dataAt;
        gapChanged = e.DifTime != difTime;
        e.DifTime = difTime;
      };
      if (i < length) {
        frames_.Update(i, locate);
        if (gapChanged) ++GapChanges;
      } else {
        if (i >= kMaxListEntries) {
          endReached = true;
          break;
        }
        TFrameInfo appended;
        locate(appended);
        frames_.Append(appended);
        length = i + 1;
      }
      prev.Offset = dataAt;
      prev.Size = header.size;
      prev.Time = header.time;
      if (!flEofCorrect) {
        FileSize = std::max<int64_t>(FileSize, dataEnd);
        if (header.time > LastFrameTime) {
          LastFrameTime = header.time;
          Duration = header.time - FirstFrameTime;
          DurationMS = WholeMsBetween(header.time, FirstFrameTime).value_or(0);
        }
        FrameCount = std::max<uint32_t>(FrameCount, static_cast<uint32_t>(length));
      }
      progress.Update(start + 1, next, i);
    }

    if (endReached && !flEofCorrect) {
      // The data end here: the list is complete. Entries from the failing
      // position on were estimated and do not exist.
      const TDateTime lastRead = frames_.At(i - 1)->Time;
      if (lastRead < LastFrameTime) LastFrameTime = lastRead;
      if (i < frames_.Count()) {
        frames_.Truncate(i);
        FrameCount = static_cast<uint32_t>(frames_.Count());
      }
      const double span = LastFrameTime - FirstFrameTime;
      if (span < Duration) {
        Duration = span;
        DurationMS = WholeMsBetween(LastFrameTime, FirstFrameTime).value_or(0);
      }
      flEofCorrect = true;
    }
    count = frames_.Count();
  }

  const int64_t last = count - 1;
  const int64_t at = std::clamp<int64_t>(index, 0, last);
  const int64_t nextAt = std::min(next, last);
  if (frames_.At(nextAt)->DifTime == 0) {
    const auto a = frames_.At(at);
    const auto b = frames_.At(std::min(at + 1, last));
    const int32_t difTime = DifTimeBetween(a->Time, b->Time).value_or(0);
    frames_.Update(nextAt, [&](TFrameInfo& e) { e.DifTime = difTime; });
    if (difTime != 0 && nextAt > 0) ++GapChanges;
  }
  ReadHeaderOf(at);
  return *frames_.At(at);
}

}  // namespace brisca
