// Records, interfaces and exported functions of libFennick.so, the H.264
// decoding library. Clients load the library by file name and bind the
// exports by name; this header gives their types.
//
// Reference counts of data buffers, the events heap and the stream decoder
// object change atomically. A stream decoder object is fed and split by one
// thread; fDecoder and fReturnHeader may run on another, fStop on any.
// The simple splitters and decoders belong to one thread each.
#pragma once

#include <cstdint>

#include "fennick/fennick_container.h"

// Result codes.
inline constexpr int32_t kFennickOk = 0;
inline constexpr int32_t kFennickBadArgument = -15;
inline constexpr int32_t kFennickNoMemory = -16;
inline constexpr int32_t kFennickHeapFailed = -17;
inline constexpr int32_t kFennickNoPictureBuffer = -18;
inline constexpr int32_t kFennickNotReady = -20;
inline constexpr int32_t kFennickStopped = -21;
inline constexpr int32_t kFennickNoParameterSets = -22;
// The input buffer could not take the data; the buffer was emptied.
inline constexpr int32_t kFennickInputOverflow = -24;

// Largest data buffer.
inline constexpr uint32_t kMaxDataBufferBytes = 64000000;

// An H.264 filler-data unit that ends every frame a client feeds.
inline constexpr uint8_t FILLER_END_MARKER[8] = {0x00, 0x00, 0x00, 0x01, 0x0C, 0xFF, 0xFF, 0x80};

// A reference-counted byte buffer.
class IDataBuffer {
 public:
  virtual int32_t fRelease() = 0;  // new count; freed at 0
  virtual int32_t fAddRef() = 0;
  virtual uint8_t* fGetData() = 0;
  virtual uint32_t fGetCapacity() = 0;
  virtual uint32_t fGetSize() = 0;
  // Null, with the size unchanged, when size exceeds the capacity.
  virtual IDataBuffer* fSetSize(uint32_t size) = 0;
  virtual ~IDataBuffer() = default;
};

// A list node with a count of slots; slots from 5 on hold reference-counted
// interfaces, released by the node's owner before it frees the node.
struct EVENT {
  uint32_t slotCount;
  uint32_t reserved;
  EVENT* previous;
  EVENT* next;
  uintptr_t slots[1];  // slotCount of them
};

class IEventsHeap {
 public:
  virtual int32_t fRelease() = 0;
  // A zeroed node of slotCount slots: 0, -15 (null out or no slots), -16.
  virtual int32_t fAllocate(EVENT** out, uint32_t slotCount) = 0;
  // 0; -15 for null or while any slot is non-zero (the node is kept).
  virtual int32_t fFree(EVENT* event) = 0;
  virtual ~IEventsHeap() = default;
};

class ICommonObject {
 public:
  virtual int32_t fAddRef() = 0;
  virtual int32_t fRelease() = 0;

 protected:
  ~ICommonObject() = default;
};

// The record pictures and frames cross the library border in. Field order
// is fixed; pointer fields are pointer-sized.
struct CODEC_HEADER {
  uint32_t reserved0[3];
  uint32_t templateValue3;
  uint32_t width;
  uint32_t height;
  uint32_t layout;  // 1: packed 4:2:2, Y0 U Y1 V from the decoder
  uint32_t templateValue7;
  uint32_t templateValue8;
  uint32_t templateValue9;
  uint8_t* data;
  uint32_t reserved11;
  uint32_t stampLow;
  uint32_t stampHigh;
  uint32_t reserved14[2];
  uint32_t sizeTag;  // 40 for headers of the decoder object
  uint32_t reserved17[6];
  IDataBuffer* picture;  // owned by the header
  EVENT* frames;         // chain owned by the header
  ICommonObject* owner;  // the object that made the header (a decoder's header holds a reference)
  uint32_t reserved26;
  void* encoder;
  EVENT* packets;
  CODEC_HEADER* linkedHeader;
  uint32_t reserved30;
};

inline constexpr uint32_t kDecoderHeaderTag = 40;
inline constexpr uint32_t kHeaderTagWithChains = 36;

