// TfmDiagram, the time diagram: one row of fragment bars per shown channel
// over a date-time axis, a red mark at the master time while playing, and a
// click on the plot that asks to seek there. Each drawing ends with the
// cursor back at the default.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "veltro_views/channel_view.h"
#include "veltro_views/click_guard.h"
#include "veltro_views/time_axis.h"

namespace veltro {

class TfmDiagram : public QWidget {
  Q_OBJECT

 public:
  using TickSource = std::function<uint32_t()>;

  // ticks: the millisecond tick count; the platform's by default.
  explicit TfmDiagram(QWidget* parent = nullptr, TickSource ticks = {});
  TfmDiagram(const TfmDiagram&) = delete;
  TfmDiagram& operator=(const TfmDiagram&) = delete;

  // The rows, bottom first, as the camera list's shown channels. The
  // channels are read at each drawing. REQUIRES: they outlive the next SetRows.
  void SetRows(std::vector<IChannelView*> bottomFirst);
  const std::vector<IChannelView*>& Rows() const { return rows_; }

  // The axis range. An end at or before the start draws an empty axis.
  void SetRange(TDateTime start, TDateTime end);
  // Takes the scale at index (clamped into the scale list): its label format,
  // and the axis end := start + the scale's length.
  void SetScale(int32_t index);
  int32_t ScaleIndex() const { return scaleIndex_; }
  TDateTime RangeStart() const { return start_; }
  TDateTime RangeEnd() const { return end_; }

  // The red mark, with the hint "текущая позиция"; hidden until playing starts.
  void SetMasterTime(TDateTime time);
  TDateTime MasterTime() const { return master_; }
  void SetMarkVisible(bool visible);
  bool MarkVisible() const { return markVisible_; }
  // Clicks seek only while playing.
  void SetPlaying(bool playing) { playing_ = playing; }

  // The plot rectangle in widget coordinates, and the axis laid over it.
  QRect PlotRect() const;
  TimeAxis Axis() const;

  // A left click at x: while playing and on the plot, ClickSeek at the time
  // under x. True when it asked to seek.
  bool ClickAt(int32_t x);
  // Asks to seek to t unless the last accepted click was under
  // ClickGuard::kMinGapMs ago. True when it asked.
  bool ClickSeek(TDateTime t);

 signals:
  void seekRequested(TDateTime time);
  // A click too soon after the last one asks no seek of its own; a seek
  // asked and still waiting may take its time instead.
  void seekRefused(TDateTime time);
  // A line for the port debug window: the value in the port's place, then the text.
  void portTrace(int32_t value, const QString& text);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int32_t LabelWidth() const;
  std::vector<AxisTick> Ticks() const;
  // The widest axis label of the range, at least that of "00:00".
  int32_t AxisLabelWidth() const;
  // Where the red mark is drawn; empty while it is hidden or off the plot.
  QRect MarkRect() const;

  TickSource ticks_;
  ClickGuard guard_;
  std::vector<IChannelView*> rows_;
  TDateTime start_ = 0;
  TDateTime end_ = 0;
  int32_t scaleIndex_;
  TDateTime master_ = 0;
  bool markVisible_ = false;
  bool playing_ = false;
};

}  // namespace veltro
