// Start-up of the main window, in the order the program's parts depend on
// one another: the playback library first (nothing plays without it), the
// settings, then the catalogue and the channels it knows.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimeEdit>
#include <QToolBar>
#include <exception>

#include "catalogue/config.h"
#include "diagnostics/diag_bridge.h"
#include "main_form.h"
#include "main_views.h"
#include "platform/messagebox.h"
#include "splash_window.h"
#include "veltro_views/diagram_scale.h"
#include "veltro/playback_library.h"
#include "veltro/screen_fit.h"
#include "veltro/settings_folders.h"

namespace veltro {
namespace {

void ErrorBox(const char* text) {
  platform::MessageBox(nullptr, text, "Korvane Veltro", platform::MB_OK | platform::MB_ICONERROR);
}

std::vector<TScreenRect> Screens() {
  std::vector<TScreenRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    screens.push_back({area.left(), area.top(), area.width(), area.height()});
  }
  return screens;
}

}  // namespace

bool TfmMain::Create() {
  closing_ = false;
  CreateDiagExceptionFilter();
  config_ = options_.programFolder.empty() ? std::make_unique<korvane::TConfig>()
                                           : std::make_unique<korvane::TConfig>(options_.programFolder);
  debug_ = TDebugWindowLink(TDebugWindowLink::FindViewer(), window_);
  debug_.SendDebugLine("Debug Start");
  debug_.SendTraceLine("Main", "Create", "begin");

  splash_ = std::make_unique<TZastavka>();
  splash_->show();
  hide();
  QApplication::setApplicationDisplayName(windowTitle());
  splash_->raise();
  splash_->activateWindow();

  ShowStartupStep(QString::fromUtf8("Загрузка Brisca ..."));
  bool loaded = false;
  try {
    SetDiagExceptionsFilter();
    loaded = LoadPlaybackLibrary();
  } catch (const std::exception& error) {
    DiagOutputLine((std::string("TfmMain.FormCreate:: Exception : ") + error.what()).c_str());
  }
  if (!loaded) {
    ErrorBox("Не удалось загрузить Brisca! Приложение будет закрыто!");
    splash_.reset();
    return false;
  }
  if (debug_.Viewer() != nullptr) Playback().SetDebugWindow(debug_.Viewer());

  ShowStartupStep(QString::fromUtf8("Проверка конфигурации ..."));
  const TSettingsFolders folders = FindSettingsFolders(config_->ProgramFolder());
  settingsFolder_ = folders.SettingsFolder;
  imageFolder_ = folders.ImageFolder;
  exportFolder_ = folders.ExportFolder;

  ShowStartupStep(QString::fromUtf8("Инициализация объектов программы ..."));
  if (!CreateChildWindows()) {
    ErrorBox("Ошибка инициализации! Приложение будет закрыто!");
    splash_.reset();
    return false;
  }

  ShowStartupStep(QString::fromUtf8("Проверка директорий экспорта ..."));
  CreateSettingsSubfolders(folders);

  ShowStartupStep(QString::fromUtf8("Загрузка настроек ..."));
  ApplySettings(ReadSettings(folders.SettingsFile()));
  StatusPanel(0)->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
  StatusPanel(3)->clear();

  ShowStartupStep(QString::fromUtf8("Установка режима отображения ..."));
  Playback().SetDirectXMode(1);
  Action("aDirectX")->setChecked(Playback().GetDirectXMode() != 0);

  // The archive's range is unknown until the catalogue answers; the master
  // time read from the settings stays and is fitted into the archive then.
  archiveStart_ = archiveEnd_ = korvane::Now();
  if (masterTime_ == 0) SetMasterTime(archiveStart_);
  SetPickers(masterTime_);

  monitor_ = std::make_unique<korvane::TArhiveMonitor>(window_, *config_, options_.monitor);
  QCoreApplication::processEvents();
  monitorStarted_ = true;
  DIAG_ASSERT_MSG(monitor_->Start() >= 0, "uMain: the archive monitor did not start");

  ShowStartupStep(QString::fromUtf8("Получение данных из БД ..."));
  LoadChannelList();

  ShowStartupStep(QString::fromUtf8("Подготовка к запуску ..."));
  splash_->hide();
  show();
  FitOntoScreens();
  debug_.SendTraceLine("Main", "Create", "end");
  created_ = true;
  return true;
}

