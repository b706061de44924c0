#include "veltro_views/video_window.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <exception>
#include <string>

#include "diagnostics/diag_bridge.h"
#include "platform/window_surface.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_surface_view.h"

namespace veltro {
namespace {

const QString kUnassigned = QStringLiteral("Не назначено");
const QColor kDesktop(58, 110, 165);
const QColor kActiveCaption(10, 36, 106);
const QColor kInactiveCaption(128, 128, 128);

void ReportGuarded(const char* handlerName, const char* what) {
  DiagOutputLine((std::string(handlerName) + ":: Exception : " + what).c_str());
}

}  // namespace

TCamera::TCamera(TShablonArea* area) : QWidget(area), area_(area), caption_(kUnassigned) {
  setAcceptDrops(true);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kDesktop);
  setPalette(colours);
  surface_ = new VideoSurfaceView(this);
  surface_->setPalette(colours);
  surface_->hide();
  handle_ = platform::CreateMessageWindow(
      [this](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) { return OnMessage(message); });
  surface_->SetWindow(handle_);
  setGeometry(5, 5, 100, 100);
}

TCamera::~TCamera() { Retire(); }

void TCamera::Retire() {
  if (handle_ == nullptr) return;
  surface_->SetWindow(nullptr);
  platform::DestroyWindow(handle_);
  handle_ = nullptr;
  hide();
}

void TCamera::Close() {
  hide();
  emit closed(this);
}

platform::LRESULT TCamera::OnMessage(uint32_t message) {
  if (message == WM_FRAGMENT_END) EmitForChannel(&TCamera::fragmentEnded, "TCamera.OnFragmentEnded");
  if (message == WM_FRAME_READY) EmitForChannel(&TCamera::frameReady, "TCamera.OnFrameReady");
  return 0;
}

void TCamera::EmitForChannel(void (TCamera::*signal)(const ChannelKey&), const char* handlerName) {
  if (!channel_) return;
  const ChannelKey key = *channel_;  // a handler may reassign the window
  try {
    emit(this->*signal)(key);
  } catch (const std::exception& error) {
    ReportGuarded(handlerName, error.what());
  }
}

void TCamera::AssignChannel(const ChannelKey& key, const QString& caption) {
  channel_ = key;
  surface_->show();
  SetCaption(caption);
  emit channelChanged(this);
}

void TCamera::Unassign() {
  channel_.reset();
  surface_->hide();
  SetCaption(kUnassigned);
  emit channelChanged(this);
}

void TCamera::SetCaption(const QString& caption) {
  caption_ = caption;
  update(0, 0, width(), kCaptionHeight);
}

void TCamera::ShowNoPicture() {
  if (handle_ == nullptr) return;
  const uint32_t background = kDesktop.rgb() & 0xFFFFFFu;
  platform::DrawIntoWindow(handle_, [background](const platform::PixelView& view) {
    for (int32_t y = 0; y < view.height; ++y) std::fill_n(view.pixels + y * view.stride, view.width, background);
  });
  emptyChange_ = platform::WindowPixelsChangeCount(handle_);
}

void TCamera::SetActive(bool active) {
  active_ = active;
  update(0, 0, width(), kCaptionHeight);
}

QRect TCamera::CloseBox() const { return QRect(width() - kCaptionHeight + 2, 2, kCaptionHeight - 4, kCaptionHeight - 4); }

void TCamera::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bar(0, 0, width(), kCaptionHeight);
  painter.fillRect(bar, active_ ? kActiveCaption : kInactiveCaption);
  QFont small = font();
  small.setPixelSize(kCaptionHeight - 5);
  painter.setFont(small);
  painter.setPen(Qt::white);
  const QRect text = bar.adjusted(3, 0, -kCaptionHeight, 0);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(caption_, Qt::ElideRight, text.width()));
  const QRect box = CloseBox();
  painter.fillRect(box, palette().color(QPalette::Button));
  painter.setPen(Qt::black);
  painter.drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3));
  painter.drawLine(box.topRight() + QPoint(-3, 3), box.bottomLeft() + QPoint(3, -3));
  painter.setPen(active_ ? kActiveCaption : kInactiveCaption);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TCamera::resizeEvent(QResizeEvent* event) {
  // A resized surface keeps its old pixels and makes the new ones black.
  const bool empty = handle_ != nullptr && platform::WindowPixelsChangeCount(handle_) == emptyChange_;
  surface_->setGeometry(1, kCaptionHeight, std::max(0, width() - 2), std::max(0, height() - kCaptionHeight - 1));
  if (empty) ShowNoPicture();
  QWidget::resizeEvent(event);
  if (channel_) emit refreshWanted(*channel_);
}

