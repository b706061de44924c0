// TKVDataBase: a channel's archive paths. The mirror lists the channel's
// paths in PathTable order; a path's position is the index that fragment
// records keep, so the mirror only grows and is never reordered.
#include <string>

#include "catalogue/disk_settings.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "platform/text.h"

namespace korvane {
namespace {

// Path indexes are 16 bits in the records.
constexpr size_t kMaxMirrorPaths = 65536;

}  // namespace

int32_t TKVDataBase::FindPathIndex(int32_t channel, std::string_view path, int32_t& index) {
  if (!ValidChannel(channel, "TKVDataBase.FindPathIndex: channel out of range")) return kResultBadPath;
  if (path.empty() || path.front() != '\\') return kResultBadPath;
  std::string stored = platform::AnsiUpperCase(path);
  if (stored.back() != '\\') stored.push_back('\\');
  if (CheckArchivePath(stored) != ArchivePathCheck::Accepted) return kResultBadPath;

  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  // Held over both the search and the append, so two callers with the same new path cannot add it
  // twice.
  platform::CriticalSectionLock hold(lock_);
  std::vector<TPathMirrorItem>& mirror = state.pathMirror;
  for (const TPathMirrorItem& item : mirror) {
    if (platform::SameTextIgnoreCase(item.path, stored)) {
      index = item.pathIndex;
      return 0;
    }
  }
  if (mirror.size() >= kMaxMirrorPaths) return kResultBadPath;
  // The size before the append is the new item's position: with 3 paths present, the fourth gets
  // index 3.
  index = static_cast<int32_t>(mirror.size());
  mirror.push_back({std::move(stored), index});
  return 0;
}

// Accepts any item of the mirror, including one that FindPathIndex has just added. The text is
// copied out under the lock, so the caller's string does not depend on the mirror.
int32_t TKVDataBase::GetPath(int32_t channel, int32_t index, std::string& path) const {
  if (!ValidChannel(channel, "TKVDataBase.GetPath: channel out of range")) return kResultBadPath;
  const TTabChannel& state = channels_[static_cast<size_t>(channel)];
  platform::CriticalSectionLock hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= state.pathMirror.size()) return kResultBadPath;
  path = state.pathMirror[static_cast<size_t>(index)].path;
  return 0;
}

// Stricter than GetPath: an index above lastPathIndex is refused even if the mirror has it. A
// wrong channel or index only gives false, without a diagnostic, because both may come from a
// record read from the file.
bool TKVDataBase::StoredPath(int32_t channel, int32_t index, std::string& path) const {
  if (channel < 0 || channel >= kChannelCount) return false;
  const TTabChannel& state = channels_[static_cast<size_t>(channel)];
  platform::CriticalSectionLock hold(lock_);
  if (index < 0 || index > state.lastPathIndex || static_cast<size_t>(index) >= state.pathMirror.size()) return false;
  const TPathMirrorItem& item = state.pathMirror[static_cast<size_t>(index)];
  DIAG_ASSERT_MSG(item.pathIndex == index, "TKVDataBase: a path mirror item out of place");
  path = item.path;
  return true;
}

}  // namespace korvane
