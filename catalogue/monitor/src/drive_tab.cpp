/*
 * Builds and updates the dialog page of one drive: status line, folder list and event list. The
 * functions share their state through a TDriveTab. CreateDriveTabSheet makes a hidden sheet under
 * a parking widget; ShowDriveTab moves it into a tab widget and builds its controls on the first
 * showing; HideDriveTab parks it again with its contents kept. Because the controls come late, the
 * functions that write text or fill lists check first that the tab is built, and SetDriveState
 * also needs it to be shown.
 */
#include "catalogue/drive_tab.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "catalogue/disk_message.h"
#include "catalogue/program_texts.h"
#include "diagnostics/diag_bridge.h"
#include "platform/messagebox.h"
#include "state_icons.h"

namespace korvane {

namespace {

constexpr int kStatusLineHeight = 18;
constexpr int kFoldersHeight = 70;
constexpr int kEventsHeight = 200;
constexpr int kEventsMinimumHeight = 100;
constexpr uint64_t kBytesPerMb = 1'048'576;
constexpr const char* kKeepFreeTarget = "512 Mb";
constexpr const char* kEventBoxCaption = "Disc Event";

QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Index 0 is the text before any state is known, 1 error, 2 preparing and 3 available, which has
// places for two sizes. The index is not checked, so callers must stay within the array.
const std::string& StateText(int index) { return Texts().diskStates[static_cast<size_t>(index)]; }

// The status line: the state text, and beside it the progress bar, which
// stays hidden until some operation has progress to show.
QWidget* BuildStatusLine(TDriveTab& tab, QWidget* sheet) {
  auto* line = new QWidget(sheet);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  // The sizes of an available drive make a long text: it wraps onto a
  // second line rather than being cut. The height is fixed, as a wrapping
  // label would otherwise claim room for the narrowest width it could get.
  tab.statusLabel = new QLabel(Text(StateText(0)), line);
  tab.statusLabel->setWordWrap(true);
  tab.statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for two lines of text: a line spacing of 15 gives 2 * 15 + 2 = 32 pixels, and a very
  // small font still gets 18.
  line->setFixedHeight(std::max(kStatusLineHeight, 2 * tab.statusLabel->fontMetrics().lineSpacing() + 2));
  layout->addWidget(tab.statusLabel);
  tab.progressBar = new QProgressBar(line);
  // The bar is placed by hand and not added to the layout, so the label keeps the full width while
  // the bar is hidden.
  tab.progressBar->setGeometry(180, 4, 200, 10);
  tab.progressBar->setTextVisible(false);
  tab.progressBar->setValue(1);
  tab.progressBar->hide();
  return line;
}

QLayout* BuildKeepFreeLine(TDriveTab& tab, QWidget* sheet) {
  auto* line = new QHBoxLayout;
  tab.keepFreeLabel = new QLabel(Text(Texts().keepFreeCaption), sheet);
  tab.keepFreeValue = new QLabel(kKeepFreeTarget, sheet);
  line->addWidget(tab.keepFreeLabel);
  line->addWidget(tab.keepFreeValue);
  line->addStretch(1);
  return line;
}

// The new list is handed back through the reference, so the caller's TDriveTab field is set before
// the group is returned.
QGroupBox* BuildListGroup(QWidget* sheet, const std::string& caption, int height, QListWidget*& list) {
  auto* group = new QGroupBox(Text(caption), sheet);
  group->setFixedHeight(height);  // the events group lowers its minimum afterwards
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 2, 6, 6);
  list = new QListWidget(group);
  layout->addWidget(list);
  return group;
}

void BuildControls(TDriveTab& tab, platform::HWND boxOwner) {
  DIAG_ASSERT_MSG(tab.statusLabel == nullptr, "drive tab: the status label exists already");
  QWidget* sheet = tab.tabSheet;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  layout->addWidget(BuildStatusLine(tab, sheet));
  layout->addLayout(BuildKeepFreeLine(tab, sheet));
  tab.foldersGroup = BuildListGroup(sheet, Texts().diskFoldersCaption, kFoldersHeight, tab.foldersList);
  tab.foldersList->setSortingEnabled(true);
  layout->addWidget(tab.foldersGroup);
  tab.eventsGroup = BuildListGroup(sheet, Texts().diskEventsCaption, kEventsHeight, tab.eventsList);
  // The events take what the lines above leave, up to their full height,
  // so that a wrapped status text does not push them out of the dialog.
  tab.eventsGroup->setMinimumHeight(kEventsMinimumHeight);
  layout->addWidget(tab.eventsGroup, 1);
  layout->addStretch(0);
  QListWidget* events = tab.eventsList;
  // The list is also the connection's context, so the handler goes away with it. The box owner is
  // copied in when the controls are built, so a different owner passed to a later ShowDriveTab has
  // no effect here.
  QObject::connect(events, &QListWidget::itemDoubleClicked, events, [events, boxOwner](QListWidgetItem*) {
    const QListWidgetItem* selected = events->currentItem();
    if (selected == nullptr || !selected->isSelected()) return;
    platform::MessageBox(boxOwner, selected->text().toStdString(), kEventBoxCaption, platform::MB_OK);
  });
  tab.built = true;
}

}  // namespace

// Counts from A: index 3 gives 'A' + 3, so "D:".
std::string TDriveTab::DriveText() const { return std::string(1, static_cast<char>('A' + driveIndex)) + ":"; }

