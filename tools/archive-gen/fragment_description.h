// What archive-gen writes: the description of one fragment file and the facts
// a reader must find in it (for tests), plus the damage variants.
// Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace archive_gen {

enum class FrameKind { RawGrey, RawUyvy, JpegGrey, JpegColour, H264, Opaque, WaveletGrey, WaveletColour };

// How H.264 frames sample colour: 4:2:0 as cameras code it (even sizes
// only), 4:4:4, or luma alone (4:0:0); the last two take any width.
enum class H264Chroma { Yuv420, Yuv444, Grey };

// Stray units the first H.264 key frame carries beside its parameter sets,
// as odd streams do: a picture set cut after its first byte (68 80) after
// the real sets, or a 65,530-byte sequence set of id 1 (its fields, then
// filler bytes) before them.
enum class H264StrayUnit { None, ShortPictureSet, LargeSequenceSet };

// The date in the file header (version 0: the first 8 bytes): midnight of
// the first frame's day, the first record's date and time (version 3), or
// none (0), as some recorders wrote it.
enum class FileDateMode { Midnight, FirstRecord, None };

// How sound blocks are coded: 16-bit PCM, IMA ADPCM blocks of the converter
// library, G.711 mu-law or A-law, or G.726 (2 to 4 bits a code).
enum class SoundKind { Pcm, ImaAdpcm, MuLaw, ALaw, G726 };

struct FragmentSpec {
  int version = 3;
  FrameKind kind = FrameKind::JpegGrey;
  int frames = 25;     // video frames (with fields: field records)
  int width = 176;     // picture size; a field is half as high
  int height = 144;
  bool fields = false;  // each picture as two fields 20 ms apart, Odd 0 then 1
  int frameIntervalMs = 40;
  // Above 0: frames this many a second in place of frameIntervalMs (15: one
  // every 66.667 ms), version 3 frames stored at their exact times, not cut
  // to whole ms; the stamp drawn and `ms` are the whole ms below.
  int framesPerSecond = 0;
  int gop = 25;           // H.264 key frame interval
  // H.264 as a camera writes it: the picture with sensor noise, coded with
  // CABAC and the deblocking filter, so it costs a decoder what a camera's
  // stream does. Clear: a clean picture coded the quickest way.
  bool cameraLike = false;
  H264Chroma h264Chroma = H264Chroma::Yuv420;
  // H.264: the sequence and picture parameter sets only in the file's first
  // key frame, as a camera that sends them once at the start of its stream.
  bool h264ParameterSetsOnce = false;
  // H.264: the file starts this many frames (0 to gop - 1) into a group of
  // pictures, so its first frames have no key frame before them.
  int h264StartInGroup = 0;
  // H.264: the picture parameter set only in the first key frame (of each
  // stream, see h264ChangeAt), the sequence set in every key frame.
  bool h264PictureSetOnce = false;
  // H.264: above 0, the camera's settings change at this frame: a new stream
  // starts there with a key frame and parameter sets of the same ids (with
  // the sets sent once: in frames 0 and this one only). The picture becomes
  // h264ChangeWidth x h264ChangeHeight (0: unchanged); with
  // h264ChangeToCabac the entropy coder goes from CAVLC to CABAC.
  int h264ChangeAt = 0;
  int h264ChangeWidth = 0;
  int h264ChangeHeight = 0;
  bool h264ChangeToCabac = false;
  H264StrayUnit h264StrayUnit = H264StrayUnit::None;
  int64_t startMs = 0;    // local time of the first frame, ms since 1899-12-30
  int camera = 1001;      // TabChannel, drawn into every picture
  std::string cameraName = "Камера 1";  // UTF-8; stored in cp1251
  bool sound = false;     // sound blocks (version 3): the camera's tone
  // Pitch of the tone in whole Hz, in place of the camera's (0: the
  // camera's). One whose periods do not fill a block makes the blocks of a
  // second sound apart.
  int toneHz = 0;
  SoundKind soundKind = SoundKind::Pcm;
  int g726Bits = 4;       // bits a G.726 code: 2, 3 or 4
  int soundBlockMs = 200;
  int sampleRate = 8000;
  bool text = false;      // text records (version 3)
  int textEveryMs = 1000;
  FileDateMode fileDate = FileDateMode::Midnight;  // FirstRecord: version 3 only
  uint32_t seed = 1;
  int opaqueSize = 2048;  // data bytes of an Opaque frame
  // Data bytes of each Opaque frame in turn, so that a test can put records
  // where it wants them; frames beyond the list take opaqueSize.
  std::vector<int> opaqueSizes = {};
  int opaqueType = 5;     // Type written for Opaque frames
  // Type written for every frame in place of the kind's own (0: the kind's),
  // as a recorder that labels its frames wrongly writes them.
  int storedType = 0;
  int jpegQuality = 80;
  int waveletQuality = 5;  // row of the wavelet quality table, 0 (finest) to 14
};

