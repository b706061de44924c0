#include "veltro_views/diagram_scale.h"

#include <algorithm>
#include <array>

namespace veltro {
namespace {

constexpr std::array<DiagramScale, 6> kScales{{
    {"1 минута", 0.00069444446f, "nn:ss", 10, 60},
    {"5 минут", 0.0034722222f, "nn:ss", 60, 300},
    {"10 минут", 0.0069444445f, "nn:ss", 300, 600},
    {"1 час", 0.041666668f, "h:nn", 600, 3600},
    {"6 часов", 0.25f, "h:nn", 3600, 21600},
    {"1 сутки", 1.0f, "dd.mm h:nn", 21600, 21600},
}};

}  // namespace

std::span<const DiagramScale> DiagramScales() { return kScales; }

int32_t ClampScaleIndex(int32_t index) { return std::clamp<int32_t>(index, 0, static_cast<int32_t>(kScales.size()) - 1); }

const DiagramScale& ScaleAt(int32_t index) { return kScales[static_cast<size_t>(ClampScaleIndex(index))]; }

}  // namespace veltro
