// TFrameList: the frame list of one opened archive file. It owns the open
// file and the index entries of its frames; the version classes read the
// file's header, tail and index (versions 0 to 3) and locate frames lazily.
// The playback engine, decoders, display and exports work on its fields.
//
// Thread-safety: the list is used by its port's clock thread and by client
// threads. Entries are reached only through copies (FrameAt, GetFrameInfo).
// The fields that a lazy scan may still change after opening (FrameCount,
// flEofCorrect, FileSize, LastFrameTime, Duration, DurationMS) are atomic;
// the other header fields are set while opening and only read afterwards.
// Every file read is positional, so no read depends on a shared position.
// Lock nesting: InfoLock, then ListLock or FileLock inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/entry_list.h"
#include "archive/frame_info.h"
#include "common/date_time.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace brisca {

class TFrameList {
 public:
  virtual ~TFrameList() = default;
  TFrameList(const TFrameList&) = delete;
  TFrameList& operator=(const TFrameList&) = delete;

  // Reads header, first frame, tail and index and fills the list. True when
  // the list is complete enough to play to its end.
  virtual bool OpenFrg() = 0;
  // The frame header at offset (versions 0 to 2); false when it cannot be
  // read, fails its check, or is damaged. Version 3 has none.
  virtual bool ReadFrameHeader(int64_t offset, FrameHeader* header);
  // A copy of the entry of a frame with its header read, locating frames on
  // demand. An index below 0 gives frame 0, one beyond the list the last
  // frame. A list without frames answers an entry with Index -1.
  virtual TFrameInfo GetFrameInfo(int32_t index);
  virtual int32_t GetTotalSound() { return 0; }
  virtual int32_t GetTotalText() { return 0; }

  // Appends a frame entry under ListLock; returns its Index.
  int32_t AddFrame(const TFrameInfo& info);
  // Copy of entry index as it stands (header possibly not read), or nullopt.
  std::optional<TFrameInfo> FrameAt(int64_t index) { return frames_.At(index); }
  // Length of the frame list.
  int32_t ListCount() { return frames_.Count(); }
  bool HasFrames() { return frames_.Count() > 0; }
  // Runs change on the entry of frame index in place (the decoder records
  // what a picture turned out to be); false when index is outside the list.
  template <class Change>
  bool UpdateFrame(int64_t index, Change&& change) {
    return frames_.Update(index, std::forward<Change>(change));
  }

  platform::CriticalSection FileLock, ListLock, InfoLock, PairLock, ShowLock, DecodeLock, DrawLock, BufferLock;

  const int32_t Port;  // -1 for an information-only list
  const std::unique_ptr<platform::File> FileHandle;
  const std::string FileName;
  TDateTime FileDate = 0;
  std::string CameraName;  // UTF-8
  std::atomic<uint32_t> FrameCount{0};
  uint32_t TailMark = 0;
  std::atomic<bool> flEofCorrect{false};
  std::atomic<int64_t> FileSize{0};
  std::atomic<double> Duration{0.0};
  std::atomic<int64_t> DurationMS{0};
  const int32_t Version;
  const int32_t VideoHeaderSize;
  int32_t TextHeaderSize = 0;
  int32_t SoundHeaderSize = 0;
  TDateTime FirstFrameTime = 0;
  std::atomic<double> LastFrameTime{0.0};
  // Counts the changes of a frame's stored gap (DifTime of frames 1 on) made
  // after opening: readers that keep sums of the gaps start again when it moves.
  std::atomic<uint32_t> GapChanges{0};

  // Decode and display state of the playback engine. A decode writes its
  // picture into PictureBuf / PairPictureBuf under DecodeLock; the engine
  // then swaps them with ShownBuf / ShownPairBuf, the picture windows show
  // and stills save, which belong to BufferLock: a window is never kept
  // waiting while the next picture is decoded. The indices and flags below
  // are written under ShowLock and read from any thread, hence atomic.
  std::vector<uint32_t> FrameData, PairData, PictureBuf, PairPictureBuf, ShownBuf, ShownPairBuf;
  std::atomic<int32_t> LastKeyFrame{-1};
  std::atomic<int32_t> LastDecoded{-1};
  std::atomic<int32_t> CurrentFrame{0};
  std::atomic<int32_t> PairedFrame{0};
  std::atomic<bool> NotAtEnd{true};
  std::atomic<bool> FullFrameMode{true};
  bool ZoomOn = false;
  bool DeinterlaceMode = false;
  int32_t ZoomWidthSeen = 0, ZoomPairSeen = -1, ZoomX = 0, ZoomY = 0;
  double ZoomFactor = 1.0;
  std::atomic<int32_t> LastError{0};
  std::atomic<uint32_t> FileEndMsgNo{0}, PostFrameMsgNo{0};
  std::atomic<bool> FileEndPosted{false};
  platform::CriticalSection SoundLock;
  uint32_t TextColor = 255;
  std::atomic<bool> PostMode{false};
  int32_t AviWidth = 0, AviHeight = 0;
  std::atomic<bool> PostFrameArmed{false};
  std::atomic<bool> SoundWanted{false};
  struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  } VideoRect;

 protected:
  TFrameList(int32_t port, std::unique_ptr<platform::File> file, std::string fileName, int32_t version,
             int32_t videoHeaderSize);

  // Exactly data.size() bytes at offset; false on any failure or a negative offset.
  bool ReadExact(int64_t offset, std::span<uint8_t> data);
  // The file's size now, or -1.
  int64_t PresentFileSize();

  // Opening steps shared by versions 0 to 2: the tail (last time, count,
  // mark) with its plausibility, the estimate without it, the time-of-day
  // duration, and frame 0 with its placeholders. firstHeaderOffset is where
  // frame 0's header lies.
  struct TailRead {
    TDateTime lastTime = 0;
    uint32_t count = 0;
    uint32_t mark = 0;
    bool read = false;
  };
  void FillFromTail(const TailRead& tail, int64_t firstHeaderOffset, const FrameHeader& first);
  // Appends FrameCount - 1 placeholders after frame 0 (bounded).
  void AppendPlaceholders();

  EntryList<TFrameInfo> frames_;

 private:
  void Estimate(int64_t firstHeaderOffset, const FrameHeader& first);
  TFrameInfo LazyFrameInfo(int32_t index);
  void ReadHeaderOf(int64_t index);
};

}  // namespace brisca
