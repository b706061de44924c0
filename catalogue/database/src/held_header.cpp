// The header of a database file read without the engine: while another
// process holds it, and to tell why the engine refused it.
#include <array>
#include <cstdint>
#include <optional>

#include "catalogue/header_params.h"
#include "diagnostics/diag_bridge.h"
#include "little_endian.h"
#include "platform/files.h"

namespace korvane {
namespace {

using Sector = std::array<uint8_t, kHeaderSectorSize>;

constexpr size_t kHeaderVersionAt = 8;
constexpr size_t kSectorsPerClusterAt = 40;
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kSectorSize = 512;

size_t ParamAt(uint32_t index) { return 48 + 4 * size_t{index}; }

enum class SectorRead { Whole, Short, Failed };

// Opens for reading only: a plain open is not kept out by the holder's lock.
SectorRead ReadFirstSector(std::string_view path, Sector& sector, bool* opened) {
  *opened = false;
  std::unique_ptr<platform::File> file = platform::OpenFile(path, platform::OpenOptions{});
  if (!file) return SectorRead::Failed;
  *opened = true;
  size_t done = 0;
  if (file->readSomeAt(0, sector, &done) != platform::ERROR_SUCCESS) return SectorRead::Failed;
  return done == sector.size() ? SectorRead::Whole : SectorRead::Short;
}

bool HasMagic(const Sector& sector) {
  return le::Read32(sector, 0) == kHeaderMagic1 && le::Read32(sector, 4) == kHeaderMagic2;
}

}  // namespace

int32_t ReadHeldHeader(std::string_view path, TUserParams& params) {
  params.valid = 0;
  Sector sector{};
  bool opened = false;
  const SectorRead read = ReadFirstSector(path, sector, &opened);
  if (!opened) return -6;
  if (read == SectorRead::Failed) {
    DIAG_ASSERT_MSG(false, "ReadHeldHeader: the header could not be read");
    return -6;
  }
  if (read == SectorRead::Short || !HasMagic(sector)) return 0;

  params.volumeSerial = le::Read32(sector, ParamAt(kParamVolumeSerial));
  params.fullScan = 1;
  params.lockWord = le::Read32(sector, ParamAt(kParamLockWord));
  params.holderIp = le::Read32(sector, ParamAt(kParamHolderIp));
  std::array<uint32_t, kOwnerNameWords> name{};
  for (uint32_t i = 0; i < kOwnerNameWords; ++i) name[i] = le::Read32(sector, ParamAt(kParamOwnerName + i));
  params.ownerName = UnpackOwnerName(name);
  params.valid = 1;
  return 0;
}

TRefusedHeader ClassifyRefusedHeader(std::string_view path, uint32_t clusterSize) {
  Sector sector{};
  bool opened = false;
  if (ReadFirstSector(path, sector, &opened) != SectorRead::Whole || !HasMagic(sector)) return {};
  if (le::Read32(sector, kHeaderVersionAt) != kFormatVersion) return {RefusedHeader::OtherFormat};
  const uint64_t madeFor = uint64_t{le::Read32(sector, kSectorsPerClusterAt)} * kSectorSize;
  if (madeFor == 0 || madeFor == clusterSize || madeFor > UINT32_MAX) return {};
  return {RefusedHeader::OtherCluster, static_cast<uint32_t>(madeFor)};
}

}  // namespace korvane
