// Whole archive disks in the recorder's layout: under <root>/Korvane/ the
// folders events/YYYY_MM_DD/TTTT/ with one fragment file per camera and
// recording period, named "YYYY MM DD  HHh MMm SSs   camera TTTT.frg", with
// gaps between the fragments. Not thread-safe (writes files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fragment_description.h"
#include "recorder_names.h"

namespace archive_gen {

struct DiskSpec {
  uint32_t seed = 1;
  int cameras = 2;          // TabChannels 1001, 1002, ...
  int days = 1;
  int fragmentsPerDay = 3;  // per camera
  int64_t firstDayMs = 0;   // midnight of the first day; 0 = a date from the seed
  FragmentSpec fragment;    // version, kind, frames, size, sound, text of every fragment
  bool broken = false;      // the last fragment of each camera and day gets a damage
};

struct WrittenFragment {
  std::string path;  // host path
  int camera = 0;
  int64_t startMs = 0;
  int frames = 0;
  Damage damage = Damage::None;
};

// Writes the disk under root; false with *error on failure.
bool WriteDisk(const std::string& root, const DiskSpec& spec, std::vector<WrittenFragment>* written,
               std::string* error);

// A fragment of a disk laid out by hand: its camera and start are the
// description's own.
struct PlannedFragment {
  FragmentSpec fragment;
  Damage damage = Damage::None;
};

// Writes a fragment already built from spec (and damaged as damage says)
// under root where the recorder keeps it, for a caller that also wants the
// fragment's frames; false with *error on failure.
bool WriteBuiltFragment(const std::string& root, const FragmentSpec& spec, const Fragment& fragment, Damage damage,
                        std::vector<WrittenFragment>* written, std::string* error);

// Writes exactly these fragments under root in the recorder's layout; false
// with *error on failure.
bool WritePlannedDisk(const std::string& root, const std::vector<PlannedFragment>& fragments,
                      std::vector<WrittenFragment>* written, std::string* error);

}  // namespace archive_gen
