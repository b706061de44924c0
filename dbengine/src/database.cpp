#include "database.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>

#include "diagnostics.h"
#include "page_layout.h"

namespace dorrel {

namespace {

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// "X:\..." or an absolute host path.
bool PathHasValidShape(const char* path) {
  if (path[0] == '/') return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// The largest cluster a volume has.
constexpr uint64_t kMaxClusterSize = 2u << 20;

bool VolumeCanHaveCluster(uint32_t sectorsPerCluster) {
  return sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0 &&
         uint64_t(sectorsPerCluster) * kSectorSize <= kMaxClusterSize;
}

bool PageSizeFits(uint32_t size, uint32_t cluster) {
  return size >= kSectorSize && size % kSectorSize == 0 && size <= cluster && cluster % size == 0 &&
         size <= kMaxPageSize;
}

// The header area the engine makes for that many tables: their names, at
// least one cluster, whole clusters.
uint32_t HeaderAreaSectors(uint64_t tables, uint32_t spc) {
  return uint32_t(RoundUp(std::max<uint64_t>(RoundUp(1024 + 32 * tables, kSectorSize) / kSectorSize, spc), spc));
}

FileGeometry Areas(uint32_t headerSectors, uint32_t spc, uint32_t mainSize, uint32_t tables, uint32_t midleSize,
                   uint32_t midlePages, uint32_t dataSize) {
  FileGeometry g;
  g.headerSectors = headerSectors;
  g.sectorsPerCluster = spc;
  g.mainPageSize = mainSize;
  g.mainPages = tables;
  g.midlePageSize = midleSize;
  g.midlePages = midlePages;
  g.dataPageSize = dataSize;
  g.midleAreaSector = RoundUp(uint64_t(headerSectors) + uint64_t(tables) * (mainSize / kSectorSize), spc);
  g.dataAreaSector = RoundUp(g.midleAreaSector + uint64_t(midlePages) * (midleSize / kSectorSize), spc);
  return g;
}

}  // namespace

Database* Database::New(StorageEnv& env) { return new (std::nothrow) Database(env); }

Database::Database(StorageEnv& env) : env_(env) {}

Database::~Database() {
  // Tables first: their changed DATA pages are written before the clean block.
  for (auto& table : tables_) {
    if (table) table->Unpin();
  }
  CleanClose();
  tables_.clear();
  buffers_.reset();
  file_.reset();
}

void Database::CleanClose() {
  if (!open_ || !file_ || file_->WriteFailed()) return;
  if (buffers_) buffers_->TrimUnusedDataPages();
  std::memcpy(Sector(1), Sector(0), header::kDbHeaderSize);
  // The names first: the clean marker in sector 1 is the very last write.
  if (geometry_.headerSectors > 2 && WriteHeader(2, geometry_.headerSectors - 2) != DB_OK) return;
  WriteHeader(1, 1);
}

int32_t Database::WriteHeader(uint32_t firstSector, uint32_t sectors) {
  return file_->WriteSectors(firstSector, {Sector(firstSector), size_t(sectors) * kSectorSize});
}

int32_t Database::Release() {
  DORREL_CHECK(references_ > 0, "kvdatabase");
  const int32_t left = --references_;
  if (left == 0) {
    if (onDestroy_) onDestroy_(this);
    delete this;
  }
  return left;
}

int32_t Database::QueryVolume(const char* path, VolumeInfo* volume) {
  if (!PathHasValidShape(path)) return DB_BAD_ARGUMENT;
  const auto info = env_.QueryVolume(path);
  if (!info) return DB_FREE_SPACE_QUERY;
  if (info->bytesPerSector != kSectorSize || info->sectorsPerCluster == 0) return DB_BAD_SECTOR_SIZE;
  *volume = *info;
  return DB_OK;
}

int32_t Database::Create(const char* path, int32_t mainPageSize, int32_t midlePageSize, int32_t dataPageSize,
                         const DESC_TABLE* tables, int32_t countTables) {
  DORREL_CHECK(!file_, "kvdatabase");
  VolumeInfo volume;
  int32_t rc = QueryVolume(path, &volume);
  if (rc != DB_OK) return rc;
  const uint32_t spc = volume.sectorsPerCluster;
  const uint64_t cluster = uint64_t(spc) * kSectorSize;
  if (cluster > std::numeric_limits<uint32_t>::max()) return DB_BAD_SECTOR_SIZE;
  // Geometries that opening would refuse are refused here, so every file
  // this engine makes opens again.
  if (!PageSizeFits(uint32_t(mainPageSize), uint32_t(cluster)) ||
      !PageSizeFits(uint32_t(midlePageSize), uint32_t(cluster)) || dataPageSize % int32_t(kSectorSize) != 0 ||
      uint32_t(dataPageSize) > kMaxPageSize || midle_page::MaxRefs(uint32_t(midlePageSize)) > 0xFFFF) {
    return DB_BAD_ARGUMENT;
  }
  const uint32_t headerSectors = HeaderAreaSectors(uint64_t(countTables), spc);
  header_.assign(size_t(std::max(headerSectors, kFullHeaderSectors)) * kSectorSize, 0);

  const uint32_t maxRefsMain = std::min<uint32_t>(main_page::MaxRefs(uint32_t(mainPageSize)), 0xFFFF);
  const uint32_t maxDataRefs = midle_page::MaxRefs(uint32_t(midlePageSize));
  uint64_t sum = 0;
  for (int32_t i = 0; i < countTables; ++i) {
    const int32_t midles = tables[i].CountMidlePages;
    const uint32_t recordSize = Low16(tables[i].TypeRecordSize);
    if (midles < 1 || uint32_t(midles) > maxRefsMain || recordSize == 0 ||
        recordSize > uint32_t(dataPageSize) - 32) {
      return DB_BAD_ARGUMENT;
    }
    const uint64_t perPage = (uint32_t(dataPageSize) - data_page::kSlotsAt) / recordSize;
    const uint64_t capacity = midles == 1 ? perPage * (maxDataRefs - 1) : maxDataRefs * perPage * uint64_t(midles - 1);
    if (perPage > 0xFFFF || capacity > uint64_t(std::numeric_limits<int32_t>::max())) return DB_BAD_ARGUMENT;
    sum += uint32_t(midles);
  }
  if (sum > kMaxFileMidlePages) return DB_BAD_ARGUMENT;
  geometry_ = Areas(headerSectors, spc, uint32_t(mainPageSize), uint32_t(countTables), uint32_t(midlePageSize),
                    uint32_t(sum), uint32_t(dataPageSize));
  countTables_ = uint32_t(countTables);
  const uint64_t fileSectors = geometry_.dataAreaSector;
  if (fileSectors / spc >= volume.freeClusters) return DB_DISK_FULL;

  uint32_t error = 0;
  auto created = env_.CreateNew(path, &error);
  if (!created) return DB_CREATE_FAILED;
  file_ = std::make_unique<SectorFile>(std::move(created), 0);
  auto fail = [&](int32_t code) {
    file_.reset();
    env_.Remove(path);
    return code;
  };
  rc = file_->Grow(fileSectors);
  if (rc == DB_OK) rc = WriteHeader(0, 2);
  if (rc == DB_OK) rc = FormatMainPages(tables, countTables);
  if (rc != DB_OK) return fail(rc);

  std::fill(header_.begin(), header_.end(), 0);
  for (int32_t i = 0; i < countTables; ++i) {
    if (!tables[i].pName) continue;
    const size_t length = strnlen(tables[i].pName, kNameSize - 1);
    std::memcpy(header_.data() + header::kNamesAt + size_t(i) * kNameSize, tables[i].pName, length);
  }
  uint8_t* s0 = Sector(0);
  Store32(s0 + header::kMagic1At, header::kMagic1);
  Store32(s0 + header::kMagic2At, header::kMagic2);
  Store32(s0 + header::kVersionAt, kFormatVersion);
  Store32(s0 + header::kHeaderSectorsAt, headerSectors);
  Store32(s0 + header::kMainPageSizeAt, uint32_t(mainPageSize));
  Store32(s0 + header::kMidlePageSizeAt, uint32_t(midlePageSize));
  Store32(s0 + header::kDataPageSizeAt, uint32_t(dataPageSize));
  Store32(s0 + header::kCountTablesAt, uint32_t(countTables));
  Store32(s0 + header::kCountMidlePagesAt, uint32_t(sum));
  Store32(s0 + header::kSectorsPerClusterAt, spc);
  Store32(s0 + header::kNameSizeAt, kNameSize);
  rc = WriteHeader(0, 1);
  Store32(Sector(1) + header::kMagic1At, header::kMagic1);
  Store32(Sector(1) + header::kMagic2At, header::kMagic2);
  if (rc == DB_OK) rc = WriteHeader(0, headerSectors);
  if (rc != DB_OK) return fail(rc);

  buffers_ = std::make_unique<BufferManager>(*file_, geometry_, 0);
  rc = buffers_->Init();
  if (rc != DB_OK) return fail(rc);
  tables_.resize(countTables_);
  open_ = true;
  return DB_OK;
}

int32_t Database::FormatMainPages(const DESC_TABLE* tables, int32_t countTables) {
  const uint32_t pageSize = geometry_.mainPageSize;
  const uint32_t batch = std::max<uint32_t>(1, geometry_.headerSectors / (pageSize / kSectorSize));
  std::vector<uint8_t> buffer(size_t(batch) * pageSize);
  uint32_t firstMidle = 0;
  for (uint32_t start = 0; start < uint32_t(countTables); start += batch) {
    if (callback_ && callback_(userData_, int32_t(uint64_t(start) * 100 / uint32_t(countTables))) != 0) {
      return DB_CANCELLED;
    }
    const uint32_t count = std::min(batch, uint32_t(countTables) - start);
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    for (uint32_t i = 0; i < count; ++i) {
      const DESC_TABLE& table = tables[start + i];
      uint8_t* page = buffer.data() + size_t(i) * pageSize;
      const uint32_t reserved = uint32_t(table.CountMidlePages);
      Store32(page, main_page::kMagic);
      Store32(page + main_page::kTypeRecordSizeAt, table.TypeRecordSize);
      Store32(page + main_page::kWorkAt, MakeWord(0, uint16_t(reserved)));
      Store32(page + main_page::kFirstAt, MakeWord(0, uint16_t(firstMidle)));
      for (uint32_t r = 0; r < reserved; ++r) Store16(page + main_page::kRefsAt + 2 * r, uint16_t(firstMidle + r));
      firstMidle += reserved;
    }
    const uint64_t sector = geometry_.headerSectors + uint64_t(start) * (pageSize / kSectorSize);
    const int32_t rc = file_->WriteSectors(sector, {buffer.data(), size_t(count) * pageSize});
    if (rc != DB_OK) return rc;
  }
  return DB_OK;
}

int32_t Database::ClusterTheFileWasMadeFor(uint32_t* sectorsPerCluster) {
  std::array<uint8_t, kSectorSize> first{};
  const int32_t rc = file_->ReadSectors(0, first);
  if (rc != DB_OK) return rc;
  const uint32_t named = Load32(first.data() + header::kSectorsPerClusterAt);
  // A header that is not one is refused by the validation, on the volume's guess.
  if (Load32(first.data() + header::kMagic1At) == header::kMagic1 &&
      Load32(first.data() + header::kMagic2At) == header::kMagic2 && VolumeCanHaveCluster(named)) {
    *sectorsPerCluster = named;
  }
  return DB_OK;
}

int32_t Database::Open(const char* path, int32_t flags, int32_t* wasOpen) {
  DORREL_CHECK(!file_, "kvdatabase");
  if (flags != 0) return DB_BAD_FLAGS;
  VolumeInfo volume;
  int32_t rc = QueryVolume(path, &volume);
  if (rc != DB_OK) return rc;
  uint32_t spc = volume.sectorsPerCluster;

  uint32_t error = 0;
  auto opened = env_.OpenExisting(path, &error);
  if (!opened) return DB_OPEN_FAILED;
  const auto size = opened->size();
  if (!size || *size < kSectorSize) return DB_SIZE_FAILED;
  const uint64_t fileSectors = *size / kSectorSize;
  file_ = std::make_unique<SectorFile>(std::move(opened), fileSectors);
  if (fileSectors < 2) return DB_FILE_TOO_SMALL;
  if (volume.clusterGuessed) {
    rc = ClusterTheFileWasMadeFor(&spc);
    if (rc != DB_OK) return rc;
  }

  // A small database's header area ends before the full name area: read
  // what the file has and check the header against it.
  const uint64_t wanted = RoundUp(std::max<uint64_t>(kFullHeaderSectors, spc), spc);
  const uint32_t readSectors = uint32_t(std::min(wanted, fileSectors));
  header_.assign(size_t(std::max(readSectors, kFullHeaderSectors)) * kSectorSize, 0);
  rc = file_->ReadSectors(0, {header_.data(), size_t(readSectors) * kSectorSize});
  if (rc != DB_OK) return rc;

  const uint8_t* s0 = Sector(0);
  const uint8_t* s1 = Sector(1);
  const uint32_t headerSectors = Load32(s0 + header::kHeaderSectorsAt);
  const uint32_t mainSize = Load32(s0 + header::kMainPageSizeAt);
  const uint32_t midleSize = Load32(s0 + header::kMidlePageSizeAt);
  const uint32_t dataSize = Load32(s0 + header::kDataPageSizeAt);
  const uint32_t tables = Load32(s0 + header::kCountTablesAt);
  const uint32_t midlePages = Load32(s0 + header::kCountMidlePagesAt);
  const uint64_t cluster = uint64_t(spc) * kSectorSize;
  bool valid = Load32(s0 + header::kMagic1At) == header::kMagic1 && Load32(s0 + header::kMagic2At) == header::kMagic2 &&
               Load32(s0 + header::kVersionAt) == uint32_t(kFormatVersion) &&
               headerSectors <= readSectors && cluster <= std::numeric_limits<uint32_t>::max() &&
               headerSectors == HeaderAreaSectors(tables, spc) &&
               PageSizeFits(mainSize, uint32_t(cluster)) && PageSizeFits(midleSize, uint32_t(cluster)) &&
               dataSize >= kSectorSize && dataSize % kSectorSize == 0 && dataSize <= kMaxPageSize &&
               Load32(s0 + header::kSectorsPerClusterAt) == spc && Load32(s0 + header::kNameSizeAt) == uint32_t(kNameSize) &&
               tables >= 1 && tables <= uint32_t(kMaxTables) && midlePages >= tables && midlePages <= kMaxFileMidlePages &&
               Load32(s1 + header::kMagic1At) == header::kMagic1 && Load32(s1 + header::kMagic2At) == header::kMagic2;
  if (!valid) return DB_BAD_HEADER;
  geometry_ = Areas(headerSectors, spc, mainSize, tables, midleSize, midlePages, dataSize);
  if (geometry_.dataAreaSector > fileSectors) return DB_BAD_HEADER;
  const uint64_t dataPages = (fileSectors - geometry_.dataAreaSector) / (dataSize / kSectorSize);
  if (dataPages >= 0x80000000u) return DB_BAD_HEADER;
  countTables_ = tables;

  if (wasOpen) *wasOpen = Load32(s1 + header::kVersionAt) != uint32_t(kFormatVersion) ? 1 : 0;
  // Whatever follows the header area in the file is not part of it.
  std::fill(header_.begin() + ptrdiff_t(size_t(headerSectors) * kSectorSize), header_.end(), 0);
  uint8_t* marker = Sector(1);
  std::memset(marker, 0, header::kDbHeaderSize);
  Store32(marker + header::kMagic1At, header::kMagic1);
  Store32(marker + header::kMagic2At, header::kMagic2);
  rc = WriteHeader(1, 1);
  if (rc != DB_OK) return rc;

  buffers_ = std::make_unique<BufferManager>(*file_, geometry_, uint32_t(dataPages));
  rc = buffers_->Init();
  if (rc != DB_OK) return rc;
  tables_.resize(countTables_);
  open_ = true;
  return DB_OK;
}

int32_t Database::GetInfo(int32_t* pVersion, int32_t* pMaxTables, int32_t* pCountParams, int32_t* pNameSize) {
  if (!pVersion || !pMaxTables || !pCountParams || !pNameSize) return DB_BAD_ARGUMENT;
  *pVersion = kFormatVersion;
  *pMaxTables = kMaxTables;
  *pCountParams = kCountParams;
  *pNameSize = kNameSize;
  return DB_OK;
}

int32_t Database::SetParam(uint32_t Index, int32_t Value) {
  if (Index >= uint32_t(kCountParams)) return DB_BAD_ARGUMENT;
  Store32(Sector(0) + header::kParamsAt + 4 * Index, uint32_t(Value));
  Store32(Sector(1) + header::kParamsAt + 4 * Index, uint32_t(Value));
  return WriteHeader(0, 1);
}

int32_t Database::GetParam(uint32_t Index, int32_t* pValue) {
  if (Index >= uint32_t(kCountParams) || !pValue) return DB_BAD_ARGUMENT;
  *pValue = int32_t(Load32(Sector(0) + header::kParamsAt + 4 * Index));
  return DB_OK;
}

int32_t Database::OpenTable(int32_t IdxTable, int32_t, int32_t* pCheckFlags, CLogicalTable** ppTable) {
  if (IdxTable < 0 || uint32_t(IdxTable) >= countTables_ || !pCheckFlags || !ppTable) return DB_BAD_ARGUMENT;
  *ppTable = nullptr;
  auto& cached = tables_[size_t(IdxTable)];
  if (cached) {
    ++references_;
    cached->AddClientReference();
    *pCheckFlags = 0;
    *ppTable = cached.get();
    return DB_OK;
  }
  if (callback_) callback_(userData_, 0);
  std::unique_ptr<LogicalTable> table(new (std::nothrow) LogicalTable(*this, *buffers_, flushEveryCommit_));
  if (!table) return DB_NO_MEMORY;
  const int32_t rc = table->Open(pCheckFlags, uint32_t(IdxTable), userData_, callback_);
  if (rc == DB_OK) {
    ++references_;
    table->AddClientReference();
    *ppTable = table.get();
    cached = std::move(table);
  }
  if (callback_) callback_(userData_, 100);
  return rc;
}

int32_t Database::SetTableName(uint32_t IdxTable, const char* pName, int32_t Length) {
  if (IdxTable >= uint32_t(kMaxTables) || !pName || Length <= 0) return DB_BAD_ARGUMENT;
  const size_t length = size_t(std::min(Length, kNameSize));
  uint8_t* slot = header_.data() + header::kNamesAt + size_t(IdxTable) * kNameSize;
  std::memset(slot, 0, kNameSize);
  std::memcpy(slot, pName, length);
  return DB_OK;
}

int32_t Database::GetTableName(uint32_t IdxTable, char* pName, int32_t Length) {
  if (IdxTable >= uint32_t(kMaxTables) || !pName || Length <= 0) return DB_BAD_ARGUMENT;
  const uint8_t* slot = header_.data() + header::kNamesAt + size_t(IdxTable) * kNameSize;
  std::memcpy(pName, slot, size_t(std::min(Length, kNameSize)));
  if (Length > kNameSize) pName[kNameSize] = '\0';
  return DB_OK;
}

int32_t Database::Reserved(int32_t) { return DB_BAD_FLAGS; }

int32_t Database::GetLastOSError(int32_t* pError) {
  if (!pError) return DB_BAD_ARGUMENT;
  if (!file_) return DB_NO_FILE;
  *pError = int32_t(file_->LastOSError());
  return DB_OK;
}

int32_t Database::ClearLastOSError() {
  if (!file_) return DB_NO_FILE;
  file_->ClearLastOSError();
  return DB_OK;
}

int32_t Database::SetCallback(PROGRESS_CALLBACK pCallback, intptr_t UserData) {
  callback_ = pCallback;
  userData_ = UserData;
  return DB_OK;
}

}  // namespace dorrel
