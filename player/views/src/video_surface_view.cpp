#include "veltro_views/video_surface_view.h"

#include <QEvent>
#include <QPainter>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform_qt/qt_message_backend.h"

namespace veltro {
namespace {

// A drawing thread's request for a repaint.
const QEvent::Type kSurfaceChanged = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Carries a surface change from the drawing thread to the view. The view
// may go while a drawing thread is inside the hook: the lock keeps the view
// alive for the post, and a view that is gone is never posted to (Qt drops
// the events still queued for a view it deletes).
struct VideoSurfaceView::ChangeRelay {
  std::mutex lock;
  VideoSurfaceView* view = nullptr;  // written on the GUI thread under the lock
  std::atomic<bool> pending{false};

  void Changed() {
    if (pending.exchange(true)) return;  // one repaint request in flight is enough
    std::lock_guard hold(lock);
    if (view == nullptr) return;
    platform_qt::PostEventFromAnyThread(view, new QEvent(kSurfaceChanged));
  }
};

VideoSurfaceView::VideoSurfaceView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse and drops belong to the video window around the view.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

VideoSurfaceView::~VideoSurfaceView() { SetWindow(nullptr); }

void VideoSurfaceView::SetWindow(platform::HWND window) {
  if (window_ != nullptr) {
    platform::SetWindowPixelsChangedHook(window_, {});
    std::lock_guard hold(relay_->lock);
    relay_->view = nullptr;
  }
  relay_.reset();
  window_ = window;
  pixels_ = {};
  image_ = {};
  shownChange_ = 0;
  if (window_ == nullptr) return;
  relay_ = std::make_shared<ChangeRelay>();
  relay_->view = this;
  platform::SetWindowPixelsChangedHook(window_, [relay = relay_] { relay->Changed(); });
  FollowSurface();
  update();
}

void VideoSurfaceView::FollowSurface() {
  if (window_ == nullptr) return;
  platform::SetWindowClientSize(window_, width(), height());
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  platform::SetWindowScreenOrigin(window_, {origin.x(), origin.y()});
}

void VideoSurfaceView::resizeEvent(QResizeEvent* event) {
  FollowSurface();
  QWidget::resizeEvent(event);
}

void VideoSurfaceView::moveEvent(QMoveEvent* event) {
  FollowSurface();
  QWidget::moveEvent(event);
}

bool VideoSurfaceView::event(QEvent* event) {
  platform_qt::SeePostedEvents();
  if (event->type() != kSurfaceChanged) return QWidget::event(event);
  if (relay_ != nullptr) relay_->pending = false;
  update();
  return true;
}

void VideoSurfaceView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const uint64_t change = platform::WindowPixelsChangeCount(window_);
  if (window_ != nullptr && change != shownChange_) {
    pixels_ = platform::ReadWindowPixels(window_);
    ++copies_;
    shownChange_ = pixels_.changeCount;
    // RGB32 ignores the top byte, which the surface leaves 0.
    image_ = pixels_.width > 0 && pixels_.height > 0
                 ? QImage(reinterpret_cast<const uchar*>(pixels_.pixels.data()), pixels_.width, pixels_.height,
                          pixels_.width * 4, QImage::Format_RGB32)
                 : QImage();
  }
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
}

}  // namespace veltro
