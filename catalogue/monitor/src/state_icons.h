// The four pictures of the archive dialog's tabs (DriveImage), drawn on demand.
// REQUIRES: the GUI thread with a QGuiApplication.
#pragma once

#include <QIcon>

namespace korvane {

QIcon StateIcon(int image);

}  // namespace korvane
