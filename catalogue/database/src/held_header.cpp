// The header of a database file read without the engine: while another
// process holds it, and to tell why the engine refused it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "catalogue/header_params.h"
#include "diagnostics/diag_bridge.h"
#include "little_endian.h"
#include "platform/files.h"

namespace korvane {
namespace {

// The engine's header in the first sector, and the clean-close block in the
// second, whose first bytes repeat it when the file was closed cleanly.
constexpr size_t kVersionAt = 8;
constexpr size_t kHeaderSectorsAt = 16;
constexpr size_t kMainPageSizeAt = 20;
constexpr size_t kMidlePageSizeAt = 24;
constexpr size_t kDataPageSizeAt = 28;
constexpr size_t kCountTablesAt = 32;
constexpr size_t kCountMidlePagesAt = 36;
constexpr size_t kSectorsPerClusterAt = 40;
constexpr size_t kNameSizeAt = 44;
constexpr size_t kEngineHeaderSize = 48;

// The engine's rules for a header it opens.
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMaxClusterSize = 2u << 20;
constexpr uint32_t kMaxPageSize = 1u << 20;
constexpr uint32_t kMaxTables = 512;
constexpr uint32_t kMaxFileMidlePages = 65536;
constexpr uint32_t kNameSize = 32;
// A version word beyond this is no version an engine gave.
constexpr uint32_t kHighestPlausibleVersion = 255;

using Sectors = std::array<uint8_t, 2 * kHeaderSectorSize>;

enum class SectorRead { Whole, Short, Failed };

// Opens for reading only: a plain open is not kept out by the holder's lock.
// fileSize gets the file's size when known, else 0.
SectorRead ReadFirstBytes(std::string_view path, std::span<uint8_t> bytes, bool* opened, uint64_t* fileSize) {
  *opened = false;
  *fileSize = 0;
  std::unique_ptr<platform::File> file = platform::OpenFile(path, platform::OpenOptions{});
  if (!file) return SectorRead::Failed;
  *opened = true;
  *fileSize = file->size().value_or(0);
  size_t done = 0;
  if (file->readSomeAt(0, bytes, &done) != platform::ERROR_SUCCESS) return SectorRead::Failed;
  return done == bytes.size() ? SectorRead::Whole : SectorRead::Short;
}

bool HasMagic(std::span<const uint8_t> sector) {
  return le::Read32(sector, 0) == kHeaderMagic1 && le::Read32(sector, 4) == kHeaderMagic2;
}

size_t ParamAt(uint32_t index) { return 48 + 4 * size_t{index}; }

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

bool VolumeCanHaveCluster(uint32_t sectorsPerCluster) {
  return sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0 &&
         uint64_t{sectorsPerCluster} * kSectorSize <= kMaxClusterSize;
}

bool PageSizeFits(uint32_t size, uint64_t cluster) {
  return size >= kSectorSize && size % kSectorSize == 0 && size <= cluster && cluster % size == 0 &&
         size <= kMaxPageSize;
}

// Whether the engine would open the file under this header on a volume of
// that cluster: the header's geometry, its clean-close block's magic and a
// file long enough for the areas it names. The version is not looked at.
bool SoundForCluster(const Sectors& header, uint32_t sectorsPerCluster, uint64_t fileSize) {
  if (!VolumeCanHaveCluster(sectorsPerCluster)) return false;
  const uint64_t spc = sectorsPerCluster;
  const uint64_t cluster = spc * kSectorSize;
  const uint64_t headerSectors = le::Read32(header, kHeaderSectorsAt);
  const uint32_t mainSize = le::Read32(header, kMainPageSizeAt);
  const uint32_t midleSize = le::Read32(header, kMidlePageSizeAt);
  const uint32_t dataSize = le::Read32(header, kDataPageSizeAt);
  const uint64_t tables = le::Read32(header, kCountTablesAt);
  const uint64_t midlePages = le::Read32(header, kCountMidlePagesAt);
  const bool fieldsFit =
      le::Read32(header, kSectorsPerClusterAt) == sectorsPerCluster && tables >= 1 && tables <= kMaxTables &&
      headerSectors == RoundUp(std::max(RoundUp(1024 + 32 * tables, kSectorSize) / kSectorSize, spc), spc) &&
      PageSizeFits(mainSize, cluster) && PageSizeFits(midleSize, cluster) && dataSize >= kSectorSize &&
      dataSize % kSectorSize == 0 && dataSize <= kMaxPageSize && le::Read32(header, kNameSizeAt) == kNameSize &&
      midlePages >= tables && midlePages <= kMaxFileMidlePages &&
      HasMagic(std::span(header).subspan(kHeaderSectorSize));
  if (!fieldsFit) return false;
  const uint64_t midleArea = RoundUp(headerSectors + tables * (mainSize / kSectorSize), spc);
  const uint64_t dataArea = RoundUp(midleArea + midlePages * (midleSize / kSectorSize), spc);
  return dataArea <= fileSize / kSectorSize;
}

// The clean-close block repeats the header: an engine closed the file
// cleanly with this very header.
bool ClosedCleanlyAsItStands(const Sectors& header) {
  return std::equal(header.begin(), header.begin() + kEngineHeaderSize, header.begin() + kHeaderSectorSize);
}

}  // namespace

int32_t ReadHeldHeader(std::string_view path, TUserParams& params) {
  params.valid = 0;
  std::array<uint8_t, kHeaderSectorSize> sector{};
  bool opened = false;
  uint64_t fileSize = 0;
  const SectorRead read = ReadFirstBytes(path, sector, &opened, &fileSize);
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

// One flipped bit must never pass for a file made elsewhere: only a header
// that the engine would open, but for its version or its cluster, is one.
TRefusedHeader ClassifyRefusedHeader(std::string_view path, uint32_t clusterSize) {
  Sectors header{};
  bool opened = false;
  uint64_t fileSize = 0;
  if (ReadFirstBytes(path, header, &opened, &fileSize) != SectorRead::Whole || !HasMagic(header)) return {};
  const uint32_t sectorsPerCluster = le::Read32(header, kSectorsPerClusterAt);
  if (!SoundForCluster(header, sectorsPerCluster, fileSize)) return {};
  const uint32_t version = le::Read32(header, kVersionAt);
  if (version != kFormatVersion) {
    const bool newer = version > kFormatVersion && version <= kHighestPlausibleVersion;
    return newer && ClosedCleanlyAsItStands(header) ? TRefusedHeader{RefusedHeader::OtherFormat} : TRefusedHeader{};
  }
  const uint64_t madeFor = uint64_t{sectorsPerCluster} * kSectorSize;
  if (madeFor == clusterSize) return {};
  return {RefusedHeader::OtherCluster, static_cast<uint32_t>(madeFor)};
}

}  // namespace korvane
