// Writes fragment files of versions 0 to 3 from a description, byte by byte
// from the file layouts, and breaks them in chosen ways. Independent of the
// readers and writers of the playback library, so that tests of those check
// against a second account of the format. Pure functions.
#pragma once

#include <optional>
#include <string>

#include "fragment_description.h"

namespace archive_gen {

// TDateTime of a local time in ms since 1899-12-30, composed as date plus
// time of day like the recorder does.
double MsToDateTime(int64_t ms);
// The time-of-day part alone (what versions 0 to 2 store per frame).
double MsToTimeOfDay(int64_t ms);

// The file, or nullopt with *error set.
std::optional<Fragment> BuildFragment(const FragmentSpec& spec, std::string* error);

// Breaks the fragment in place. Record-level damages of version 3 (RecLength,
// NegativeSize, HugeSize) also drop the index and tail, so a reader meets them
// in its rebuild scan. False when the damage does not apply to the version.
bool ApplyDamage(Fragment& fragment, Damage damage);

// Breaks one frame (in file order) in place; frames records the file as it
// now is (a removed record leaves it, the frames after an end are gone). The
// damages that end the file or remove a record drop the index and tail, so
// a reader rebuilds the index. False when the damage does not apply.
bool DamageFrame(Fragment& fragment, int frame, FrameDamage damage);

// Writes bytes to a host path; false on failure.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace archive_gen
