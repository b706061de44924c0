#include "export/avi_export.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "archive/frame_list_v3.h"
#include "common/date_time.h"
#include "diagnostics/diag_bridge.h"
#include "export/avi_picture.h"
#include "export/avi_picture_size.h"
#include "export/archive_join.h"
#include "export/avi_text_burn_in.h"
#include "export/avi_timeline.h"
#include "export/export_target.h"
#include "media/media_hooks.h"
#include "media/still_images.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "sound/sound_services.h"

namespace brisca {
namespace {

// "TFrameList_v3.WriteToAvi: <what><file><which><index>", and " and sI="
// with the index again for a pair's line.
void LogFrame(const char* what, const TFrameList& list, const char* which, int32_t index, bool withSIdx = false) {
  std::string line = std::string("TFrameList_v3.WriteToAvi: ") + what + list.FileName + which + std::to_string(index);
  if (withSIdx) line += " and sI=" + std::to_string(index);
  DiagOutputLine(line.c_str());
}

bool IsJpegType(int32_t type) { return type == 0 || type == 1 || type == 2 || type == 7 || type == 8; }
bool IsKnownType(int32_t type) { return IsJpegType(type) || (type >= 3 && type <= 6) || type == 16 || type == 17; }

// The line of a frame left out because its data or its pair's could not be
// read, or it did not decode. Wavelet, raw and H.264 frames that fail to
// decode are skipped without one.
void LogDecodeFailure(const TFrameList& list, const TFrameInfo& frame, int32_t pair, MediaHooks::Shortfall shortfall) {
  using Shortfall = MediaHooks::Shortfall;
  if (shortfall == Shortfall::kFrameUnread || shortfall == Shortfall::kPairUnread) {
    LogFrame("Error reading file ", list, " for I=", frame.Index);
  } else if (shortfall == Shortfall::kPairUndecoded) {
    LogFrame("Error reading jpg prop from ", list, " for second I=", pair);
  } else if (IsJpegType(frame.Type)) {
    LogFrame("Error reading jpg prop from ", list, " for I=", frame.Index);
  } else if (!IsKnownType(frame.Type)) {
    DiagOutputLine(("TFrameList_v3.WriteToAvi: Unknown type field Type=" + std::to_string(frame.Type) +
                    " I=" + std::to_string(frame.Index)).c_str());
  }
}

bool SamePicture(const TFrameInfo& pair, const DecodedPicture& picture) {
  return pair.Width == picture.width && pair.Height == picture.height &&
         pair.BWC + 1 == picture.bytesPerPixel;
}

// The list's display state that the export's decoding moves, put back
// when the export ends.
class DisplayStateKeeper {
 public:
  explicit DisplayStateKeeper(TFrameList& list)
      : list_(list), fullFrame_(list.FullFrameMode), current_(list.CurrentFrame) {
    list_.FullFrameMode = true;
    // The frame the window's decoder holds is not in the export's decoder.
    list_.LastDecoded = -1;
  }
  ~DisplayStateKeeper() {
    list_.FullFrameMode = fullFrame_;
    list_.CurrentFrame = current_;
    // The picture buffers now hold the export's last picture.
    list_.LastDecoded = -1;
  }
  DisplayStateKeeper(const DisplayStateKeeper&) = delete;
  DisplayStateKeeper& operator=(const DisplayStateKeeper&) = delete;

