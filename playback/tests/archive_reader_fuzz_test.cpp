// Runs the readers' fuzz entry over a corpus made here: generated files of
// every version and damage, each also mutated with fixed seeds (flipped
// bytes, planted extreme values, cuts and splices).
#include <random>

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "fuzz/archive_reader_fuzz.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus() {
  std::vector<std::vector<uint8_t>> corpus;
  for (int version = 0; version <= 3; ++version) {
    for (auto damage : archive_gen::AllDamages()) {
      archive_gen::FragmentSpec spec;
      spec.version = version;
      spec.kind = archive_gen::FrameKind::Opaque;
      spec.frames = 8;
      spec.opaqueSize = 24;
      spec.width = 48;
      spec.height = 32;
      spec.fields = version % 2 == 1;
      spec.sound = spec.text = version == 3;
      spec.soundBlockMs = 40;
      spec.sampleRate = 100;
      auto fragment = archive_test::Build(spec);
      if (archive_gen::ApplyDamage(fragment, damage)) corpus.push_back(fragment.bytes);
    }
  }
  return corpus;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
  static const uint32_t kExtremes[] = {0, 1, 15, 16, 17, 48, 49, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x13572468};
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 1:
        if (at + 4 <= bytes.size()) {
          const uint32_t v = kExtremes[random() % std::size(kExtremes)];
          std::memcpy(bytes.data() + at, &v, 4);
        }
        break;
      case 2: bytes.resize(at); break;
      case 3: {
        const size_t from = random() % bytes.size();
        const size_t n = std::min<size_t>(random() % 64, bytes.size() - from);
        std::vector<uint8_t> piece(bytes.begin() + from, bytes.begin() + from + n);
        bytes.insert(bytes.begin() + at, piece.begin(), piece.end());
        break;
      }
    }
  }
  return bytes;
}

TEST(ArchiveReaderFuzz, CorpusAndMutationsRunCleanly) {
  const auto corpus = Corpus();
  ASSERT_GT(corpus.size(), 40u);
  std::mt19937 random(20240315);
  for (const auto& file : corpus) {
    archive_test::RunArchiveReaders(file.data(), file.size());
    for (int m = 0; m < 60; ++m) {
      const auto mutated = Mutate(file, random);
      archive_test::RunArchiveReaders(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
