// The user parameters in an index database's header, which other instances
// of the program read too: volume serial, full-scan flag, needs-scan bits,
// the holder's lock word and address, and the owner server's name.
// Parameter i lies at byte 48 + 4i of the file's first sector.
// Pure apart from ReadHeldHeader's file read; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

constexpr uint32_t kParamVolumeSerial = 0;
constexpr uint32_t kParamFullScan = 1;
constexpr uint32_t kParamScanBits = 2;  // 16 words: bit c mod 32 of word c div 32
constexpr uint32_t kScanBitWords = 16;
constexpr uint32_t kParamLockWord = 18;
constexpr uint32_t kParamHolderIp = 19;
constexpr uint32_t kParamOwnerName = 20;  // 32 words, 4 characters each, low byte first
constexpr uint32_t kOwnerNameWords = 32;
constexpr size_t kMaxOwnerNameLength = 4 * kOwnerNameWords;

// The engine's header magic, the first two words of the file.
constexpr uint32_t kHeaderMagic1 = 0x44424845;
constexpr uint32_t kHeaderMagic2 = 0x41444552;
constexpr size_t kHeaderSectorSize = 512;

// Bits 24..31 of the lock word: the application holding the database.
constexpr uint32_t kLockApplication = 1;

// The header's parameters as read by the catalogue.
struct TUserParams {
  int32_t valid = 0;
  uint32_t volumeSerial = 0;  // parameter 0
  int32_t fullScan = 0;       // parameter 1
  uint32_t lockWord = 0;      // parameter 18
  uint32_t holderIp = 0;      // parameter 19, host byte order
  std::string ownerName;      // parameters 20..51, UTF-8
};

// Application in bits 24..31, the drive index (0 = A:) in 16..23, the UDP
// port of the holder's release receiver in 0..15.
constexpr uint32_t MakeLockWord(uint32_t driveIndex, uint16_t port) {
  return (kLockApplication << 24) + ((driveIndex & 0xFF) << 16) + port;
}
constexpr uint32_t LockApplication(uint32_t lockWord) { return lockWord >> 24; }
constexpr uint16_t LockPort(uint32_t lockWord) { return static_cast<uint16_t>(lockWord & 0xFFFF); }

// The upper-case name in cp1251, four characters a word with the low byte
// first, zero bytes after its end; a longer name is cut to 128 characters.
std::array<uint32_t, kOwnerNameWords> PackOwnerName(std::string_view utf8Name);
// The name up to the first zero byte, as UTF-8.
std::string UnpackOwnerName(const std::array<uint32_t, kOwnerNameWords>& words);

// Reads the header of a database file that another process holds, without
// the engine: the first 512 bytes, opened for reading only. Returns 0 with
// params filled and valid = 1 when the sector carries the engine's magic; 0
// with valid = 0 when it does not (or is short); -6 when the file cannot be
// opened or read (a failed read is also reported as a failed assertion).
int32_t ReadHeldHeader(std::string_view path, TUserParams& params);

// Why the engine refused a file's header (its -12). Sound means that the
// engine's checks pass for the cluster size the header names (a power of
// two that a volume can have): page sizes, header area, table and page
// counts, the clean-close block's magic and a file long enough.
enum class RefusedHeader {
  // Anything but the two below: the file is damaged.
  Damaged,
  // A sound header of a newer format version, which its clean-close block
  // repeats: the file belongs elsewhere and is not damaged.
  OtherFormat,
  // A sound header of this version made for a cluster size other than the volume's.
  OtherCluster,
};
struct TRefusedHeader {
  RefusedHeader verdict = RefusedHeader::Damaged;
  // OtherCluster: the cluster size in bytes the file was made for.
  uint32_t clusterSize = 0;
};
// Reads the file's first two sectors and its size and tells which;
// clusterSize is the volume's. A file that cannot be read counts as damaged.
TRefusedHeader ClassifyRefusedHeader(std::string_view path, uint32_t clusterSize);

}  // namespace korvane
