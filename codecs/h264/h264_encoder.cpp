/*
 * Pictures go in as private copies and come out as H.264 packets. fPutPicture copies a picture
 * before it takes the lock and queues it; fGetPicture moves the oldest copy into a header,
 * fEncoder encodes that header, and fReturnHeader takes headers back. A single token header,
 * embedded in the object, tells the client that a picture is waiting; it is handed out by
 * fPutPicture or fReturnHeader and must come back before it can go out again. Chains and nodes are
 * unhooked under the lock and disposed of after it, so the lock is held briefly.
 */
#include "h264_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

#include "data_buffer.h"
#include "encoder_context.h"
#include "events_heap.h"
#include "platform/threads.h"

namespace fennick {
namespace {

// Picture node slots.
constexpr uint32_t kPictureSlots = 7;
// Slots 0 to 4 hold plain numbers. The buffer sits in slot 5, the first index at which a node's
// slots hold counted interfaces.
constexpr size_t kPictureFlags = 0, kPictureWidth = 1, kPictureHeight = 2, kPictureStampLow = 3,
                 kPictureStampHigh = 4, kPictureBytes = 5;
constexpr uintptr_t kFlagPacked = 1;

constexpr int32_t kDefaultQuality = 50;
constexpr int32_t kMinQuality = 5;
constexpr int32_t kMaxQuality = 95;
constexpr int32_t kGopSize = 12;
// Packets kept when nobody takes them: beyond this the oldest go, up to the
// next key frame, so that what is kept still decodes.
constexpr uint32_t kMaxListedPackets = 48;
// Room the copy keeps after a picture.
constexpr uint32_t kSpareBytes = 4;

bool IsKeyPacket(const EVENT* packet) { return (packet->slots[kPacketFlags] & kPacketKey) != 0; }

// The list must not be empty, as the head is used unchecked. It is unlinked before it is disposed
// of, so the list does not point at a freed node.
void DropHead(EventList& list) {
  EVENT* head = list.head();
  list.unlink(head);
  DisposeEvent(head);
}

class CEncoderH264 final : public IObjectH264Encoder {
 public:
  CEncoderH264() = default;
  CEncoderH264(const CEncoderH264&) = delete;
  CEncoderH264& operator=(const CEncoderH264&) = delete;

  int32_t fAddRef() override { return references_.fetch_add(1) + 1; }
  int32_t fRelease() override {
    const int32_t count = references_.fetch_sub(1) - 1;
    // fetch_sub returns the count before the change, so just one caller sees it reach 0, even when
    // several release at once.
    if (count == 0) delete this;
    return count;
  }

  // Raises limits that are too small to 2 and 3. Pictures already queued and headers already out
  // stay as they are; the new limits count from the next put or encode.
  int32_t fInitialize(int32_t maxPictures, int32_t maxOutputHeaders) override {
    platform::CriticalSectionLock guard(lock_);
    maxPictures_ = std::max(maxPictures, 2);
    maxOutputHeaders_ = std::max(maxOutputHeaders, 3);
    return kFennickOk;
  }

  // Nothing clears stopped_ again, so no further token goes out. Without flush the queued pictures
  // stay and can still be taken with fGetPicture.
  int32_t fStop(int32_t flush) override {
    EVENT* dropped = nullptr;
    {
      platform::CriticalSectionLock guard(lock_);
      stopped_ = true;
      if (flush) dropped = pictures_.detach();
    }
    DisposeChain(dropped);
    return kFennickOk;
  }

  // 256 has a low byte of 0 and becomes 5; -1 has a low byte of 255 and becomes 95. The new value
  // takes effect at the next fEncoder, where prepareContext notices the change.
  int32_t fSetQuality(int32_t quality) override {
    // Only the low byte counts, as callers have always passed it.
    const int32_t value = std::clamp<int32_t>(quality & 0xFF, kMinQuality, kMaxQuality);
    platform::CriticalSectionLock guard(lock_);
    quality_ = value;
    return kFennickOk;
  }

  int32_t fPutPicture(CODEC_HEADER* picture, CODEC_HEADER** token) override;
  int32_t fGetPicture(CODEC_HEADER* out) override;
  int32_t fEncoder(CODEC_HEADER* header) override;
  int32_t fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) override;

 private:
  // A token never given back still holds the picture taken into it.
  ~CEncoderH264() {
    if (embedded_.picture) embedded_.picture->fRelease();
  }

  int32_t copyPicture(const CODEC_HEADER& picture, EVENT** out);
  int32_t prepareContext(const CODEC_HEADER& header);
  // Hands the embedded header out as the token when one is due; a token
  // handed back out through fReturnHeader holds a reference until it comes
  // back. REQUIRES: lock_ held.
  CODEC_HEADER* tokenIfDue(bool withReference);
  void dropBacklog();

