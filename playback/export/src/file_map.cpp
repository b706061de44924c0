/*
 * Appends a text table of a recording's frames to a map file, followed by one of its sounds when
 * the list is a TFrameList_v3. Both tables run through WriteMap, which opens the file, asks a
 * lambda for one line per entry and handles progress and cancelling. The lambdas remember the
 * previous entry's times, so entries must be requested in ascending order. MapWriter gathers the
 * text and tracks where the file ends.
 */
#include "export/file_map.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/frame_list_v3.h"
#include "archive/index_progress.h"
#include "common/date_time.h"
#include "export/export_target.h"
#include "platform/files.h"

namespace brisca {
namespace {

// Written to the file a piece at a time, not a line at a time.
constexpr size_t kFlushBytes = 64 * 1024;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text of up to 511 characters comes straight from the stack buffer. For longer text the first
// pass only supplies the length, and a second pass fills a string of that size. A formatting error
// gives an empty string.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof text) return std::string(text, static_cast<size_t>(length));
  std::string longText(static_cast<size_t>(length) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again. The extra byte
  // allocated above holds the terminator and is trimmed afterwards.
  va_start(args, format);
  std::vsnprintf(longText.data(), longText.size(), format, args);
  va_end(args);
  longText.resize(static_cast<size_t>(length));
  return longText;
}

std::string DateTimeText(TDateTime time) {
  const platform::LocalTime t = korvane::DecodeDateTime(time);
  return Format("%04d/%02d/%02d  %02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
}

// The step from the entry before: its time difference as seconds and ms,
// then the difference of the DifTimes.
std::string StepText(TDateTime time, TDateTime previousTime, int32_t difTime, int32_t previousDifTime) {
  // The difference is decoded like a date, but only its seconds and milliseconds are shown: a step
  // of 61.5 seconds reads 01:500.
  const platform::LocalTime step = korvane::DecodeDateTime(time - previousTime);
  const std::string seconds = Format("%02d:%03d", step.second, step.millisecond);
  // Subtracted as unsigned, since a signed difference that overflows would be undefined.
  return Format("%s %7d", seconds.c_str(), static_cast<int32_t>(static_cast<uint32_t>(difTime) -
                                                                 static_cast<uint32_t>(previousDifTime)));
}

// One map appended to the end of the text file.
class MapWriter {
 public:
  // OpenAlways keeps existing content and end_ starts at the file's size. The sound map depends on
  // this, as it opens the file again after the video map.
  bool Open(const std::string& mapName) {
    file_ = platform::OpenFile(mapName,
                               platform::OpenOptions{platform::Access::ReadWrite, platform::Disposition::OpenAlways});
    if (file_ == nullptr) return false;
    const auto size = file_->size();
    if (!size) return false;
    end_ = *size;
    return true;
  }
  void Add(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kFlushBytes) Flush();
  }
  // False when any write failed.
  bool Flush() {
    // After one failed write nothing more is written, and end_ moves only on success.
    if (!failed_ && !pending_.empty()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.data());
      failed_ = file_->writeAt(end_, std::span(bytes, pending_.size())) != 0;
      if (!failed_) end_ += pending_.size();
    }
    // Emptied after a failure too, so the text does not pile up.
    pending_.clear();
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  std::unique_ptr<platform::File> file_;
  uint64_t end_ = 0;
  std::string pending_;
  bool failed_ = false;
};

// Writes the title, the column line and one line per entry, in order.
// entryLine(i) gives entry i's line, or nullopt when the list ended before
// it. False on Cancel or a failed write.
template <class EntryLine>
bool WriteMap(const std::string& mapName, const std::string& title, const char* columns, int32_t count,
              EntryLine&& entryLine) {
  MapWriter map;
  if (!map.Open(mapName)) return false;
  map.Add(title);
  map.Add(columns);
  ProgressSession progress = OpenProgress(false);
  bool cancelled = false;
  // The count is fixed at the start; entryLine ends the loop early if the list turns out shorter,
  // which is not a failure.
  for (int32_t i = 0; i < count && !map.Failed(); ++i) {
    if (progress.Cancelled()) {
      cancelled = true;
      break;
    }
    progress.Update(0, count - 1, i);
    const std::optional<std::string> line = entryLine(i);
    if (!line) break;
    map.Add(*line);
  }
  progress.Finish(0, count - 1);
  // Flush comes first so that it also runs after Cancel: the lines made until then stay in the
  // file, though the result is false.
  return map.Flush() && !cancelled;
}

bool WriteVideoMap(TFrameList& list, const std::string& mapName) {
  const bool v3 = list.Version == 3;
  // The first entry's step is measured from the file's date, and its DifTime from 0.
  TDateTime previousTime = list.FileDate;
  int32_t previousDifTime = 0;
  return WriteMap(
      mapName, Format("\r\nVIDEO MAP (file %s)\r\n", list.FileName.c_str()),
      " Index      Date         Time     DifTime                      Size     BWC   Width   Height    Cmp    Type  "
      "   Odd    SIdx\r\n",
      list.ListCount(), [&](int32_t i) -> std::optional<std::string> {
        // A lazily located list may turn out shorter than it looked.
        if (i >= list.ListCount()) return std::nullopt;
        const TFrameInfo f = list.GetFrameInfo(i);
        if (f.Index != i) return std::nullopt;
        // In version 3, types 16 and 17 show RefIndex in the SIdx column; all other frames show
        // SIdx.
        const int32_t pair = v3 && (f.Type == 16 || f.Type == 17) ? f.RefIndex : f.SIdx;
        const std::string line =
            Format("%7d  %s %7d    %s %7d %7d %7d %7d %7d %7d %7d %7d \r\n", i, DateTimeText(f.Time).c_str(), f.DifTime,
                   StepText(f.Time, previousTime, f.DifTime, previousDifTime).c_str(), f.Size, f.BWC, f.Width,
                   f.Height, f.Cmp, f.Type, f.Odd, pair);
        previousTime = f.Time;
        previousDifTime = f.DifTime;
        return line;
      });
}

bool WriteSoundMap(TFrameList_v3& list, const std::string& mapName) {
  TDateTime previousTime = list.FileDate;
  int32_t previousDifTime = 0;
  return WriteMap(
      mapName, Format("\r\nSOUND MAP (file %s)\r\n", list.FileName.c_str()),
      " Index      Date         Time     DifTime                      Size     Len    SPS      BPS    PackType\r\n",
      list.GetTotalSound(), [&](int32_t i) -> std::optional<std::string> {
        auto s = list.SoundList.At(i);
        if (!s) return std::nullopt;
        // Headers are read one entry at a time as needed, and the entry is fetched again to pick
        // up the values. If reading fails, the line is made from what was already there.
        if (!s->HeaderRead) {
          int32_t one = 1;
          if (list.ReadSoundHeaders(i, &one)) s = list.SoundList.At(i);
          if (!s) return std::nullopt;
        }
        const std::string line =
            Format("%7d  %s %7d    %s %7d %7d %7d %7d %7d\r\n", i, DateTimeText(s->Time).c_str(), s->DifTime,
                   StepText(s->Time, previousTime, s->DifTime, previousDifTime).c_str(), s->Size, s->Len, s->SPS,
                   s->BPS, s->PackType);
        previousTime = s->Time;
        previousDifTime = s->DifTime;
        return line;
      });
}

}  // namespace

bool SaveFileMap(TFrameList& list, const std::string& mapName) {
  // Refused because the map would be appended to the recording itself.
  if (IsTheListsFile(mapName, list)) return false;
  if (!WriteVideoMap(list, mapName)) return false;
  auto* v3 = dynamic_cast<TFrameList_v3*>(&list);
  // A list of another type is done after its video map. If the sound map fails, the video map
  // stays in the file.
  return v3 == nullptr || WriteSoundMap(*v3, mapName);
}

}  // namespace brisca
