/*
 * Copies a range of frames into a new version 2 archive. LimitRange fits the request to the list,
 * ReadFrameData fetches each frame's bytes, and ExportV2 writes the header, the frames and finally
 * the index.
 */
#include "range_copy.h"

#include <algorithm>
#include <limits>

#include "archive/whole_ms.h"
#include "export/archive_records.h"
#include "platform/text.h"

namespace brisca {

std::optional<FrameRange> LimitRange(TFrameList& list, int32_t first, int32_t last) {
  const int32_t lastIndex = list.ListCount() - 1;
  // With 100 frames, a request for -5 to 200 becomes 0 to 99. An empty list has last index -1 and
  // gives nullopt.
  FrameRange range{std::max(first, 0), std::min(last, lastIndex)};
  if (range.last < range.first) return std::nullopt;
  return range;
}

bool ReadFrameData(TFrameList& list, int64_t offset, int32_t size, std::vector<uint8_t>& data) {
  if (offset < 0 || size < 0 || list.FileHandle == nullptr) return false;
  const auto fileSize = list.FileHandle->size();
  // Both values are non-negative here, so the unsigned sum cannot wrap.
  if (!fileSize || static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > *fileSize) return false;
  data.resize(static_cast<size_t>(size));
  return list.FileHandle->readAt(static_cast<uint64_t>(offset), data) == platform::ERROR_SUCCESS;
}

bool ExportV2(TFrameList& list, FrameRange range, ArchiveOutput& out, ProgressSession& progress) {
  // Offsets of version 2 are 32-bit: a file that would need more is not written.
  constexpr int64_t kLargestOffset = std::numeric_limits<uint32_t>::max();
  out.Append(EncodeFileHeader(2, list.FileDate, platform::Utf8ToCp1251(list.CameraName)));
  std::vector<IndexEntryV2> index;
  std::vector<uint8_t> data;
  TDateTime previous = 0;
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (progress.Cancelled()) return false;
    progress.Update(range.first, range.last, f);
    const TFrameInfo info = list.GetFrameInfo(f);
    // A frame that cannot be read is left out and the copy goes on.
    if (info.Index != f || !info.HeaderRead || !ReadFrameData(list, info.Offset, info.Size, data)) continue;
    const int64_t dataAt = out.Position() + kFrameHeaderSize;
    // Checks the end of the data, which also keeps the index offset within 32 bits.
    if (dataAt + info.Size > kLargestOffset) return false;
    FrameHeader header;
    CopyPictureFields(info, header);
    header.size = info.Size;
    // Measured from the frame written before, so the time of a skipped frame falls into the next
    // difference.
    const int32_t difTime = index.empty() ? 0 : DifTimeBetween(info.Time, previous).value_or(0);
    index.push_back({static_cast<uint32_t>(dataAt), difTime});
    out.Append(EncodeFrameHeaderV2(header));
    out.Append(data);
    previous = info.Time;
    if (out.Error() != 0) return false;
  }
  if (index.empty()) return false;
  // Position is read before the append and is therefore where the index begins.
  out.Append(EncodeIndexAndTailV2(index, static_cast<uint32_t>(out.Position()), previous));
  return true;
}

}  // namespace brisca
