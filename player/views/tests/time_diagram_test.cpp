#include "veltro_views/time_diagram.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

#include "common/date_time.h"
#include "fake_channel.h"
#include "test_day.h"
#include "veltro_views/camera_list.h"

#include <QListWidget>
#include "veltro_views/diagram_scale.h"

namespace veltro {
namespace {

constexpr double kMsPerDay = 86'400'000.0;

// A diagram of 640 x 200 on a tick count the test moves.
class TimeDiagramTest : public testing::Test {
 protected:
  TimeDiagramTest() : diagram_(nullptr, [this] { return now_; }) {
    diagram_.resize(640, 200);
    diagram_.SetRange(At(14, 0), At(15, 0));
  }
  QColor PixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

  uint32_t now_ = 5000;
  TfmDiagram diagram_;
};

TEST_F(TimeDiagramTest, AClickSeeksToTheTimeUnderItAtEveryScale) {
  diagram_.SetPlaying(true);
  QSignalSpy seeks(&diagram_, &TfmDiagram::seekRequested);
  for (int32_t index = 0; index < static_cast<int32_t>(DiagramScales().size()); ++index) {
    const DiagramScale& scale = ScaleAt(index);
    SCOPED_TRACE(scale.item);
    diagram_.SetRange(At(14, 0), At(14, 0));
    diagram_.SetScale(index);
    EXPECT_DOUBLE_EQ(diagram_.RangeEnd(), At(14, 0) + scale.days);
    const QRect plot = diagram_.PlotRect();
    const double msPerPixel = scale.days * kMsPerDay / (plot.width() - 1);
    for (const int x : {plot.left(), plot.left() + plot.width() / 4, plot.right()}) {
      now_ += 1000;
      ASSERT_TRUE(diagram_.ClickAt(x)) << "x " << x;
      const double seekMs = (seeks.takeLast().at(0).toDouble() - At(14, 0)) * kMsPerDay;
      EXPECT_NEAR(seekMs, (x - plot.left()) * msPerPixel, 1.0) << "x " << x;
    }
    now_ += 1000;
    EXPECT_FALSE(diagram_.ClickAt(plot.left() - 1));
    EXPECT_FALSE(diagram_.ClickAt(plot.right() + 1));
  }
}

TEST_F(TimeDiagramTest, ClicksSeekOnlyWhilePlaying) {
  QSignalSpy seeks(&diagram_, &TfmDiagram::seekRequested);
  now_ += 1000;
  EXPECT_FALSE(diagram_.ClickAt(diagram_.PlotRect().center().x()));
  diagram_.SetPlaying(true);
  EXPECT_TRUE(diagram_.ClickAt(diagram_.PlotRect().center().x()));
  EXPECT_EQ(seeks.count(), 1);
}

TEST_F(TimeDiagramTest, ClicksWithin300MsOfTheLastSeekAreIgnored) {
  diagram_.SetPlaying(true);
  QSignalSpy seeks(&diagram_, &TfmDiagram::seekRequested);
  QSignalSpy traces(&diagram_, &TfmDiagram::portTrace);
  QSignalSpy refused(&diagram_, &TfmDiagram::seekRefused);
  now_ += 1000;
  EXPECT_TRUE(diagram_.ClickSeek(At(14, 10)));
  now_ += 250;
  EXPECT_FALSE(diagram_.ClickSeek(At(14, 20)));
  // It asks no seek of its own, but tells its time to a seek still waiting.
  ASSERT_EQ(refused.count(), 1);
  EXPECT_DOUBLE_EQ(refused.at(0).at(0).toDouble(), At(14, 20));
  now_ += 100;
  EXPECT_TRUE(diagram_.ClickSeek(At(14, 30)));
  EXPECT_EQ(refused.count(), 1);
  ASSERT_EQ(seeks.count(), 2);
  EXPECT_DOUBLE_EQ(seeks.at(1).at(0).toDouble(), At(14, 30));
  ASSERT_EQ(traces.count(), 2);
  EXPECT_EQ(traces.at(1).at(0).toInt(), 350);
  EXPECT_EQ(traces.at(1).at(1).toString(), QStringLiteral(":LastClickAgo"));

  TfmDiagram fresh(nullptr, [this] { return now_; });
  fresh.SetPlaying(true);
  now_ += 100;
  EXPECT_FALSE(fresh.ClickSeek(At(14, 0))) << "the creation counts as the last click";
}

TEST_F(TimeDiagramTest, BarsAreDrawnInTheirRowsAndFailedOnesRed) {
  FakeChannel top("A", 0, {{At(14, 10), At(14, 20), false}});
  FakeChannel bottom("A", 1, {{At(14, 30), At(14, 40), true}, {At(13, 0), At(13, 30), false}});
  diagram_.SetRows({&bottom, &top});
  const TimeAxis axis = diagram_.Axis();
  const QRect plot = diagram_.PlotRect();
  const RowBand topBand = RowBandOf(2, 2, plot.top(), plot.height());
  const RowBand bottomBand = RowBandOf(1, 2, plot.top(), plot.height());
  const QImage image = diagram_.grab().toImage();
  const auto xOf = [&](TDateTime t) { return static_cast<int>(std::lround(TimeToX(axis, t))); };
  const int topY = topBand.top + topBand.height / 2;
  const int bottomY = bottomBand.top + bottomBand.height / 2;
  EXPECT_EQ(PixelAt(image, xOf(At(14, 15)), topY), QColor(255, 255, 0));
  EXPECT_EQ(PixelAt(image, xOf(At(14, 35)), bottomY), QColor(255, 0, 0));
  EXPECT_NE(PixelAt(image, xOf(At(14, 35)), topY), QColor(255, 0, 0));
  EXPECT_NE(PixelAt(image, xOf(At(14, 50)), topY), QColor(255, 255, 0)) << "no bar after the fragment";
  EXPECT_NE(PixelAt(image, plot.left() + 1, bottomY), QColor(255, 255, 0)) << "a bar before the range is not drawn";
}

TEST_F(TimeDiagramTest, TheRedMarkStandsAtTheMasterTimeOnlyOnceShown) {
  diagram_.SetMasterTime(At(14, 45));
  const int x = static_cast<int>(std::lround(TimeToX(diagram_.Axis(), At(14, 45))));
  const int y = diagram_.PlotRect().center().y();
  EXPECT_NE(diagram_.grab().toImage().pixelColor(x, y), QColor(255, 0, 0));
  diagram_.SetMarkVisible(true);
  const QImage image = diagram_.grab().toImage();
  EXPECT_EQ(image.pixelColor(x, y), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(x, diagram_.PlotRect().top() + 1), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(x, diagram_.PlotRect().bottom() - 1), QColor(255, 0, 0));
}

TEST_F(TimeDiagramTest, AScaleIndexOutOfTheListIsClamped) {
  diagram_.SetScale(42);
  EXPECT_EQ(diagram_.ScaleIndex(), 5);
  EXPECT_DOUBLE_EQ(diagram_.RangeEnd(), At(14, 0) + 1.0);
  diagram_.SetScale(-3);
  EXPECT_EQ(diagram_.ScaleIndex(), 0);
}

TEST_F(TimeDiagramTest, RowsFollowTheCameraList) {
  FakeChannel a("A", 0);
  FakeChannel b("B", 0);
  TfmControl list;
  list.AddChannel(&a);
  list.AddChannel(&b);
  QObject::connect(&list, &TfmControl::shownChannelsChanged, &diagram_, [&] { diagram_.SetRows(list.ShownChannels()); });
  list.List()->item(0)->setCheckState(Qt::Checked);
  list.List()->item(1)->setCheckState(Qt::Checked);
  ASSERT_EQ(diagram_.Rows().size(), 2u);
  EXPECT_EQ(diagram_.Rows()[1], &a) << "the first item on top";
  list.List()->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(diagram_.Rows().size(), 1u);
}

}  // namespace
}  // namespace veltro
