// AVI export: a frame range of an opened file, or a list of archive files,
// written through the AVI writer. Pictures are decoded as for display,
// fields merged, scaled to the AVI's size (version 3), converted to 24-bit
// B, G, R (or kept grey) with the frame time, date and camera name burnt in
// on request; version-3 sound goes in as PCM.
//
// Thread-safety: one export at a time (the caller holds an ExportTurn). The
// list's scratch buffers (PictureBuf, PairPictureBuf) are used under its
// DecodeLock and BufferLock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/frame_list.h"
#include "archive/index_progress.h"
#include "brisca/brisca_api.h"
#include "export/avi_sound.h"
#include "export/avi_target.h"
#include "export/avi_writer.h"
#include "export/list_report.h"

namespace brisca {

// Export flags besides the burn-in ones (avi_text_burn_in.h).
constexpr int32_t kExportAviPerFile = 0x1;
constexpr int32_t kExportNoProgress = 0x100;
constexpr int32_t kExportSmallPictures = 0xE00;
constexpr int32_t kExportJoinArchive = 0x1000;

// The list export opens its files as this port number (never in the table).
constexpr int32_t kExportListPort = 255;

struct AviExportServices {
  AviWriter* writer = nullptr;
  ConverterFactory createConverter;
};
// The writer and converter library bound at start-up.
AviExportServices BoundAviExportServices();

struct AviWriteJob {
  int32_t flags = 0;
  int64_t timeOffsetMs = 0;
  AviTarget* target = nullptr;
  int32_t files = 1;      // files written into the export, for the progress
  int32_t fileIndex = 0;  // this one's position among them
  int32_t first = 0;
  int32_t last = 0;
  // Shown and tested for Cancel unless flag 0x100; null: none.
  ProgressSession* progress = nullptr;
};

// Writes frames first..last (limited to the list) into job.target, each
// where its AviTimeline puts it plus the time offset (a frame set back by
// the clock, or one with a broken time stamp, is told in the log), and for
// version 3 the sound
// within the frames written. Version 3 pairs fields when the AVI is at
// least one and a half times as high, scales to AviWidth x AviHeight and
// burns in text. False when first is not below last, when Cancel was
// pressed (the part written keeps its sound), when a frame lies beyond the
// AVI writer's time line (the file ends before it, noted in the target as a
// refused write, and keeps the sound of the part written), when the writer
// refused a frame or sound block (noted in the target, and nothing more is
// written), or when an IMA ADPCM block could not be decoded.
bool WriteToAvi(TFrameList& list, const AviWriteJob& job, const AviExportServices& services);

// Writes frames first..last of the list into a new AVI file under name (an
// old file is deleted), with a progress window. False when first is not
// below last or name is the list's own file (nothing is written or
// deleted), when the file cannot be created ("Can not create file" is
// shown), as WriteToAvi, or when the writer could not finish the file (it is
// then deleted, as avi_target.h says). A Cancel keeps what was written.
bool ExportToAvi(TFrameList& list, int32_t first, int32_t last, const std::string& name,
                 const AviExportServices& services);

// The files of names into one AVI under target, or with flag 0x1 one AVI
// per file beside target (an old file of its name is replaced, but one this
// export wrote for another file of the same name is kept and the later file
// takes a numbered name); each entry is reported as list_report.h says.
// The result is that of the last file written: false when none was, and
// false with nothing written or deleted when an AVI would be one of the
// listed files. An AVI that cannot be created (its target a device or a
// pipe, which is never deleted) stops the list with false, and so, for the
// files after, does a write the one AVI of all files refused: the files
// left are reported failed and not opened. An AVI the writer could not finish is
// deleted and makes the result false. A file is reported written only once
// the AVI that holds it is closed and kept: with one AVI of all files, the
// files written into it are reported at its close (failed when it could not
// be finished).
// Flag 0x1000 joins the files instead (archive_join.h).
bool ExportListToAvi(int32_t flags, brisca_api::TStrings* names, const std::string& target,
                     const ExportListReport& report, const AviExportServices& services);

// The AVI path of flag 0x1: target's folder, the entry's file name with its
// last three characters replaced by "avi".
std::string PerFileAviPath(const std::string& target, const std::string& entry);

}  // namespace brisca
