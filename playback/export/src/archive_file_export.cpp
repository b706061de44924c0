// The version-3 range copy, and the choice of writer by the source's version.
#include "export/archive_file_export.h"

#include <vector>

#include "archive/frame_list_v3.h"
#include "archive/index_progress.h"
#include "archive/whole_ms.h"
#include "export/archive_records.h"
#include "export/export_target.h"
#include "export/frame_references.h"
#include "platform/text.h"
#include "range_copy.h"

namespace brisca {
namespace {

constexpr int32_t kH264Dependent = 16;
constexpr int32_t kH264Key = 17;

// H.264 records carry their reference in RefIndex, the other types in SIdx. A negative value
// counts as no reference when it reaches FrameReferences::Map.
int32_t SourceReference(const TFrameInfo& info) {
  return info.Type == kH264Dependent || info.Type == kH264Key ? info.RefIndex : info.SIdx;
}

// Whole ms from `from` to `to`, negative when to lies before from.
int64_t SignedMs(TDateTime from, TDateTime to) {
  // A distance that cannot be given in whole ms counts as 0, and CopySound then leaves the block
  // out.
  const int64_t ms = WholeMsBetween(from, to).value_or(0);
  return to < from ? -ms : ms;
}

// Sound blocks strictly inside the copied span, each with its header and data.
void CopySound(TFrameList_v3& list, TDateTime firstTime, TDateTime lastTime,
               ArchiveOutput& out, std::vector<IndexEntry>& index) {
  const int64_t spanMs = SignedMs(firstTime, lastTime);
  std::vector<uint8_t> data;
  const int32_t blocks = list.GetTotalSound();
  for (int32_t s = 0; s < blocks && out.Error() == 0; ++s) {
    const auto entry = list.SoundList.At(s);
    RecordHeader header;
    // An index entry's offset points at the data, so the header is read from kSoundRecordSize
    // bytes before it.
    if (!entry || !list.ReadRecordHeader(entry->Offset - kSoundRecordSize, &header) ||
        header.recType != REC_SOUND) {
      continue;
    }
    const int64_t at = SignedMs(firstTime, header.time);
    // Both ends are excluded: with a span of 1000 ms, blocks at 1 to 999 ms are copied and those
    // at 0 or 1000 are not. A copy of a single frame has a span of 0 and takes no sound.
    if (at <= 0 || at >= spanMs || !ReadFrameData(list, entry->Offset, header.dataSize, data)) continue;
    out.Append(EncodeSoundRecord(header));
    index.push_back({REC_SOUND, out.Position(), DifTimeBetween(header.time, firstTime).value_or(0)});
    out.Append(data);
  }
}

// Writes the file header, the video records, the sound, the index and the tail, in that order. The
// start first moves back over dependent H.264 frames, as they cannot be decoded without the frames
// before them: with a key frame at 10, a range from 12 is copied from 10.
bool ExportV3(TFrameList_v3& list, FrameRange range, ArchiveOutput& out, ProgressSession& progress) {
  while (range.first > 0 && list.GetFrameInfo(range.first).Type == kH264Dependent) --range.first;
  out.Append(EncodeFileHeader(3, list.FileDate, platform::Utf8ToCp1251(list.CameraName)));
  const TDateTime firstTime = list.GetFrameInfo(range.first).Time;
  FrameReferences references(out);
  std::vector<IndexEntry> index;
  std::vector<uint8_t> data;
  int32_t written = 0;
  TDateTime lastTime = firstTime;
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (progress.Cancelled()) return false;
    progress.Update(range.first, range.last, f);
    const TFrameInfo info = list.GetFrameInfo(f);
    // A frame that cannot be read is passed over without advancing written, so the output numbers
    // have no gaps: if 6 of the frames 5, 6 and 7 is unreadable, 5 and 7 go out as 0 and 1.
    if (info.Index != f || !info.HeaderRead || !ReadFrameData(list, info.Offset, info.Size, data)) continue;
    const int32_t ref = SourceReference(info);
    RecordHeader header;
    CopyPictureFields(info, header);
    header.dataSize = info.Size;
    header.sIdx = references.Map(f, ref, written).value_or(-1);
    // Taken before the header is appended, since FrameReferences may rewrite the header at this
    // place. The index entry below takes the position after it, where the data starts.
    const int64_t headerAt = out.Position();
    out.Append(EncodeVideoRecord(header));
    index.push_back({REC_VIDEO, out.Position(), DifTimeBetween(info.Time, firstTime).value_or(0)});
    out.Append(data);
    references.Wrote(f, ref, written, headerAt, header);
    ++written;
    lastTime = info.Time;
    if (out.Error() != 0) return false;
  }
  // Has to come before the file is closed, because it still rewrites headers whose later frame
  // never went out.
  references.EndSource();
  if (written == 0) return false;
  CopySound(list, firstTime, lastTime, out, index);
  // Taken before the index is appended, as the tail has to point at the start of the index record.
  const int64_t indexAt = out.Position();
  out.Append(EncodeIndexRecord(index));
  out.Append(EncodeTailV3(indexAt, lastTime));
  return out.Error() == 0;
}

}  // namespace

bool ExportToFile(TFrameList& list, int32_t first, int32_t last, const std::string& fileName,
                  const OutputOpener& open) {
  const auto range = LimitRange(list, first, last);
  // Checked before open is called, since CreateOutputFile empties a file that exists.
  if (!range || IsTheListsFile(fileName, list)) return false;
  ProgressSession progress = OpenProgress(false);
  uint32_t error = 0;
  std::unique_ptr<platform::File> file = open(fileName, &error);
  if (file == nullptr) return false;
  // Kept here because the file object moves into out, and the path is needed for deleting once it
  // is closed.
  const std::string hostPath = file->hostPath();
  ArchiveOutput out(std::move(file));
  auto* v3 = list.Version == 3 ? dynamic_cast<TFrameList_v3*>(&list) : nullptr;
  const bool whole = v3 != nullptr ? ExportV3(*v3, *range, out, progress) : ExportV2(list, *range, out, progress);
  // Close also returns the error of an earlier write, so a failure at any point of the copy
  // deletes the target.
  const bool closed = out.Close() == 0;
  if (!closed) DeleteUnfinishedTarget(hostPath, "Korv_Play_ExportToFile");
  progress.Finish(range->first, range->last);
  return whole && closed;
}

}  // namespace brisca
