/*
 * Packs the frames of a file and a list of frame numbers into one byte string, and runs such
 * strings through the H.264 parameter-set keeper. BuildKeeperInput writes the layout that
 * RunKeeperInput parses, so the two must change together. The parsed frames are served to the
 * keeper from memory, and one keeper answers all the requests of an input in turn, so its state
 * carries over from one to the next. KeeperSeeds packs small generated fragments in the same way
 * as starting inputs.
 */
#include "parameter_sets_fuzz.h"

#include <algorithm>

#include "fragment_builder.h"
#include "media/h264_parameter_sets.h"

namespace media_fuzz {
namespace {

class MemoryFrames : public brisca::H264FrameSource {
 public:
  explicit MemoryFrames(const std::vector<KeeperFrame>& frames) : frames_(frames) {}
  int32_t KeyFrameBefore(int32_t index) override {
    for (int32_t k = index - 1; k >= 0; --k) {
      if (frames_[static_cast<size_t>(k)].key) return k;
    }
    return -1;
  }
  bool Read(int32_t index, size_t limit, std::vector<uint8_t>& data) override {
    if (index < 0 || static_cast<size_t>(index) >= frames_.size()) return false;
    const std::vector<uint8_t>& frame = frames_[static_cast<size_t>(index)].data;
    // A limit of 0 asks for the whole frame; any other limit cuts longer frames short.
    const size_t size = limit == 0 ? frame.size() : std::min(limit, frame.size());
    data.assign(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(size));
    return true;
  }

 private:
  // Only a reference, so the vector must outlive this object.
  const std::vector<KeeperFrame>& frames_;
};

}  // namespace

std::vector<uint8_t> BuildKeeperInput(const std::vector<KeeperFrame>& frames, const std::vector<uint8_t>& asked) {
  std::vector<uint8_t> input;
  for (const KeeperFrame& frame : frames) {
    // Three length bytes hold at most 0xFFFFFF, so longer frames are cut. A size of 0x012345 is
    // written as 45 23 01.
    const size_t size = std::min<size_t>(frame.data.size(), 0xFFFFFF);
    input.push_back(frame.key ? 1 : 0);
    for (int shift = 0; shift < 24; shift += 8) input.push_back(static_cast<uint8_t>(size >> shift));
    input.insert(input.end(), frame.data.begin(), frame.data.begin() + static_cast<ptrdiff_t>(size));
  }
  input.push_back(0xFF);
  input.insert(input.end(), asked.begin(), asked.end());
  return input;
}

void RunKeeperInput(std::span<const uint8_t> input) {
  std::vector<KeeperFrame> frames;
  size_t at = 0;
  // Flag bytes are written as 0 or 1, so 0xFF can mark the end of the frames.
  while (at + 4 <= input.size() && input[at] != 0xFF) {
    // A length that runs past the input is cut to the bytes left, since fuzzed lengths can be
    // anything.
    const size_t size = std::min<size_t>(input[at + 1] | input[at + 2] << 8 | input[at + 3] << 16, input.size() - at - 4);
    frames.push_back({{input.begin() + static_cast<ptrdiff_t>(at + 4), input.begin() + static_cast<ptrdiff_t>(at + 4 + size)},
                      (input[at] & 1) != 0});
    at += 4 + size;
  }
  if (frames.empty()) return;
  MemoryFrames file(frames);
  brisca::H264ParameterSets keeper;
  // A few decoders an input: more only repeat the same work.
  constexpr size_t kMostAsked = 32;
  const size_t end = std::min(input.size(), at + 1 + kMostAsked);
  // Starts one past the 0xFF marker; if the input ended without one, nothing is asked.
  for (++at; at < end; ++at) {
    const auto index = static_cast<int32_t>(input[at] % frames.size());
    const std::vector<uint8_t> sets = keeper.InForceAt(index, frames[static_cast<size_t>(index)].data, file);
    // The trap stops the process, so a fuzzer records the input as a crash.
    if (sets.size() > brisca::kMaxParameterSetBytes) __builtin_trap();
  }
}

std::vector<std::vector<uint8_t>> KeeperSeeds() {
  using archive_gen::FragmentSpec;
  const auto spec = [](void (*change)(FragmentSpec&)) {
    FragmentSpec s;
    s.kind = archive_gen::FrameKind::H264;
    s.frames = 16;
    s.gop = 4;
    s.h264ParameterSetsOnce = true;
    change(s);
    return s;
  };
  const FragmentSpec specs[] = {
      spec([](FragmentSpec& s) {
        s.h264ChangeAt = 8;
        s.h264ChangeWidth = 96;
        s.h264ChangeHeight = 64;
      }),
      spec([](FragmentSpec& s) {
        s.h264ChangeAt = 8;
        s.h264ChangeToCabac = true;
      }),
      spec([](FragmentSpec& s) {
        s.h264ParameterSetsOnce = false;
        s.h264PictureSetOnce = true;
      }),
      spec([](FragmentSpec& s) { s.h264StrayUnit = archive_gen::H264StrayUnit::ShortPictureSet; }),
      spec([](FragmentSpec& s) { s.h264StrayUnit = archive_gen::H264StrayUnit::LargeSequenceSet; }),
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const FragmentSpec& s : specs) {
    std::string error;
    const auto fragment = archive_gen::BuildFragment(s, &error);
    // A fragment that cannot be built just gives no seed.
    if (!fragment) continue;
    std::vector<KeeperFrame> frames;
    for (const archive_gen::ExpectedFrame& e : fragment->frames) {
      frames.push_back({{fragment->bytes.begin() + e.offset, fragment->bytes.begin() + e.offset + e.size}, e.type == 17});
    }
    // Past the change, back before it, on again.
    seeds.push_back(BuildKeeperInput(frames, {13, 4, 9, 0, 15, 5}));
  }
  return seeds;
}

}  // namespace media_fuzz