// Facts of the written file, in file order.
struct ExpectedFrame {
  double time = 0;        // as stored (time of day in versions 0 to 2)
  int64_t headerOffset = 0;
  int64_t offset = 0;     // data
  int32_t size = 0;
  int32_t type = 0, odd = 0, width = 0, height = 0, bwc = 0, sIdx = -1;
  int64_t ms = 0;         // full local time in ms
};
struct ExpectedSound {
  double time = 0;
  int64_t headerOffset = 0, offset = 0;
  int32_t size = 0, sps = 0, bps = 0, len = 0, packType = 0;
};
struct ExpectedText {
  double time = 0;
  int64_t headerOffset = 0, offset = 0;
  int32_t size = 0, strCount = 0;
};

struct Fragment {
  std::vector<uint8_t> bytes;
  int version = 0;
  double fileDate = 0;
  double firstTime = 0;  // first frame (versions 0-2) or first record (version 3)
  double lastFrameTime = 0;
  std::vector<ExpectedFrame> frames;
  std::vector<ExpectedSound> sounds;
  std::vector<ExpectedText> texts;
  int64_t indexOffset = -1;  // frame index (version 2) or index record (version 3)
  int64_t tailOffset = 0;    // start of the tail
};

enum class Damage {
  None,
  TailMissing,       // file ends after the last frame (version 3: no index, no tail)
  TailBadMark,
  TailHugeCount,     // versions 0-2: count far beyond the file
  HeaderBadCheck,    // versions 1-3
  IndexBadCheck,     // version 2: frame index check; version 3: index seed
  IndexCountMismatch,  // version 3: count x 16 differs from DataSize
  IndexCountOverflow,  // version 3: count x 16 wraps to DataSize in 32 bits
  IndexOffsetOutside,  // versions 2-3: the tail points outside the file
  FrameBadCheck,       // versions 1-3: a frame in the middle
  RecLength0, RecLength15, RecLength16, RecLength17, RecLength49,  // version 3
  NegativeSize,        // a frame in the middle
  HugeSize,            // a frame in the middle: size beyond the file
  CutMidRecord,        // the file ends inside a frame in the middle
  ZeroLength,
  EightBytes,
};

// Damage to one frame of a fragment, as damaged recordings show it.
enum class FrameDamage {
  Zeroed,           // its data all zero bytes
  Cut,              // the second half of its data zero bytes (a write that stopped part-way)
  BadHeaderCheck,   // versions 1-3: its header fails its check
  NoParameterSets,  // H.264: its sequence and picture parameter sets made filler units
  RecordRemoved,    // version 3: its record is gone, and with it the index and tail
  FileEndsInside,   // the file ends halfway through its data
};

const char* DamageName(Damage damage);
const char* FrameDamageName(FrameDamage damage);
std::vector<Damage> AllDamages();
// Whether the variant means anything for the version.
bool DamageApplies(Damage damage, int version);

}  // namespace archive_gen
