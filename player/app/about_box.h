// TAboutBox: the program's title, version and icon. GUI thread only.
#pragma once

#include <QDialog>

namespace veltro {

inline constexpr const char* kProgramTitle = "Korvane Veltro";
inline constexpr const char* kProgramVersion = "Version 06.04.09";

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace veltro
