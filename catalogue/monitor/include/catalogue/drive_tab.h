// A drive's page in the archive dialog: its state picture and text, the
// free-space target, the drive's archive folders and its event lines. The
// monitor keeps one record per drive letter; the server window of the
// drive's owner fills it while the drive is attached.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QTabWidget;
class QWidget;

namespace korvane {

constexpr int32_t kDriveTabRecords = 27;
constexpr int32_t kDriveLetters = 26;  // A: .. Z: have a tab
constexpr size_t kMaxEventLines = 1000;

// The pictures of the dialog's tabs.
enum DriveImage : int {
  kImageError = 0,  // also a drive that has just been attached
  kImageAvailable = 1,
  kImagePreparing = 2,
  kImageServer = 3,
};

// A drive's state as its events show it.
enum DriveState : int { kDriveStateError = 0, kDriveStateAvailable = 1, kDriveStatePreparing = 2 };

struct TDriveTab {
  int32_t driveIndex = 0;
  bool built = false;      // the controls exist
  bool available = false;  // the last event showed the drive available
  int image = kImageError;
  QWidget* tabSheet = nullptr;
  // The page control the sheet is shown in; null while parked.
  QTabWidget* holder = nullptr;
  QLabel* statusLabel = nullptr;
  QProgressBar* progressBar = nullptr;
  QLabel* keepFreeLabel = nullptr;
  QLabel* keepFreeValue = nullptr;
  QGroupBox* foldersGroup = nullptr;
  QListWidget* foldersList = nullptr;
  QGroupBox* eventsGroup = nullptr;
  QListWidget* eventsList = nullptr;

  bool Shown() const { return holder != nullptr; }
  // "D:"
  std::string DriveText() const;
};

// Makes the record's empty sheet inside parking, hidden.
void CreateDriveTabSheet(TDriveTab& tab, QWidget* parking);
// Moves the sheet into pages and shows it with picture 0, building its
// controls first when they do not exist yet. Double-clicked event lines show
// in a message box owned by boxOwner.
void ShowDriveTab(TDriveTab& tab, QTabWidget* pages, platform::HWND boxOwner);
// Takes the sheet out of its page control and parks it, hidden.
void HideDriveTab(TDriveTab& tab, QWidget* parking);

void SetDriveImage(TDriveTab& tab, int image);
// Changes picture and status text only when the picture differs from the state.
// REQUIRES: the tab is built and shown.
void SetDriveState(TDriveTab& tab, int state);
// Status text of an available drive; sizes in bytes.
void ShowDriveSpace(TDriveTab& tab, uint64_t totalBytes, uint64_t freeBytes);
// Appends a line, keeping the last line selected when it was, and at most
// kMaxEventLines lines.
void AddEventLine(TDriveTab& tab, std::string_view line);
// One line per archive path: the drive text followed by the path.
void FillFolders(TDriveTab& tab, const std::vector<std::string>& paths);

}  // namespace korvane
