// TShablonArea, the template area: the video windows of the current viewing
// template, laid out by their cells in percent of the area, and the active
// window (the last one clicked), which carries the sound and is the target
// of the frame tools.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "veltro_views/channel_view.h"
#include "veltro_views/template_geometry.h"

namespace veltro {

class TCamera;
class TfmControl;

class TShablonArea : public QWidget {
  Q_OBJECT

 public:
  explicit TShablonArea(QWidget* parent = nullptr);
  ~TShablonArea() override;
  TShablonArea(const TShablonArea&) = delete;
  TShablonArea& operator=(const TShablonArea&) = delete;

  // The camera list that the windows' menus offer and keep in step.
  void SetCameraList(TfmControl* list) { cameraList_ = list; }
  TfmControl* CameraList() const { return cameraList_; }

  // Refused (false, nothing changes) while playing; otherwise the windows
  // of the template kind (template_geometry.h) replace the old ones.
  bool SetTemplate(int32_t kind);
  // Retires every window; no window is active afterwards.
  void ClearWindows();
  TCamera* AddWindow(const CellPct& cell);

  // In creation order.
  const std::vector<TCamera*>& Windows() const { return windows_; }
  // The window showing that channel, or null.
  TCamera* WindowOf(const ChannelKey& key) const;

  TCamera* ActiveCamera() const { return active_; }
  void SetActiveCamera(TCamera* window);
  // Places one window: filling the area when FullPanel (and in front),
  // otherwise in its cell.
  void Relayout(TCamera* window);
  // The active window and target trade places and cells; their sizes stay
  // until the next Relayout.
  void SwapWithActive(TCamera* target);

  void SetPlaying(bool playing) { playing_ = playing; }
  bool Playing() const { return playing_; }

 signals:
  void activeCameraChanged(veltro::TCamera* previous, veltro::TCamera* current);
  // A new window, placed and shown (AddWindow, SetTemplate).
  void windowAdded(veltro::TCamera* window);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<TCamera*> windows_;
  TCamera* active_ = nullptr;
  TfmControl* cameraList_ = nullptr;
  bool playing_ = false;
};

}  // namespace veltro
