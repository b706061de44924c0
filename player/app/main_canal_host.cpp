// The main window's answers to its camera channels.
#include <QAction>

#include "main_form.h"
#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace veltro {

bool TfmMain::PauseChecked() const {
  // Nothing plays yet: a channel shows its frame and holds it.
  const bool playing = views_ != nullptr && views_->Playing();
  return !playing || Action("aPause")->isChecked();
}

bool TfmMain::SoundChecked() const { return Action("aSound")->isChecked(); }

bool TfmMain::IsActiveWindow(platform::HWND window) const {
  if (window == nullptr || views_ == nullptr || views_->Area() == nullptr) return false;
  const TCamera* active = views_->Area()->ActiveCamera();
  return active != nullptr && active->Handle() == window;
}

void TfmMain::SendPortDebugLine(int32_t port, std::string_view text) { debug_.SendPortDebugLine(port, text); }

}  // namespace veltro
