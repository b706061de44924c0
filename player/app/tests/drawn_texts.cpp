#include "drawn_texts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QWidget>

namespace {

// Keeps the text of every text item and ignores all other drawing.
class TextCatchingEngine : public QPaintEngine {
 public:
  TextCatchingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { texts.push_back(item.text()); }
  Type type() const override { return QPaintEngine::User; }

  QStringList texts;
};

// A device of the widget's size and resolution, so that its fonts measure
// as they do on screen.
class TextCatcher : public QPaintDevice {
 public:
  explicit TextCatcher(const QWidget& widget) : widget_(widget) {}
  ~TextCatcher() override = default;

  QPaintEngine* paintEngine() const override { return &engine_; }
  QStringList Texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return widget_.width();
      case PdmHeight: return widget_.height();
      case PdmWidthMM: return widget_.widthMM();
      case PdmHeightMM: return widget_.heightMM();
      case PdmDpiX: case PdmPhysicalDpiX: return widget_.logicalDpiX();
      case PdmDpiY: case PdmPhysicalDpiY: return widget_.logicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
    }
    return 0;
  }

 private:
  const QWidget& widget_;
  mutable TextCatchingEngine engine_;
};

}  // namespace

QStringList DrawnTexts(QWidget* widget) {
  TextCatcher catcher(*widget);
  widget->render(&catcher);
  return catcher.Texts();
}
