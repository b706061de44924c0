// TfmMain: the main window "Korvane Veltro". It starts the program (the
// playback library, the settings file, the archive catalogue and the
// channels), holds the camera list, the time diagram and the video area in
// its panels, and closes it all down again in order. Its master time, play
// state and debug link are what the camera channels steer by.
//
// Thread-safety: REQUIRES the GUI thread, with a QApplication alive.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/arhive_monitor.h"
#include "common/date_time.h"
#include "platform/window.h"
#include "veltro/archive_search.h"
#include "veltro/canal_host.h"
#include "veltro/debug_line.h"
#include "veltro/fragment.h"
#include "veltro/settings.h"
#include "veltro/sync_play.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QScrollBar;
class QSplitter;
class QTimeEdit;
class QTimer;
class QToolBar;

namespace korvane {
class TConfig;
}

namespace veltro {

class TZastavka;
class MainViews;
class TCamera;

struct MainFormOptions {
  // Folder of the program file: where the settings file lies unless the
  // recorder's registry key names another folder. Empty: the running program's.
  std::string programFolder;
  korvane::TArhiveMonitorOptions monitor;
  // The time diagram's millisecond clock for its click guard; the platform's when empty.
  std::function<uint32_t()> diagramTicks;
  // Makes what the archive search asks out of the archive monitor's side of
  // it; the search asks the monitor's side itself when empty.
  std::function<std::unique_ptr<ISearchCatalogue>(ISearchCatalogue& monitor)> searchCatalogue;
  // How long a search waits for its servers' answers: the catalogue's own
  // time-out for a request, after which no answer comes any more.
  uint32_t searchTimeoutMs = korvane::kArhiveRequestTimeoutMs;
};

class TfmMain : public QMainWindow, public ICanalHost, private ISyncPlayHost {
 public:
  explicit TfmMain(MainFormOptions options = {});
  // Frees the channels, the remembered choices and the archive monitor.
  ~TfmMain() override;
  TfmMain(const TfmMain&) = delete;
  TfmMain& operator=(const TfmMain&) = delete;

  // Starts the program and shows the window. False when start-up failed:
  // its box was shown and the program is to end without the window.
  bool Create();

  // The action of that name ("aExit"), or null.
  QAction* Action(const char* name) const;
  // The splash's text, shown at once; nothing without a splash.
  void ShowStartupStep(const QString& text);
  // Hears every step the splash is given, shown or not (for whoever follows start-up and close).
  void SetStepObserver(std::function<void(const QString&)> observer) { stepObserver_ = std::move(observer); }
  // Loads the catalogue's servers and channels into the camera list and the diagram.
  void LoadChannelList();

  platform::HWND Window() const { return window_; }
  korvane::TArhiveMonitor* Monitor() const { return monitor_.get(); }
  const std::string& SettingsFolder() const { return settingsFolder_; }
  const std::string& ImageFolder() const { return imageFolder_; }
  const std::string& ExportFolder() const { return exportFolder_; }
  TZastavka* Splash() const { return splash_.get(); }
  MainViews* Views() const { return views_.get(); }
  bool Closing() const { return closing_; }
  TDateTime ArchiveStart() const { return archiveStart_; }
  TDateTime ArchiveEnd() const { return archiveEnd_; }
  QWidget* ControlPanel() const { return plForControl_; }
  QWidget* DiagramPanel() const { return plForDiagram_; }
  QWidget* ShowPanel() const { return plForShow_; }
  QLabel* StatusPanel(int index) const { return statusPanels_[static_cast<size_t>(index)]; }

