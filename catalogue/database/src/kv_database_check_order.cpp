// TKVDataBase.OpenTestTables, the fragment table's own order: every record
// is one file's, found by its name, so its time is a whole second of a day,
// no earlier than the record before it, and no two records name one file.
// A table that breaks this lists wrong fragments for good; its channel is
// emptied and scanned again from its files.
#include <algorithm>
#include <vector>

#include "catalogue/kv_database.h"
#include "table_walk.h"

namespace korvane {

int32_t TKVDataBase::CheckFragmentOrder(int32_t channel, int32_t arhivCount, bool& ordered) {
  ordered = true;
  ArcTime previous = 0;
  // The path indexes of the records at the previous time: one file each.
  std::vector<uint16_t> pathsAtPrevious;
  return ForEachRecord(*channels_[static_cast<size_t>(channel)].arhivTable, 0, arhivCount, TArhivRecord::kSize,
                       [&](const uint8_t* bytes, int32_t position) {
                         const TArhivRecord record = TArhivRecord::Read(bytes);
                         bool fits = record.time % kArcTimePerSecond == 0 && ArcTimeToDay(record.time) != 0 &&
                                     record.time >= previous;
                         if (fits && record.time == previous) {
                           fits = std::find(pathsAtPrevious.begin(), pathsAtPrevious.end(), record.pathIndex) ==
                                  pathsAtPrevious.end();
                         } else {
                           pathsAtPrevious.clear();
                         }
                         if (!fits) {
                           DiagLine("TKVDataBase.OpenTestTables:: Clear ArhivTable(ChanTab=%d) as ArhivRecord(%d) is "
                                    "out of order or repeated! DataBase= ",
                                    {channel, position});
                           ordered = false;
                           return false;
                         }
                         pathsAtPrevious.push_back(record.pathIndex);
                         previous = record.time;
                         return true;
                       });
}

}  // namespace korvane
