/*
 * Cuts a fed H.264 byte stream into access units, queues them as frames, and either decodes them
 * or hands them on undecoded. After fInitialize has sized the input buffer, fSplitter walks its
 * NAL units and, when the next picture begins, copies the finished unit into a queued frame,
 * adding stored parameter sets where a key unit lacks them. In mode 0 the client receives a token
 * header, calls fDecoder while holding it, and returns token and decoded headers through
 * fReturnHeader. In mode 1 it receives the whole queue as one chain. Queue, counters and header
 * sets are shared under lock_; the input side is not locked.
 */
#include "object_h264_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codec_context.h"
#include "data_buffer.h"
#include "events_heap.h"
#include "nal_parser.h"
#include "platform/threads.h"

namespace fennick {
namespace {

constexpr int32_t kH264CodecId = 28;
constexpr uint32_t kMaxInputBytes = 64000000;
constexpr int32_t kMaxChains = 4800;

// Frame node slots.
constexpr uint32_t kFrameSlots = 7;
// The 64-bit stamp is split into two 32-bit halves, one slot each; kFrameBytes holds the
// IDataBuffer pointer as an integer.
constexpr size_t kFrameFlags = 0, kFrameWidth = 1, kFrameHeight = 2, kFrameStampLow = 3, kFrameStampHigh = 4,
                 kFrameBytes = 5;
constexpr uintptr_t kFlagUnit = 1, kFlagKey = 2, kFlagReference = 4;

// Unit flags.
constexpr uint32_t kUnitSlice = 1, kUnitKey = 2, kUnitReference = 4;

// Stamp tracking, in 100 ns units.
constexpr uint64_t kInitialDuration = 400000;
// One step is 10 ms, the initial duration 40 ms.
constexpr uint64_t kStep = 100000;

// Counts the chains of all decoders in the process, so kMaxChains limits them together.
std::atomic<int32_t> gOutstandingChains{0};

bool IsKey(const EVENT* frame) { return (frame->slots[kFrameFlags] & kFlagKey) != 0; }
bool IsReference(const EVENT* frame) { return (frame->slots[kFrameFlags] & kFlagReference) != 0; }
IDataBuffer* FrameBytes(const EVENT* frame) { return reinterpret_cast<IDataBuffer*>(frame->slots[kFrameBytes]); }

// Stored parameter set bytes, start code included.
struct StoredUnit {
  // For a PPS, the id of the SPS it refers to, so that endUnit can find both; it stays 0 for an
  // SPS.
  uint32_t spsId = 0;
  std::vector<uint8_t> bytes;
};

enum class HeaderKind { Decoded, Chain };

// The private destructor leaves fRelease as the way to end an instance. The feeding fields are
// used without lock_, so fInitialize, the input buffer calls and fSplitter must come from one
// thread; fDecoder and fReturnHeader touch none of those fields.
class CObjectH264 final : public IObjectH264Decoder {
 public:
  CObjectH264() = default;
  CObjectH264(const CObjectH264&) = delete;
  CObjectH264& operator=(const CObjectH264&) = delete;

  int32_t fAddRef() override { return references_.fetch_add(1) + 1; }
  int32_t fRelease() override {
    // The count is kept in a local because no member may be read after the delete.
    const int32_t count = references_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }

  int32_t fInitialize(int32_t maxHeaders, int32_t inputBytes, int32_t) override {
    // The buffer is sized once: a later call keeps it, with the bytes gathered so far, and ignores
    // inputBytes.
    if (input_.empty()) {
      if (inputBytes <= 0 || static_cast<uint32_t>(inputBytes) > kMaxInputBytes) return kFennickBadArgument;
      try {
        input_.assign(static_cast<size_t>(inputBytes), 0);
      } catch (const std::bad_alloc&) {
        return kFennickNoMemory;
      }
    }
    {
      platform::CriticalSectionLock guard(lock_);
      maxHeaders_ = std::max(maxHeaders, 2);
    }
    drift_ = 0;
    template_ = CODEC_HEADER{};
    return kFennickOk;
  }

