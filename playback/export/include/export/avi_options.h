// The AVI writer's compressor options kept in the client's ini file, in the
// section "CodecAvi".
// Thread-safety: one caller at a time (the exports hold their turn).
#pragma once

#include <cstdint>

#include "brisca/brisca_api.h"
#include "export/avi_writer.h"

namespace brisca {

constexpr const char* kAviOptionsSection = "CodecAvi";
// Largest format or parameter data taken from an ini file.
constexpr int32_t kMaxAviOptionBytes = 64 * 1024;

// Writes the writer's options into ini (the section is erased first).
// False when the writer has none.
bool GetExportToAviOptions(brisca_api::TCustomIniFile& ini, AviWriter& writer);

// Reads the options from ini and hands them to the writer. False when a
// stored size is negative or above kMaxAviOptionBytes, when its data does
// not read back with exactly that size, or when the writer refuses them.
bool SetExportToAviOptions(brisca_api::TCustomIniFile& ini, AviWriter& writer);

}  // namespace brisca
