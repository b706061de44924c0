#include "inverse_transform.h"

#include "ondrel/wavelet_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ondrel {
namespace {

int16_t Wrap(int value) { return static_cast<int16_t>(value); }

// A 16-bit left shift: counts of 16 or more leave nothing.
int16_t ShiftDetail(int16_t value, uint32_t shift) {
  if (shift >= 16) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(value) << shift));
}

uint8_t ClampByte(int16_t value) { return static_cast<uint8_t>(std::clamp<int>(value, 0, 255)); }

// From an n x n approximation and its details, the 2n x 2n approximation.
// output must not overlap the inputs.
void Butterfly(const int16_t* a, const int16_t* h, const int16_t* v, const int16_t* d, int n, uint32_t shift,
               int16_t* output) {
  const int side = 2 * n;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int i = r * n + c;
      const int A = a[i];
      const int H = ShiftDetail(h[i], shift);
      const int V = ShiftDetail(v[i], shift);
      const int D = ShiftDetail(d[i], shift);
      int16_t* top = output + (2 * r) * side + 2 * c;
      int16_t* bottom = top + side;
      top[0] = Wrap(A + H + V + D);
      top[1] = Wrap(A - H + V - D);
      bottom[0] = Wrap(A + H - V - D);
      bottom[1] = Wrap(A - H - V + D);
    }
  }
}

template <class Step>
void ForEachRecord(int16_t* records, const FrameGeometry& geometry, Step step) {
  for (int block = 0; block < geometry.blocks(); ++block) step(records + static_cast<size_t>(block) * kRecordValues);
}

}  // namespace

void Stage4(int16_t* records, const FrameGeometry& geometry) {
  ForEachRecord(records, geometry, [](int16_t* record) {
    std::array<int16_t, 4> out;
    Butterfly(record, record + 1, record + 2, record + 3, 1, 0, out.data());
    std::memcpy(record, out.data(), sizeof out);
  });
}

void Stage3(int16_t* records, const FrameGeometry& geometry) {
  ForEachRecord(records, geometry, [](int16_t* record) {
    std::array<int16_t, 16> out;
    Butterfly(record, record + 4, record + 8, record + 12, 2, 0, out.data());
    std::memcpy(record, out.data(), sizeof out);
  });
}

void Stage2(int16_t* records, const FrameGeometry& geometry, uint32_t shift) {
  ForEachRecord(records, geometry, [shift](int16_t* record) {
    Butterfly(record + kCoarseGroup, record + kGroupH + kLevel3, record + kGroupV + kLevel3,
              record + kGroupD + kLevel3, 4, shift, record + kApprox8);
  });
}

void Stage1(int16_t* records, const FrameGeometry& geometry, uint32_t shift) {
  ForEachRecord(records, geometry, [shift](int16_t* record) {
    Butterfly(record + kApprox8, record + kGroupH + kLevel2, record + kGroupV + kLevel2,
              record + kGroupD + kLevel2, 8, shift, record + kApprox16);
  });
}

void LumaLastStage(const int16_t* records, uint8_t* plane, const FrameGeometry& geometry, uint32_t shift) {
  const int columns = geometry.paddedWidth / kBlockSide;
  for (int block = 0; block < geometry.blocks(); ++block) {
    const int16_t* record = records + static_cast<size_t>(block) * kRecordValues;
    std::array<int16_t, kBlockSide * kBlockSide> out;
    Butterfly(record + kApprox16, record + kGroupH + kLevel1, record + kGroupV + kLevel1,
              record + kGroupD + kLevel1, 16, shift, out.data());
    uint8_t* origin = plane + static_cast<size_t>(block / columns) * kBlockSide * geometry.paddedWidth +
                      static_cast<size_t>(block % columns) * kBlockSide;
    for (int r = 0; r < kBlockSide; ++r) {
      for (int c = 0; c < kBlockSide; ++c) origin[r * geometry.paddedWidth + c] = ClampByte(out[r * kBlockSide + c]);
    }
  }
}

void ChromaLastStage(const int16_t* records, uint8_t* plane, const FrameGeometry& geometry, uint32_t shift) {
  const int columns = geometry.paddedWidth / kBlockSide;
  const int stride = geometry.paddedWidth / 2;
  for (int block = 0; block < geometry.blocks(); ++block) {
    const int16_t* record = records + static_cast<size_t>(block) * kRecordValues;
    uint8_t* origin = plane + static_cast<size_t>(block / columns) * kBlockSide * stride +
                      static_cast<size_t>(block % columns) * (kBlockSide / 2);
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        const int a = record[kApprox16 + r * 16 + c];
        const int v = ShiftDetail(record[kGroupV + kLevel1 + r * 16 + c], shift);
        origin[(2 * r) * stride + c] = ClampByte(Wrap(a + v));
        origin[(2 * r + 1) * stride + c] = ClampByte(Wrap(a - v));
      }
    }
  }
}

}  // namespace ondrel