  int32_t fStop(int32_t flush) override {
    EVENT* dropped = nullptr;
    {
      platform::CriticalSectionLock guard(lock_);
      // Nothing in the class clears this flag, so a stop is final; without flush the queued frames
      // stay where they are.
      stopped_ = true;
      if (flush) {
        dropped = queue_.detach();
        keyFrames_ = 0;
      }
    }
    // Disposal happens after the lock is released, so it does not hold up the other thread.
    DisposeChain(dropped);
    return kFennickOk;
  }

  int32_t fGetInputFreeBuffer(int32_t minimum, int32_t* freeBytes, uint8_t** position) override {
    if (!freeBytes || !position) return kFennickBadArgument;
    *freeBytes = 0;
    *position = nullptr;
    if (input_.empty()) return kFennickNotReady;
    const size_t room = input_.size() - count_;
    // With 1000 bytes held in a buffer of 65536, 64536 are free and the position is offset 1000.
    // The position goes stale once data is added or the splitter cuts bytes.
    if (minimum < 0 || room < static_cast<size_t>(minimum)) return kFennickNoMemory;
    *freeBytes = static_cast<int32_t>(room);
    *position = input_.data() + count_;
    return kFennickOk;
  }

  int32_t fAddDataToInputFreeBuffer(const uint8_t* data, int32_t length) override {
    if (!data || length < 0) return kFennickBadArgument;
    if (input_.empty()) return kFennickNotReady;
    // The bytes of this call are not taken either. The stored parameter sets survive, so later
    // units can still be completed with them.
    if (static_cast<size_t>(length) > input_.size() - count_) {
      // The unit in progress cannot be completed any more: start afresh.
      count_ = 0;
      unitOffset_ = 0;
      resetUnit();
      return kFennickInputOverflow;
    }
    // Data written straight to the position from fGetInputFreeBuffer is already in place and only
    // needs counting.
    if (data != input_.data() + count_) std::memmove(input_.data() + count_, data, static_cast<size_t>(length));
    count_ += static_cast<size_t>(length);
    return kFennickOk;
  }

  int32_t fSplitter(CODEC_HEADER** out, uint32_t stampLow, uint32_t stampHigh) override;
  int32_t fDecoder(CODEC_HEADER** out, int32_t* option) override;
  int32_t fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) override;

  int32_t fSetMode(int32_t mode) override {
    if (mode != 0 && mode != 1) return kFennickBadArgument;
    platform::CriticalSectionLock guard(lock_);
    mode_ = mode;
    return kFennickOk;
  }
  int32_t fGetMode() override {
    platform::CriticalSectionLock guard(lock_);
    return mode_;
  }

 private:
  ~CObjectH264() {
    context_.reset();
    if (pictureBuffer_) pictureBuffer_->fRelease();
  }

  void resetUnit() {
    unitFlags_ = 0;
    unitPpsId_ = 0;
    firstSliceAt_ = 0;
    spsInUnit_ = false;
    ppsInUnit_ = false;
  }

  size_t findStartCode(size_t from) const;
  // True when the input from offset on is exactly the end marker.
  bool endMarkerAt(size_t offset) const;
  void cutBytes(size_t begin, size_t end);
  int32_t endUnit(size_t end, uint64_t stamp, std::vector<EVENT*>& dropped);
  // Walks the NAL units from the unit offset, queueing each access unit
  // ended (stamp advances per unit). 0, or the first unit end's error, with
  // the unit that met it left for the next call.
  int32_t splitUnits(uint64_t& stamp, std::vector<EVENT*>& dropped);
  // Backlog, then the frame-ready token (mode 0) or the queue as a chain
  // (mode 1) into *out. 0, or the codec open or allocation error.
  int32_t handOutQueued(CODEC_HEADER** out, std::vector<EVENT*>& dropped);
  void storeParameterSet(const NalUnit& unit, std::span<const uint8_t> bytes);
  uint64_t trackStamp(uint64_t stamp);
  void dropBacklog(std::vector<EVENT*>& dropped);
  CODEC_HEADER* handOut(CODEC_HEADER* header);

  std::atomic<int32_t> references_{1};