  // Starts at 1, the reference that belongs to whoever created the object.
  std::atomic<int32_t> references_{1};

  // Under lock_.
  platform::CriticalSection lock_;
  int32_t maxPictures_ = 2;
  int32_t maxOutputHeaders_ = 3;
  // The token itself. It is a member, so fReturnHeader recognises it by address and must not
  // delete it.
  CODEC_HEADER embedded_{};
  int32_t quality_ = kDefaultQuality;
  EventList pictures_;
  // Changes together with outputHeaders_ and equals its size.
  int32_t outstanding_ = 0;
  bool tokenOut_ = false;
  bool tokenHoldsReference_ = false;
  bool stopped_ = false;
  // Output headers handed out and not yet given back. Looking up an address here does not touch
  // the header, so a stale pointer can be refused without reading it.
  std::unordered_set<CODEC_HEADER*> outputHeaders_;

  // fEncoder's thread.
  std::unique_ptr<EncoderContext> context_;
  // The size and quality context_ was opened with, set only after a successful open.
  uint32_t openWidth_ = 0;
  uint32_t openHeight_ = 0;
  int32_t openQuality_ = 0;
  // Packets encoded but not yet handed out, oldest first; they carry over from one fEncoder call
  // to the next.
  EventList packets_;
};

// Bytes of a picture's frame, or 0 when the sizes are unusable.
uint64_t FrameBytes(const CODEC_HEADER& picture) {
  if (picture.width == 0 || picture.height == 0) return 0;
  // For a field pair the height is that of one field, so the rows double. Packed layout takes two
  // bytes per pixel, luma alone one: two packed 640x240 fields give 640 * 480 * 2 = 614400 bytes.
  const uint64_t rows = uint64_t{picture.height} * (picture.templateValue7 ? 2 : 1);
  const uint64_t bytes = uint64_t{picture.width} * rows * ((picture.layout & 1) ? 2 : 1);
  // The spare bytes count against the limit because copyPicture asks for a buffer of both
  // together.
  return bytes + kSpareBytes > kMaxDataBufferBytes ? 0 : bytes;
}

// A header's own picture buffer, when it has one, must hold the frame.
bool BufferHoldsFrame(const CODEC_HEADER& header, uint64_t bytes) {
  IDataBuffer* buffer = header.picture;
  // Only data that starts at the header's own buffer has a size to compare with; for other data
  // the caller must supply the whole frame.
  if (!buffer || header.data != buffer->fGetData()) return true;
  return buffer->fGetSize() >= bytes;
}

// Works without the lock, on the caller's picture. On failure *out stays untouched and nothing is
// kept.
int32_t CEncoderH264::copyPicture(const CODEC_HEADER& picture, EVENT** out) {
  const uint64_t bytes = FrameBytes(picture);
  if (bytes == 0 || !BufferHoldsFrame(picture, bytes)) return kFennickBadArgument;
  IDataBuffer* buffer = nullptr;
  if (const int32_t made = CreateDataBuffer(static_cast<uint32_t>(bytes + kSpareBytes), &buffer); made != kFennickOk) {
    return made;
  }
  EVENT* node = nullptr;
  if (const int32_t made = AllocateEvent(&node, kPictureSlots); made != kFennickOk) {
    buffer->fRelease();
    return made;
  }
  uint8_t* target = buffer->fGetData();
  if (picture.templateValue7) {
    // Field A goes to the even rows, field B to the odd ones.
    const size_t row = size_t{picture.width} * ((picture.layout & 1) ? 2 : 1);
    // Each field fills half the bytes, one after the other. With two luma fields of 4x2 the frame
    // has 16 bytes and half is 8; row 1 of the first field moves from offset 4 to offset 8, which
    // is row 2 of the frame.
    const size_t half = static_cast<size_t>(bytes / 2);
    const uint8_t* first = picture.data + (picture.templateValue8 ? half : 0);
    const uint8_t* second = picture.data + (picture.templateValue8 ? 0 : half);
    for (uint32_t y = 0; y < picture.height; ++y) {
      std::memcpy(target + (2 * size_t{y}) * row, first + y * row, row);
      std::memcpy(target + (2 * size_t{y} + 1) * row, second + y * row, row);
    }
  } else {
    std::memcpy(target, picture.data, static_cast<size_t>(bytes));
  }
  // The spare bytes stay out of the reported size, which is the frame alone.
  buffer->fSetSize(static_cast<uint32_t>(bytes));
  node->slots[kPictureFlags] = (picture.layout & 1) ? kFlagPacked : 0;
  node->slots[kPictureWidth] = picture.width;
  // The node describes the woven frame, so two fields of 240 rows are stored as 480.
  node->slots[kPictureHeight] = picture.templateValue7 ? picture.height * 2 : picture.height;
  node->slots[kPictureStampLow] = picture.stampLow;
  node->slots[kPictureStampHigh] = picture.stampHigh;
  node->slots[kPictureBytes] = reinterpret_cast<uintptr_t>(buffer);
  *out = node;
  return kFennickOk;
}

CODEC_HEADER* CEncoderH264::tokenIfDue(bool withReference) {
  // A token is due only while a picture waits, the encoder runs and the token is at home.
  if (pictures_.empty() || stopped_ || tokenOut_) return nullptr;
  tokenOut_ = true;
  tokenHoldsReference_ = withReference;
  // Wiping the header loses no buffer: fReturnHeader took the picture and packets out before it
  // could be handed out again.
  embedded_ = CODEC_HEADER{};
  embedded_.sizeTag = kEncoderHeaderTag;
  // A set encoder field is what makes fEncoder deliver packets for this header.
  embedded_.encoder = this;
  embedded_.owner = this;
  if (withReference) fAddRef();
  return &embedded_;
}

int32_t CEncoderH264::fPutPicture(CODEC_HEADER* picture, CODEC_HEADER** token) {
  if (!picture || !token) return kFennickBadArgument;
  *token = nullptr;
  EVENT* node = nullptr;
  // A picture without data queues nothing, but the call can still hand out a token for pictures
  // queued earlier.
  if (picture->data) {
    if (const int32_t copied = copyPicture(*picture, &node); copied != kFennickOk) return copied;
  }
  EVENT* dropped = nullptr;
  {
    platform::CriticalSectionLock guard(lock_);
    if (node) {
      // The test is for more than the limit: with maxPictures_ at 2 the queue grows to three, and
      // a fourth picture replaces the third. The walk below therefore starts from a real head.
      if (pictures_.count() > static_cast<uint32_t>(maxPictures_)) {
        // A full queue keeps its oldest pictures and replaces the newest.
        EVENT* newest = pictures_.head();
        while (newest->next) newest = newest->next;
        pictures_.unlink(newest);
        dropped = newest;
      }
      pictures_.append(node);
    }
    *token = tokenIfDue(false);
  }
  if (dropped) DisposeEvent(dropped);
  return kFennickOk;
}

int32_t CEncoderH264::fGetPicture(CODEC_HEADER* out) {
  if (!out || out->sizeTag < kEncoderHeaderTag) return kFennickBadArgument;
  EVENT* node = nullptr;
  {
    platform::CriticalSectionLock guard(lock_);
    node = pictures_.head();
    // An empty queue is no error. The caller sees it only by out being unchanged.
    if (!node) return kFennickOk;
    pictures_.unlink(node);
  }
  // Once unlinked, the node belongs to this call alone, so the rest needs no lock.
  auto* buffer = reinterpret_cast<IDataBuffer*>(node->slots[kPictureBytes]);
  if (buffer) {
    // A header taken into again lets its last picture go.
    if (out->picture) out->picture->fRelease();
    out->layout = (node->slots[kPictureFlags] & kFlagPacked) ? 1 : 0;
    out->width = static_cast<uint32_t>(node->slots[kPictureWidth]);
    out->height = static_cast<uint32_t>(node->slots[kPictureHeight]);
    out->stampLow = static_cast<uint32_t>(node->slots[kPictureStampLow]);
    out->stampHigh = static_cast<uint32_t>(node->slots[kPictureStampHigh]);
    out->picture = buffer;
    out->data = buffer->fGetData();
    // The woven frame is one picture now.
    out->templateValue7 = 0;
    out->templateValue8 = 0;
    // The buffer's reference has moved to out. Clearing the slot keeps the node's disposal from
    // touching it.
    node->slots[kPictureBytes] = 0;
  }
  DisposeEvent(node);
  return kFennickOk;
}

int32_t CEncoderH264::prepareContext(const CODEC_HEADER& header) {
  int32_t quality;
  {
    // fSetQuality may run on another thread, so the quality is copied once and that copy is used
    // throughout.
    platform::CriticalSectionLock guard(lock_);
    quality = quality_;
  }
  // An open context has a fixed size and quality, so a change in any of them means opening a new
  // one. Packets already in packets_ are kept.
  if (context_ && (openWidth_ != header.width || openHeight_ != header.height || openQuality_ != quality)) {
    context_.reset();
  }
  if (context_) return kFennickOk;
  EncoderSettings settings;
  settings.width = header.width;
  settings.height = header.height;
  // Bits per second grow with area and quality: 1920x1080 at 50 gives 2073600 * 50 * 8 / 100 =
  // 8294400. The first factor is widened so that the product is computed in 64 bits.
  settings.bitRate = int64_t{header.width} * header.height * quality * 8 / 100;
  settings.gopSize = kGopSize;
  if (const int32_t opened = EncoderContext::Open(settings, context_); opened != kFennickOk) return opened;
  openWidth_ = header.width;
  openHeight_ = header.height;
  openQuality_ = quality;
  return kFennickOk;
}

// The head goes first without a look, since it may be a key packet itself. With a key packet at
// every twelfth place from the head, the 49th packet drops the first 12 and leaves 37. With no
// later key packet the list ends up empty.
void CEncoderH264::dropBacklog() {
  if (packets_.count() <= kMaxListedPackets) return;
  DropHead(packets_);
  while (!packets_.empty() && !IsKeyPacket(packets_.head())) DropHead(packets_);
}

int32_t CEncoderH264::fEncoder(CODEC_HEADER* header) {
  // linkedHeader and packets must be null: the caller has to deal with the last output before it
  // encodes into this header again.
  if (!header || header->sizeTag < kEncoderHeaderTag || header->linkedHeader || header->packets || !header->data) {
    return kFennickBadArgument;
  }
  const uint64_t bytes = FrameBytes(*header);
  // Field pairs are refused here; fGetPicture delivers them already woven, with templateValue7 at
  // 0.
  if (bytes == 0 || !BufferHoldsFrame(*header, bytes) || header->templateValue7) return kFennickBadArgument;
  if (const int32_t prepared = prepareContext(*header); prepared != kFennickOk) return prepared;
  EncoderInput input;
  input.width = header->width;
  input.height = header->height;
  input.packed = (header->layout & 1) != 0;
  input.bytes = header->data;
  input.stampLow = header->stampLow;
  input.stampHigh = header->stampHigh;
  if (const int32_t encoded = context_->encode(input, packets_); encoded != kFennickOk) return encoded;

  int32_t result = kFennickOk;
  // A header without encoder still feeds the encoder, and its packets wait in the list for a later
  // header that has it set. An encode that yields no packet returns kFennickOk with linkedHeader
  // null.
  if (header->encoder && !packets_.empty()) {
    bool room;
    {
      platform::CriticalSectionLock guard(lock_);
      // Only fEncoder adds output headers, so the count can only fall between this check and the
      // increment below, and the limit holds. Without room the packets stay listed and the result
      // is still kFennickOk.
      room = outstanding_ < maxOutputHeaders_;
    }
    if (room) {
      auto* output = new (std::nothrow) CODEC_HEADER{};
      if (output) {
        output->sizeTag = kEncoderHeaderTag;
        output->packets = packets_.detach();
        // The link to itself marks an output header; fReturnHeader checks it.
        output->linkedHeader = output;
        output->owner = this;
        {
          platform::CriticalSectionLock guard(lock_);
          ++outstanding_;
          outputHeaders_.insert(output);
        }
        header->linkedHeader = output;
      } else {
        // The packets have not been detached yet, so a later call can still deliver them.
        result = kFennickNoMemory;
      }
    }
  }
  dropBacklog();
  return result;
}

int32_t CEncoderH264::fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) {
  if (next) *next = nullptr;
  if (!header) return kFennickBadArgument;
  EVENT* packets = nullptr;
  IDataBuffer* picture = nullptr;
  bool embedded = false;
  bool dropReference = false;
  {
    platform::CriticalSectionLock guard(lock_);
    // A header is read only once it is known to be one of ours: one given
    // back already may be gone.
    if (header == &embedded_ && tokenOut_) {
      embedded = true;
      tokenOut_ = false;
      // Remembered now and acted on at the very end, because dropping it here could destroy the
      // object while its lock is held.
      dropReference = std::exchange(tokenHoldsReference_, false);
      picture = std::exchange(embedded_.picture, nullptr);
    } else if (outputHeaders_.count(header) == 1 && header->sizeTag >= kEncoderHeaderTag &&
               header->linkedHeader == header) {
      outputHeaders_.erase(header);
      --outstanding_;
    } else {
      return kFennickBadArgument;
    }
    header->linkedHeader = nullptr;
    // The header lets go of its chain under the lock; the disposal waits until the lock is free.
    packets = std::exchange(header->packets, nullptr);
  }
  DisposeChain(packets);
  if (picture) picture->fRelease();
  if (!embedded) delete header;
  // The token can go straight out again for the next waiting picture. Its new reference is taken
  // before the old one is dropped, so the count does not reach 0 in between.
  if (next) {
    platform::CriticalSectionLock guard(lock_);
    *next = tokenIfDue(true);
  }
  // Last: this may be the object's last reference.
  if (dropReference) fRelease();
  return kFennickOk;
}

}  // namespace

int32_t CreateObjectH264Encoder(IObjectH264Encoder** out) {
  if (!out) return kFennickBadArgument;
  *out = new (std::nothrow) CEncoderH264();
  // The new object carries one reference, which the caller must release.
  return *out ? kFennickOk : kFennickBadArgument;
}

}  // namespace fennick
