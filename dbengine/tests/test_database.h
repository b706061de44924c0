// Shared fixture code for the engine tests: small geometries, records that
// carry their table and sequence number, and whole-table reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dorrel/dorrel.h"
#include "memory_storage.h"

namespace dorrel_test {

constexpr int32_t kRecordSize = 64;
// 512-byte pages: 7 records of 64 bytes per DATA page, 123 DATA pages per MIDL page.
constexpr int32_t kRecordsPerPage = (512 - 20) / kRecordSize;
constexpr int32_t kRefsPerMidle = (512 - 20) / 4;

std::vector<DESC_TABLE> SmallTables(int count, int32_t midlePages);

// The file CreateSmall makes unless told another.
constexpr const char* kSmallDatabasePath = "/db/test.kdb";

// Creates the file in env with 512-byte pages; 0 or the code.
int32_t CreateSmall(MemoryEnv& env, const std::vector<DESC_TABLE>& tables, const char* path = kSmallDatabasePath);

std::vector<uint8_t> MakeRecord(int32_t table, uint32_t sequence);
// True when the record is one MakeRecord made; fills its table and sequence.
bool ReadRecord(const void* record, int32_t* table, uint32_t* sequence);

// Begin, append and commit one record; the first failing code.
int32_t AppendOne(CLogicalTable* table, const std::vector<uint8_t>& record);
int32_t DeleteOne(CLogicalTable* table);

struct TableContent {
  int32_t code = 0;            // first error of the walk
  std::vector<uint32_t> sequences;
  bool wellFormed = true;      // every record made by MakeRecord for this table
};
// Reads every record, oldest first, through GetRecords.
TableContent ReadTable(CLogicalTable* table, int32_t tableIndex);

}  // namespace dorrel_test