  // Feeding side: one thread.
  std::vector<uint8_t> input_;
  size_t count_ = 0;
  // Start of the first NAL unit not yet walked; the bytes before it belong to the access unit
  // being gathered.
  size_t unitOffset_ = 0;
  uint32_t unitFlags_ = 0;
  uint32_t unitPpsId_ = 0;
  size_t firstSliceAt_ = 0;  // offset of the unit's first slice
  bool spsInUnit_ = false;
  bool ppsInUnit_ = false;
  bool anySpsStored_ = false;
  uint32_t spsWidth_ = 0;
  uint32_t spsHeight_ = 0;
  ParameterSetTables tables_;
  std::vector<std::unique_ptr<StoredUnit>> spsBytes_ = std::vector<std::unique_ptr<StoredUnit>>(32);
  std::vector<std::unique_ptr<StoredUnit>> ppsBytes_ = std::vector<std::unique_ptr<StoredUnit>>(256);
  // Kept between NAL units because the parser leaves the slice fields of types 2 to 4 as they
  // were, so such a unit carries the fields of an earlier slice.
  NalUnit current_;
  SliceFields previousSlice_;
  bool hasPreviousSlice_ = false;
  uint64_t lastStamp_ = 0;
  uint64_t drift_ = 0;
  uint64_t duration_ = kInitialDuration;

  // Decoding side.
  std::unique_ptr<CodecContext> context_;
  // Holds a reference of its own, besides the one of the header that shows the picture.
  IDataBuffer* pictureBuffer_ = nullptr;

