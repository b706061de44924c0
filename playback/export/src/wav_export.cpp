/*
 * Decodes a range of sound blocks of a version-3 frame list into one mono PCM WAV file. For each
 * block the writer gets the entry, loads its bytes and passes them through the decoder; the first
 * usable block fixes the layout, and blocks of another layout are left out. The header goes out
 * twice: without a format before the samples, then over the same bytes with the real format and
 * length. One decoder serves the whole export, so blocks pass through it in index order.
 */
#include "export/wav_export.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "archive/frame_list_v3.h"
#include "archive/index_progress.h"
#include "diagnostics/diag_bridge.h"
#include "export/export_target.h"
#include "export/wav_header.h"
#include "platform/files.h"
#include "sound/adpcm_block_decoder.h"
#include "sound/audio_decompress.h"

namespace brisca {
namespace {

constexpr uint16_t kFormatPcm = 1;

// The entry of block index with its record header read, or nullopt.
std::optional<TSoundInfo> SoundBlockForWav(TFrameList_v3& list, int32_t index) {
  auto entry = list.SoundList.At(index);
  if (entry && !entry->HeaderRead) {
    int32_t count = 1;
    list.ReadSoundHeaders(index, &count);
    // Fetched again to see what the header read changed; an entry whose HeaderRead is still false
    // counts as absent.
    entry = list.SoundList.At(index);
  }
  if (!entry || !entry->HeaderRead) return std::nullopt;
  return entry;
}

bool SupportedPcm(const platform::WAVEFORMATEX& format) {
  const uint16_t bits = format.wBitsPerSample;
  return format.wFormatTag == kFormatPcm && format.nChannels == 1 && format.nSamplesPerSec > 0 &&
         (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// The format tag is not compared because both sides have already passed SupportedPcm.
bool SameLayout(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// One export's decoding: a block's bytes in, PCM and its format out.
class BlockDecoder {
 public:
  explicit BlockDecoder(const SoundServices& services) : adpcm_(services.createConverter) {
    // Set up once per export, not per block: each Decompress call gets the same state, so what one
    // block leaves in it is there for the next.
    InitG72xState(&g72x_);
  }

  // The block as PCM in *format, or an empty span when it does not decode
  // (G.711 and G.72x without g721 included: coded bytes are never passed
  // on as samples).
  std::span<const uint8_t> Decode(std::span<const uint8_t> data, const TSoundInfo& info,
                                  platform::WAVEFORMATEX* format) {
    const auto bits = static_cast<uint16_t>(info.BPS);
    const auto align = static_cast<uint16_t>(bits / 8);
    *format = {kFormatPcm, 1, static_cast<uint32_t>(info.SPS), static_cast<uint32_t>(info.SPS) * align, align, bits, 0};
    if (info.SPS <= 0 || info.BPS <= 0 || info.BPS > 0xFFFF) return {};
    // This span views the caller's buffer, the later ones view pcm_ or samples_; either way it
    // holds only until the next block is read or decoded.
    if (info.PackType == kPackPcm) return data;
    if (info.PackType == kPackImaAdpcm) {
      const uint64_t bytes = AdpcmBlockDecoder::DecodedBytes(data.size(), info.BPS);
      if (bytes == 0) return {};
      pcm_.assign(static_cast<size_t>(bytes), 0);
      if (!adpcm_.Decode(data, pcm_, info)) return {};
      return pcm_;
    }
    // The upper half of PackType is the coded format's tag, so 0x00310000 gives 0x0031. Decompress
    // must have turned it into PCM by the time it is checked below.
    format->wFormatTag = static_cast<uint16_t>(static_cast<uint32_t>(info.PackType) >> 16);
    const int64_t samplesBytes = DecompressedSize(format, static_cast<int64_t>(data.size()));
    if (samplesBytes <= 0) return {};
    // Rounded up to whole 16-bit elements: 321 bytes take 161 elements, and the returned span is
    // cut back to 321 bytes.
    samples_.assign(static_cast<size_t>((samplesBytes + 1) / 2), 0);
    if (Decompress(format, data.data(), static_cast<int64_t>(data.size()), &g72x_, samplesBytes, samples_.data()) !=
            kDecompressDone ||
        format->wFormatTag != kFormatPcm) {
      return {};
    }
    return {reinterpret_cast<const uint8_t*>(samples_.data()), static_cast<size_t>(samplesBytes)};
  }

 private:
  AdpcmBlockDecoder adpcm_;
  G72xState g72x_{};
  std::vector<uint8_t> pcm_;
  std::vector<int16_t> samples_;
};

class WavWriter {
 public:
  WavWriter(TFrameList_v3& list, platform::File& file, const SoundServices& services)
      : list_(list), file_(file), decoder_(services) {}

  bool Run(int32_t first, int32_t last) {
    if (!WriteHeader()) {
      // Not even the header fits: no empty file is left behind.
      writeFailed_ = true;
      return false;
    }
    ProgressSession progress = OpenProgress(false);
    bool lastOutcome = false;
    for (int32_t b = first; b <= last; ++b) {
      if (progress.Cancelled()) {
        progress.Finish(first, last);
        cancelled_ = true;
        break;
      }
      progress.Update(first, last, b);
      const auto info = SoundBlockForWav(list_, b);
      // A block that cannot be read leaves lastOutcome alone, so the answer depends on the last
      // block that was read.
      if (!info || !ReadBlock(*info)) continue;
      platform::WAVEFORMATEX format{};
      const std::span<const uint8_t> pcm = decoder_.Decode(block_, *info, &format);
      lastOutcome = !pcm.empty() && SupportedPcm(format);
      if (!lastOutcome) continue;
      if (!format_) format_ = format;
      // One header describes all samples, so a block of another rate or width cannot be mixed in.
      // It still counts as decoded in lastOutcome.
      if (!SameLayout(format, *format_)) continue;
      if (!Append(pcm)) break;
    }
    // A failed write leaves the header as first written, sizes 0; after
    // Cancel, or at the most a WAV header describes, it describes what was written.
    if (writeFailed_) return false;
    writeFailed_ = !WriteHeader();
    return !cancelled_ && !full_ && !writeFailed_ && dataBytes_ > 0 && lastOutcome;
  }

  // A write of the file failed: what it holds is no whole WAV file.
  bool WriteFailed() const { return writeFailed_; }

 private:
  bool ReadBlock(const TSoundInfo& info) {
    // Checked before the casts below, which would turn a negative size or offset into a huge
    // unsigned one.
    if (info.Size <= 0 || info.Offset < 0 || !list_.FileHandle) return false;
    block_.resize(static_cast<size_t>(info.Size));
    return list_.FileHandle->readAt(static_cast<uint64_t>(info.Offset), block_) == 0;
  }

  bool Append(std::span<const uint8_t> pcm) {
    // Whole samples only, so that a stray byte does not shift every later one.
    const size_t bytes = pcm.size() - pcm.size() % std::max<uint16_t>(format_->nBlockAlign, 1);
    // Tested before writing, so a block that does not fit is left out whole.
    if (dataBytes_ + bytes > kWavMaxDataBytes) {
      full_ = true;  // beyond what a WAV header can describe
      return false;
    }
    // Samples follow the header without gaps: after a first 16-bit block of 321 bytes, 320 are
    // written and the next block starts at kWavHeaderBytes + 320.
    if (file_.writeAt(kWavHeaderBytes + dataBytes_, pcm.first(bytes)) != 0) {
      writeFailed_ = true;
      return false;
    }
    dataBytes_ += bytes;
    return true;
  }

  bool WriteHeader() {
    const auto header = WavHeader(format_ ? &*format_ : nullptr, static_cast<uint32_t>(dataBytes_));
    return file_.writeAt(0, header) == 0;
  }

  TFrameList_v3& list_;
  platform::File& file_;
  BlockDecoder decoder_;
  std::vector<uint8_t> block_;
  std::optional<platform::WAVEFORMATEX> format_;
  uint64_t dataBytes_ = 0;
  bool cancelled_ = false, full_ = false, writeFailed_ = false;
};

}  // namespace

bool ExportToWav(TFrameList& list, int32_t first, int32_t last, const std::string& fileName,
                 const SoundServices& services) {
  auto* v3 = dynamic_cast<TFrameList_v3*>(&list);
  if (v3 == nullptr) return false;
  const int32_t count = v3->GetTotalSound();
  if (count <= 0) return false;
  // With 10 blocks, a request for -3 to 50 becomes 0 to 9, and 12 to 20 ends up empty and is
  // refused.
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  // Has to come before the open: CreateAlways empties an existing file, which must not happen to
  // the list's own source.
  if (last < first || IsTheListsFile(fileName, list)) return false;
  std::unique_ptr<platform::File> file = platform::OpenFile(
      fileName, platform::OpenOptions{platform::Access::ReadWrite, platform::Disposition::CreateAlways});
  if (file == nullptr) return false;
  try {
    WavWriter writer(*v3, *file, services);
    const bool written = writer.Run(first, last);
    if (writer.WriteFailed()) {
      // Closed before the delete. The writer still refers to the file, so it must not be used
      // after this.
      file.reset();
      DeleteUnfinishedTarget(fileName, "TFrameList_v3.ExportToWav");
    }
    return written;
  } catch (const std::exception& error) {
    DiagOutputLine((std::string("TFrameList_v3.ExportToWav:: EXCEPTION : ") + error.what()).c_str());
    return false;
  }
}

bool ExportToWav(TFrameList& list, int32_t first, int32_t last, const std::string& fileName) {
  return ExportToWav(list, first, last, fileName, BoundSoundServices());
}

}  // namespace brisca