void CreateDriveTabSheet(TDriveTab& tab, QWidget* parking) {
  tab.tabSheet = new QWidget(parking);
  tab.tabSheet->hide();
}

// Needs a sheet from CreateDriveTabSheet. Showing a tab again in the same tab widget adds no
// second page, and a tab held by another widget is taken out of that one first.
void ShowDriveTab(TDriveTab& tab, QTabWidget* pages, platform::HWND boxOwner) {
  if (tab.tabSheet == nullptr) {
    DIAG_ASSERT_MSG(false, "drive tab: the tab sheet is missing");
    return;
  }
  if (tab.holder != pages) {
    if (tab.holder != nullptr) tab.holder->removeTab(tab.holder->indexOf(tab.tabSheet));
    // The icon comes from the stored picture number, so a picture set while the tab was parked
    // appears now.
    pages->addTab(tab.tabSheet, StateIcon(tab.image), QString::fromStdString(tab.DriveText()));
    tab.holder = pages;
  }
  if (!tab.built) BuildControls(tab, boxOwner);
  tab.tabSheet->show();
}

void HideDriveTab(TDriveTab& tab, QWidget* parking) {
  if (tab.tabSheet == nullptr) {
    DIAG_ASSERT_MSG(false, "drive tab: the tab sheet is missing");
    return;
  }
  if (tab.holder != nullptr) tab.holder->removeTab(tab.holder->indexOf(tab.tabSheet));
  tab.holder = nullptr;
  // Qt's removeTab does not delete the page and leaves its parent as it was; without a new parent
  // the sheet would be destroyed together with the tab widget it has left.
  tab.tabSheet->setParent(parking);
  tab.tabSheet->hide();
}

// The number is kept even without a holder, for ShowDriveTab to draw later.
void SetDriveImage(TDriveTab& tab, int image) {
  tab.image = image;
  if (tab.holder != nullptr) tab.holder->setTabIcon(tab.holder->indexOf(tab.tabSheet), StateIcon(image));
}

void SetDriveState(TDriveTab& tab, int state) {
  DIAG_ASSERT(tab.driveIndex < kDriveLetters);
  DIAG_ASSERT(state >= kDriveStateError && state <= kDriveStatePreparing);
  if (!tab.built || !tab.Shown()) {
    DIAG_ASSERT_MSG(false, "drive tab: state of a tab that is not built or not shown");
    return;
  }
  // A repeated state changes nothing, so sizes already on display are not reset to zero. The
  // picture number is compared with a state number, so matching pictures and states must keep
  // equal values.
  if (tab.image == state) return;
  switch (state) {
    case kDriveStateError:
      SetDriveImage(tab, kImageError);
      tab.statusLabel->setText(Text(StateText(1)));
      break;
    case kDriveStatePreparing:
      SetDriveImage(tab, kImagePreparing);
      tab.statusLabel->setText(Text(StateText(2)));
      break;
    case kDriveStateAvailable:
      SetDriveImage(tab, kImageAvailable);
      // The sizes are not known here; zeros stand in the text until ShowDriveSpace writes the real
      // ones.
      tab.statusLabel->setText(Text(FormatMessageText(StateText(3), {0, 0})));
      break;
    default:
      break;
  }
}

void ShowDriveSpace(TDriveTab& tab, uint64_t totalBytes, uint64_t freeBytes) {
  // Comes first because it sets the picture and writes the text with zeros, which the last line
  // then replaces. On a tab that is not shown it changes nothing, and the picture check below
  // catches that.
  SetDriveState(tab, kDriveStateAvailable);
  if (!tab.built) return;
  if (tab.progressBar->isVisible()) tab.progressBar->hide();
  if (tab.image != kImageAvailable) {
    DIAG_ASSERT_MSG(false, "drive tab: an available drive without its picture");
    return;
  }
  // Whole megabytes, rounded down: 1,572,864 bytes show as 1.
  const auto total = static_cast<int64_t>(totalBytes / kBytesPerMb);
  const auto free = static_cast<int64_t>(freeBytes / kBytesPerMb);
  tab.statusLabel->setText(Text(FormatMessageText(StateText(3), {total, free})));
}

void AddEventLine(TDriveTab& tab, std::string_view line) {
  if (!tab.built) return;
  QListWidget* events = tab.eventsList;
  const int count = events->count();
  // Read before the new line is added, since afterwards the last item is a different one. The
  // selection follows the newest line only for a user who was already at the end.
  const bool lastSelected = count > 0 && events->item(count - 1)->isSelected();
  events->addItem(Text(line));
  if (lastSelected) events->setCurrentRow(events->count() - 1);
  // One line comes in per call, so dropping one oldest line is enough to hold the limit. takeItem
  // gives up ownership, hence the delete.
  if (static_cast<size_t>(events->count()) > kMaxEventLines) delete events->takeItem(0);
}

// Replaces the whole list. The paths come without a drive letter: for D: the path "\KORVANE\" is
// shown as "D:\KORVANE\".
void FillFolders(TDriveTab& tab, const std::vector<std::string>& paths) {
  if (!tab.built) return;
  tab.foldersList->clear();
  const std::string drive = tab.DriveText();
  for (const std::string& path : paths) tab.foldersList->addItem(Text(drive + path));
}

}  // namespace korvane
