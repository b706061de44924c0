#include "disk_writer.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "calendar.h"
#include "fragment_builder.h"
#include "ms_per_day.h"
#include "recorder_names.h"

namespace archive_gen {
namespace {

// Broken variants that a recorder leaves behind: cut short, no tail, bad sizes.
constexpr Damage kDiskDamages[] = {Damage::TailMissing, Damage::CutMidRecord, Damage::TailBadMark,
                                   Damage::HugeSize};

// Builds, damages and writes one fragment file where the recorder keeps it.
bool WriteFragmentFile(const std::string& root, const FragmentSpec& fs, Damage damage,
                       std::vector<WrittenFragment>* written, std::string* error) {
  auto fragment = BuildFragment(fs, error);
  if (!fragment) return false;
  if (damage != Damage::None) ApplyDamage(*fragment, damage);
  return WriteBuiltFragment(root, fs, *fragment, damage, written, error);
}

}  // namespace

bool WriteBuiltFragment(const std::string& root, const FragmentSpec& spec, const Fragment& fragment, Damage damage,
                        std::vector<WrittenFragment>* written, std::string* error) {
  const CalendarTime t = MsToCalendar(spec.startMs);
  const std::filesystem::path folder =
      std::filesystem::path(root) / "Korvane" / "events" / DateFolderName(t) / CameraFolderName(spec.camera);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (folder / FragmentFileName(spec.camera, t)).string();
  if (ec || !WriteBytes(path, fragment.bytes)) {
    *error = "cannot write " + path;
    return false;
  }
  if (written != nullptr) written->push_back({path, spec.camera, spec.startMs, spec.frames, damage});
  return true;
}

bool WritePlannedDisk(const std::string& root, const std::vector<PlannedFragment>& fragments,
                      std::vector<WrittenFragment>* written, std::string* error) {
  for (const PlannedFragment& planned : fragments) {
    if (!WriteFragmentFile(root, planned.fragment, planned.damage, written, error)) return false;
  }
  return true;
}

bool WriteDisk(const std::string& root, const DiskSpec& spec, std::vector<WrittenFragment>* written,
               std::string* error) {
  std::mt19937 random(spec.seed);
  int64_t firstDay = spec.firstDayMs / kMsPerDay * kMsPerDay;
  if (spec.firstDayMs == 0) {
    firstDay = CalendarToMs(CalendarTime{2024, 3, 15}) + static_cast<int64_t>(spec.seed % 200) * kMsPerDay;
  }
  const int64_t fragmentMs = static_cast<int64_t>(spec.fragment.frames) * spec.fragment.frameIntervalMs /
                             (spec.fragment.fields ? 2 : 1);
  int damageTurn = 0;
  for (int day = 0; day < spec.days; ++day) {
    for (int c = 0; c < spec.cameras; ++c) {
      const int camera = 1001 + c;
      // Recording starts between 08:00 and 09:00, then fragment after
      // fragment with gaps of 5 s to 2 min; names carry whole seconds.
      int64_t start = firstDay + day * kMsPerDay + 8 * 3'600'000 + static_cast<int64_t>(random() % 3600) * 1000;
      for (int k = 0; k < spec.fragmentsPerDay; ++k) {
        FragmentSpec fs = spec.fragment;
        fs.startMs = start;
        fs.camera = camera;
        fs.cameraName = "Камера " + std::to_string(c + 1);
        fs.seed = spec.seed * 7919u + static_cast<uint32_t>(camera * 31 + k + day * 1000);
        Damage damage = Damage::None;
        if (spec.broken && k == spec.fragmentsPerDay - 1) damage = kDiskDamages[damageTurn++ % std::size(kDiskDamages)];
        if (!WriteFragmentFile(root, fs, damage, written, error)) return false;
        const int64_t gap = 5000 + static_cast<int64_t>(random() % 116) * 1000;
        start += (fragmentMs + 999) / 1000 * 1000 + gap;
      }
    }
  }
  return true;
}

}  // namespace archive_gen
