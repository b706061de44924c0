#include "archive/create_frame_list.h"

#include <exception>

#include "archive/archive_format.h"
#include "archive/debug_line_sink.h"
#include "archive/frame_list_v3.h"
#include "archive/frame_list_versions.h"

namespace brisca {
namespace {

std::unique_ptr<TFrameList> Refuse(OpenRefusal why, OpenRefusal* refusal) {
  if (refusal != nullptr) *refusal = why;
  return nullptr;
}

}  // namespace

std::unique_ptr<TFrameList> CreateFrameListFromFile(int32_t port, std::unique_ptr<platform::File> file,
                                                    const std::string& name, OpenRefusal* refusal) {
  if (refusal != nullptr) *refusal = OpenRefusal::None;
  if (file == nullptr) return Refuse(OpenRefusal::CannotOpen, refusal);

  uint8_t start[12] = {};
  size_t done = 0;
  if (file->readSomeAt(0, start, &done) != platform::ERROR_SUCCESS) return Refuse(OpenRefusal::CannotOpen, refusal);

  std::unique_ptr<TFrameList> list;
  if (done < 8 || !HasFileMagic(start)) {
    list = std::make_unique<TFrameList_v0>(port, std::move(file), name);
  } else {
    const uint32_t version = done >= 12 ? LoadU32(start, 8) : 0;
    switch (version) {
      case 1: list = std::make_unique<TFrameList_v1>(port, std::move(file), name); break;
      case 2: list = std::make_unique<TFrameList_v2>(port, std::move(file), name); break;
      case 3: list = std::make_unique<TFrameList_v3>(port, std::move(file), name); break;
      default: return Refuse(OpenRefusal::UnknownVersion, refusal);
    }
  }
  try {
    list->NotAtEnd = list->OpenFrg();
  } catch (const std::exception& error) {
    // The list is used with what the reading filled before it failed.
    EmitDebugLine(std::string("TFrameList.Create OpenFrg ") + error.what());
    list->NotAtEnd = false;
  }
  if (list->Version == 3 && !list->flEofCorrect) {
    EmitDebugLine("not flEofCorrect");
    return Refuse(OpenRefusal::NotEofCorrect, refusal);
  }
  return list;
}

std::unique_ptr<TFrameList> CreateFrameList(int32_t port, const std::string& path, OpenRefusal* refusal) {
  platform::OpenOptions options;
  options.access = platform::Access::Read;
  options.disposition = platform::Disposition::OpenExisting;
  return CreateFrameListFromFile(port, platform::OpenFile(path, options), path, refusal);
}

}  // namespace brisca
