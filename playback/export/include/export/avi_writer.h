// The AVI writer's exports as one interface, so that the exports can be
// driven by a scripted writer in tests. BoundAviWriter() calls the functions
// the library bound at start-up; while the writer is missing every call
// fails (null, -1).
// Thread-safety: as the writer's own exports: one caller at a time (the
// exports hold their ExportTurn).
#pragma once

#include <cstdint>
#include <string>

#include "export/avi_writer_records.h"
#include "platform/wave_out.h"

namespace brisca {

class AviWriter {
 public:
  virtual ~AviWriter() = default;
  // Whether the writer's functions are there at all.
  virtual bool Loaded() = 0;
  // A file of width x height with an optional sound format; null on failure.
  virtual void* CreateAviFile(const std::string& path, int32_t width, int32_t height,
                              const platform::WAVEFORMATEX* format) = 0;
  virtual int32_t CloseAviFile(void* file) = 0;
  // 0, or negative on failure.
  virtual int32_t WriteDibToAviFile(void* file, const void* pixels, int32_t bytes, const BITMAPINFOHEADER* header,
                                    int32_t ms) = 0;
  virtual int32_t WriteWaveToAviFile(void* file, const void* samples, int32_t bytes,
                                     const platform::WAVEFORMATEX* format, int32_t ms) = 0;
  // 0 when the user confirmed the compressor dialog.
  virtual int32_t SetOptionsAviFile() = 0;
  // The writer's options record, or null.
  virtual AVICOMPRESSOPTIONS* GetOptionsAviFile() = 0;
  // 0 or more when the writer took a copy of options.
  virtual int32_t SetOptParamAviFile(const AVICOMPRESSOPTIONS* options) = 0;
};

// The writer bound at start-up.
AviWriter& BoundAviWriter();

}  // namespace brisca
