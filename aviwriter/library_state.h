// The process-wide state of the library: the compressor options, the
// temporary AVI beside the program while the library is initialised, and
// the files it has handed out.
//
// Thread-safety: REQUIRES external synchronization (callers use the library
// from one thread at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "avi_file.h"
#include "platform/compressor_dialog.h"

namespace pellum {

// Resets the options to "DIB " and creates folder/Temp_<tick>.avi, held
// until DeinitLibrary. 0; -1 when the file cannot be made. A second call
// while initialised answers 0 and changes nothing.
int32_t InitLibrary(const std::string& folder, uint32_t tick);
// Closes and deletes the temporary file. 0.
int32_t DeinitLibrary();
// Empty while not initialised.
const std::string& TemporaryPath();

platform::AVICOMPRESSOPTIONS& Options();
// Shows the chooser on the options. 0 when confirmed, else -1.
int32_t ChooseOptions();
// Copies a caller's options without its format and parameter pointers. 0; -1 for null.
int32_t CopyOptions(const platform::AVICOMPRESSOPTIONS* options);

// The files handed out and not yet closed: exports refuse any other pointer.
void Adopt(std::unique_ptr<CAviFile> file);
bool IsOpen(const CAviFile* file);
// Finishes and deletes the file. 0; -1 for an unknown file or a failed finish.
int32_t Close(CAviFile* file);

}  // namespace pellum
