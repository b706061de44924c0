// The frame list of version 3: typed records (video, sound, text) with an
// index record and a tail. Opening loads the index, or rebuilds it by a scan
// of all records when it is missing or invalid; the rebuild shows progress
// and can be cancelled. Record headers are read when an entry is first used.
// Thread-safety as TFrameList; the sound and text lists take ListLock.
#pragma once

#include "archive/frame_list.h"

namespace brisca {

class TFrameList_v3 : public TFrameList {
 public:
  TFrameList_v3(int32_t port, std::unique_ptr<platform::File> file, std::string fileName);

  bool OpenFrg() override;
  TFrameInfo GetFrameInfo(int32_t index) override;
  int32_t GetTotalSound() override { return SoundList.Count(); }
  int32_t GetTotalText() override { return TextList.Count(); }

  // The record header at offset; false when it cannot be read, fails its
  // checks or is damaged.
  bool ReadRecordHeader(int64_t offset, RecordHeader* header);
  // Append under ListLock and return the Index. With HeaderRead set and
  // DifTime -1, DifTime becomes the whole ms since the previous entry of the
  // list (40 for the first).
  int32_t AddSound(const TSoundInfo& info);
  int32_t AddText(const TTextInfo& info);
  // Reads the index record at offset; false (nothing appended) when it is
  // invalid or implausible.
  bool LoadTable(int64_t indexOffset);
  // Rebuilds the lists by a scan of all records; false when cancelled.
  bool CreateTable();
  // Reads the headers of up to two sound blocks from first; *count gets the
  // number read. False when none was read.
  bool ReadSoundHeaders(int32_t first, int32_t* count);

  EntryList<TTextInfo> TextList;
  EntryList<TSoundInfo> SoundList;
  int32_t LastTextShown = -1;
  std::atomic<bool> SkipDelayMode{false};
};

}  // namespace brisca
