// archive-index's work: runs the catalogue's disk worker on a folder mapped
// as a drive, as the program runs it (retries included), until its scan
// and clean have nothing left to do, lists what the disk holds through the
// disk's entry points, and stops the worker so that the database closes.
//
// The worker serves once it is available and runs the cleaner again only
// in a new pass, so a disk that is still short of space after the cleaner
// step of an available pass is stopped and started again, as a new pass.
// A worker that waits for its volume to change (its database was made for
// another cluster size) is asked to try again every 3000 ms, as a user's
// refresh would, since nothing in the run changes the volume. A worker whose
// scan could not read a folder lists it again itself while it serves; the
// run waits for that. A run that reaches its pass or time limit says so on
// err, with where the worker stood; one whose last pass left the scan not
// complete names the folders it could not read on err.
// Runs on the calling thread, which acts as the GUI thread: it owns the
// disk's window and pumps its messages. Not thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/arc_disk.h"
#include "channel_listing.h"

namespace archive_index {

class PrivateDriveMap;

// The diagnostics library, the program's texts and the index engine, bound
// for the time the object lives. ok() is false when the engine is missing.
class EngineBinding {
 public:
  EngineBinding();
  ~EngineBinding();
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct IndexOptions {
  uint32_t keepFreeKb = 524288;
  // Gives up after this many passes (each pass, each retried open, each
  // wait for the volume to change and each retry of a folder the scan could
  // not read counts); 0 = no limit.
  int passes = 0;
  // Gives up after this many seconds, wherever the worker stands; 0 = no limit.
  uint32_t seconds = 0;
  // Set (by a signal handler) to stop early.
  const std::atomic<bool>* interrupted = nullptr;
  // Handed to the worker: its pauses between scan batches, and an observer
  // told where it stands (on the worker thread) after the run's own.
  std::function<void(uint32_t ms)> scanPause;
  std::function<void(const korvane::TPassReport&)> passObserver;
};

struct IndexResult {
  // 0 when the last pass reached availability with its scan complete and
  // the database then closed cleanly; 1 otherwise.
  int exitStatus = 1;
  // A pass completed its scan (every folder read) and its cleaner step deleted nothing.
  bool finished = false;
  int passes = 0;
  std::vector<ChannelSummary> channels;
  uint64_t listingMs = 0;
};

using LineSink = std::function<void(const std::string& line)>;

// Runs the worker on the mapped drive. Event lines ("event KIND CODE TEXT")
// and channel lines go to out, problems to err.
IndexResult RunIndex(const PrivateDriveMap& drive, const IndexOptions& options, const LineSink& out,
                     const LineSink& err);

// This host's name in upper case: the server that owns the disks it indexes.
std::string OwnServerName();

}  // namespace archive_index
