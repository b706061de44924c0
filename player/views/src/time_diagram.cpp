#include "veltro_views/time_diagram.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "veltro_views/diagram_scale.h"

namespace veltro {
namespace {

const QColor kCream(255, 251, 240);
const QColor kGrid(215, 210, 195);
const QColor kBar(255, 255, 0);
const QColor kFailedBar(255, 0, 0);
const QColor kMark(255, 0, 0);
constexpr int kMarkWidth = 2;
// The hint answers a little beside the mark too: two pixels are hard to point at.
constexpr int kMarkHintSlack = 2;
constexpr int kMargin = 6;
constexpr int kMaxBarHeight = 14;

}  // namespace

TfmDiagram::TfmDiagram(QWidget* parent, TickSource ticks)
    : QWidget(parent),
      ticks_(ticks ? std::move(ticks) : TickSource(&platform::GetTickCount)),
      guard_(ticks_()),
      scaleIndex_(kDefaultScaleIndex) {
  setWindowTitle(QStringLiteral("Диаграмма"));
  setAutoFillBackground(false);
}

void TfmDiagram::SetRows(std::vector<IChannelView*> bottomFirst) {
  rows_ = std::move(bottomFirst);
  update();
}

void TfmDiagram::SetRange(TDateTime start, TDateTime end) {
  start_ = start;
  end_ = end;
  update();
}

void TfmDiagram::SetScale(int32_t index) {
  scaleIndex_ = ClampScaleIndex(index);
  end_ = start_ + ScaleAt(scaleIndex_).days;
  update();
}

void TfmDiagram::SetMasterTime(TDateTime time) {
  if (time == master_) return;
  master_ = time;
  if (markVisible_) update();
}

void TfmDiagram::SetMarkVisible(bool visible) {
  markVisible_ = visible;
  update();
}

int32_t TfmDiagram::LabelWidth() const {
  // Measured to the fraction and rounded up: a column a fraction narrower
  // than its text has the text elided.
  const QFontMetricsF metrics(font());
  int32_t widest = 0;
  for (const IChannelView* row : rows_) {
    const qreal advance = metrics.horizontalAdvance(QString::fromStdString(row->Caption()).trimmed());
    widest = std::max(widest, static_cast<int32_t>(std::ceil(advance)));
  }
  // Long captions may not squeeze the plot below three fifths of the width.
  return std::min(widest + kMargin, width() * 2 / 5);
}

std::vector<AxisTick> TfmDiagram::Ticks() const {
  const DiagramScale& scale = ScaleAt(scaleIndex_);
  return AxisTicks(start_, end_, scale.smallStepSeconds, scale.labelFormat);
}

int32_t TfmDiagram::AxisLabelWidth() const {
  const QFontMetrics metrics(font());
  int32_t widest = metrics.horizontalAdvance(QStringLiteral("00:00"));
  for (const AxisTick& tick : Ticks()) {
    widest = std::max(widest, static_cast<int32_t>(metrics.horizontalAdvance(QString::fromStdString(tick.label))));
  }
  return widest;
}

QRect TfmDiagram::PlotRect() const {
  const QFontMetrics metrics(font());
  // A label centred on a tick at either end of the axis must fit beside the plot.
  const int halfLabel = (AxisLabelWidth() + 1) / 2;
  const int left = kMargin + std::max(LabelWidth(), halfLabel);
  const int right = width() - kMargin - halfLabel;
  const int bottom = height() - metrics.height() - kMargin;
  return QRect(QPoint(left, kMargin), QPoint(std::max(left, right), std::max(kMargin, bottom)));
}

TimeAxis TfmDiagram::Axis() const {
  const QRect plot = PlotRect();
  return {start_, end_, plot.left(), plot.width() - 1};
}

bool TfmDiagram::ClickAt(int32_t x) {
  const TimeAxis axis = Axis();
  if (!playing_ || !XInPlot(axis, x)) return false;
  return ClickSeek(XToTime(axis, x));
}

bool TfmDiagram::ClickSeek(TDateTime t) {
  uint32_t elapsed = 0;
  if (!guard_.Accept(ticks_(), &elapsed)) {
    emit seekRefused(t);
    return false;
  }
  emit portTrace(static_cast<int32_t>(elapsed), QStringLiteral(":LastClickAgo"));
  emit seekRequested(t);
  return true;
}

QRect TfmDiagram::MarkRect() const {
  if (!markVisible_) return {};
  const QRect plot = PlotRect();
  const double x = TimeToX(Axis(), master_);
  if (x < plot.left() || x > plot.right()) return {};
  return {static_cast<int>(std::lround(x)) - kMarkWidth / 2, plot.top(), kMarkWidth, plot.height()};
}

bool TfmDiagram::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  if (MarkRect().adjusted(-kMarkHintSlack, 0, kMarkHintSlack, 0).contains(help->pos())) {
    QToolTip::showText(help->globalPos(), QStringLiteral("текущая позиция"), this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void TfmDiagram::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ClickAt(static_cast<int32_t>(std::lround(event->position().x())));
  QWidget::mouseReleaseEvent(event);
}

void TfmDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kCream);
  const QRect plot = PlotRect();
  const TimeAxis axis = Axis();
  const QFontMetrics metrics(font());