 private:
  TFrameList& list_;
  bool fullFrame_;
  int32_t current_;
};

// Decodes frame (with its pair when pair >= 0) and builds the AVI picture;
// *fed is the last frame the decoder took.
bool BuildPicture(TFrameList& list, MediaHooks& hooks, const TFrameInfo& frame, int32_t pair, AviSize scaleTo,
                  AviPicture* out, int32_t* fed) {
  platform::CriticalSectionLock decodeLock(list.DecodeLock);
  platform::CriticalSectionLock bufferLock(list.BufferLock);
  DecodedPicture picture;
  const bool decoded = hooks.DecodeFrame(list, frame, pair, &picture);
  *fed = std::max(frame.Index, picture.frame);
  if (!decoded || hooks.LastShortfall() != MediaHooks::Shortfall::kNone) {
    LogDecodeFailure(list, frame, pair, hooks.LastShortfall());
    return false;
  }
  const int32_t type = PictureLayoutType(picture);
  const bool colour = IsColourType(type);
  const bool jpeg = IsJpegType(frame.Type);
  std::vector<uint8_t> normalised;
  int32_t height = picture.height;
  if (pair >= 0 && PictureOrigin(type) == 0) {
    const TFrameInfo second = list.GetFrameInfo(pair);
    if (jpeg && !SamePicture(second, picture)) {
      LogFrame("Error reading jpg prop from ", list, " for compare I=", pair, true);
      return false;
    }
    if (second.Width == picture.width && second.Height == picture.height) {
      // A raw field holds only its own bytes: a short one cannot be merged.
      std::span<uint8_t> pairBytes = BufferBytes(list.PairPictureBuf);
      if (!jpeg) pairBytes = pairBytes.first(std::min<size_t>(pairBytes.size(), static_cast<size_t>(second.Size)));
      normalised = NormalisedFields(BufferBytes(list.PictureBuf), pairBytes, picture.width, picture.height, type,
                                    list.DeinterlaceMode);
      if (normalised.empty()) {
        LogFrame(jpeg ? "Error make frame1 from " : "Error make frame2 from ", list, " for I=", pair, true);
        return false;
      }
      height *= 2;
    }
  }
  if (normalised.empty()) normalised = NormalisedPicture(BufferBytes(list.PictureBuf), picture.width, height, type);
  if (normalised.empty()) return false;
  return MakeAviPicture(normalised, picture.width, height, colour, scaleTo, out);
}

// Where decoding starts for the range from first: a dependent H.264 frame
// needs the frames of its chain from its key frame on.
int32_t DecodeStart(TFrameList& list, int32_t first) {
  const TFrameInfo frame = list.GetFrameInfo(first);
  const bool dependent = frame.Index == first && frame.Type == 16;
  return dependent && frame.RefIndex >= 0 && frame.RefIndex < first ? frame.RefIndex : first;
}

int32_t ProgressPercentOf(const AviWriteJob& job, int32_t done, int32_t total) {
  const int32_t files = std::max(job.files, 1);
  return static_cast<int32_t>(int64_t{100 / files} * done / total + int64_t{job.fileIndex} * 100 / files);
}

// A frame's time stamp as the log names it: its date and time, or the
// number itself when it is no date of the calendar.
std::string StampText(TDateTime time) {
  char text[48];
  // Days from year 1 to the end of year 9999, as TDateTime counts them.
  if (!(time > -693594.0 && time < 2958466.0)) {
    std::snprintf(text, sizeof text, "%g (no date)", time);
    return text;
  }
  const platform::LocalTime t = korvane::DecodeDateTime(time);
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return text;
}

// The line of a frame not placed by its own time.
void LogPlacing(const TFrameList& list, const TFrameInfo& frame, const AviTimeline& timeline) {
  const AviTimeline::Placing placing = timeline.PlacingOf(frame.Index);
  const std::string opening =
      "TFrameList_v3.WriteToAvi: Frame I=" + std::to_string(frame.Index) + " of " + list.FileName;
  if (placing == AviTimeline::Placing::kClockSetBack) {
    DiagOutputLine((opening + " is timed before the frame before it: it follows that frame by " +
                    std::to_string(timeline.SetBackStepMs(frame.Index)) + " ms")
                       .c_str());
  } else if (placing == AviTimeline::Placing::kBrokenStamp) {
    DiagOutputLine((opening + " has a broken time stamp " + StampText(frame.Time) +
                    ", out of line with the frames about it: it is placed one picture (" +
                    std::to_string(kAviPictureMs) + " ms) from its neighbour")
                       .c_str());
  }
}

AviSize SizeOfFile(TFrameList& list, MediaHooks* hooks, AviSizeRule rule) {
  TFrameInfo frame = list.GetFrameInfo(0);
  if ((frame.Width <= 0 || frame.Height <= 0) && hooks != nullptr) {
    // A JPEG frame of the older versions tells its size only when decoded.
    platform::CriticalSectionLock decodeLock(list.DecodeLock);
    platform::CriticalSectionLock bufferLock(list.BufferLock);
    DecodedPicture picture;
    if (hooks->DecodeFrame(list, frame, -1, &picture)) frame = list.GetFrameInfo(0);
  }
  return AviPictureSize(frame.Width, frame.Height, frame.SIdx >= 0, rule);
}

constexpr const char* kListExport = "Korv_Play_ExportListToAvi";

// A new AVI file of size at path, with the sound stream of format when
// given; its file is null when the size is not valid or the writer refused.
AviTarget CreateAviTarget(AviWriter& writer, const std::string& path, AviSize size,
                          const std::optional<platform::WAVEFORMATEX>& format) {
  AviTarget avi;
  avi.path = path;
  if (!size.Valid()) return avi;
  avi.file = writer.CreateAviFile(path, size.width, size.height, format ? &*format : nullptr);
  if (avi.file != nullptr) {
    avi.soundFormat = format;
  } else {
    // What the writer began of a file it could not start (on a full disk)
    // is no AVI: it is not left behind.
    DeleteWrittenTarget(path);
  }
  return avi;
}

// The listed version-3 files joined into one archive file: no AVI, and no
// AVI writer needed.
bool JoinIntoArchiveFile(int32_t flags, const std::vector<std::string>& files, const std::string& target,
                         const ExportListReport& report) {
  ProgressSession progress;
  if ((flags & kExportNoProgress) == 0) progress = OpenProgress(false);
  JoinSettings settings;
  settings.progress = progress.IsOpen() ? &progress : nullptr;
  settings.report = report;
  return JoinArchiveFiles(files, target, settings);
}

// Every AVI the list export would write, none of which may be a listed file.
bool WouldWriteOverAFile(int32_t flags, const std::vector<std::string>& files, const std::string& target) {
  if ((flags & kExportAviPerFile) == 0) return IsOneOfTheSources(target, files);
  return std::any_of(files.begin(), files.end(), [&](const std::string& entry) {
    return IsOneOfTheSources(PerFileAviPath(target, entry), files);
  });
}

// The AVI path of entry with flag 0x1. A name this export has already
// written (files of one name from different folders) is not written over:
// the entry takes the first free numbered name beside it ("cam_2.avi"),
// told in the log.
std::string AviPathOfEntry(const std::string& target, const std::string& entry, int32_t q,
                           std::span<const std::string> written) {
  const std::string path = PerFileAviPath(target, entry);
  const bool ours = std::any_of(written.begin(), written.end(), [&](const std::string& avi) {
    return avi == path || platform::SameFile(avi, path);
  });
  if (!ours) return path;
  const size_t suffixAt = path.ends_with(".avi") ? path.size() - 4 : path.size() - 3;
  std::string own;
  for (int n = 2;; ++n) {
    own = path.substr(0, suffixAt) + "_" + std::to_string(n) + path.substr(suffixAt);
    const bool taken = std::find(written.begin(), written.end(), own) != written.end();
    if (!taken && !platform::FileExists(own) && !platform::DirectoryExists(own)) break;
  }
  DiagOutputLine((std::string(kListExport) + ": File " + entry + " for I=" + std::to_string(q) + " is written as " +
                  own + ": " + path + " is this export's AVI of another file")
                     .c_str());
  return own;
}

}  // namespace

AviExportServices BoundAviExportServices() {
  AviExportServices services;
  services.writer = &BoundAviWriter();
  services.createConverter = BoundSoundServices().createConverter;
  return services;
}

bool WriteToAvi(TFrameList& list, const AviWriteJob& job, const AviExportServices& services) {
  try {
    const int32_t first = std::max(job.first, 0);
    const int32_t last = std::min(job.last, list.ListCount() - 1);
    if (!(first < last) || services.writer == nullptr || job.target == nullptr) return false;
    const bool v3 = list.Version == 3;
    const bool withProgress = job.progress != nullptr && (job.flags & kExportNoProgress) == 0;
    DisplayStateKeeper keeper(list);
    MediaHooks hooks;  // its own H.264 decoder, released with it
    const AviTimeline timeline(list, first, last);
    const AviSize aviSize{list.AviWidth, list.AviHeight};
    bool ok = true;
    // Where the frames stopped (Cancel, or a span the AVI cannot hold): the
    // sound goes up to the frame before. A refusing writer takes no sound.
    int32_t stoppedAt = last + 1;
    bool writerRefused = false;
    // Every frame goes to the decoder once: frames up to fed are in it.
    const int32_t start = DecodeStart(list, first);
    int32_t fed = start - 1;
    for (int32_t i = start; i <= last && ok; ++i) {
      if (i <= fed) continue;
      const TFrameInfo frame = list.GetFrameInfo(i);
      if (frame.Index != i || frame.Odd == 1) continue;
      if (withProgress && i >= first) {
        if (job.progress->Cancelled()) {
          stoppedAt = i;
          ok = false;
          break;
        }
        job.progress->Update(0, 100, ProgressPercentOf(job, i - first, last - first + 1));
      }
      const int32_t pair =
          v3 && frame.SIdx >= 0 && int64_t{list.AviHeight} >= int64_t{frame.Height} + frame.Height / 2 ? frame.SIdx
                                                                                                        : -1;
      AviPicture picture;
      // An H.264 frame that gives no picture makes the decoder take the next
      // frame too: the picture is that frame's, and goes in at its time.
      const bool built = BuildPicture(list, hooks, frame, pair, v3 ? aviSize : AviSize{}, &picture, &fed);
      if (!built || fed < first || fed > last) continue;
      const int64_t ms = timeline.FrameMs(fed) + job.timeOffsetMs;
      if (ms > INT32_MAX) {
        // Beyond the AVI writer's time line: the file ends here.
        job.target->refusedAtMs = ms;
        stoppedAt = fed;
        ok = false;
        break;
      }
      const TFrameInfo shown = list.GetFrameInfo(fed);
      LogPlacing(list, shown, timeline);
      if (v3) {
        const std::vector<std::string> lines = BurnInLines(job.flags, shown.Time, list.CameraName);
        BurnInText(picture, lines, job.flags, list.AviHeight);
      }
      const AviDibHeader dib = DibHeaderOf(picture);
      if (services.writer->WriteDibToAviFile(job.target->file, picture.rows.data(), picture.Bytes(), &dib.header,
                                             static_cast<int32_t>(ms)) < 0) {
        job.target->refusedAtMs = ms;
        writerRefused = true;
        ok = false;
      }
    }
    auto* v3list = v3 ? static_cast<TFrameList_v3*>(&list) : nullptr;
    if (v3list != nullptr && v3list->SoundList.Count() > 0 && !writerRefused && stoppedAt > first) {
      const int64_t endMs = std::min<int64_t>(timeline.FrameMs(stoppedAt - 1), INT32_MAX - job.timeOffsetMs);
      const bool sound = WriteSoundToAvi(*v3list, timeline, endMs, job.timeOffsetMs, *job.target, *services.writer,
                                         services.createConverter);
      ok = ok && sound;
    }
    return ok;
  } catch (const std::exception& e) {
    DiagOutputLine((std::string("TFrameList_v3.WriteToAvi:: EXCEPTION : ") + e.what()).c_str());
    return false;
  } catch (...) {
    DiagOutputLine("TFrameList_v3.WriteToAvi:: EXCEPTION : not a standard exception");
    return false;
  }
}

bool ExportToAvi(TFrameList& list, int32_t first, int32_t last, const std::string& name,
                 const AviExportServices& services) {
  if (services.writer == nullptr) return false;
  first = std::max(first, 0);
  last = std::min(last, list.ListCount() - 1);
  if (!(first < last) || IsTheListsFile(name, list)) return false;
  DeleteWrittenTarget(name);
  AviSize size;
  {
    MediaHooks hooks;
    size = SizeOfFile(list, &hooks, list.Version == 3 ? AviSizeRule::FieldDoublesBoth : AviSizeRule::FieldDoublesHeight);
  }
  AviTarget avi = CreateAviTarget(*services.writer, name, size, GetWaveFormat(list));
  AviTargetCloser closer(*services.writer, avi, "Korv_Play_ExportToAvi");
  if (avi.file == nullptr) {
    platform::MessageBox(nullptr, "Can not create file", "Brisca", platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  list.AviWidth = size.width;
  list.AviHeight = size.height;
  bool ok;
  {
    ProgressSession progress = OpenProgress(false);
    AviWriteJob job;
    job.target = &avi;
    job.first = first;
    job.last = last;
    job.progress = &progress;
    ok = WriteToAvi(list, job, services);
  }
  const bool finished = CloseAviTarget(*services.writer, avi, "Korv_Play_ExportToAvi");
  return ok && finished;
}

std::string PerFileAviPath(const std::string& target, const std::string& entry) {
  const size_t targetSlash = target.find_last_of("/\\");
  const std::string folder = targetSlash == std::string::npos ? "" : target.substr(0, targetSlash + 1);
  const size_t entrySlash = entry.find_last_of("/\\");
  std::string name = entrySlash == std::string::npos ? entry : entry.substr(entrySlash + 1);
  name = name.size() >= 3 ? name.substr(0, name.size() - 3) + "avi" : name + ".avi";
  return folder + name;
}

bool ExportListToAvi(int32_t flags, brisca_api::TStrings* names, const std::string& target,
                     const ExportListReport& report, const AviExportServices& services) {
  if (names == nullptr) return false;
  const int32_t count = names->GetCount();
  if (count <= 0) return false;
  std::vector<std::string> files;
  for (int32_t q = 0; q < count; ++q) files.push_back(names->Get(q));
  if (flags & kExportJoinArchive) return JoinIntoArchiveFile(flags, files, target, report);
  if (services.writer == nullptr) return false;
  if (WouldWriteOverAFile(flags, files, target)) {
    RefuseEveryEntry(report, files, "an AVI would be written over one of the files listed");
    return false;
  }
  const bool withProgress = (flags & kExportNoProgress) == 0;
  ProgressSession progress;
  if (withProgress) progress = OpenProgress(false);
  const auto tell = [&](int32_t index, int32_t state) {
    if (report) report(index, state);
  };

  const bool perFile = (flags & kExportAviPerFile) != 0;
  AviTarget avi;
  AviTargetCloser closer(*services.writer, avi, kListExport);
  AviSize fileSize;
  int64_t offsetMs = 0;
  // The result is the last written file's: a failed file before it is told
  // through the report and the log only.
  bool lastWritten = false;
  std::vector<std::string> written;  // the AVIs of flag 0x1 so far
  // The entries written into the one AVI of all files: done only once it is
  // closed and kept.
  std::vector<int32_t> inTheAvi;
  // Why the files left cannot be written: they are reported failed unopened.
  const char* noMore = nullptr;
  for (int32_t q = 0; q < count; ++q) {
    const std::string& entry = files[static_cast<size_t>(q)];
    tell(q, 0);
    if (noMore != nullptr) {
      ReportFailedEntry(report, q, entry, ListEntryFailure::NotWritten, noMore);
      continue;
    }
    std::unique_ptr<TFrameList> list = CreateFrameList(kExportListPort, entry);
    if (list == nullptr) {
      ReportFailedEntry(report, q, entry, ListEntryFailure::CannotOpen);
      continue;
    }
    if (avi.file == nullptr) {
      offsetMs = 0;
      const std::string path = perFile ? AviPathOfEntry(target, entry, q, written) : target;
      DeleteWrittenTarget(path);
      MediaHooks hooks;
      fileSize = (flags & kExportSmallPictures) ? kSmallAviSize
                                                 : SizeOfFile(*list, &hooks, AviSizeRule::FieldDoublesBoth);
      avi = CreateAviTarget(*services.writer, path, fileSize, GetWaveFormat(*list));
      if (avi.file == nullptr) {
        ReportFailedEntry(report, q, entry, ListEntryFailure::CannotCreateTarget,
                          "the AVI " + path + " could not be created");
        // This file and those after it are not written: no success.
        lastWritten = false;
        noMore = "an AVI before could not be created";
        continue;
      }
      if (perFile) written.push_back(path);
    }
    list->AviWidth = fileSize.width;
    list->AviHeight = fileSize.height;
    AviWriteJob job;
    job.flags = flags;
    job.timeOffsetMs = offsetMs;
    job.target = &avi;
    job.files = count;
    job.fileIndex = q;
    job.first = 0;
    job.last = list->ListCount() - 1;
    job.progress = withProgress ? &progress : nullptr;
    lastWritten = WriteToAvi(*list, job, services);
    // A file of its own is closed before it is reported: it is written only once finished.
    if (perFile) lastWritten = CloseAviTarget(*services.writer, avi, kListExport) && lastWritten;
    if (lastWritten && perFile) {
      tell(q, 1);
    } else if (lastWritten) {
      inTheAvi.push_back(q);
    } else {
      ReportFailedEntry(report, q, entry, ListEntryFailure::NotWritten);
    }
    // The next file follows where this one's time line ends.
    if (list->ListCount() > 0) {
      const int64_t span = AviTimeline(*list, 0, list->ListCount() - 1).FrameMs(list->ListCount() - 1);
      offsetMs = std::min(offsetMs + span, kBeyondAnyAviMs);
    }
    if (!perFile && avi.refusedAtMs) noMore = "its AVI takes nothing more";
    if (withProgress && progress.Cancelled()) break;
  }
  if (avi.file == nullptr) return lastWritten;
  const bool kept = CloseAviTarget(*services.writer, avi, kListExport);
  for (const int32_t q : inTheAvi) {
    if (kept) {
      tell(q, 1);
    } else {
      ReportFailedEntry(report, q, files[static_cast<size_t>(q)], ListEntryFailure::NotWritten,
                        "its AVI could not be finished");
    }
  }
  return kept && lastWritten;
}

}  // namespace brisca
