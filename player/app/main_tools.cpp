// The main window's tool actions: save, print and copy the frame or
// fragment file of a playing channel (the active window's, or from a video
// window's menu that window's own), reload the channel list, the display
// mode, the sound of the active window, and the 4:3 fit of the video area.
#include <QAction>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSplitter>

#include "diagnostics/diag_bridge.h"
#include "frame_print.h"
#include "main_form.h"
#include "main_views.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "veltro/fragment_copy.h"
#include "veltro/frame_file_name.h"
#include "veltro/playback_library.h"
#include "veltro/video_area_fit.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/video_window.h"

namespace veltro {
namespace {

// Playback stands paused while a dialog is open and runs on afterwards if it ran before.
class PausedWhileAsked {
 public:
  explicit PausedWhileAsked(TfmMain& main) : main_(main), wasPaused_(main.Play().Paused()) {
    if (!wasPaused_) main_.Action("aPause")->trigger();
  }
  ~PausedWhileAsked() {
    if (!wasPaused_ && main_.Play().PlaybackOn() && main_.Play().Paused()) main_.Action("aPause")->trigger();
  }
  PausedWhileAsked(const PausedWhileAsked&) = delete;
  PausedWhileAsked& operator=(const PausedWhileAsked&) = delete;

 private:
  TfmMain& main_;
  bool wasPaused_;
};

// A host path for the dialogs, which know nothing of the system's drive paths.
QString HostFolder(const std::string& folder) {
  const std::optional<std::string> host = platform::ResolvePath(folder);
  return QString::fromStdString(host.value_or(std::string()));
}

void ResizeSplit(QSplitter* split, int grown, int shrunk, int pixels) {
  QList<int> sizes = split->sizes();
  sizes[grown] += pixels;
  sizes[shrunk] -= pixels;
  split->setSizes(sizes);
}

}  // namespace

void TfmMain::SetToolDialogs(PrintDialog print, SaveFragmentDialog saveFragment) {
  printDialog_ = std::move(print);
  saveFragmentDialog_ = std::move(saveFragment);
}

void TfmMain::ConnectToolActions() {
  connect(Action("aSaveBmp"), &QAction::triggered, this, [this] { SaveFrameOfSlot(activeSlot_); });
  connect(Action("aPrintBmp"), &QAction::triggered, this, [this] { PrintFrameOfSlot(activeSlot_); });
  connect(Action("aSaveFrg"), &QAction::triggered, this, [this] { CopyFragmentOfSlot(activeSlot_); });
  connect(Action("aRefresh"), &QAction::triggered, this, [this] { RefreshChannels(); });
  connect(Action("aDirectX"), &QAction::triggered, this, [this](bool checked) { SwitchDirectX(checked); });
  connect(Action("aSound"), &QAction::triggered, this, [this](bool checked) { SwitchSound(checked); });
  connect(Action("a4x3"), &QAction::triggered, this, [this] { FitVideoArea(); });
}

void TfmMain::ConnectWindowTools(TCamera* window) {
  // The window's slot is read when chosen: it is given when playing starts.
  connect(window, &TCamera::saveFrameRequested, this, [this](TCamera* w) { SaveFrameOfSlot(w->PlaySlot()); });
  connect(window, &TCamera::printFrameRequested, this, [this](TCamera* w) { PrintFrameOfSlot(w->PlaySlot()); });
  connect(window, &TCamera::exportFragmentRequested, this, [this](TCamera* w) { CopyFragmentOfSlot(w->PlaySlot()); });
}

TCanal* TfmMain::PlayChannel(int32_t slot) const {
  const std::vector<TCanal*>& channels = play_->PlayChannels();
  if (!play_->PlaybackOn() || slot < 0 || static_cast<size_t>(slot) >= channels.size()) return nullptr;
  return channels[static_cast<size_t>(slot)];
}

void TfmMain::SaveFrameOfSlot(int32_t slot) {
  if (TCanal* channel = PlayChannel(slot)) channel->SaveFrame(imageFolder_);
}

void TfmMain::PrintFrameOfSlot(int32_t slot) {
  const TCanal* asked = PlayChannel(slot);
  if (asked == nullptr) return;
  PausedWhileAsked paused(*this);
  QPrinter printer(QPrinter::HighResolution);
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the page goes to a PDF file beside the saved frames.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string name = SavedFrameName(asked->FrameTime(), asked->CameraName()) + ".pdf";
    printer.setOutputFileName(HostFolder(imageFolder_) + "/" + QString::fromStdString(name));
  }
  bool confirmed = false;
  if (printDialog_) {
    confirmed = printDialog_(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  // The dialog's own event loop may have ended playback meanwhile.
  TCanal* channel = PlayChannel(slot);
  if (!confirmed || channel == nullptr) return;
  const FramePrintResult result = PrintChannelFrame(Playback(), *channel, imageFolder_, printer);
  if (const std::string error = FramePrintError(result); !error.empty()) {
    DiagOutputLine(("TfmMain.aPrintBmpExecute:: Exception : " + error).c_str());
  }
}

void TfmMain::CopyFragmentOfSlot(int32_t slot) {
  TCanal* channel = PlayChannel(slot);
  if (channel == nullptr || channel->Current() == nullptr) return;
  const std::string source = channel->Current()->Path;
  PausedWhileAsked paused(*this);
  const QString folder = HostFolder(exportFolder_);
  const QString name = QString::fromStdString(platform::ExtractFileName(source));
  QString target;
  if (saveFragmentDialog_) {
    target = saveFragmentDialog_(folder, name);
  } else {
    QFileDialog dialog(this, QString::fromUtf8("Экспортировать фрагмент архива"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("frg");
    dialog.setNameFilter(QString::fromUtf8("Фрагменты архива \"Korvane\" (*.frg)"));
    // An existing file is refused by the copy itself, with its own box.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(name);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) target = dialog.selectedFiles()[0];
  }
  if (target.isEmpty()) return;
  if (!CopyFragmentFile(source, target.toStdString())) {
    platform::MessageBox(window_, "Ошибка при сохранении файла !", "Korvane Veltro",
                         platform::MB_OK | platform::MB_ICONERROR);
  }
}

void TfmMain::RefreshChannels() {
  LoadChannelList();
  // The check handling asks for the checked channels' fragments again.
  if (views_ != nullptr && views_->Control() != nullptr) views_->Control()->ApplyChecks();
  RequestFragments();
  if (monitor_ != nullptr && monitorStarted_) monitor_->Refresh();
}

void TfmMain::SwitchDirectX(bool checked) {
  Trace("SDK", "SetDXMode", "begin");
  // The check has already turned; it stays turned only when the library takes the mode.
  const bool taken = Playback().SetDirectXMode != nullptr && Playback().SetDirectXMode(checked ? 1 : 0) != 0;
  if (!taken) Action("aDirectX")->setChecked(!checked);
  Trace("SDK", "SetDXMode", "end");
}

void TfmMain::SwitchSound(bool checked) {
  if (TCanal* channel = PlayChannel(activeSlot_)) channel->SetChannelSound(checked);
}

void TfmMain::FitVideoArea() {
  const VideoAreaFit fit = FitVideoAreaTo4x3(plForShow_->width(), plForShow_->height(), !plForDiagram_->isHidden(),
                                             !plForControl_->isHidden());
  if (fit.diagramGrowth != 0) ResizeSplit(outerSplit_, 1, 0, fit.diagramGrowth);
  if (fit.controlGrowth != 0) ResizeSplit(innerSplit_, 0, 1, fit.controlGrowth);
  if (fit.windowWidthChange != 0 || fit.windowHeightChange != 0) {
    resize(width() + fit.windowWidthChange, height() + fit.windowHeightChange);
  }
}

}  // namespace veltro
