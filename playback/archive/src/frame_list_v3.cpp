#include "archive/frame_list_v3.h"

#include <algorithm>
#include <cmath>

#include "archive/file_block_reader.h"
#include "archive/index_progress.h"
#include "archive/whole_ms.h"
#include "diagnostics/diag_bridge.h"
#include "platform/text.h"

namespace brisca {
namespace {

// DifTime of the first sound block or text record added without one.
constexpr int32_t kFirstEntryDifTime = 40;
// Index entries point at record data, which follow at least a record prefix.
constexpr int64_t kFirstDataOffset = kFileHeaderSize + kRecordPrefixSize;

void FillVideo(TFrameInfo& e, const RecordHeader& h) {
  e.Time = h.time;
  e.Size = h.dataSize;
  e.BWC = h.bwc;
  e.Width = h.width;
  e.Height = h.height;
  e.Cmp = h.cmp;
  e.Type = h.type;
  e.Odd = h.odd;
  e.HeaderRead = true;
  ApplyReferenceRule(e, h.sIdx);
}

// The record header at offset, parsed from the rebuild's blocks.
bool ReadScannedRecord(FileBlockReader& reader, int64_t offset, RecordHeader* header) {
  uint8_t scratch[kMaxRecordSize];
  const auto parsed = ParseRecordHeader(reader.ReadSome(offset, scratch));
  if (!parsed) return false;
  *header = *parsed;
  return true;
}

template <class Entry>
int32_t AppendWithDifTime(EntryList<Entry>& list, Entry info, const char* failureLine) {
  if (info.HeaderRead && info.DifTime == -1) {
    const auto previous = list.Last();
    if (!previous) {
      info.DifTime = kFirstEntryDifTime;
    } else if (const auto ms = DifTimeBetween(info.Time, previous->Time)) {
      info.DifTime = *ms;
    } else {
      info.DifTime = 0;
      DiagOutputLine(failureLine);
    }
  }
  return list.Append(info);
}

}  // namespace

TFrameList_v3::TFrameList_v3(int32_t port, std::unique_ptr<platform::File> file, std::string fileName)
    : TFrameList(port, std::move(file), std::move(fileName), 3, static_cast<int32_t>(kVideoRecordSize)),
      TextList(ListLock),
      SoundList(ListLock) {
  TextHeaderSize = static_cast<int32_t>(kTextRecordSize);
  SoundHeaderSize = static_cast<int32_t>(kSoundRecordSize);
}

bool TFrameList_v3::ReadRecordHeader(int64_t offset, RecordHeader* header) {
  if (offset < 0 || FileHandle == nullptr) return false;
  uint8_t bytes[kMaxRecordSize];
  size_t done = 0;
  platform::CriticalSectionLock hold(FileLock);
  if (FileHandle->readSomeAt(static_cast<uint64_t>(offset), bytes, &done) != platform::ERROR_SUCCESS) return false;
  const auto parsed = ParseRecordHeader(std::span<const uint8_t>(bytes, done));
  if (!parsed) return false;
  *header = *parsed;
  return true;
}

int32_t TFrameList_v3::AddSound(const TSoundInfo& info) {
  return AppendWithDifTime(SoundList, info, "TFrameList_v3.AddSound:: Exception");
}

int32_t TFrameList_v3::AddText(const TTextInfo& info) {
  return AppendWithDifTime(TextList, info, "TFrameList_v3.AddText:: Exception");
}

bool TFrameList_v3::OpenFrg() {
  uint8_t bytes[kFileHeaderSize];
  if (!ReadExact(0, bytes)) return false;
  const auto header = ParseFileHeader(bytes);
  if (!header) return false;
  FileDate = header->fileDate;
  CameraName = platform::Cp1251ToUtf8(header->cameraName);

  RecordHeader first;
  if (ReadRecordHeader(kFileHeaderSize, &first)) FirstFrameTime = first.time;

  FileSize = std::max<int64_t>(PresentFileSize(), 0);
  int64_t indexOffset = -1;
  uint8_t tail[kTailV2V3Size];
  if (FileSize >= kFileHeaderSize + kTailV2V3Size && ReadExact(FileSize - kTailV2V3Size, tail)) {
    indexOffset = LoadI64(tail, 0);
    LastFrameTime = LoadF64(tail, 8);
    TailMark = LoadU32(tail, 16);
  }
  flEofCorrect = TailMark == EOF_MARK && std::isfinite(LastFrameTime.load());
  if (flEofCorrect && !LoadTable(indexOffset)) flEofCorrect = false;

  if (!flEofCorrect) {
    flEofCorrect = CreateTable();
    if (!flEofCorrect) return false;
    const auto last = frames_.Last();
    LastFrameTime = last ? last->Time : FirstFrameTime;
  }
  Duration = LastFrameTime - FirstFrameTime;
  FrameCount = static_cast<uint32_t>(frames_.Count());
  DurationMS = WholeMsBetween(FirstFrameTime, LastFrameTime).value_or(0);
  return true;
}

bool TFrameList_v3::LoadTable(int64_t indexOffset) {
  const int64_t indexEnd = FileSize - kTailV2V3Size;
  if (indexOffset < kFileHeaderSize || indexOffset > indexEnd - kIndexRecordSize) return false;
  RecordHeader header;
  if (!ReadRecordHeader(indexOffset, &header) || header.recType != REC_INDEX ||
      header.recLength != kIndexRecordSize) {
    return false;
  }
  const int64_t count = header.indexCount;
  if (count * kIndexEntrySize != header.dataSize || count > kMaxListEntries) return false;
  const int64_t dataAt = indexOffset + kIndexRecordSize;
  if (dataAt + header.dataSize > indexEnd) return false;
  std::vector<uint8_t> data(static_cast<size_t>(header.dataSize));
  if (!ReadExact(dataAt, data) || (XorWords(data) ^ header.indexSeed) != 0) return false;

  for (int64_t i = 0; i < count; ++i) {
    const int64_t offset = LoadI64(data, static_cast<size_t>(i * kIndexEntrySize + 4));
    if (offset < kFirstDataOffset || offset > indexOffset) return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i * kIndexEntrySize);
    const int32_t recType = LoadI32(data, at);
    const int64_t offset = LoadI64(data, at + 4);
    const int32_t difTime = LoadI32(data, at + 12);
    if (recType == REC_VIDEO) {
      TFrameInfo e;
      e.Offset = offset;
      e.DifTime = difTime;
      frames_.Append(e);
    } else if (recType == REC_SOUND) {
      TSoundInfo e;
      e.Offset = offset;
      e.DifTime = difTime;
      SoundList.Append(e);
    } else if (recType == REC_TEXT) {
      TTextInfo e;
      e.Offset = offset;
      e.DifTime = difTime;
      TextList.Append(e);
    }
  }
  return true;
}

