// An open database for the tests of the fragment operations: channels (and
// the delete queue) are written through the engine into a fresh database,
// which the catalogue then opens and works on; the tables are read back
// through the engine after a close.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "database_fixture.h"

// The archive day the tests' fragments fall on.
constexpr uint32_t kDay = 150000;

// What a close leaves in the file.
struct StoredTables {
  std::map<int32_t, ChannelTables> channels;
  std::vector<korvane::TDeleteQueueRecord> queue;
};

class FragmentTest : public DatabaseTest {
 protected:
  // Writes the channels and the queue into a fresh database (replacing any
  // earlier one) and opens it (expects 0).
  void OpenWith(const std::map<int32_t, ChannelTables>& channels = {},
                const std::vector<korvane::TDeleteQueueRecord>& queue = {});
  // FindPathIndex, then AddFragment of a record at time with that path and
  // size; the first failing result. ordinal gets the record's ordinal.
  int32_t Add(int32_t channel, korvane::ArcTime time, const std::string& path = "\\KORVANE\\", uint32_t sizeKb = 100,
              uint16_t* ordinal = nullptr);
  // Closes keeping the needs-scan flags, and reads the channels and the queue back.
  StoredTables CloseAndRead(const std::vector<int32_t>& channels);
  // Takes every candidate the cleaner is given until there is none, each
  // reported deleted (RemoveDeleted); at most limit of them.
  std::vector<korvane::TDeleteCandidate> DrainCandidates(int limit = 1000);

  korvane::TKVDataBase db{&log_, 1};
  // The cluster size the database is made for (its DATA page size follows it).
  uint32_t clusterSize = kCluster;
};

// n fragments of one day, one per second from second 1, with path index 0,
// their day record and the path "\KORVANE\".
ChannelTables OneDay(uint32_t day, int n, uint32_t sizeKb = 100);
korvane::TDeleteQueueRecord Queued(korvane::ArcTime time, uint16_t channel, uint16_t pathIndex = 0,
                                   uint32_t sizeKb = 100, uint16_t budget = 10000);
