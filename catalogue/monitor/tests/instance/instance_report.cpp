/*
 * Turns the state of the monitor's drive tabs into text lines by comparing each tab with what was
 * last told about it in seen_. A timer calls Look for attachments and pictures, while event lines
 * come through a signal of each tab's list, connected once by Watch. Both paths meet in Look,
 * which records a change before telling it, so a change is told once.
 */
#include "instance_report.h"

#include <QAbstractItemModel>
#include <QListWidget>
#include <QTimer>

namespace instance {
namespace {

const char* ImageName(int image) {
  switch (image) {
    case korvane::kImageAvailable:
      return "available";
    case korvane::kImagePreparing:
      return "preparing";
    default:
      return "error";
  }
}

}  // namespace

TabReport::TabReport(const korvane::TArhiveMonitor& monitor, LineSink out, int pollMs)
    : monitor_(monitor), out_(std::move(out)) {
  timer_ = new QTimer;
  QObject::connect(timer_, &QTimer::timeout, [this] { Look(); });
  timer_->start(pollMs);
}

TabReport::~TabReport() { delete timer_; }

// The first server that has the drive wins; "?" stands in when none has it.
std::string TabReport::ServerOf(const std::string& drive) const {
  std::vector<std::string> names;
  monitor_.GetServerNames(names);
  for (const std::string& name : names) {
    const korvane::TArcServer* server = monitor_.FindServer(name);
    if (server != nullptr && server->HasDrive(drive)) return name;
  }
  return "?";
}

void TabReport::Look() {
  for (int32_t index = 0; index < korvane::kDriveLetters; ++index) {
    const korvane::TDriveTab& tab = monitor_.DriveTab(index);
    Seen& seen = seen_[static_cast<size_t>(index)];
    const std::string drive = tab.DriveText();
    if (tab.Shown() != seen.shown) {
      seen.shown = tab.Shown();
      out_(seen.shown ? "attached " + drive + " " + ServerOf(drive) : "released " + drive);
      // Forgets the picture, so a drive attached again gets a state line even when its picture is
      // the same as before.
      if (!seen.shown) seen.image = -1;
    }
    if (seen.shown && tab.image != seen.image) {
      seen.image = tab.image;
      out_("state " + drive + " " + ImageName(tab.image));
    }
    // The events list is used only once the tab is built, and watched is never reset, so a tab
    // released and attached again is not connected twice.
    if (tab.built && !seen.watched) Watch(tab);
  }
}

void TabReport::Watch(const korvane::TDriveTab& tab) {
  // Must be set before tell runs: tell calls Look, which would otherwise enter Watch for this tab
  // again without end.
  seen_[static_cast<size_t>(tab.driveIndex)].watched = true;
  QListWidget* events = tab.eventsList;
  const std::string drive = tab.DriveText();
  // Holds copies of events and drive, because the connection below keeps it after Watch has
  // returned.
  const auto tell = [this, events, drive](int first, int last) {
    // Attachment first, so that a reader sees the drive before its events.
    Look();
    for (int row = first; row <= last; ++row) {
      out_("event " + drive + " " + events->item(row)->text().toStdString());
    }
  };
  // The lines that came while nobody was watching: the controls are made
  // inside the attach itself.
  if (events->count() > 0) tell(0, events->count() - 1);
  // The list is also the connection's context, so Qt drops the connection when the list is
  // destroyed.
  QObject::connect(events->model(), &QAbstractItemModel::rowsInserted, events,
                   [tell](const QModelIndex&, int first, int last) { tell(first, last); });
}

}  // namespace instance
