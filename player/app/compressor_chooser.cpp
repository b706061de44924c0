#include "compressor_chooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>

namespace veltro {
namespace {

constexpr uint32_t FourCc(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

struct Compressor {
  const char* name;
  uint32_t handler;
};

// What the AVI writer compresses with.
constexpr std::array<Compressor, 4> kCompressors = {{
    {"Full frames (uncompressed)", FourCc("DIB ")},
    {"Motion JPEG", FourCc("MJPG")},
    {"MPEG-4", FourCc("FMP4")},
    {"H.264", FourCc("H264")},
}};

// The writer's own quality when the options name none.
constexpr int kDefaultQualityPercent = 75;

}  // namespace

TfmCompressorChooser::TfmCompressorChooser(const platform::AVICOMPRESSOPTIONS& options, QWidget* parent)
    : QDialog(parent), given_(options) {
  setWindowTitle("Video Compression");
  compressors_ = new QComboBox(this);
  for (const Compressor& c : kCompressors) compressors_->addItem(c.name, QVariant::fromValue(c.handler));
  const int current = compressors_->findData(QVariant::fromValue(options.fccHandler));
  compressors_->setCurrentIndex(current >= 0 ? current : 0);

  quality_ = new QSpinBox(this);
  quality_->setRange(1, 100);
  quality_->setSuffix(" %");
  quality_->setValue(options.dwQuality == 0 ? kDefaultQualityPercent
                                            : static_cast<int>(std::min<uint32_t>(options.dwQuality, 10000) / 100));

  keyFrames_ = new QSpinBox(this);
  keyFrames_->setRange(0, 1000);
  keyFrames_->setSpecialValueText("compressor's choice");
  keyFrames_->setSuffix(" frames");
  keyFrames_->setValue(static_cast<int>(std::min<uint32_t>(options.dwKeyFrameEvery, 1000)));

  auto* form = new QFormLayout;
  form->addRow("Compressor:", compressors_);
  form->addRow("Quality:", quality_);
  form->addRow("Key frame every:", keyFrames_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

platform::AVICOMPRESSOPTIONS TfmCompressorChooser::Options() const {
  platform::AVICOMPRESSOPTIONS options = given_;
  options.fccType = FourCc("vids");
  options.fccHandler = compressors_->currentData().value<uint32_t>();
  options.dwQuality = static_cast<uint32_t>(quality_->value()) * 100;
  options.dwKeyFrameEvery = static_cast<uint32_t>(keyFrames_->value());
  options.dwFlags = platform::AVICOMPRESSF_VALID;
  if (options.dwKeyFrameEvery != 0) options.dwFlags |= platform::AVICOMPRESSF_KEYFRAMES;
  return options;
}

bool ChooseCompressor(platform::AVICOMPRESSOPTIONS& options) {
  TfmCompressorChooser chooser(options);
  if (chooser.exec() != QDialog::Accepted) return false;
  options = chooser.Options();
  return true;
}

}  // namespace veltro
