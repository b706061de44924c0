/*
 * Prepares a database file with chosen tables, hands it to the catalogue and reads the tables
 * back. The file has one user at a time: the catalogue creates and closes it, the engine writes or
 * reads records, and the catalogue opens it again in db. Tests call OpenWith first, work through
 * db, Add or DrainCandidates, and finish with CloseAndRead, which leaves db closed.
 */
#include "fragment_fixture.h"

#include "platform/files.h"

using namespace korvane;

void FragmentTest::OpenWith(const std::map<int32_t, ChannelTables>& channels,
                            const std::vector<TDeleteQueueRecord>& queue) {
  db.Close(kResultStopped);
  platform::DeleteFile(kFile);
  {
    TKVDataBase created(&log_, 1);
    // A failed ASSERT returns from OpenWith and not from the test body, which goes on with db
    // closed.
    ASSERT_EQ(Open(created, kServer, kSerial, clusterSize), 0);
    ASSERT_EQ(created.Close(0), 0);
  }
  WithDatabase([&](CDataBase& engine) {
    for (const auto& [channel, tables] : channels) WriteChannel(engine, channel, tables);
    std::vector<std::vector<uint8_t>> records;
    for (const auto& record : queue) records.push_back(Bytes(record));
    AppendRecords(engine, kDeleteQueueTable, records);
  });
  ASSERT_EQ(Open(db, kServer, kSerial, clusterSize), 0);
  TakeEvents();
}

int32_t FragmentTest::Add(int32_t channel, ArcTime time, const std::string& path, uint32_t sizeKb, uint16_t* ordinal) {
  int32_t index = -1;
  const int32_t found = db.FindPathIndex(channel, path, index);
  if (found != 0) return found;
  TArhivRecord record;
  record.time = time;
  record.pathIndex = static_cast<uint16_t>(index);
  record.sizeKb = sizeKb;
  const int32_t result = db.AddFragment(channel, record);
  // AddFragment fills the ordinal into the record; it is handed on even when the result is a
  // failure.
  if (ordinal != nullptr) *ordinal = record.ordinal;
  return result;
}

StoredTables FragmentTest::CloseAndRead(const std::vector<int32_t>& channels) {
  db.Close(kResultStopped);
  StoredTables stored;
  WithDatabase([&](CDataBase& engine) {
    for (const int32_t channel : channels) {
      ChannelTables& tables = stored.channels[channel];
      tables.fragments = ReadFragments(engine, channel);
      tables.days = ReadDays(engine, channel);
      tables.paths = ReadPathRecords(engine, channel);
    }
    stored.queue = ReadQueue(engine);
  });
  return stored;
}

std::vector<TDeleteCandidate> FragmentTest::DrainCandidates(int limit) {
  std::vector<TDeleteCandidate> taken;
  for (int i = 0; i < limit; ++i) {
    TDeleteCandidate candidate;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(db.NextDeleteCandidate(candidate), 0);
    if (candidate.kind == kNoCandidate) break;
    taken.push_back(candidate);
    EXPECT_EQ(db.RemoveDeleted(candidate.kind, candidate.channel, candidate.time), 0);
  }
  return taken;
}

// Second and ordinal both run from 1: for n = 3 the day record gets second 3 and count 3. Ordinals
// have 16 bits, so 65535 is the largest n that fits.
ChannelTables OneDay(uint32_t day, int n, uint32_t sizeKb) {
  ChannelTables tables;
  for (int i = 1; i <= n; ++i) {
    tables.fragments.push_back(Fragment(At(day, static_cast<uint32_t>(i)), static_cast<uint16_t>(i), 0, sizeKb));
  }
  tables.days.push_back(DayRecord(At(day, static_cast<uint32_t>(n)), static_cast<uint16_t>(n)));
  tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
  return tables;
}

TDeleteQueueRecord Queued(ArcTime time, uint16_t channel, uint16_t pathIndex, uint32_t sizeKb, uint16_t budget) {
  TDeleteQueueRecord record;
  record.time = time;
  record.channel = channel;
  record.pathIndex = pathIndex;
  record.sizeKb = sizeKb;
  record.retryBudget = budget;
  return record;
}
