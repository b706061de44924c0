/*
 * Copies a recording's sound blocks into the single sound stream of an AVI. Each block is placed
 * by the timeline, checked, read from the file, turned into PCM when it is packed, and written at
 * its time. The format held in the AVI target decides what fits; if none is set yet, the first
 * block written sets it. Blocks that can't be used are passed over so the rest still go in, while
 * a refusal by the writer ends the run.
 */
#include "export/avi_sound.h"

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "sound/adpcm_block_decoder.h"
#include "sound/audio_decompress.h"

namespace brisca {
namespace {

// A sound block holds well under a second; more is damage.
constexpr int32_t kMaxBlockBytes = 1 << 20;

bool PlausibleFormat(const TSoundInfo& block) { return block.SPS > 0 && block.SPS <= 192000 && block.BPS > 0 && block.BPS <= 32; }

// The format tag is left out, since WriteSoundToAvi sets it to PCM before comparing.
bool SameSound(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

void LogBlockLeftOut(const TFrameList& list, int32_t index, const std::string& why) {
  DiagOutputLine(("TFrameList_v3.WriteToAvi: Sound block I=" + std::to_string(index) + " of " + list.FileName +
                  " left out: " + why)
                     .c_str());
}

std::string OtherFormat(const platform::WAVEFORMATEX& block, const platform::WAVEFORMATEX& avi) {
  return std::to_string(block.nSamplesPerSec) + " Hz " + std::to_string(block.wBitsPerSample) +
         " bits where the AVI's sound is " + std::to_string(avi.nSamplesPerSec) + " Hz " +
         std::to_string(avi.wBitsPerSample) + " bits";
}

}  // namespace

// One channel: 8000 Hz at 16 bits gives 2 bytes a sample and 16000 bytes a second.
platform::WAVEFORMATEX PcmFormat(int32_t rate, int32_t bits) {
  platform::WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = 1;
  format.nSamplesPerSec = static_cast<uint32_t>(rate);
  format.wBitsPerSample = static_cast<uint16_t>(bits);
  format.nBlockAlign = static_cast<uint16_t>(bits / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 18;
  return format;
}

// Judges by the first sound block alone and gives nothing when that block is packed, unreadable or
// implausible.
std::optional<platform::WAVEFORMATEX> GetWaveFormat(TFrameList& base) {
  auto* list = dynamic_cast<TFrameList_v3*>(&base);
  if (list == nullptr || list->SoundList.Count() == 0) return std::nullopt;
  const auto block = SoundBlockOf(*list, 0);
  if (!block || block->PackType != kPackPcm || !PlausibleFormat(*block)) return std::nullopt;
  return PcmFormat(block->SPS, block->BPS);
}

// False has two meanings: some ADPCM block failed to decode though the rest was written, or the
// writer refused a block and the loop stopped. Only the second sets refusedAtMs. The other skips
// leave the result true.
bool WriteSoundToAvi(TFrameList_v3& list, const AviTimeline& timeline, int64_t endMs, int64_t offsetMs,
                     AviTarget& avi, AviWriter& writer, const ConverterFactory& createConverter) {
  // This state is handed to Decompress for block after block, so it is set up once and the blocks
  // must be taken in list order.
  G72xState state;
  InitG72xState(&state);
  // One converter for the export; a block whose decode fails or throws is
  // lost by itself.
  AdpcmBlockDecoder adpcm(createConverter);
  bool ok = true;
  std::vector<uint8_t> data, pcm;
  const int32_t count = list.SoundList.Count();
  for (int32_t i = 0; i < count; ++i) {
    const auto block = SoundBlockOf(list, i);
    if (!block) continue;
    const auto ms = timeline.BlockMs(block->Offset, block->Time);
    if (!ms || *ms < 0 || *ms > endMs) continue;
    // The size has to be checked before the buffer is resized to it, and the format before any
    // sizes are derived from it.
    if (block->Size <= 0 || block->Size > kMaxBlockBytes || block->Offset < 0 || !PlausibleFormat(*block)) continue;
    data.resize(static_cast<size_t>(block->Size));
    if (list.FileHandle->readAt(static_cast<uint64_t>(block->Offset), data) != 0) continue;
    platform::WAVEFORMATEX format = PcmFormat(block->SPS, block->BPS);
    std::span<const uint8_t> samples = data;
    if (block->PackType == kPackImaAdpcm) {
      pcm.assign(static_cast<size_t>(AdpcmBlockDecoder::DecodedBytes(data.size(), block->BPS)), 0);
      // An empty buffer means no decoded size could be worked out; it is treated like a failed
      // decode, logged and counted against the result.
      if (pcm.empty() || (block->BPS != 8 && block->BPS != 16) || !adpcm.Decode(data, pcm, *block)) {
        LogBlockLeftOut(list, i, "its IMA ADPCM data did not decode; its time is silence");
        ok = false;
        continue;
      }
      samples = pcm;
    } else if (block->PackType != kPackPcm) {
      // The wave format tag sits in the upper 16 bits of PackType: 0x00450002 would give 0x45.
      format.wFormatTag = static_cast<uint16_t>(static_cast<uint32_t>(block->PackType) >> 16);
      const int64_t size = DecompressedSize(&format, block->Size);
      if (size <= 0 || size > INT32_MAX) continue;
      pcm.assign(static_cast<size_t>(size), 0);
      if (Decompress(&format, data.data(), block->Size, &state, size, reinterpret_cast<int16_t*>(pcm.data())) !=
          kDecompressDone) {
        continue;
      }
      samples = pcm;
    }
    // By now the samples are PCM whatever they were stored as, so the tag of the packed format
    // must not reach the writer.
    format.wFormatTag = 1;
    // PCM in an AVI has whole bytes a sample.
    if (format.wBitsPerSample % 8 != 0) continue;
    // The AVI has one sound stream of one format: another rate mid-file is
    // passed over, and the blocks after it go on.
    if (avi.soundFormat && !SameSound(format, *avi.soundFormat)) {
      LogBlockLeftOut(list, i, OtherFormat(format, *avi.soundFormat));
      continue;
    }
    // Within the frames written, so within the AVI's time line.
    const auto at = static_cast<int32_t>(*ms + offsetMs);
    if (writer.WriteWaveToAviFile(avi.file, samples.data(), static_cast<int32_t>(samples.size()), &format, at) < 0) {
      avi.refusedAtMs = at;
      return false;
    }
    // Set only after a successful write, so a block that was skipped can't fix the format for the
    // rest.
    if (!avi.soundFormat) avi.soundFormat = format;
  }
  return ok;
}

}  // namespace brisca
