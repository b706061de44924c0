// Where a printed frame goes on the page: the picture's size as the eye
// sees it (half frames stretched back to their full height), then scaled to
// fill the page without distorting it. Pure.
#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

struct PrintSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PrintSize&) const = default;
};

// 180 x 272 becomes 180 x 136 and 720 x 272 becomes 720 x 544: those
// pictures come with their rows at half (or double) the height they show.
// Every other size stays.
PrintSize CorrectedPrintSize(PrintSize picture);

// The picture's printed size on a page of that size: enlarged to the page
// (by width when it is at least as wide as tall, else by height), then
// shrunk to fit both ways, the proportions kept and the result truncated to
// whole pixels. nullopt for an empty picture or page, which has no
// proportions to keep.
std::optional<PrintSize> FitPictureOnPage(PrintSize picture, PrintSize page);

}  // namespace veltro
