#include "veltro_views/camera_list.h"

#include <QApplication>
#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "veltro_views/channel_drag.h"

namespace veltro {
namespace {

constexpr int kListDragThreshold = 50;

// The list box starts a drag of the pressed camera once the mouse has moved
// far enough; a video window takes the drop.
class CameraListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
    QListWidget::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if ((event->buttons() & Qt::LeftButton) && (event->position().toPoint() - pressAt_).manhattanLength() >= kListDragThreshold) {
      if (QListWidgetItem* item = itemAt(pressAt_)) {
        DraggedChannel channel{{item->data(Qt::UserRole).toString().toStdString(), item->data(Qt::UserRole + 1).toInt()},
                               item->text()};
        auto* drag = new QDrag(this);
        drag->setMimeData(MakeChannelMime(channel).release());
        drag->exec(Qt::CopyAction);
        return;
      }
    }
    QListWidget::mouseMoveEvent(event);
  }

 private:
  QPoint pressAt_;
};

}  // namespace

TfmControl::TfmControl(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Контроль"));
  pages_ = new QTabWidget(this);
  list_ = new CameraListBox(pages_);
  list_->setObjectName(QStringLiteral("lbCams"));
  pages_->addTab(list_, QStringLiteral("Камеры"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
  connect(list_, &QListWidget::itemChanged, this, &TfmControl::OnItemChanged);
  connect(list_, &QListWidget::itemDoubleClicked, this, &TfmControl::OnItemDoubleClicked);
}

TfmControl::~TfmControl() = default;

void TfmControl::ClearChannels() {
  updating_ = true;
  list_->clear();
  updating_ = false;
  channels_.clear();
  shown_.clear();
}

void TfmControl::InsertChannel(int32_t position, IChannelView* channel) {
  if (position < 0 || position > static_cast<int32_t>(channels_.size())) position = static_cast<int32_t>(channels_.size());
  const ChannelKey key = channel->Key();
  updating_ = true;
  auto* item = new QListWidgetItem(QString::fromStdString(channel->Caption()));
  item->setData(Qt::UserRole, QString::fromStdString(key.serverName));
  item->setData(Qt::UserRole + 1, key.channelIndex);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  const bool check = choices_.Holds(key.serverName, key.channelIndex) && CheckedCount() < kMaxChecked;
  item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
  list_->insertItem(position, item);
  updating_ = false;
  channels_.insert(channels_.begin() + position, channel);
}

int32_t TfmControl::IndexOf(const ChannelKey& key) const {
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (channels_[i]->Key() == key) return static_cast<int32_t>(i);
  }
  return -1;
}

IChannelView* TfmControl::Find(const ChannelKey& key) const {
  const int32_t index = IndexOf(key);
  return index < 0 ? nullptr : channels_[static_cast<size_t>(index)];
}

QListWidgetItem* TfmControl::ItemOf(const ChannelKey& key) const {
  const int32_t index = IndexOf(key);
  return index < 0 ? nullptr : list_->item(index);
}

bool TfmControl::IsChecked(const ChannelKey& key) const {
  const QListWidgetItem* item = ItemOf(key);
  return item != nullptr && item->checkState() == Qt::Checked;
}

int32_t TfmControl::CheckedCount() const {
  int32_t count = 0;
  for (int i = 0; i < list_->count(); ++i) count += list_->item(i)->checkState() == Qt::Checked ? 1 : 0;
  return count;
}

void TfmControl::SetItemChecked(QListWidgetItem* item, bool checked) {
  updating_ = true;
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  updating_ = false;
}

bool TfmControl::SetChecked(const ChannelKey& key, bool checked) {
  QListWidgetItem* item = ItemOf(key);
  if (item == nullptr) return false;
  if (checked && item->checkState() != Qt::Checked && CheckedCount() >= kMaxChecked) return false;
  SetItemChecked(item, checked);
  return true;
}

bool TfmControl::UserSetChecked(const ChannelKey& key, bool checked) {
  if (!SetChecked(key, checked)) return false;
  ApplyChecks();
  emit camerasChangedByUser();
  return true;
}

void TfmControl::OnItemChanged(QListWidgetItem* item) {
  if (updating_) return;
  // The item is already checked here: a count above the limit refuses this
  // very item, whichever item happens to be selected.
  if (item->checkState() == Qt::Checked && CheckedCount() > kMaxChecked) {
    SetItemChecked(item, false);
    return;
  }
  ApplyChecks();
  emit camerasChangedByUser();
}

void TfmControl::OnItemDoubleClicked(QListWidgetItem* item) {
  if (item == nullptr || !list_->isEnabled()) return;
  const int row = list_->row(item);
  UserSetChecked(channels_[static_cast<size_t>(row)]->Key(), item->checkState() != Qt::Checked);
}

void TfmControl::ApplyChecks() {
  NumberRows();
  choices_.Clear();
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (list_->item(static_cast<int>(i))->checkState() != Qt::Checked) continue;
    const ChannelKey key = channels_[i]->Key();
    choices_.Add(key.serverName, key.channelIndex);
  }
  emit shownChannelsChanged();
}

void TfmControl::ShowChecks() {
  NumberRows();
  emit shownChannelsChanged();
}

void TfmControl::NumberRows() {
  shown_.clear();
  int32_t row = 0;
  for (size_t i = channels_.size(); i-- > 0;) {
    if (list_->item(static_cast<int>(i))->checkState() == Qt::Checked) {
      channels_[i]->SetShown(true, ++row);
      shown_.push_back(channels_[i]);
    } else {
      channels_[i]->SetShown(false, 0);
    }
  }
  handledCount_ = row;
}

IChannelView* TfmControl::FindShown(const ChannelKey& key) const {
  const auto found = std::find_if(shown_.begin(), shown_.end(), [&](IChannelView* c) { return c->Key() == key; });
  return found == shown_.end() ? nullptr : *found;
}

QString TfmControl::StatusText() const {
  return QStringLiteral("Выбрано камер: %1 (%2 макс.)").arg(handledCount_).arg(kMaxChecked);
}

void TfmControl::SetPlaying(bool playing) { list_->setEnabled(!playing); }

}  // namespace veltro
