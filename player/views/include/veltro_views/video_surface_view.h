// Shows a platform window's pixel surface in a Qt widget. The surface
// takes the widget's size, so the playback library draws at the size shown.
// A change of the surface, from any thread, schedules one repaint; a repaint
// copies the pixels once when they changed and not at all when they did not.
//
// Thread-safety: REQUIRES the GUI thread; the surface may be drawn from any thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/window.h"
#include "platform/window_surface.h"

namespace veltro {

class VideoSurfaceView : public QWidget {
  Q_OBJECT

 public:
  explicit VideoSurfaceView(QWidget* parent = nullptr);
  ~VideoSurfaceView() override;
  VideoSurfaceView(const VideoSurfaceView&) = delete;
  VideoSurfaceView& operator=(const VideoSurfaceView&) = delete;

  // Shows that window's surface (null shows none). REQUIRES: the window
  // lives until another is set or the view goes.
  void SetWindow(platform::HWND window);
  platform::HWND Window() const { return window_; }
  // How often the pixels were copied out of the surface.
  uint64_t CopyCount() const { return copies_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  struct ChangeRelay;
  void FollowSurface();

  platform::HWND window_ = nullptr;
  std::shared_ptr<ChangeRelay> relay_;
  platform::WindowPixels pixels_;
  QImage image_;  // over pixels_, no copy of its own
  uint64_t shownChange_ = 0;
  uint64_t copies_ = 0;
};

}  // namespace veltro
