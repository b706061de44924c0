// Row converters of the renderer: packed 4:2:2 and 8-bit grey rows copied,
// expanded to packed grey, decimated, averaged down by 2 or 4, and two fields
// merged with or without the deinterlacing filter.
//
// Every function first checks that the rows it would read and write lie
// within the given spans and then answers false without touching anything
// when they do not. Widths of any size are accepted: the vector bodies stop
// at the last whole step and the exact scalar reference finishes the row.
// Pure functions of their input bytes; safe from any thread.
#pragma once

#include <cstdint>

#include "pixel_rows.h"

namespace glimmet {

enum class RowConverter {
  CopyPacked,     // packed row of W pixels, byte order as asked
  GreyToPacked,   // grey row of W pixels -> packed grey of W pixels
  DecimateGrey,   // grey row -> packed grey of W / 2 pixels, pixel k from source pixel 2k
  HalvePacked,    // packed row -> W / 2 pixels, 2:1 averaging
  QuarterPacked,  // packed row -> W / 4 pixels, 4:1 averaging
  HalveGrey,      // grey row -> W / 2 grey pixels
  QuarterGrey,    // grey row -> W / 4 grey pixels
};

// Bytes one row of `widthPx` source pixels occupies, and the bytes of its output row.
size_t SourceRowBytes(RowConverter converter, uint32_t widthPx);
size_t TargetRowBytes(RowConverter converter, uint32_t widthPx);

// Converts `rows` rows of `widthPx` source pixels; source row r starts at
// r * source.pitch and output row r at r * target.pitch. `sourceOrder`
// applies to packed input only, `order` to packed output only.
bool ConvertRows(RowConverter converter, SourceRows source, PackedOrder sourceOrder, TargetRows target,
                 uint32_t widthPx, uint32_t rows, PackedOrder order, Engine engine);

enum class FieldMerge {
  Packed,        // two packed fields -> packed frame
  Grey,          // two grey fields -> grey frame
  GreyToPacked,  // two grey fields -> packed grey frame
};

// Frame rows 2i come from field 1 row i unchanged; rows 2i + 1 from field 2
// row i, each sample kept only when it lies within the bounds set by the
// field-1 samples above and below it and replaced by their rounded mean
// otherwise. The last field-2 row is copied unfiltered. `fieldOrder` is the
// byte order of packed fields, `order` that of the packed frame.
bool MergeFieldsFiltered(FieldMerge merge, SourceRows field1, SourceRows field2, PackedOrder fieldOrder,
                         TargetRows frame, uint32_t widthPx, uint32_t fieldRows, PackedOrder order, Engine engine);

// Field 1 into the even frame rows and field 2 into the odd ones, unfiltered.
bool MergeFieldsPlain(FieldMerge merge, SourceRows field1, SourceRows field2, PackedOrder fieldOrder,
                      TargetRows frame, uint32_t widthPx, uint32_t fieldRows, PackedOrder order, Engine engine);

}  // namespace glimmet