  // Labels that would overlap are thinned to every second, fourth, ... tick.
  const std::vector<AxisTick> ticks = Ticks();
  size_t labelEvery = 1;
  if (ticks.size() > 1) {
    const double spacing = TimeToX(axis, ticks[1].time) - TimeToX(axis, ticks[0].time);
    const int labelWidth = AxisLabelWidth() + kMargin;
    while (spacing * static_cast<double>(labelEvery) < labelWidth && labelEvery < ticks.size()) labelEvery *= 2;
  }
  for (size_t i = 0; i < ticks.size(); ++i) {
    const int x = static_cast<int>(std::lround(TimeToX(axis, ticks[i].time)));
    painter.setPen(kGrid);
    painter.drawLine(x, plot.top(), x, plot.bottom());
    if (i % labelEvery != 0) continue;
    const QString label = QString::fromStdString(ticks[i].label);
    const int labelWidth = metrics.horizontalAdvance(label);
    painter.setPen(Qt::black);
    painter.drawText(x - labelWidth / 2, plot.bottom() + metrics.ascent() + 3, label);
  }

  painter.setPen(Qt::gray);
  painter.drawRect(plot.adjusted(0, 0, -1, -1));

  const auto rowCount = static_cast<int32_t>(rows_.size());
  // Rows lower than a line of text share the labels: a row whose label
  // would overlap the one above it goes without.
  const std::vector<std::optional<int32_t>> labelTops = RowLabelTops(rowCount, plot.top(), plot.height(), metrics.height());
  for (int32_t row = 1; row <= rowCount; ++row) {
    const IChannelView* channel = rows_[static_cast<size_t>(row - 1)];
    const RowBand band = RowBandOf(row, rowCount, plot.top(), plot.height());
    const int centre = band.top + band.height / 2;
    if (const std::optional<int32_t> top = labelTops[static_cast<size_t>(row - 1)]) {
      painter.setPen(Qt::black);
      const QString caption = metrics.elidedText(QString::fromStdString(channel->Caption()).trimmed(), Qt::ElideRight,
                                                 plot.left() - 2 * kMargin);
      painter.drawText(QRect(kMargin, *top, plot.left() - 2 * kMargin, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, caption);
    }
    const int barHeight = std::clamp(band.height * 3 / 5, 2, kMaxBarHeight);
    for (const FragmentBar& bar : channel->Bars()) {
      const BarColumns columns = BarSpan(axis, bar.start, bar.end);
      if (columns.Empty()) continue;
      const QRect box(columns.left, centre - barHeight / 2, columns.right - columns.left + 1, barHeight);
      painter.fillRect(box, bar.openFailed ? kFailedBar : kBar);
      painter.setPen(QColor(110, 110, 0));
      painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
  }

  const QRect mark = MarkRect();
  if (!mark.isEmpty()) painter.fillRect(mark, kMark);
  // Drawn, the diagram is ready: a busy cursor left by whatever built it goes.
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

}  // namespace veltro
