// Closing the main window: the catalogue stops first (its disk threads end
// and the databases close cleanly), then the settings are written while
// every part of the window still exists.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QTimeEdit>

#include "diagnostics/diag_bridge.h"
#include "main_form.h"
#include "main_views.h"
#include "splash_window.h"
#include "veltro/settings_folders.h"

namespace veltro {

void TfmMain::closeEvent(QCloseEvent* event) {
  if (!closing_) FormClose();
  event->accept();
  QCoreApplication::quit();
}

void TfmMain::FormClose() {
  closing_ = true;
  debug_.SendDebugLine("MainForm Close");
  if (splash_ != nullptr) splash_->show();
  if (monitor_ != nullptr && monitorStarted_) {
    monitor_->Stop();
    monitorStarted_ = false;
  }
  StopPlay();
  if (views_ != nullptr) views_->StopPlayback();

  ShowStartupStep(QString::fromUtf8("Cохранение настроек ..."));
  if (created_) {
    TSettingsFolders folders;
    folders.SettingsFolder = settingsFolder_;
    // A file that cannot be written keeps its last contents whole.
    if (!WriteSettings(folders.SettingsFile(), CollectSettings())) {
      DiagOutputLine(("TfmMain.FormClose: the settings were not written to " + folders.SettingsFile()).c_str());
    }
  }

  ShowStartupStep(QString::fromUtf8("Очистка занятых ресурсов ..."));
  if (views_ != nullptr) views_->FreeControlAndDiagram();
  ShowStartupStep(QString::fromUtf8("Завершение работы ..."));
}

TVeltroSettings TfmMain::CollectSettings() const {
  TVeltroSettings settings;
  settings.Left = x();
  settings.Top = y();
  settings.Width = width();
  settings.Height = height();
  settings.ControlWidth = plForControl_->isVisible() ? plForControl_->width() : controlWidth_;
  settings.DiagHeight = plForDiagram_->isVisible() ? plForDiagram_->height() : diagHeight_;
  settings.MenuStyle = Action("aVidVariant2")->isChecked() ? 2 : 1;
  settings.Instrum = Action("aVidInstrum")->isChecked();
  settings.Inform = Action("aVidInform")->isChecked();
  settings.Diagram = Action("aVidDiagram")->isChecked();
  settings.Control = Action("aVidControl")->isChecked();
  settings.Date = QDate(1899, 12, 30).daysTo(dateBegin_->date());
  settings.Time = timeBegin_->time().msecsSinceStartOfDay() / 86'400'000.0;
  settings.FastIndex = cbxFastView_->currentIndex();
  settings.MashtabIndex = cbxDiagMashtab_->currentIndex();
  settings.SyncDiffTime = syncDiffTime_;
  settings.DirectX = Action("aDirectX")->isChecked();
  settings.Sound = Action("aSound")->isChecked();
  settings.FullFrame = Action("aFullFrame")->isChecked();
  settings.Deinter = Action("aDeinter")->isChecked();
  return settings;
}

}  // namespace veltro
