#include "test_database.h"

#include <cstring>

#include "entry_points.h"

namespace dorrel_test {

std::vector<DESC_TABLE> SmallTables(int count, int32_t midlePages) {
  std::vector<DESC_TABLE> tables(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    tables[size_t(i)].CountMidlePages = midlePages;
    tables[size_t(i)].TypeRecordSize = (uint32_t(i + 1) << 16) | kRecordSize;
    tables[size_t(i)].pName = nullptr;
  }
  return tables;
}

int32_t CreateSmall(MemoryEnv& env, const std::vector<DESC_TABLE>& tables, const char* path) {
  CDataBase* db = nullptr;
  const int32_t rc = dorrel::CreateDatabase(env, path, 512, 512, 512, tables.data(), int32_t(tables.size()), &db,
                                            nullptr, 0);
  if (db) db->Release();
  return rc;
}

std::vector<uint8_t> MakeRecord(int32_t table, uint32_t sequence) {
  std::vector<uint8_t> record(kRecordSize);
  std::memcpy(record.data(), &table, 4);
  std::memcpy(record.data() + 4, &sequence, 4);
  for (int i = 8; i < kRecordSize; ++i) record[size_t(i)] = uint8_t(sequence * 31 + uint32_t(table) * 7 + uint32_t(i));
  return record;
}

bool ReadRecord(const void* record, int32_t* table, uint32_t* sequence) {
  std::memcpy(table, record, 4);
  std::memcpy(sequence, static_cast<const uint8_t*>(record) + 4, 4);
  return MakeRecord(*table, *sequence) ==
         std::vector<uint8_t>(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + kRecordSize);
}

int32_t AppendOne(CLogicalTable* table, const std::vector<uint8_t>& record) {
  int32_t rc = table->BeginAppend(1);
  if (rc != 0) return rc;
  rc = table->Append(record.data(), 1);
  if (rc != 0) {
    table->Rollback();
    return rc;
  }
  return table->Commit();
}

int32_t DeleteOne(CLogicalTable* table) {
  int32_t rc = table->BeginDeleteFirst(1);
  if (rc != 0) return rc;
  rc = table->DeleteFirst(1);
  if (rc != 0) {
    table->Rollback();
    return rc;
  }
  return table->Commit();
}

TableContent ReadTable(CLogicalTable* table, int32_t tableIndex) {
  TableContent content;
  int32_t count = 0;
  content.code = table->GetCount(&count);
  if (content.code != 0) return content;
  for (int32_t i = 0; i < count;) {
    void* records = nullptr;
    int32_t onPage = 0;
    content.code = table->GetRecords(i, &records, &onPage);
    if (content.code != 0) return content;
    if (onPage < 1 || onPage > count - i) {
      content.wellFormed = false;
      return content;
    }
    for (int32_t k = 0; k < onPage; ++k) {
      int32_t owner = 0;
      uint32_t sequence = 0;
      if (!ReadRecord(static_cast<uint8_t*>(records) + k * kRecordSize, &owner, &sequence) || owner != tableIndex) {
        content.wellFormed = false;
      }
      content.sequences.push_back(sequence);
    }
    i += onPage;
  }
  return content;
}

}  // namespace dorrel_test