  // What the camera channels ask of the main window. While nothing plays
  // the ports stand still, paused; while playing they follow the play clock.
  TDateTime MasterTime() const override;
  TDateTime RunningTime() const override;
  // The master time as the user or the settings set it.
  void SetMasterTime(TDateTime time) override;
  double SpeedFactor() const override { return play_->SpeedFactor(); }
  bool PauseChecked() const override;
  bool SoundChecked() const override;
  TDateTime PlayRangeStart() const override { return rangeStart_; }
  TDateTime PlayRangeEnd() const override { return rangeEnd_; }
  TDateTime DiagramStart() const override { return rangeStart_; }
  TDateTime DiagramEnd() const override { return rangeEnd_; }
  void FreezeCan(bool freeze) override { play_->FreezeCan(freeze); }
  const TSyncPlay& Play() const { return *play_; }
  // The play-list slot of the active video window's channel, -1 when none.
  int32_t ActiveSlot() const { return activeSlot_; }
  // Moves every shown channel to t, as a click on the diagram asks.
  void Seek(TDateTime t);
  bool IsActiveWindow(platform::HWND window) const override;
  void SendPortDebugLine(int32_t port, std::string_view text) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWidgets();
  void BuildActions();
  void BuildMenus();
  void BuildToolBars();
  void ConnectActions();
  void ConnectTemplateActions();
  void ConnectPlayActions();
  void PlayAction();
  void StartPlay();
  void StopPlay();
  // The window's side of a stop, whether asked for or reached at the range end.
  void PlayStopped();
  void OnTick();
  // One step of the play clock, asked for by a double click on the time panel.
  void SynchroOnce();
  // The automatic template: the checked cameras in list order, one a window.
  void AssignAutoTemplate();
  // Closes the windows without a camera; the others' channels in window
  // order, each window told its channel's slot.
  std::vector<TCanal*> PreparePlayWindows();
  // The play clock's range-edge search: the search of aFindBack or
  // aFindForward; its end, placed or failed, calls EdgeSearchAnswered.
  bool SearchFromEdge(int32_t direction) override;
  void EdgeSearchAnswered();
  void MakeAskedJumpLater() override;
  void ShowError(std::string_view text) override;
  void SetPlayControls(bool on);
  // aSlow and aFast: half or double the speed, shown in the speed panel.
  void ChangeSpeed(bool slower);
  bool TimerRunning() const override;
  void StartTimer(int32_t intervalMs) override;
  void StopTimer() override;
  void Trace(std::string_view unit, std::string_view step, std::string_view text) override;
  // What the main window takes from its views: the diagram's seeks and the active window.
  void ConnectViews();
  // The active window's slot and line in the status bar (cleared when none is active).
  void ShowActiveWindow(const TCamera* window);
  // After the windows were replaced while stopped: none of them is active.
  void ShowWindowsReplaced();
  // Makes the window of that play slot the active one (none when no window has it).
  void ActivatePlaySlot(int32_t slot);
  bool CreateChildWindows();
  void CreateExportFolders();
  void ApplySettings(const TVeltroSettings& settings);
  TVeltroSettings CollectSettings() const;
  void ApplyMenuStyle(int32_t style);
  // Moves (and if need be shrinks) the shown window so its frame lies on a screen.
  void FitOntoScreens();
  void SetPickers(TDateTime time);
  void ToggleView(const char* actionName, QWidget* part);
  void FormClose();
  void ShowArchiveDialog();
  void ShowSeekStarted() override;
  void ShowPlayPosition() override;
  void ApplyScale(int32_t index);
  void ApplyQuickView(int32_t index);
  void RefreshDiagramWindow();
  void RequestFragments();
  void WidenArchiveRange(int64_t& minimum, int64_t& maximum, const std::string& server,
                         int32_t channelIndex);
  void SetArchiveRange(int64_t minimum, int64_t maximum);
  platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnChannelMessage(const std::string& server, int32_t channelIndex);
  void OnFragmentsMessage(const std::string& server, int32_t channelIndex);

  MainFormOptions options_;
  std::function<void(const QString&)> stepObserver_;
  std::map<std::string, QAction*> actions_;
  QSplitter* outerSplit_ = nullptr;
  QSplitter* innerSplit_ = nullptr;
  QWidget* plForControl_ = nullptr;
  QWidget* plForDiagram_ = nullptr;
  QWidget* plForShow_ = nullptr;
  QToolBar* tbPlay_ = nullptr;
  QToolBar* tbInstrum_ = nullptr;
  QToolBar* tbTime_ = nullptr;
  QComboBox* cbxFastView_ = nullptr;
  QComboBox* cbxDiagMashtab_ = nullptr;
  QDateEdit* dateBegin_ = nullptr;
  QTimeEdit* timeBegin_ = nullptr;
  QScrollBar* sbTimePos_ = nullptr;
  QLabel* plInform_ = nullptr;
  QLabel* plPlaySpeed_ = nullptr;
  std::array<QLabel*, 4> statusPanels_{};

