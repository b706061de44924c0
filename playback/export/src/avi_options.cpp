/*
 * Stores a writer's video compressor settings in an ini section and later gives them back to a
 * writer. Saving takes the writer's current options and rewrites the whole section; restoring
 * rebuilds the structure from the same keys and hands it over. Both directions must agree on the
 * key names, on 32-bit words kept as signed integers and on each data key having a size key, so a
 * change to one side needs its match in the other.
 */
#include "export/avi_options.h"

#include <string>
#include <vector>

namespace brisca {
namespace {

constexpr uint32_t kDibHandler = 0x20424944;  // "DIB "

// Takes the lowest byte first, so 0x20424944 yields 44 49 42 20 in hex, which reads "DIB ".
std::string FourCharacters(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
  return text;
}

// The ini stores signed integers: a word of 0xFFFFFFFF is written as -1, and ReadWord's cast back
// restores the same bits.
int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

uint32_t ReadWord(brisca_api::TCustomIniFile& ini, const char* key, uint32_t fallback = 0) {
  return static_cast<uint32_t>(ini.ReadInteger(kAviOptionsSection, key, Signed(fallback)));
}

void WriteData(brisca_api::TCustomIniFile& ini, const char* dataKey, const char* sizeKey, const void* data,
               uint32_t size) {
  // With no data neither key is written, and ReadData then takes the missing size as 0.
  if (data == nullptr || Signed(size) <= 0) return;
  ini.WriteBinaryStream(kAviOptionsSection, dataKey,
                        std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
  ini.WriteInteger(kAviOptionsSection, sizeKey, Signed(size));
}

// The data stored for a size key: empty for size 0; false when the size is
// out of bounds or the data read back differs in length.
bool ReadData(brisca_api::TCustomIniFile& ini, const char* dataKey, const char* sizeKey, std::vector<uint8_t>* data) {
  const int32_t size = ini.ReadInteger(kAviOptionsSection, sizeKey, 0);
  if (size == 0) return true;
  if (size < 0 || size > kMaxAviOptionBytes) return false;
  *data = ini.ReadBinaryStream(kAviOptionsSection, dataKey);
  return data->size() == static_cast<size_t>(size);
}

}  // namespace

bool GetExportToAviOptions(brisca_api::TCustomIniFile& ini, AviWriter& writer) {
  const AVICOMPRESSOPTIONS* options = writer.GetOptionsAviFile();
  // Must come before the erase, so a writer without options leaves the stored settings as they
  // were.
  if (options == nullptr) return false;
  ini.EraseSection(kAviOptionsSection);
  ini.WriteInteger(kAviOptionsSection, "fccType", Signed(options->fccType));
  ini.WriteInteger(kAviOptionsSection, "fccHandler", Signed(options->fccHandler));
  ini.WriteInteger(kAviOptionsSection, "dwKeyFrameEvery", Signed(options->dwKeyFrameEvery));
  ini.WriteInteger(kAviOptionsSection, "dwQuality", Signed(options->dwQuality));
  // The two keys name each other's fields; stored files keep them so.
  ini.WriteInteger(kAviOptionsSection, "dwFlags", Signed(options->dwBytesPerSecond));
  ini.WriteInteger(kAviOptionsSection, "dwBytesPerSecond", Signed(options->dwFlags));
  ini.WriteInteger(kAviOptionsSection, "dwInterleaveEvery", Signed(options->dwInterleaveEvery));
  ini.WriteString(kAviOptionsSection, "VideCodec", FourCharacters(options->fccHandler));
  WriteData(ini, "lpFormat", "cbFormat", options->lpFormat, options->cbFormat);
  WriteData(ini, "lpParms", "cbParms", options->lpParms, options->cbParms);
  return true;
}

bool SetExportToAviOptions(brisca_api::TCustomIniFile& ini, AviWriter& writer) {
  AVICOMPRESSOPTIONS options{};
  options.fccType = ReadWord(ini, "fccType");
  options.fccHandler = ReadWord(ini, "fccHandler", kDibHandler);
  options.dwKeyFrameEvery = ReadWord(ini, "dwKeyFrameEvery");
  options.dwQuality = ReadWord(ini, "dwQuality");
  options.dwBytesPerSecond = ReadWord(ini, "dwFlags");
  options.dwFlags = ReadWord(ini, "dwBytesPerSecond");
  options.dwInterleaveEvery = ReadWord(ini, "dwInterleaveEvery");
  // The options point into these two vectors, so they must stay alive and unresized until
  // SetOptParamAviFile returns.
  std::vector<uint8_t> format, parms;
  // Damaged data ends the restore here, before the writer has been given anything.
  if (!ReadData(ini, "lpFormat", "cbFormat", &format) || !ReadData(ini, "lpParms", "cbParms", &parms)) return false;
  if (!format.empty()) {
    options.lpFormat = format.data();
    options.cbFormat = static_cast<uint32_t>(format.size());
  }
  if (!parms.empty()) {
    options.lpParms = parms.data();
    options.cbParms = static_cast<uint32_t>(parms.size());
  }
  return writer.SetOptParamAviFile(&options) >= 0;
}

}  // namespace brisca
