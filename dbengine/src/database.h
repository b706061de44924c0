// CDataBase over one database file: the header area (sector 0 with the
// geometry and the user parameters, the clean-close block in sector 1, the
// table names), creation and opening with their checks, the table cache and
// the clean close.
//
// Close writes every changed DATA page first and the clean-close block last,
// and only when no write failed, so a file that carries the clean marker
// holds everything the engine had.
// Thread-safety: REQUIRES external synchronization (one database, one thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buffer_manager.h"
#include "dorrel/dorrel.h"
#include "logical_table.h"
#include "sector_file.h"
#include "storage_env.h"

namespace dorrel {

class Database final : public CDataBase {
 public:
  // A new object with one reference; null when memory is exhausted.
  static Database* New(StorageEnv& env);

  // Called once, at the last Release, before the object is destroyed.
  void SetOnDestroy(std::function<void(Database*)> onDestroy) { onDestroy_ = std::move(onDestroy); }
  void SetFlushEveryCommit(bool flush) { flushEveryCommit_ = flush; }
  void AddReference() { ++references_; }
  // Synchronous writes that reached the disk so far.
  uint64_t SyncedWrites() const { return file_ ? file_->SyncedWrites() : 0; }

  int32_t Create(const char* path, int32_t mainPageSize, int32_t midlePageSize, int32_t dataPageSize,
                 const DESC_TABLE* tables, int32_t countTables);
  int32_t Open(const char* path, int32_t flags, int32_t* wasOpen);

  int32_t Release() override;
  int32_t GetInfo(int32_t* pVersion, int32_t* pMaxTables, int32_t* pCountParams, int32_t* pNameSize) override;
  int32_t SetParam(uint32_t Index, int32_t Value) override;
  int32_t GetParam(uint32_t Index, int32_t* pValue) override;
  int32_t OpenTable(int32_t IdxTable, int32_t Reserved, int32_t* pCheckFlags, CLogicalTable** ppTable) override;
  int32_t SetTableName(uint32_t IdxTable, const char* pName, int32_t Length) override;
  int32_t GetTableName(uint32_t IdxTable, char* pName, int32_t Length) override;
  int32_t Reserved(int32_t Value) override;
  int32_t GetLastOSError(int32_t* pError) override;
  int32_t ClearLastOSError() override;
  int32_t SetCallback(PROGRESS_CALLBACK pCallback, intptr_t UserData) override;

 private:
  explicit Database(StorageEnv& env);
  ~Database() override;

  int32_t QueryVolume(const char* path, VolumeInfo* volume);
  // The cluster (in sectors) that the open file's header names, when it is
  // one a volume can have; *sectorsPerCluster is left as it is otherwise.
  int32_t ClusterTheFileWasMadeFor(uint32_t* sectorsPerCluster);
  int32_t FormatMainPages(const DESC_TABLE* tables, int32_t countTables);
  int32_t WriteHeader(uint32_t firstSector, uint32_t sectors);
  void CleanClose();
  uint8_t* Sector(uint32_t index) { return header_.data() + size_t(index) * 512; }

  StorageEnv& env_;
  int32_t references_ = 1;
  bool open_ = false;
  bool flushEveryCommit_ = false;
  std::unique_ptr<SectorFile> file_;
  std::unique_ptr<BufferManager> buffers_;
  FileGeometry geometry_;
  uint32_t countTables_ = 0;
  std::vector<uint8_t> header_;  // the header area from sector 0, at least all name slots
  std::vector<std::unique_ptr<LogicalTable>> tables_;
  PROGRESS_CALLBACK callback_ = nullptr;
  intptr_t userData_ = 0;
  std::function<void(Database*)> onDestroy_;
};

}  // namespace dorrel
