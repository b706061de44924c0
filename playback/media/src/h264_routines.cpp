/*
 * Runs H.264 data through a codec object, one frame per call, and gives back the codec's own
 * picture buffer rather than a copy. A decoder comes from a factory looked up at run time and is
 * used for successive frames until it is released. Each decode appends data to the codec's input,
 * has it split into one header and decoded into a second, and takes the picture out of the latter.
 * Both headers are handed back before the call ends, while the buffer stays with the H264Picture
 * until that is destroyed or filled again.
 */
#include "media/h264_routines.h"

#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "diagnostics/diag_bridge.h"
#include "fennick/fennick_api.h"
#include "media/h264_parameter_sets.h"
#include "media/media_hooks.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

constexpr const char* kReturnSplitLine =
    "ERROR !!! uCpuTask.StreamDecoder:: 2 PIObjectH264Decoder.vtable.fReturnHeader = ";

void LogCode(const char* text, int32_t code) { DiagOutputLine((std::string(text) + std::to_string(code)).c_str()); }

// Hands a header back and drops the reference it held on its owner.
void ReturnHeader(IObjectH264Decoder* decoder, CODEC_HEADER* header, const char* line) {
  // A foreign owner is only logged; the header still goes to the decoder passed in.
  if (header->owner != decoder) DiagOutputLine("ASSERT: H.264 header of another decoder");
  const int32_t result = decoder->fReturnHeader(header, nullptr);
  if (result != 0) {
    LogCode(line, result);
    return;
  }
  // Reached only when the codec took the header back; after a refusal the reference stays.
  decoder->fRelease();
}

}  // namespace

H264Picture::~H264Picture() {
  if (buffer != nullptr) buffer->fRelease();
}

// A view into the codec's buffer, valid only while this picture holds it; empty without a buffer
// or data.
std::span<const uint8_t> H264Picture::Bytes() const {
  if (buffer == nullptr || buffer->fGetData() == nullptr) return {};
  return {buffer->fGetData(), buffer->fGetSize()};
}

IObjectH264Decoder* CreateH264Decoder() {
  auto factory = Bound<GetObjectH264DecoderFn>(ServiceFunction::GetObjectH264Decoder);
  if (factory == nullptr) return nullptr;
  IObjectH264Decoder* decoder = nullptr;
  if (const int32_t result = factory(&decoder); result != 0) {
    LogCode("ERROR !!!: uCPUTask:: fGetObjectH264Decoder = ", result);
  }
  // The pointer decides, not the code: a factory error is logged above and ends the call only when
  // no object came.
  if (decoder == nullptr) return nullptr;
  // The input buffer holds the largest frame the reader gives, with its end
  // marker, behind the parameter sets a new decoder is given first.
  constexpr int32_t kInputBytes =
      kMaxFrameBytes + static_cast<int32_t>(sizeof FILLER_END_MARKER + kMaxParameterSetBytes);
  if (const int32_t result = decoder->fInitialize(2, kInputBytes, 0); result != 0) {
    LogCode("ERROR !!!: uCPUTask:: ObjectH264Decoder.fInitialize = ", result);
    decoder->fRelease();
    return nullptr;
  }
  return decoder;
}

int32_t ReleaseH264Decoder(IObjectH264Decoder* decoder) {
  if (decoder == nullptr) return -1;
  decoder->fRelease();
  return 0;
}

// Returns 0 only when picture got a new buffer; otherwise a codec code, -23 for an exception or
// -1, and picture keeps what it held.
int32_t DecodeH264Frame(IObjectH264Decoder* decoder, std::span<const uint8_t> frame, uint32_t frameIndex,
                        H264Picture* picture, std::span<const uint8_t> lead) {
  // The codec takes lengths as int32_t, so a longer span would change its value in the casts
  // below.
  constexpr size_t kLargest = std::numeric_limits<int32_t>::max();
  if (decoder == nullptr || frame.empty() || picture == nullptr || frame.size() > kLargest || lead.size() > kLargest) {
    return -1;
  }
  CODEC_HEADER* split = nullptr;
  int32_t splitResult = 0;
  try {
    if (!lead.empty()) splitResult = decoder->fAddDataToInputFreeBuffer(lead.data(), static_cast<int32_t>(lead.size()));
    if (splitResult == 0) {
      splitResult = decoder->fAddDataToInputFreeBuffer(frame.data(), static_cast<int32_t>(frame.size()));
    }
    if (splitResult == 0) {
      splitResult = decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof FILLER_END_MARKER);
    }
    if (splitResult != 0) {
      LogCode("ERROR !!!: uCpuTask.StreamSplitter:: PIObjectH264Decoder.vtable.fAddDataToInputFreeBuffer = ",
              splitResult);
      return splitResult;
    }
    // Only the low 16 bits of the index go along: frame 65537 is passed as 1.
    splitResult = decoder->fSplitter(&split, frameIndex & 0xFFFF, 0x80000000u);
    if (splitResult != 0) {
      LogCode("ERROR !!!: uCpuTask.StreamSplitter:: PIObjectH264Decoder.vtable.fSplitter = ", splitResult);
    }
  } catch (const std::exception& error) {
    DiagOutputLine(
        (std::string("uCpuTask.StreamSplitter::PIObjectH264Decoder.vtable.fSplitter EXCEPTION : ") + error.what())
            .c_str());
    splitResult = -23;
  }
  // Without a header there is nothing to hand back; a codec that reported success still gives -1.
  if (split == nullptr) return splitResult != 0 ? splitResult : -1;
  // The frame-ready token goes back even when the split failed: while the
  // codec thinks it is out, it hands out no other.
  if (splitResult != 0) {
    ReturnHeader(decoder, split, kReturnSplitLine);
    return splitResult;
  }

  CODEC_HEADER* decoded = nullptr;
  int32_t result = 0;
  try {
    result = decoder->fDecoder(&decoded, nullptr);
  } catch (const std::exception& error) {
    DiagOutputLine(
        (std::string("uCpuTask.StreamDecoder::  PIObjectH264Decoder.vtable.fDecoder EXCEPTION : ") + error.what())
            .c_str());
    result = -23;
  }
  // Handed back before the result is looked at, so that a failed decode returns it too.
  ReturnHeader(decoder, split, kReturnSplitLine);
  if (result != 0) LogCode("ERROR !!!: uCpuTask.StreamDecoder:: PIObjectH264Decoder.vtable.fDecoder = ", result);
  if (decoded == nullptr) return result != 0 ? result : -1;

  // A decoded header with a failing code or no picture data ends as -1, but still goes back below.
  int32_t answer = -1;
  if (result == 0 && decoded->picture != nullptr && decoded->picture->fGetData() != nullptr) {
    // The header's reference passes to the picture: cleared here, handing
    // the header back leaves the buffer alone.
    if (picture->buffer != nullptr) picture->buffer->fRelease();
    picture->buffer = std::exchange(decoded->picture, nullptr);
    decoded->data = nullptr;
    picture->width = static_cast<int32_t>(decoded->width);
    picture->height = static_cast<int32_t>(decoded->height);
    picture->colour = decoded->layout == 1 ? 1 : 0;
    answer = 0;
  }
  ReturnHeader(decoder, decoded, "ERROR !!! uCpuTask.StreamReturn:: 2 PIObjectH264Decoder.vtable.fReturnHeader = ");
  return answer;
}

}  // namespace brisca