bool TFrameList_v3::CreateTable() {
  frames_.Clear();
  SoundList.Clear();
  TextList.Clear();
  ProgressSession progress = OpenProgress(false);
  // The scan reads the whole file in order: large blocks from the start.
  FileBlockReader reader(FileHandle.get(), FileBlockReader::kLargestBlock);
  const int64_t fileSize = FileSize;
  int64_t position = kFileHeaderSize;
  int64_t percent = 0;
  bool haveBase = false;
  TDateTime base = 0;
  // The lists were emptied above and only this scan fills them.
  int64_t frames = 0, sounds = 0, texts = 0;
  RecordHeader h;
  while (ReadScannedRecord(reader, position, &h)) {
    if (progress.Cancelled()) {
      progress.Finish(0, 100);
      return false;
    }
    progress.Update(0, 100, percent);
    // Play positions count from the first record: the file date may be a
    // midnight, and counting from it would shift every record.
    if (!haveBase) {
      base = h.time;
      haveBase = true;
    }
    int32_t difTime = 0;
    if (const auto ms = DifTimeBetween(h.time, base)) {
      difTime = *ms;
    } else {
      DiagOutputLine("TFrameList_v3.CreateTable:: Exception");
    }
    const int64_t dataAt = position + h.recLength;
    if (h.recType == REC_VIDEO) {
      if (frames >= kMaxListEntries) break;
      TFrameInfo e;
      FillVideo(e, h);
      e.Offset = dataAt;
      e.DifTime = difTime;
      frames = frames_.Append(e) + 1;
    } else if (h.recType == REC_SOUND) {
      if (sounds >= kMaxListEntries) break;
      TSoundInfo e{true, 0, h.time, dataAt, h.dataSize, h.sps, h.bps, h.len, difTime, h.packType};
      sounds = SoundList.Append(e) + 1;
    } else if (h.recType == REC_TEXT) {
      if (texts >= kMaxListEntries) break;
      TTextInfo e{true, 0, h.time, dataAt, h.dataSize, h.strCount, difTime};
      texts = TextList.Append(e) + 1;
    }
    position = dataAt + h.dataSize;
    if (position > fileSize) break;
    percent = fileSize > 0 ? position * 100 / fileSize : 0;
  }
  progress.Finish(0, 100);
  return true;
}

TFrameInfo TFrameList_v3::GetFrameInfo(int32_t index) {
  platform::CriticalSectionLock hold(InfoLock);
  const int64_t count = frames_.Count();
  if (count == 0) {
    TFrameInfo none;
    none.Index = -1;
    return none;
  }
  const int64_t at = std::clamp<int64_t>(index, 0, count - 1);
  const TFrameInfo entry = *frames_.At(at);
  if (entry.HeaderRead || entry.Offset < 0) return entry;
  RecordHeader h;
  if (ReadRecordHeader(entry.Offset - kVideoRecordSize, &h) && h.recType == REC_VIDEO) {
    frames_.Update(at, [&](TFrameInfo& e) { FillVideo(e, h); });
  }
  return *frames_.At(at);
}

bool TFrameList_v3::ReadSoundHeaders(int32_t first, int32_t* count) {
  const int32_t total = SoundList.Count();
  if (count == nullptr || first < 0 || first >= total || *count <= 0) return false;
  const int32_t n = std::min({*count, total - first, 2});
  int32_t read = 0;
  for (; read < n; ++read) {
    const auto entry = SoundList.At(first + read);
    RecordHeader h;
    if (!entry || !ReadRecordHeader(entry->Offset - kSoundRecordSize, &h) || h.recType != REC_SOUND) break;
    SoundList.Update(first + read, [&](TSoundInfo& e) {
      e.Time = h.time;
      e.Size = h.dataSize;
      e.SPS = h.sps;
      e.BPS = h.bps;
      e.Len = h.len;
      e.PackType = h.packType;
      e.HeaderRead = true;
    });
  }
  *count = read;
  return read > 0;
}

}  // namespace brisca
