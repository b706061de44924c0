// The compressor chooser of AVI exports: it shows the options it is given,
// gives back the user's choice, and as the platform's hook changes the
// options only when confirmed.
#include "compressor_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace veltro {
namespace {

// The first character sits in the lowest byte: 0x4D is 'M', 0x4A 'J', 0x50 'P' and 0x47 'G'.
constexpr uint32_t kMjpg = 0x47504A4D;  // "MJPG"
constexpr uint32_t kH264 = 0x34363248;  // "H264"
constexpr uint32_t kDib = 0x20424944;   // "DIB "

// Outside the offscreen platform the file name carries the platform's name, so that pictures from
// different platforms don't overwrite each other. A failed ASSERT_TRUE leaves only this helper;
// the calling test runs on.
void SavePicture(const QPixmap& picture, const QString& name) {
  ASSERT_TRUE(QDir().mkpath(KORVANE_ARTEFACTS_DIR));
  const QString suffix = QGuiApplication::platformName() == "offscreen" ? "" : "_" + QGuiApplication::platformName();
  EXPECT_TRUE(picture.save(QString(KORVANE_ARTEFACTS_DIR) + "/" + name + suffix + ".png"));
}

TEST(CompressorChooser, ShowsTheGivenOptionsAndGivesBackTheChoice) {
  platform::AVICOMPRESSOPTIONS given;
  given.fccHandler = kMjpg;
  given.dwQuality = 7500;
  given.dwInterleaveEvery = 3;
  TfmCompressorChooser chooser(given);
  EXPECT_EQ(chooser.Compressors()->currentText(), "Motion JPEG");
  // The stored quality is a hundred times the shown one: 7500 reads as 75 here, and the 50 entered
  // below comes back as 5000.
  EXPECT_EQ(chooser.Quality()->value(), 75);
  EXPECT_EQ(chooser.KeyFrameEvery()->value(), 0);
  chooser.show();
  SavePicture(chooser.grab(), "veltro_compressor_chooser");

  chooser.Compressors()->setCurrentIndex(chooser.Compressors()->findText("H.264"));
  chooser.Quality()->setValue(50);
  chooser.KeyFrameEvery()->setValue(10);
  const platform::AVICOMPRESSOPTIONS chosen = chooser.Options();
  EXPECT_EQ(chosen.fccHandler, kH264);
  EXPECT_EQ(chosen.dwQuality, 5000u);
  EXPECT_EQ(chosen.dwKeyFrameEvery, 10u);
  EXPECT_EQ(chosen.dwFlags, platform::AVICOMPRESSF_VALID | platform::AVICOMPRESSF_KEYFRAMES);
  EXPECT_EQ(chosen.dwInterleaveEvery, 3u) << "what the chooser does not show stays";
}

TEST(CompressorChooser, UnknownCompressorsAndNoQualityShowTheDefaults) {
  platform::AVICOMPRESSOPTIONS given;
  given.fccHandler = 0x31323334;
  TfmCompressorChooser chooser(given);
  // Nothing is chosen first: an unlisted code already reads back as kDib from a chooser just
  // built.
  EXPECT_EQ(chooser.Options().fccHandler, kDib);
  EXPECT_EQ(chooser.Quality()->value(), 75);
}

// Answers the modal chooser once it is up.
void AnswerChooser(bool confirm) {
  // Must be called before ShowCompressorDialog, which doesn't return until the chooser closes: the
  // zero timer waits for the dialog's own event loop and fires there.
  QTimer::singleShot(0, [confirm] {
    auto* chooser = qobject_cast<TfmCompressorChooser*>(QApplication::activeModalWidget());
    ASSERT_NE(chooser, nullptr);
    // The choice changes on both paths, so that a rejected chooser has something to discard.
    chooser->Compressors()->setCurrentIndex(chooser->Compressors()->findText("H.264"));
    if (confirm) {
      chooser->accept();
    } else {
      chooser->reject();
    }
  });
}

TEST(CompressorChooser, TheHookChangesTheOptionsOnlyWhenConfirmed) {
  platform::SetCompressorDialogHook(ChooseCompressor);
  platform::AVICOMPRESSOPTIONS options;
  options.fccHandler = kDib;
  AnswerChooser(false);
  EXPECT_FALSE(platform::ShowCompressorDialog(options));
  EXPECT_EQ(options.fccHandler, kDib);
  AnswerChooser(true);
  EXPECT_TRUE(platform::ShowCompressorDialog(options));
  EXPECT_EQ(options.fccHandler, kH264);
  // The hook is not tied to this test's scope, so it is cleared for the tests that follow.
  platform::SetCompressorDialogHook({});
}

}  // namespace
}  // namespace veltro
