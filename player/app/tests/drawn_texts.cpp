/*
 * Collects the texts of a widget by rendering it onto a paint device that makes no picture. The
 * device answers Qt's size and resolution queries from the widget, while its engine records each
 * text item with its box and drops other drawing. The records are copied out before the device
 * goes away, and the plain list of texts is derived from them.
 */
#include "drawn_texts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QWidget>

namespace {

// Keeps the text and box of every text item and ignores all other drawing.
class TextCatchingEngine : public QPaintEngine {
 public:
  // Claiming all features keeps QPainter from emulating transforms or text itself, which could
  // deliver them in another form.
  TextCatchingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    // Text items arrive in untransformed coordinates, so the latest transform is kept until the
    // next change.
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& baseline, const QTextItem& item) override {
    // With the baseline at (10, 20), ascent 12, descent 3 and width 40, the box is 40 by 15 at
    // (10, 8); a transform moving by (5, 0) puts it at (15, 8).
    const QRectF box(baseline.x(), baseline.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts.push_back({item.text(), transform_.mapRect(box)});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;

 private:
  QTransform transform_;
};

// A device of the widget's size and resolution, so that its fonts measure
// as they do on screen.
class TextCatcher : public QPaintDevice {
 public:
  explicit TextCatcher(const QWidget& widget) : widget_(widget) {}
  ~TextCatcher() override = default;

  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<DrawnText>& Texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return widget_.width();
      case PdmHeight: return widget_.height();
      case PdmWidthMM: return widget_.widthMM();
      case PdmHeightMM: return widget_.heightMM();
      case PdmDpiX: case PdmPhysicalDpiX: return widget_.logicalDpiX();
      case PdmDpiY: case PdmPhysicalDpiY: return widget_.logicalDpiY();
      // A ratio of 1 keeps device pixels equal to the widget's own units; the scaled metric below
      // states the same ratio in Qt's fixed-point form.
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
    }
    return 0;
  }

 private:
  const QWidget& widget_;
  // Mutable because paintEngine() is const but must hand out a modifiable engine.
  mutable TextCatchingEngine engine_;
};

}  // namespace

std::vector<DrawnText> DrawnTextBoxes(QWidget* widget) {
  TextCatcher catcher(*widget);
  widget->render(&catcher);
  return catcher.Texts();
}

QStringList DrawnTexts(QWidget* widget) {
  QStringList texts;
  for (const DrawnText& drawn : DrawnTextBoxes(widget)) texts.push_back(drawn.text);
  return texts;
}
