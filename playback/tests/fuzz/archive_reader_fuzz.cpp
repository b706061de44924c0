#include "archive_reader_fuzz.h"

#include "archive/create_frame_list.h"
#include "archive/frame_list_v3.h"
#include "memory_file.h"

namespace archive_test {

void RunArchiveReaders(const uint8_t* data, size_t size) {
  auto file = std::make_unique<MemoryFile>(std::vector<uint8_t>(data, data + size));
  auto list = brisca::CreateFrameListFromFile(-1, std::move(file), "fuzz");
  if (list == nullptr) return;
  list->GetFrameInfo(-5);
  for (int32_t i = 0; i < list->ListCount() && i < 5000; ++i) list->GetFrameInfo(i);
  list->GetFrameInfo(INT32_MAX);
  if (auto* v3 = dynamic_cast<brisca::TFrameList_v3*>(list.get())) {
    for (int32_t i = 0; i < v3->GetTotalSound() && i < 5000; i += 2) {
      int32_t count = 3;
      v3->ReadSoundHeaders(i, &count);
    }
  }
}

}  // namespace archive_test
