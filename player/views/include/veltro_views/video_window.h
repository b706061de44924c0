// TCamera, a video window of the template area: a caption bar over a
// platform window's pixel surface, into which the playback library draws and
// to which it posts its file-end and frame-ready messages. A window shows
// one channel, named by its key; it takes a channel dropped from the camera
// list or chosen from its menu, and swaps places with a window dropped on it.
//
// Thread-safety: REQUIRES the GUI thread (the playback library may draw
// into the surface from any thread).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/window.h"
#include "veltro/canal_host.h"
#include "veltro_views/channel_drag.h"
#include "veltro_views/channel_view.h"
#include "veltro_views/template_geometry.h"

class QMenu;
class QMimeData;

namespace veltro {

class TShablonArea;
class VideoSurfaceView;

class TCamera : public QWidget, public IVideoWindow {
  Q_OBJECT

 public:
  static constexpr int kCaptionHeight = 16;
  static constexpr int kDragThreshold = 10;

  // A window of the area, at (5, 5) with 100 x 100 until placed.
  explicit TCamera(TShablonArea* area);
  ~TCamera() override;
  TCamera(const TCamera&) = delete;
  TCamera& operator=(const TCamera&) = delete;

  // The platform window the playback library draws into and posts to; null
  // once the window was retired.
  platform::HWND Handle() const override { return handle_; }
  // Destroys the platform window and hides this one: nothing reaches it any more.
  void Retire();
  // The close box and the menu's "Закрыть": hides the window and says so.
  void Close();

  const std::optional<ChannelKey>& Channel() const { return channel_; }
  void AssignChannel(const ChannelKey& key, const QString& caption);
  // Back to "Не назначено" with no channel.
  void Unassign();
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  // What the channel shows in the caption bar.
  void SetCaption(std::string_view caption) override {
    SetCaption(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  }
  void Repaint() override { update(); }
  // Fills the surface with the window's background; it stays so, also at
  // another size, until the library draws into it.
  void ShowNoPicture() override;

  bool FullPanel() const { return fullPanel_; }
  void SetFullPanel(bool full) { fullPanel_ = full; }
  bool Active() const { return active_; }
  void SetActive(bool active);
  const CellPct& Cell() const { return cell_; }
  void SetCell(const CellPct& cell) { cell_ = cell; }
  // The channel's slot in the main window's play list, -1 when none.
  int32_t PlaySlot() const { return playSlot_; }
  void SetPlaySlot(int32_t slot) { playSlot_ = slot; }

  VideoSurfaceView* Surface() const { return surface_; }

  // What a drop does: a channel from the camera list is assigned; a window
  // swaps places with the area's active window. False when the data is neither.
  bool AcceptDrop(const QMimeData* mime);
  // The popup menu as it would open now. The caller owns it.
  QMenu* BuildMenu();
  // A choice in the menu's camera list, with the item's check state before
  // the click: a checked item takes the channel away, another one assigns
  // it. Both keep the camera list's checks in step and run its check
  // handling. False when the camera list refused the check.
  bool ChooseCamera(const ChannelKey& key, bool wasChecked);

 signals:
  // The playback library's messages, for the window's channel.
  void fragmentEnded(const veltro::ChannelKey& key);
  void frameReady(const veltro::ChannelKey& key);
  // The window was resized or shown: its channel should draw again.
  void refreshWanted(const veltro::ChannelKey& key);
  // The window took another channel, or none (AssignChannel, Unassign).
  void channelChanged(veltro::TCamera* window);
  // The user closed (hid) the window: its channel is to let go of it.
  void closed(veltro::TCamera* window);
  void exportFragmentRequested(veltro::TCamera* window);
  void saveFrameRequested(veltro::TCamera* window);
  void printFrameRequested(veltro::TCamera* window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  platform::LRESULT OnMessage(uint32_t message);
  QRect CloseBox() const;
  void EmitForChannel(void (TCamera::*signal)(const ChannelKey&), const char* handlerName);

  TShablonArea* area_;
  platform::HWND handle_ = nullptr;
  VideoSurfaceView* surface_ = nullptr;
  std::optional<ChannelKey> channel_;
  QString caption_;
  CellPct cell_;
  bool fullPanel_ = false;
  bool active_ = false;
  int32_t playSlot_ = -1;
  std::optional<QPoint> dragFrom_;
  uint64_t emptyChange_ = 0;  // the surface's change count after it was last emptied
};

}  // namespace veltro
