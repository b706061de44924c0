/*
 * Shows the text records stored with a recording in a panel of the renderer. Make creates the
 * panel for version 3 lists, Show adds the lines of the record due at a given time, and Delete
 * gives the panel up. Show reads a record's header on first use and keeps it in the list, which
 * also remembers the last record shown so that repeated calls for the same one do nothing.
 */
#include "media/text_panel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/frame_list_v3.h"
#include "glimmet/glimmet_api.h"
#include "platform/text.h"
#include "platform/window_surface.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

// The data of one text record is a few short lines; more is damage.
constexpr int32_t kMaxTextBytes = 65536;
constexpr int32_t kPanelLines = 3;

// Index of the record due at ms: the first at or after it when the list is
// complete, else the last one.
int32_t RecordFor(TFrameList_v3& list, int32_t ms) {
  // With DifTime values 0, 4000 and 9000, ms = 5000 gives index 2. Past the last record the result
  // is the last one too, and an empty list gives -1.
  const int32_t count = list.TextList.Count();
  if (list.flEofCorrect) {
    for (int32_t i = 0; i < count; ++i) {
      const auto entry = list.TextList.At(i);
      if (entry && entry->DifTime >= ms) return i;
    }
  }
  return count - 1;
}

// The strings of a record's data: each a 32-bit length and that many
// cp1251 characters, as UTF-8; stops at the first length the data cannot hold.
std::vector<std::string> SplitStrings(std::span<const uint8_t> data, int32_t count) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (int32_t i = 0; i < count && data.size() - at >= 4; ++i) {
    uint32_t length;
    std::memcpy(&length, data.data() + at, 4);
    at += 4;
    // Compared with the bytes left, not added to at, so a huge length cannot wrap round. Strings
    // read before the bad length are kept.
    if (length > data.size() - at) break;
    lines.push_back(platform::Cp1251ToUtf8(
        std::string_view(reinterpret_cast<const char*>(data.data() + at), length)));
    at += length;
  }
  return lines;
}

}  // namespace

void TextPanel::Make(TFrameList& list, CDDWindow* ddObject, platform::HWND window) {
  auto create = Bound<DDCreatePanelFn>(ServiceFunction::DDCreatePanel);
  // An existing panel is left as it is, so calling Make again is harmless.
  if (panel_ != nullptr || ddObject == nullptr || create == nullptr || list.Version != 3) return;
  platform::RECT client;
  if (!platform::GetClientRect(window, &client)) client = {};
  DDPanelDesc desc{};
  desc.left = 20;
  desc.top = 20;
  desc.rightMargin = 0;
  desc.bottomMargin = 80;
  // A client area of 800 x 600 gives a panel of 780 x 500; 100 is the top offset of 20 plus the
  // bottom margin of 80. Small or unreadable windows give 0, not a negative size.
  desc.width = std::max(client.right - client.left - 20, 0);
  desc.height = std::max(client.bottom - client.top - 100, 0);
  desc.flags = kPanelKeepTop | kPanelKeepLeft | kPanelAnchorRight | kPanelAnchorBottom;
  desc.maxLines = kPanelLines;
  panel_ = create(ddObject, &desc);
}

void TextPanel::Delete(CDDWindow* ddObject) {
  auto remove = Bound<DDDeletePanelFn>(ServiceFunction::DDDeletePanel);
  if (panel_ != nullptr && ddObject != nullptr && remove != nullptr) remove(ddObject, panel_);
  // Forgotten even if the renderer could not be asked to remove it; Show then refuses until Make
  // succeeds again.
  panel_ = nullptr;
}

bool TextPanel::Show(TFrameList& base, int32_t ms) {
  auto* list = dynamic_cast<TFrameList_v3*>(&base);
  auto add = Bound<DDAddStringFn>(ServiceFunction::DDAddString);
  if (list == nullptr || panel_ == nullptr || add == nullptr || ms < 0 || list->TextList.Count() == 0) return false;
  const int32_t index = RecordFor(*list, ms);
  if (index < 0 || index == list->LastTextShown) return false;
  // Set before the reads, so a record that fails to load is not tried again until a different one
  // has been due.
  list->LastTextShown = index;
  auto entry = list->TextList.At(index);
  if (!entry) return false;
  if (!entry->HeaderRead) {
    RecordHeader header;
    // Offset points at the record's data; the header lies directly before it.
    if (!list->ReadRecordHeader(entry->Offset - list->TextHeaderSize, &header)) return false;
    entry->HeaderRead = true;
    entry->Time = header.time;
    entry->Size = header.dataSize;
    entry->StrCount = header.strCount;
    // Stores the header fields in the list, so the next Show of this record skips the header read.
    list->TextList.Update(index, [&](TTextInfo& e) { e = *entry; });
  }
  // Checked before the size is allocated and the offset becomes unsigned, since both may come from
  // a damaged file.
  if (entry->Size <= 0 || entry->Size > kMaxTextBytes || entry->Offset < 0 || !list->FileHandle) return false;
  std::vector<uint8_t> data(static_cast<size_t>(entry->Size));
  if (list->FileHandle->readAt(static_cast<uint64_t>(entry->Offset), data) != 0) return false;
  int32_t result = -1;
  for (const std::string& line : SplitStrings(data, entry->StrCount)) {
    // The descriptor points into line, so it is valid only for this pass. An empty string is sent
    // as one space.
    DDStringDesc desc{nullptr, list->TextColor, kPanelTransparentBackground, line.empty() ? " " : line.c_str()};
    result = add(panel_, &desc);
  }
  // Tells how the last line went; a record without any readable string leaves -1 and returns
  // false.
  return result == 0;
}

}  // namespace brisca
