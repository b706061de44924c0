// Ports, opening and closing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "archive/create_frame_list.h"
#include "debug_lines.h"
#include "media/media_hooks.h"
#include "export_helpers.h"
#include "platform/paths.h"

using brisca_api::Bool;

namespace brisca {
namespace {

std::string PortLine(const char* format, int32_t port) {
  char line[96];
  std::snprintf(line, sizeof line, format, port);
  return line;
}

// A name that is neither a drive path nor absolute is of the current folder.
std::string InCurrentFolder(const std::string& name) {
  if (name.empty() || name.front() == '/' || platform::DriveLetterOf(name)) return name;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? name : (folder / name).string();
}

std::unique_ptr<OpenPort> OpenOn(int32_t listPort, const char* fileName) {
  std::unique_ptr<TFrameList> list = CreateFrameList(listPort, InCurrentFolder(fileName));
  if (list == nullptr) return nullptr;
  auto open = std::make_unique<OpenPort>();
  auto hooks = std::make_shared<MediaHooks>(list.get());
  // Without the renderer's window object the list keeps the creation error.
  if (!hooks->HasWindowObject()) list->LastError = brisca_api::PLAY_ERR_CREATEDDOBJ;
  EngineOptions options;
  options.hooks = std::move(hooks);
  open->engine = std::make_unique<PlayEngine>(std::move(list), std::move(options));
  return open;
}

// An export reads the port's file, so the port keeps it; the port's error
// tells the client why. REQUIRES: GlobalLock held.
bool RefusedWhileExporting(int32_t port) {
  if (!PortHeldByExport(port)) return false;
  if (PlayEngine* engine = EngineAt(port)) engine->List().LastError = brisca_api::PLAY_ERR_EXPORTING;
  return true;
}

// Copies text into a fixed field, cut at a whole UTF-8 character.
void CopyName(const std::string& name, char (&field)[256]) {
  size_t length = std::min(name.size(), sizeof field - 1);
  while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

}  // namespace
}  // namespace brisca

using namespace brisca;

KORVANE_EXPORT int32_t Korv_Play_GetPlayPort(brisca_api::PortKey key) { return TakePlayPort(key); }

KORVANE_EXPORT int32_t Korv_Play_FreePlayPort(int32_t port) { return brisca::FreePlayPort(port); }

KORVANE_EXPORT brisca_api::PortKey Korv_Play_GetHandleByPort(int32_t port) { return KeyOfPort(port); }

KORVANE_EXPORT Bool Korv_Play_OpenFile(int32_t port, const char* fileName) {
  platform::CriticalSectionLock lock(GlobalLock());
  try {
    SendDebugLine(PortLine("Korv_Play_OpenFile Port=%d", port));
    if (port < 0 || port >= kPortCount || fileName == nullptr || RefusedWhileExporting(port)) return 0;
    std::unique_ptr<OpenPort> open = OpenOn(port, fileName);
    if (open == nullptr) return 0;
    StorePort(port, std::move(open));
    return 1;
  } catch (const std::exception& error) {
    SendDebugLine(error.what());
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_OpenFileInfo(int32_t port, const char* fileName) {
  platform::CriticalSectionLock lock(GlobalLock());
  const char* stage = "Korv_Play_OpenFileInfo 2 ";
  try {
    SendDebugLine(PortLine("Korv_Play_OpenFileInfo Port=%d", port));
    if (port < 0 || port >= kPortCount || fileName == nullptr || RefusedWhileExporting(port)) return 0;
    stage = "Korv_Play_OpenFileInfo 1 ";
    std::unique_ptr<OpenPort> open = OpenOn(-1, fileName);
    if (open == nullptr) return 0;
    try {
      ClosePort(port);
    } catch (const std::exception& error) {
      // A failure while freeing the old list is only logged.
      SendDebugLine(std::string("Korv_Play_OpenFileInfo 4 ") + error.what());
    }
    stage = "Korv_Play_OpenFileInfo 3 ";
    StorePort(port, std::move(open));
    return 1;
  } catch (const std::exception& error) {
    SendDebugLine(std::string(stage) + error.what());
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_CloseFile(int32_t port) {
  platform::CriticalSectionLock lock(GlobalLock());
  try {
    if (RefusedWhileExporting(port)) return 0;
    return AsBool(ClosePort(port));
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_GetFileDTime(const char* fileName, brisca_api::TFileHeader* header) {
  if (fileName == nullptr || header == nullptr) return 0;
  try {
    // Only the header is wanted: the temporary list needs no playback thread.
    std::unique_ptr<TFrameList> list = CreateFrameList(-1, fileName);
    if (list == nullptr) return 0;
    header->FileDate = list->FileDate;
    header->FirstFrameTime = list->FirstFrameTime;
    header->LastFrameTime = list->LastFrameTime.load();
    CopyName(list->CameraName, header->CameraName);
    return 1;
  } catch (...) {
    return 0;
  }
}
