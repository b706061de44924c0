// Printing a channel's frame to a PDF file over a scripted playback library
// whose saved picture the test chooses: a printable picture makes one page,
// anything else no page at all, and the temporary picture never stays.
#include <QImage>
#include <QPrinter>
#include <filesystem>
#include <fstream>

#include "canal_fixture.h"
#include "frame_print.h"
#include "platform/paths.h"
#include "testing/temp_folder.h"

namespace {

using veltro::FramePrintResult;

// What the scripted library writes for the current frame.
enum class Written { Picture, Nothing, Garbage };
Written g_written = Written::Picture;
QSize g_pictureSize;

brisca_api::Bool WriteScriptedPicture(int32_t, const char* path) {
  const std::string host = platform::ResolvePath(path).value_or("");
  if (g_written == Written::Garbage) std::ofstream(host) << "not a picture";
  if (g_written != Written::Picture) return 1;
  QImage picture(g_pictureSize, QImage::Format_RGB888);
  picture.fill(Qt::darkGreen);
  return picture.save(QString::fromStdString(host), "BMP") ? 1 : 0;
}

class FramePrintTest : public veltro_test::CanalTest {
 protected:
  FramePrintTest() {
    api_ = brisca.Api();
    api_.SaveCurrentFrameToFile = &WriteScriptedPicture;
    g_written = Written::Picture;
    g_pictureSize = QSize(720, 272);
  }

  FramePrintResult Print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf_));
    return veltro::PrintChannelFrame(api_, *canal, imageFolder_, printer);
  }

  veltro::PlaybackApi api_;
  testing_support::TempFolder folder_;
  std::string imageFolder_ = folder_.path() + "\\Image";
  std::string pdf_ = folder_ / "frame.pdf";
};

TEST_F(FramePrintTest, APrintablePictureMakesOnePageAnythingElseNone) {
  StartPlaying(1);
  const struct {
    const char* label;
    Written written;
    QSize size;
    FramePrintResult result;
  } cases[] = {
      {"a half frame", Written::Picture, {720, 272}, FramePrintResult::Printed},
      {"a tall picture", Written::Picture, {272, 720}, FramePrintResult::Printed},
      {"no picture written", Written::Nothing, {}, FramePrintResult::NoPicture},
      {"a file that is no picture", Written::Garbage, {}, FramePrintResult::NoPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(pdf_);
    g_written = c.written;
    g_pictureSize = c.size;
    EXPECT_EQ(Print(), c.result);
    const bool printed = c.result == FramePrintResult::Printed;
    EXPECT_EQ(std::filesystem::exists(pdf_), printed) << "a page only for a picture";
    if (printed) {
      EXPECT_GT(std::filesystem::file_size(pdf_), 1000u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "Image")) << "the image folder is made";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Image/tmp.bmp")) << "the temporary picture is gone";
  }
}

TEST_F(FramePrintTest, NothingIsAskedWithoutAFrameOrAnImageFolder) {
  StartPlaying(1);
  folder_.write("Image", "a file where the folder should be");
  EXPECT_EQ(Print(), FramePrintResult::NoImageFolder);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  EXPECT_EQ(folder_.read("Image"), "a file where the folder should be");

  canal->UnpreparePlay();
  std::filesystem::remove(folder_ / "Image");
  EXPECT_EQ(Print(), FramePrintResult::NoFrame);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Image")) << "nothing done without a frame";
}

}  // namespace