void TfmMain::FitOntoScreens() {
  // Only a shown window knows its frame, which must fit as well.
  const QRect frame = frameGeometry();
  const TScreenRect fitted = FitWindowOnScreens({frame.x(), frame.y(), frame.width(), frame.height()}, Screens());
  if (fitted.Width < frame.width() || fitted.Height < frame.height()) {
    resize(width() - (frame.width() - fitted.Width), height() - (frame.height() - fitted.Height));
  }
  if (fitted.Left != frame.x() || fitted.Top != frame.y()) move(fitted.Left, fitted.Top);
}

bool TfmMain::CreateChildWindows() {
  try {
    SetDiagExceptionsFilter();
    views_ = std::make_unique<MainViews>(plForControl_, plForDiagram_, plForShow_, Playback(), *this,
                                         options_.diagramTicks);
    ConnectViews();
    views_->SetChoicesChanged([this] { RequestFragments(); });
    views_->SetCountText([this](const QString& text) { StatusPanel(1)->setText(text); });
    return true;
  } catch (const std::exception& error) {
    DiagOutputLine((std::string("TfmMain.FormCreate:: Exception : ") + error.what()).c_str());
    views_.reset();
    return false;
  }
}

void TfmMain::ApplySettings(const TVeltroSettings& settings) {
  tbPlay_->setMinimumWidth(140);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    plForDiagram_->setMaximumHeight(std::max(screen->geometry().height() / 2 - 100, 60));
  }
  const TScreenRect fitted = FitWindowOnScreens({settings.Left, settings.Top, settings.Width, settings.Height},
                                                Screens(), minimumWidth(), minimumHeight());
  move(fitted.Left, fitted.Top);
  resize(fitted.Width, fitted.Height);
  controlWidth_ = settings.ControlWidth;
  diagHeight_ = settings.DiagHeight;
  innerSplit_->setSizes({settings.ControlWidth, std::max(fitted.Width - settings.ControlWidth, 1)});
  outerSplit_->setSizes({std::max(fitted.Height - settings.DiagHeight, 1), settings.DiagHeight});
  plForControl_->resize(settings.ControlWidth, plForControl_->height());
  plForDiagram_->resize(plForDiagram_->width(), settings.DiagHeight);

  ApplyMenuStyle(settings.MenuStyle);
  const std::pair<const char*, bool> views[] = {{"aVidInstrum", settings.Instrum},
                                                {"aVidInform", settings.Inform},
                                                {"aVidDiagram", settings.Diagram},
                                                {"aVidControl", settings.Control}};
  for (const auto& [name, shown] : views) {
    if (!shown) Action(name)->trigger();
  }

  const int32_t fastIndex = FitListIndex(settings.FastIndex, cbxFastView_->count(), 0);
  const int32_t scaleIndex = ClampScaleIndex(settings.MashtabIndex);
  cbxFastView_->setCurrentIndex(fastIndex);
  cbxDiagMashtab_->setCurrentIndex(scaleIndex);
  if (fastIndex != 0) {
    ApplyQuickView(fastIndex);
  } else {
    SetMasterTime(settings.Date + settings.Time);
    ApplyScale(scaleIndex);
  }
  syncDiffTime_ = settings.SyncDiffTime;
  Action("aDirectX")->setChecked(settings.DirectX);
  Action("aSound")->setChecked(settings.Sound);
  Action("aFullFrame")->setChecked(settings.FullFrame);
  Action("aDeinter")->setChecked(settings.Deinter);
}

}  // namespace veltro