void TCamera::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (channel_) emit refreshWanted(*channel_);
}

void TCamera::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && event->position().y() < kCaptionHeight &&
      CloseBox().contains(event->position().toPoint())) {
    Close();
    return;
  }
  area_->SetActiveCamera(this);
  dragFrom_.reset();
  if (event->button() == Qt::LeftButton) dragFrom_ = event->position().toPoint();
}

void TCamera::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_ || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - *dragFrom_).manhattanLength() < kDragThreshold) return;
  dragFrom_.reset();
  auto* drag = new QDrag(this);
  drag->setMimeData(MakeWindowMime().release());
  drag->exec(Qt::MoveAction);
}

void TCamera::mouseDoubleClickEvent(QMouseEvent*) {
  fullPanel_ = !fullPanel_;
  area_->Relayout(this);
}

void TCamera::dragEnterEvent(QDragEnterEvent* event) {
  if (ReadChannelMime(event->mimeData()) || IsWindowMime(event->mimeData())) event->acceptProposedAction();
}

void TCamera::dragMoveEvent(QDragMoveEvent* event) {
  if (ReadChannelMime(event->mimeData()) || IsWindowMime(event->mimeData())) event->acceptProposedAction();
}

void TCamera::dropEvent(QDropEvent* event) {
  if (AcceptDrop(event->mimeData())) event->acceptProposedAction();
}

bool TCamera::AcceptDrop(const QMimeData* mime) {
  if (const std::optional<DraggedChannel> channel = ReadChannelMime(mime)) {
    AssignChannel(channel->key, channel->caption);
    return true;
  }
  if (IsWindowMime(mime)) {
    area_->SwapWithActive(this);
    return true;
  }
  return false;
}

QMenu* TCamera::BuildMenu() {
  auto* menu = new QMenu(this);
  const bool playing = area_->Playing();
  TfmControl* list = area_->CameraList();
  const IChannelView* own = channel_ && list != nullptr ? list->Find(*channel_) : nullptr;
  const bool hasPicture = own != nullptr && own->ChannelTime() > 0;

  QAction* exportFragment = menu->addAction(QStringLiteral("Экспорт фрагмента ..."), this, [this] { emit exportFragmentRequested(this); });
  QAction* save = menu->addAction(QStringLiteral("Сохранить кадр"), this, [this] { emit saveFrameRequested(this); });
  QAction* print = menu->addAction(QStringLiteral("Печать кадра ..."), this, [this] { emit printFrameRequested(this); });
  for (QAction* tool : {exportFragment, save, print}) {
    tool->setObjectName(tool == save ? "mnSave" : tool == print ? "mnPrint" : "mnSaveFrg");
    tool->setEnabled(hasPicture);
    tool->setVisible(playing);
  }

  QMenu* cameras = menu->addMenu(QStringLiteral("Назначить камеру"));
  cameras->menuAction()->setObjectName("mnCams");
  cameras->menuAction()->setVisible(!playing);
  auto* group = new QActionGroup(cameras);
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  if (list != nullptr) {
    try {
      for (IChannelView* channel : list->Channels()) {
        const ChannelKey key = channel->Key();
        QAction* item = cameras->addAction(QString::fromStdString(channel->Caption()));
        item->setCheckable(true);
        item->setActionGroup(group);
        const bool mine = channel_ && *channel_ == key;
        item->setChecked(mine);
        if (mine) {
          QFont bold = item->font();
          bold.setBold(true);
          item->setFont(bold);
        }
        item->setEnabled(mine || !list->IsChecked(key));
        connect(item, &QAction::triggered, this, [this, key, mine] { ChooseCamera(key, mine); });
      }
    } catch (const std::exception& error) {
      ReportGuarded("TCamera.pmnCamPopup", error.what());
    }
  }

  QAction* close = menu->addAction(QStringLiteral("Закрыть"), this, [this] {
    if (area_->ActiveCamera() != nullptr) area_->ActiveCamera()->Close();
  });
  close->setObjectName("mnClose");
  return menu;
}

void TCamera::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

bool TCamera::ChooseCamera(const ChannelKey& key, bool wasChecked) {
  TfmControl* list = area_->CameraList();
  if (list == nullptr) return false;
  if (wasChecked) {
    Unassign();
    return list->UserSetChecked(key, false);
  }
  const std::optional<ChannelKey> old = channel_;
  if (old) list->SetChecked(*old, false);
  if (!list->UserSetChecked(key, true)) {
    if (old) list->SetChecked(*old, true);
    return false;
  }
  const IChannelView* channel = list->Find(key);
  AssignChannel(key, channel != nullptr ? QString::fromStdString(channel->Caption()) : QString());
  return true;
}

}  // namespace veltro