  // Under lock_.
  platform::CriticalSection lock_;
  EventList queue_;
  int32_t keyFrames_ = 0;
  int32_t maxHeaders_ = 2;
  // Decoded headers the client has not returned; the token and the chains are not counted here.
  int32_t outstanding_ = 0;
  // True while embedded_ is with the client. It must not be rewritten during that time.
  bool tokenOut_ = false;
  bool stopped_ = false;
  int32_t mode_ = 0;
  // These two sets tell fReturnHeader which pointers are its own, and of which kind, before it
  // reads through them.
  std::unordered_set<CODEC_HEADER*> decodedHeaders_;
  std::unordered_set<CODEC_HEADER*> chainHeaders_;
  CODEC_HEADER embedded_{};
  CODEC_HEADER template_{};
};

// Returns the offset of the next 00 00 01, or SIZE_MAX. The extra zero of a 4-byte start code is
// left to the caller.
size_t CObjectH264::findStartCode(size_t from) const {
  for (size_t i = from; i + 3 <= count_; ++i) {
    // A byte above 1 at i + 2 can be in no start code beginning at i, i + 1 or i + 2, so together
    // with the loop's own step the search moves on by 3.
    if (input_[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (input_[i] == 0 && input_[i + 1] == 0 && input_[i + 2] == 1) return i;
  }
  return SIZE_MAX;
}

// REQUIRES: offset is not above count_, as the subtraction is unsigned.
bool CObjectH264::endMarkerAt(size_t offset) const {
  return count_ - offset == sizeof FILLER_END_MARKER &&
         std::memcmp(input_.data() + offset, FILLER_END_MARKER, sizeof FILLER_END_MARKER) == 0;
}

// Later bytes move down by end - begin; callers have to adjust unitOffset_ and other offsets
// themselves.
void CObjectH264::cutBytes(size_t begin, size_t end) {
  std::memmove(input_.data() + begin, input_.data() + end, count_ - end);
  count_ -= end - begin;
}

// The parsed form serves the parsing of later slices, the raw bytes are for endUnit to insert. A
// repeated id replaces the earlier set. REQUIRES: type 7 or 8, with ids below 32 and 256, since
// they index the tables directly.
void CObjectH264::storeParameterSet(const NalUnit& unit, std::span<const uint8_t> bytes) {
  auto stored = std::make_unique<StoredUnit>();
  stored->bytes.assign(bytes.begin(), bytes.end());
  if (unit.type == 7) {
    tables_.sps[unit.sps.id] = unit.sps;
    spsBytes_[unit.sps.id] = std::move(stored);
    anySpsStored_ = true;
  } else {
    stored->spsId = unit.pps.spsId;
    tables_.pps[unit.pps.id] = unit.pps;
    ppsBytes_[unit.pps.id] = std::move(stored);
  }
}

// Ends the unit held in input_[0, end): queues it as a frame. A key unit
// whose parameter sets are missing is dropped with kFennickNoParameterSets.
int32_t CObjectH264::endUnit(size_t end, uint64_t stamp, std::vector<EVENT*>& dropped) {
  const bool key = (unitFlags_ & kUnitKey) != 0;
  const StoredUnit* sps = nullptr;
  const StoredUnit* pps = nullptr;
  size_t insertAt = 0;  // where the sets go in the unit's bytes
  int32_t result = kFennickOk;
  if (!anySpsStored_) {
    result = kFennickOk;  // nothing decodable before the first SPS
  } else if (key && spsInUnit_) {
    // A camera may repeat its SPS in every key frame but send its PPS once:
    // the kept PPS of the slices' id goes in before the first slice, after
    // the unit's own SPS that it is parsed against.
    if (!ppsInUnit_) {
      pps = ppsBytes_[unitPpsId_].get();
      if (!pps) result = kFennickNoParameterSets;
      insertAt = firstSliceAt_;
    }
  } else if (key) {
    // Without an SPS in the unit, both stored sets go to the very front, SPS first, because the
    // PPS refers to it.
    pps = ppsBytes_[unitPpsId_].get();
    sps = pps ? spsBytes_[pps->spsId].get() : nullptr;
    if (!sps || !pps) result = kFennickNoParameterSets;
  }
  const bool queue = anySpsStored_ && result == kFennickOk;
  if (queue) {
    // With insertAt 30, a kept PPS of 8 bytes and end 1000, the frame gets input bytes 0 to 29,
    // the PPS, bytes 30 to 999 and then the end marker: 1008 bytes plus the marker.
    const size_t prefix = (sps ? sps->bytes.size() : 0) + (pps ? pps->bytes.size() : 0);
    const size_t total = prefix + end + sizeof(FILLER_END_MARKER);
    IDataBuffer* bytes = nullptr;
    EVENT* frame = nullptr;
    // Running out of memory returns before the cut below, so the unit stays whole and the next
    // call tries to end it again. Every other outcome removes it from the input.
    if (total > kMaxDataBufferBytes || CreateDataBuffer(static_cast<uint32_t>(total), &bytes) != kFennickOk) {
      return kFennickNoMemory;
    }
    if (AllocateEvent(&frame, kFrameSlots) != kFennickOk) {
      bytes->fRelease();
      return kFennickNoMemory;
    }
    uint8_t* out = std::copy_n(input_.data(), insertAt, bytes->fGetData());
    if (sps) out = std::copy(sps->bytes.begin(), sps->bytes.end(), out);
    if (pps) out = std::copy(pps->bytes.begin(), pps->bytes.end(), out);
    out = std::copy(input_.data() + insertAt, input_.data() + end, out);
    std::copy(std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER), out);
    bytes->fSetSize(static_cast<uint32_t>(total));
    frame->slots[kFrameFlags] = kFlagUnit | (key ? kFlagKey : 0) | ((unitFlags_ & kUnitReference) ? kFlagReference : 0);
    frame->slots[kFrameWidth] = spsWidth_;
    frame->slots[kFrameHeight] = spsHeight_;
    frame->slots[kFrameStampLow] = static_cast<uint32_t>(stamp);
    frame->slots[kFrameStampHigh] = static_cast<uint32_t>(stamp >> 32);
    // The creation reference of the buffer passes to the frame.
    frame->slots[kFrameBytes] = reinterpret_cast<uintptr_t>(bytes);
    platform::CriticalSectionLock guard(lock_);
    // fStop may have come in while the frame was built; it is then left for fSplitter to dispose
    // of outside the lock.
    if (stopped_) {
      dropped.push_back(frame);
      result = kFennickStopped;
    } else {
      queue_.append(frame);
      if (key) ++keyFrames_;
    }
  }
  cutBytes(0, end);
  unitOffset_ = 0;
  resetUnit();
  return result;
}

// Smooths the fed stamps: small gaps are stretched to the expected duration_, the time added is
// remembered in drift_, and longer gaps pay it back. duration_ follows the observed gap by at most
// one step per call.
uint64_t CObjectH264::trackStamp(uint64_t t) {
  if (lastStamp_ == 0) lastStamp_ = t;
  if (t < lastStamp_) {
    duration_ = kStep;
    drift_ = 0;
    // A step back of less than one second is turned into a small step forward; a larger one is
    // taken as a new time base.
    if (lastStamp_ - t < 10000000) t = lastStamp_ + kStep;
    return t;
  }
  const uint64_t h = t - lastStamp_;
  // With lastStamp_ 1000000, duration_ 400000 and t 1330000, h is 330000 and e 70000: the stamp
  // becomes 1400000, drift_ grows by 70000 and duration_ falls to 330000.
  if (h <= duration_) {
    const uint64_t e = duration_ - h;
    t = lastStamp_ + duration_;
    drift_ = std::min<uint64_t>(drift_ + e, 1000000);
    if (duration_ > 200000) duration_ = std::max<uint64_t>(duration_ - std::min(e, kStep), 200000);
  } else {
    // With duration_ 400000, drift_ 100000 and h 500000, 450000 is below h: the stamp goes back by
    // 50000, drift_ halves to 50000 and duration_ rises to 500000. The test keeps the result later
    // than lastStamp_ + duration_.
    if (h < 3000000 && duration_ + drift_ / 2 < h) {
      t -= drift_ / 2;
      drift_ /= 2;
    }
    duration_ = std::min<uint64_t>(duration_ + std::min(h - duration_, kStep), 800000);
  }
  return t;
}

// Keeps a slow consumer close to the newest key frame. REQUIRES: lock_ held.
void CObjectH264::dropBacklog(std::vector<EVENT*>& dropped) {
  // Drops from the oldest end until 9 key frames are left. With 12, three of them go along with
  // the frames between, and the queue then begins with a key frame.
  if (keyFrames_ > 8) {
    EVENT* frame = queue_.head();
    while (frame) {
      if (IsKey(frame)) {
        if (keyFrames_ - 1 < 9) break;
        --keyFrames_;
      }
      EVENT* next = queue_.unlink(frame);
      dropped.push_back(frame);
      frame = next;
    }
  }
  // Of the frames before the newest key frame only key frames stay, as they decode without the
  // others; what follows the newest one is untouched.
  if (keyFrames_ >= 5) {
    int32_t keysSeen = 0;
    for (EVENT* frame = queue_.head(); frame;) {
      if (IsKey(frame) && ++keysSeen == keyFrames_) break;
      if (IsKey(frame)) {
        frame = frame->next;
        continue;
      }
      EVENT* next = queue_.unlink(frame);
      dropped.push_back(frame);
      frame = next;
    }
  } else if (keyFrames_ >= 3) {
    // With 3 or 4 key frames only non-reference frames go, since no other frame is predicted from
    // them. Key frames carry the reference flag too, so keyFrames_ stays right.
    for (EVENT* frame = queue_.head(); frame;) {
      if (IsReference(frame)) {
        frame = frame->next;
        continue;
      }
      EVENT* next = queue_.unlink(frame);
      dropped.push_back(frame);
      frame = next;
    }
  }
}

// Each header given out takes a reference on the decoder, so the object outlives it.
CODEC_HEADER* CObjectH264::handOut(CODEC_HEADER* header) {
  header->owner = this;
  header->sizeTag = kDecoderHeaderTag;
  fAddRef();
  return header;
}

int32_t CObjectH264::fSplitter(CODEC_HEADER** out, uint32_t stampLow, uint32_t stampHigh) {
  if (!out) return kFennickBadArgument;
  *out = nullptr;
  if (input_.empty()) return kFennickNotReady;
  // Leaves before the stamp is tracked, so a call without enough input does not disturb the timing
  // state.
  if (count_ < unitOffset_ + 4) return kFennickOk;

  // A stamp with its top bit set is used as it is and leaves lastStamp_ alone.
  const bool trackStamps = static_cast<int32_t>(stampHigh) >= 0;
  uint64_t stamp = (uint64_t{stampHigh} << 32) | stampLow;
  if (trackStamps) stamp = trackStamp(stamp);

  std::vector<EVENT*> dropped;
  int32_t result = splitUnits(stamp, dropped);
  // A call that fails hands nothing out, so a caller that stops at the
  // error holds no header that would keep the token.
  if (result == kFennickOk) result = handOutQueued(out, dropped);
  // Frames are disposed of here, with lock_ free, also when the call failed.
  for (EVENT* frame : dropped) DisposeEvent(frame);
  if (trackStamps) lastStamp_ = stamp;
  return result;
}

int32_t CObjectH264::splitUnits(uint64_t& stamp, std::vector<EVENT*>& dropped) {
  uint64_t step = duration_;
  while (count_ > unitOffset_ + 4) {
    const size_t start = unitOffset_;
    // Starting at start + 3 passes over the unit's own start code, of 3 or 4 bytes alike: in 00 00
    // 00 01 the pattern begins at start + 1.
    const size_t nextCode = findStartCode(start + 3);
    size_t end;
    if (nextCode != SIZE_MAX) {
      // A zero just before the pattern belongs to a 4-byte start code: with the pattern at 21 and
      // a zero at 20, this unit ends at 20.
      end = (nextCode > start + 3 && input_[nextCode - 1] == 0) ? nextCode - 1 : nextCode;
    } else if (endMarkerAt(start)) {
      // A feed closed by the end marker completes its picture now: waiting
      // for the next feed's start code would hand every frame out one
      // feed late, as the picture of the frame fed after it.
      end = count_;
    } else {
      break;
    }
    const size_t length = end - start;
    if (length <= 3) {
      unitOffset_ = end;
      continue;
    }
    if (!ParseNalUnit(std::span<const uint8_t>(input_.data() + start, length), tables_, current_)) {
      // unitOffset_ stays, because the next NAL unit has just moved to that place.
      cutBytes(start, end);
      continue;
    }
    const int type = current_.type;
    const bool slice = type >= 1 && type <= 5;
    // Parameter sets, delimiters and end codes (7 to 11) and the end marker close a picture
    // without a look at slice fields; a slice does so only when it differs from the previous one.
    const bool endsPicture = slice ? hasPreviousSlice_ && !SamePicture(current_.slice, previousSlice_)
                                   : (type >= 7 && type <= 11) || (type == 12 && length == sizeof(FILLER_END_MARKER));
    size_t unitStart = start;
    // Without a slice there is no picture yet, so parameter sets and delimiters gather in front of
    // the slices they precede.
    if (endsPicture && (unitFlags_ & kUnitSlice)) {
      const int32_t ended = endUnit(start, stamp, dropped);
      // Several units from one feed share one fed stamp, so they are spaced out: with duration_
      // 400000 the second comes 400000 after the first, later ones 300000 apart.
      stamp += step;
      while (step > 300000) step -= kStep;
      // The next call meets this unit end again (a dropped unit is gone).
      if (ended != kFennickOk) return ended;
      // endUnit has moved the current NAL unit to the front, where it opens the next access unit.
      unitStart = 0;
    }
    if (slice) {
      if ((unitFlags_ & kUnitSlice) == 0) firstSliceAt_ = unitStart;
      unitFlags_ |= kUnitSlice;
      unitPpsId_ = current_.slice.ppsId;
      if (type == 5) {
        unitFlags_ |= kUnitKey | kUnitReference;
      } else if (current_.nalRefIdc != 0) {
        unitFlags_ |= kUnitReference;
      }
      previousSlice_ = current_.slice;
      hasPreviousSlice_ = true;
    } else if (type == 7 || type == 8) {
      // Size and bytes are replaced only after endUnit ran, so the unit just ended was queued with
      // the sets that were valid for it.
      if (type == 7) {
        spsWidth_ = current_.sps.width;
        spsHeight_ = current_.sps.height;
        spsInUnit_ = true;
      } else {
        ppsInUnit_ = true;
      }
      storeParameterSet(current_, std::span<const uint8_t>(input_.data() + unitStart, length));
    }
    unitOffset_ = unitStart + length;
  }
  return kFennickOk;
}

int32_t CObjectH264::handOutQueued(CODEC_HEADER** out, std::vector<EVENT*>& dropped) {
  int32_t mode;
  {
    platform::CriticalSectionLock guard(lock_);
    dropBacklog(dropped);
    mode = mode_;
  }
  if (mode == 0) {
    if (!context_) {
      if (const int32_t opened = CodecContext::Open(kH264CodecId, context_); opened != kFennickOk) return opened;
    }
    bool give = false;
    {
      platform::CriticalSectionLock guard(lock_);
      // A client that keeps maxHeaders_ decoded pictures gets no new token until it returns one.
      if (!stopped_ && context_ && !queue_.empty() && !tokenOut_ && outstanding_ < maxHeaders_) {
        tokenOut_ = true;
        embedded_ = CODEC_HEADER{};
        give = true;
      }
    }
    if (give) *out = handOut(&embedded_);
    return kFennickOk;
  }
  auto* header = new (std::nothrow) CODEC_HEADER{};
  if (!header) return kFennickNoMemory;
  bool closeContext = false;
  {
    platform::CriticalSectionLock guard(lock_);
    if (!tokenOut_ && outstanding_ < maxHeaders_ && !queue_.empty()) {
      // At most 4799 chains are out at a time; a refused one takes its count back and the frames
      // stay queued.
      if (gOutstandingChains.fetch_add(1) + 1 < kMaxChains) {
        header->frames = queue_.detach();
        keyFrames_ = 0;
        chainHeaders_.insert(header);
      } else {
        gOutstandingChains.fetch_sub(1);
      }
    }
    // Mode 1 has no use for the codec, but it may be closed only when no token holder can be
    // decoding with it.
    closeContext = !stopped_ && !tokenOut_;
  }
  if (closeContext) context_.reset();
  if (header->frames) {
    *out = handOut(header);
  } else {
    delete header;
  }
  return kFennickOk;
}

// Decodes from the newest key frame on, or from the oldest frame if there is none, until a picture
// appears. A header comes back even with a decoding error and must be returned, as it owns the
// frames taken.
int32_t CObjectH264::fDecoder(CODEC_HEADER** out, int32_t* option) {
  if (!out) return kFennickBadArgument;
  if (option) *option = 0;
  *out = nullptr;
  EVENT* taken = nullptr;
  int32_t keys = 0;
  {
    platform::CriticalSectionLock guard(lock_);
    if (stopped_) return kFennickStopped;
    if (!tokenOut_ || queue_.empty() || !context_) return kFennickNotReady;
    // Taking the whole queue lets decoding run without lock_ while the splitter goes on queueing.
    taken = queue_.detach();
    keys = keyFrames_;
    keyFrames_ = 0;
  }
  auto* header = new (std::nothrow) CODEC_HEADER{};
  auto putBack = [this](EVENT* chain, int32_t keyCount) {
    std::vector<EVENT*> frames;
    // The links are gathered first because prepending changes them. Prepending in reverse puts the
    // frames back in their old order, ahead of those queued meanwhile.
    for (EVENT* f = chain; f; f = f->next) frames.push_back(f);
    bool stopped;
    {
      platform::CriticalSectionLock guard(lock_);
      stopped = stopped_;
      if (!stopped) {
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) queue_.prepend(*it);
        keyFrames_ += keyCount;
      }
    }
    if (stopped) DisposeChain(chain);
  };
  if (!header) {
    putBack(taken, keys);
    return kFennickNoMemory;
  }

  EVENT* first = taken;
  // For P1 K2 P3 K4 P5 with keys 2, first is K4. The three before it are never decoded but stay in
  // the header's chain.
  if (keys > 0) {
    int32_t seen = 0;
    for (EVENT* f = taken; f; f = f->next) {
      if (IsKey(f) && ++seen == keys) {
        first = f;
        break;
      }
    }
  }
  int32_t result = kFennickOk;
  EVENT* last = first;
  for (int tries = 0; last; ++tries) {
    IDataBuffer* bytes = FrameBytes(last);
    int32_t decoded = context_->decodePacket(std::span<const uint8_t>(bytes->fGetData(), bytes->fGetSize()));
    if (decoded == kFennickOk) {
      DecodedPicture picture;
      decoded = context_->takePicture(pictureBuffer_, picture);
      if (decoded == kFennickOk) {
        header->width = picture.width;
        header->height = picture.height;
        header->layout = 1;
        header->data = picture.buffer->fGetData();
        header->picture = picture.buffer;
        // Kept to be filled again by the next picture once the client has
        // let go of it: a new buffer of a large picture costs more than the
        // picture's conversion.
        pictureBuffer_ = picture.buffer;
        // Now there are two references: fReturnHeader releases the header's.
        pictureBuffer_->fAddRef();
        header->stampLow = static_cast<uint32_t>(last->slots[kFrameStampLow]);
        header->stampHigh = static_cast<uint32_t>(last->slots[kFrameStampHigh]);
        break;
      }
    }
    if (decoded < 0) {
      result = decoded;
      break;
    }
    // A frame may decode without giving a picture yet, so up to three are fed in one call.
    if (tries == 2 || !last->next) break;
    last = last->next;
  }
  // After an error every taken frame stays with the header.
  EVENT* rest = result < 0 ? nullptr : last->next;
  if (rest) {
    last->next = nullptr;
    rest->previous = nullptr;
    int32_t restKeys = 0;
    for (EVENT* f = rest; f; f = f->next) restKeys += IsKey(f) ? 1 : 0;
    putBack(rest, restKeys);
  }
  header->frames = taken;
  {
    platform::CriticalSectionLock guard(lock_);
    ++outstanding_;
    decodedHeaders_.insert(header);
  }
  *out = handOut(header);
  return result;
}

// With a null header, next is an input whose template values are kept for later tokens. Otherwise
// it is an optional output that can receive the token again at once, without waiting for
// fSplitter.
int32_t CObjectH264::fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) {
  if (!header) {
    if (!next || !*next) return kFennickBadArgument;
    platform::CriticalSectionLock guard(lock_);
    template_.templateValue3 = (*next)->templateValue3;
    template_.templateValue7 = (*next)->templateValue7;
    template_.templateValue8 = (*next)->templateValue8;
    template_.templateValue9 = (*next)->templateValue9;
    return kFennickOk;
  }
  if (next) *next = nullptr;
  bool embedded = false;
  bool chain = false;
  EVENT* frames = nullptr;
  IDataBuffer* picture = nullptr;
  {
    platform::CriticalSectionLock guard(lock_);
    if (header == &embedded_ && tokenOut_) {
      embedded = true;
    } else if (decodedHeaders_.erase(header) == 1) {
      --outstanding_;
    } else if (chainHeaders_.erase(header) == 1) {
      chain = true;
    } else {
      return kFennickBadArgument;
    }
    // Emptied before tokenOut_ is cleared: from then on the splitter may overwrite embedded_.
    frames = std::exchange(header->frames, nullptr);
    picture = std::exchange(header->picture, nullptr);
    if (embedded) tokenOut_ = false;
  }
  if (chain) gOutstandingChains.fetch_sub(1);
  DisposeChain(frames);
  if (picture) picture->fRelease();
  // The token is a member of the decoder and is not deleted.
  if (!embedded) delete header;

  bool give = false;
  if (next) {
    platform::CriticalSectionLock guard(lock_);
    if (mode_ == 0 && !stopped_ && !queue_.empty() && !tokenOut_ && outstanding_ < maxHeaders_) {
      embedded_ = template_;
      tokenOut_ = true;
      give = true;
    }
  }
  if (give) *next = handOut(&embedded_);
  return kFennickOk;
}

}  // namespace

// The caller owns the first reference and gives it up with fRelease.
int32_t CreateObjectH264Decoder(IObjectH264Decoder** out) {
  if (!out) return kFennickBadArgument;
  *out = new (std::nothrow) CObjectH264();
  return *out ? kFennickOk : kFennickBadArgument;
}

int32_t OutstandingChains() { return gOutstandingChains.load(); }

}  // namespace fennick
