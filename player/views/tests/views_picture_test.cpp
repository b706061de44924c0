// Pictures of the views for a person to look at: the camera list beside the
// time diagram, and a 2x2 template whose four windows show test pictures.
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/date_time.h"
#include "fake_channel.h"
#include "platform/window_surface.h"
#include "test_day.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/diagram_scale.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_surface_view.h"
#include "veltro_views/video_window.h"

namespace veltro {
namespace {

QString Artefact(const char* name) {
  QDir().mkpath(KORVANE_ARTEFACTS_DIR);
  return QStringLiteral(KORVANE_ARTEFACTS_DIR "/") + name;
}

// How many distinct colours a picture has: a blank one has one or two.
size_t ColourCount(const QImage& image) {
  std::vector<QRgb> seen;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      const QRgb pixel = image.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
      if (seen.size() > 50) return seen.size();
    }
  }
  return seen.size();
}

TEST(ViewsPictureTest, TheCameraListBesideTheTimeDiagram) {
  std::vector<std::unique_ptr<FakeChannel>> channels;
  const int starts[][2] = {{14, 2}, {14, 31}, {14, 47}};
  for (int32_t i = 0; i < 6; ++i) {
    std::vector<FragmentBar> bars;
    for (const auto& start : starts) {
      const TDateTime from = At(start[0], start[1] + i);
      bars.push_back({from, from + (10.0 + i * 2) / 1440, i == 2 && start[1] == 31});
    }
    channels.push_back(std::make_unique<FakeChannel>(i < 4 ? "KORV-01" : "KORV-02", i % 4, bars));
  }
  QWidget window;
  window.resize(900, 260);
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new TfmControl(&window);
  list->setFixedWidth(200);
  auto* diagram = new TfmDiagram(&window);
  layout->addWidget(list);
  layout->addWidget(diagram);
  QObject::connect(list, &TfmControl::shownChannelsChanged, diagram, [&] { diagram->SetRows(list->ShownChannels()); });
  TRememberedChoices choices;
  for (int32_t channel : {0, 2, 3}) choices.Add("KORV-01", channel);
  choices.Add("KORV-02", 1);
  list->SetChoices(choices);
  for (auto& channel : channels) list->AddChannel(channel.get());
  list->ApplyChecks();
  diagram->SetRange(At(14, 0), At(14, 0));
  diagram->SetScale(kDefaultScaleIndex);
  diagram->SetMasterTime(At(14, 38));
  diagram->SetMarkVisible(true);
  window.show();

  const QImage picture = window.grab().toImage();
  ASSERT_TRUE(picture.save(Artefact("veltro_camera_list_and_diagram.png")));
  EXPECT_EQ(picture.size(), QSize(900, 260));
  EXPECT_GT(ColourCount(picture), 5u);
}

// A test card: colour bars with the window's number in a box.
void DrawTestCard(platform::HWND window, int number) {
  platform::WindowPixels pixels = platform::ReadWindowPixels(window);
  QImage card(pixels.width, pixels.height, QImage::Format_RGB32);
  const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
  QPainter painter(&card);
  for (int i = 0; i < 7; ++i) {
    painter.fillRect(QRect(i * card.width() / 7, 0, card.width() / 7 + 1, card.height()), bars[(i + number) % 7]);
  }
  painter.fillRect(QRect(card.width() / 2 - 40, card.height() / 2 - 25, 80, 50), Qt::black);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(32);
  painter.setFont(font);
  painter.drawText(QRect(card.width() / 2 - 40, card.height() / 2 - 25, 80, 50), Qt::AlignCenter, QString::number(number));
  painter.end();
  platform::DrawIntoWindow(window, [&](const platform::PixelView& view) {
    for (int32_t y = 0; y < view.height && y < card.height(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(card.constScanLine(y));
      for (int32_t x = 0; x < view.width && x < card.width(); ++x) view.pixels[y * view.stride + x] = row[x] & 0xFFFFFF;
    }
  });
}

TEST(ViewsPictureTest, ATwoByTwoTemplateWithFourTestPictures) {
  TShablonArea area;
  area.resize(640, 480);
  area.SetTemplate(kTemplate2x2);
  area.show();
  for (int i = 0; i < 4; ++i) {
    TCamera* window = area.Windows()[static_cast<size_t>(i)];
    window->AssignChannel({"KORV-01", i}, QStringLiteral("KORV-01 [0.%1] Камера %2").arg(i).arg(i + 1));
  }
  area.SetActiveCamera(area.Windows()[1]);
  QCoreApplication::processEvents();
  for (int i = 0; i < 4; ++i) DrawTestCard(area.Windows()[static_cast<size_t>(i)]->Handle(), i + 1);

  const QImage picture = area.grab().toImage();
  ASSERT_TRUE(picture.save(Artefact("veltro_template_2x2.png")));
  EXPECT_EQ(picture.size(), QSize(640, 480));
  // Each window's middle shows its card's black box, and its bars around it.
  for (TCamera* window : area.Windows()) {
    const QPoint middle = window->geometry().topLeft() + window->Surface()->geometry().center();
    EXPECT_EQ(picture.pixelColor(middle.x() - 35, middle.y()), QColor(Qt::black));
    EXPECT_GT(ColourCount(picture.copy(window->geometry())), 6u);
  }
}

}  // namespace
}  // namespace veltro