// The stream decoder: Annex B bytes in, packed 4:2:2 pictures out.
class IObjectH264Decoder : public ICommonObject {
 public:
  // maxHeaders outstanding (at least 2), input buffer bytes; 0 or -16.
  virtual int32_t fInitialize(int32_t maxHeaders, int32_t inputBytes, int32_t unused) = 0;
  virtual int32_t fStop(int32_t flush) = 0;
  virtual int32_t fGetInputFreeBuffer(int32_t minimum, int32_t* freeBytes, uint8_t** position) = 0;
  // 0; -15, -20; kFennickInputOverflow when the data does not fit.
  virtual int32_t fAddDataToInputFreeBuffer(const uint8_t* data, int32_t length) = 0;
  // Queues the complete access units fed so far and hands out the
  // frame-ready token (mode 1: the queue as a chain) when one is due.
  // 0, or a negative code with *out null: an error hands out nothing.
  virtual int32_t fSplitter(CODEC_HEADER** out, uint32_t stampLow, uint32_t stampHigh) = 0;
  virtual int32_t fDecoder(CODEC_HEADER** out, int32_t* option) = 0;
  // 0; -15 for a header this object did not hand out or has taken back.
  virtual int32_t fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) = 0;
  virtual int32_t fSetMode(int32_t mode) = 0;
  virtual int32_t fGetMode() = 0;

 protected:
  ~IObjectH264Decoder() = default;
};

inline constexpr uint32_t kEncoderHeaderTag = 56;

// The H.264 encoder: pictures in, baseline Annex B packets out.
//
// A client puts pictures (packed: U Y0 V Y1; otherwise luma only; two fields
// with templateValue7 set, field order swapped by templateValue8). When
// fPutPicture or fReturnHeader hands out the token header, the client takes
// a picture into it (or into a header of its own: sizeTag kEncoderHeaderTag,
// no picture buffer yet) with fGetPicture and calls fEncoder on it; with
// `encoder` set, the packets come in a new header at linkedHeader, their
// chain at packets. The client gives that header back and clears
// linkedHeader before the next fEncoder. Headers name the object as owner;
// only a token handed out through fReturnHeader's next holds a reference to
// it, which giving that token back drops. FreeHeader gives a header back. A
// client's own header owns its picture buffer, which the next fGetPicture
// into it lets go; the token's buffer goes back with the token.
class IObjectH264Encoder : public ICommonObject {
 public:
  // Queued pictures (at least 2) and output headers outstanding (at least 3).
  virtual int32_t fInitialize(int32_t maxPictures, int32_t maxOutputHeaders) = 0;
  // Final; flush drops the queued pictures.
  virtual int32_t fStop(int32_t flush) = 0;
  // Quality 5 to 95 (the low byte of quality, limited).
  virtual int32_t fSetQuality(int32_t quality) = 0;
  // 0, -15, -16; *token gets the token header when one is due.
  virtual int32_t fPutPicture(CODEC_HEADER* picture, CODEC_HEADER** token) = 0;
  // Oldest queued picture into out (unchanged when none): 0, -15.
  virtual int32_t fGetPicture(CODEC_HEADER* out) = 0;
  // 0, -15, -16, or the encoder's negative code.
  virtual int32_t fEncoder(CODEC_HEADER* header) = 0;
  // 0; -15 for a header this object did not hand out or has taken back.
  virtual int32_t fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) = 0;

 protected:
  ~IObjectH264Encoder() = default;
};

// Simple whole-buffer splitter: copies the data into a new buffer.
class IH264Splitter {
 public:
  virtual int32_t fRelease() = 0;
  virtual int32_t fSplit(const uint8_t* data, int32_t length, int32_t a, int32_t b, int32_t c,
                         IDataBuffer** out) = 0;
  virtual ~IH264Splitter() = default;
};
using IMPEG4Splitter = IH264Splitter;

// Simple decoder over a byte stream; null data drains it for good.
class IH264Decoder {
 public:
  virtual int32_t fRelease() = 0;
  virtual int32_t fSetValue(int32_t value) = 0;
  virtual int32_t fDecode(const uint8_t* data, int32_t length, int32_t* bitsPerSample, int32_t* width,
                          int32_t* height, IDataBuffer** picture, int32_t unused) = 0;
  virtual ~IH264Decoder() = default;
};
using IMPEG4Decoder = IH264Decoder;

extern "C" {
int32_t kvInitialize(IEventsHeap** out);
int32_t kvRelease();
int32_t GetIH264Splitter(IH264Splitter** out);
int32_t GetIH264Decoder(IH264Decoder** out);
int32_t GetIMPEG4Splitter(IMPEG4Splitter** out);
int32_t GetIMPEG4Decoder(IMPEG4Decoder** out);
int32_t GetObjectH264Decoder(IObjectH264Decoder** out);
// Hands a header back to the object that made it and drops that reference.
int32_t FreeHeader(CODEC_HEADER* header);
int32_t GetObjectH264Encoder(IObjectH264Encoder** out);
}

using KvInitializeFn = int32_t (*)(IEventsHeap**);
using KvReleaseFn = int32_t (*)();
using GetObjectH264DecoderFn = int32_t (*)(IObjectH264Decoder**);
using FreeHeaderFn = int32_t (*)(CODEC_HEADER*);
using GetObjectH264EncoderFn = int32_t (*)(IObjectH264Encoder**);