  std::unique_ptr<korvane::TConfig> config_;
  std::unique_ptr<TZastavka> splash_;
  std::unique_ptr<MainViews> views_;
  std::unique_ptr<korvane::TArhiveMonitor> monitor_;
  bool monitorStarted_ = false;
  platform::HWND window_ = nullptr;
  TDebugWindowLink debug_;
  std::string settingsFolder_;
  std::string imageFolder_;
  std::string exportFolder_;
  bool closing_ = false;
  bool created_ = false;
  int32_t syncDiffTime_ = 1000;
  int32_t activeSlot_ = -1;
  // The panels' sizes, kept while a panel is hidden.
  int32_t controlWidth_ = 100;
  int32_t diagHeight_ = 120;
  float scaleDays_ = 0;
  TDateTime masterTime_ = 0;
  // Where the window is meant to stand: the remembered or chosen time. Each
  // widening of the archive's range fits this, not the master time an
  // earlier, narrower range had fitted, so channels reported one by one do
  // not drag the position to the first channel's start.
  TDateTime wantedTime_ = 0;
  TDateTime archiveStart_ = 0;
  TDateTime archiveEnd_ = 0;
  TDateTime rangeStart_ = 0;
  TDateTime rangeEnd_ = 0;
  QTimer* tmTickTack_ = nullptr;
  std::unique_ptr<TSyncPlay> play_ = std::make_unique<TSyncPlay>(Playback(), static_cast<ISyncPlayHost&>(*this));

  // Time navigation and the archive search (main_time.cpp, main_search.cpp).
 public:
  // The search for recorded fragments before the diagram window's start
  // (aFindBack) and after its end (aFindForward); the window moves to the
  // hit once every asked server has answered. True while the search is
  // out or once it placed the window; false when nothing was searched.
  bool FindBack();
  bool FindForward();
  // Starts a search in direction -1 or +1 from origin.
  void Search(int32_t direction, TDateTime origin);
  const TArchiveSearch& ArchiveSearch() const { return search_; }

 private:
  void ConnectTimeControls();
  // aDiagPlus (+1) and aDiagMinus (-1): the next longer or shorter scale.
  void StepScale(int32_t step);
  // The user changed the date or time picker.
  void OnPickerChanged();
  // The user moved the position scroll bar.
  void OnTimeScroll(int action);
  void OnSearchMessage(const std::string& server, const korvane::TSearchResult* result);
  // Follows one step of the search; true while it is out or once it placed the window.
  bool TakeSearchStep(const TSearchStep& step);
  TSearchScope SearchScope() const;
  static std::unique_ptr<ISearchCatalogue> MonitorCatalogue(const std::unique_ptr<korvane::TArhiveMonitor>& monitor);

  std::unique_ptr<ISearchCatalogue> monitorCatalogue_ = MonitorCatalogue(monitor_);
  std::unique_ptr<ISearchCatalogue> searchCatalogue_ =
      options_.searchCatalogue ? options_.searchCatalogue(*monitorCatalogue_) : nullptr;
  TArchiveSearch search_{searchCatalogue_ != nullptr ? *searchCatalogue_ : *monitorCatalogue_};
  // Runs while a request waits for its answers.
  QTimer* searchTimer_ = nullptr;

  // The tool actions (main_tools.cpp): save, print and copy a channel's
  // frame or fragment file, reload, display mode, sound, 4:3.
 public:
  // Shows the print dialog for the printer; true when the user confirmed.
  using PrintDialog = std::function<bool(QPrinter& printer)>;
  // The path the fragment is to be copied to, asked in a save dialog that
  // starts in folder (a host path) with fileName; empty when cancelled.
  using SaveFragmentDialog = std::function<QString(const QString& folder, const QString& fileName)>;
  // Stand-ins for the two dialogs; empty ones show the real dialogs.
  void SetToolDialogs(PrintDialog print, SaveFragmentDialog saveFragment);

 private:
  void ConnectToolActions();
  // A video window's menu runs the frame tools on the window's own channel.
  void ConnectWindowTools(TCamera* window);
  // The channel at that slot of the play list while playing, or null.
  TCanal* PlayChannel(int32_t slot) const;
  // The frame tools on the channel at a slot of the play list: the active
  // window's for the actions, a window's own for its menu. Nothing unless
  // playing with a channel at that slot.
  void SaveFrameOfSlot(int32_t slot);
  void PrintFrameOfSlot(int32_t slot);
  void CopyFragmentOfSlot(int32_t slot);
  void RefreshChannels();
  void SwitchDirectX(bool checked);
  void SwitchSound(bool checked);
  void FitVideoArea();
  PrintDialog printDialog_;
  SaveFragmentDialog saveFragmentDialog_;
};

}  // namespace veltro
