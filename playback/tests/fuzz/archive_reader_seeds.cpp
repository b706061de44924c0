// Writes the starting corpus of the archive reader fuzzer: small fragment
// files of every version and frame kind, with sound and text, and each
// damaged variant that applies. archive_reader_seeds <folder>
#include <cstdio>
#include <string>

#include "fragment_builder.h"

using namespace archive_gen;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int written = 0;
  for (int version = 0; version <= 3; ++version) {
    for (FrameKind kind : {FrameKind::RawGrey, FrameKind::JpegColour, FrameKind::H264}) {
      if (kind == FrameKind::H264 && version < 3) continue;
      for (Damage damage : AllDamages()) {
        if (!DamageApplies(damage, version)) continue;
        FragmentSpec spec;
        spec.version = version;
        spec.kind = kind;
        spec.frames = 6;
        spec.width = 48;
        spec.height = 32;
        spec.fields = kind == FrameKind::RawGrey;
        spec.sound = spec.text = version == 3;
        spec.gop = 3;
        std::string error;
        auto fragment = BuildFragment(spec, &error);
        if (!fragment) {
          std::fprintf(stderr, "cannot build a version %d fragment: %s\n", version, error.c_str());
          return 1;
        }
        if (!ApplyDamage(*fragment, damage)) continue;
        const std::string name = folder + "/v" + std::to_string(version) + "-" + std::to_string(static_cast<int>(kind)) +
                                 "-" + DamageName(damage) + ".frg";
        if (!WriteBytes(name, fragment->bytes)) {
          std::fprintf(stderr, "cannot write %s\n", name.c_str());
          return 1;
        }
        ++written;
      }
    }
  }
  return written > 0 ? 0 : 1;
}
