// The program's icon and the splash picture, drawn rather than stored, so
// the program carries no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace veltro {

QIcon ProgramIcon();
QPixmap SplashPicture();

}  // namespace veltro
