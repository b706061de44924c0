// The video compressor chooser of AVI exports: the compressor, its quality
// and how often a key frame is written. ChooseCompressor is the platform's
// compressor dialog hook; the AVI writer shows it when the user asks for
// the export settings.
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>

#include "platform/compressor_dialog.h"

class QComboBox;
class QSpinBox;

namespace veltro {

class TfmCompressorChooser : public QDialog {
  Q_OBJECT

 public:
  explicit TfmCompressorChooser(const platform::AVICOMPRESSOPTIONS& options, QWidget* parent = nullptr);

  // The options as chosen: the given ones with the compressor, quality and
  // key frame interval of the dialog.
  platform::AVICOMPRESSOPTIONS Options() const;
  QComboBox* Compressors() const { return compressors_; }
  QSpinBox* Quality() const { return quality_; }
  QSpinBox* KeyFrameEvery() const { return keyFrames_; }

 private:
  platform::AVICOMPRESSOPTIONS given_;
  QComboBox* compressors_;
  QSpinBox* quality_;
  QSpinBox* keyFrames_;
};

// The hook: the chooser, modal; true with options changed when confirmed.
bool ChooseCompressor(platform::AVICOMPRESSOPTIONS& options);

}  // namespace veltro
