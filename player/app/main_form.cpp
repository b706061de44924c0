#include "main_form.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "catalogue/config.h"
#include "diagnostics/diag_bridge.h"
#include "main_actions.h"
#include "main_views.h"
#include "shortcuts_before_editors.h"
#include "splash_window.h"
#include "veltro/playback_library.h"
#include "veltro_views/diagram_scale.h"

namespace veltro {
namespace {

constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 500;

const char* const kQuickViewNames[] = {"указать", "за 10 минут", "за 1 час", "за 6 часов", "за сегодня", "за вчера"};

// The time panel plInform: a double click moves the play clock at once.
class TimePanel : public QLabel {
 public:
  TimePanel(std::function<void()> doubleClicked, QWidget* parent)
      : QLabel(parent), doubleClicked_(std::move(doubleClicked)) {}

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) doubleClicked_();
    QLabel::mouseDoubleClickEvent(event);
  }

 private:
  std::function<void()> doubleClicked_;
};

QWidget* Panel(const char* name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  return panel;
}

}  // namespace

TfmMain::TfmMain(MainFormOptions options) : options_(std::move(options)) {
  setObjectName("fmMain");
  setWindowTitle(QString::fromLatin1("Korvane Veltro"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(800, 600);
  BuildActions();
  BuildWidgets();
  BuildMenus();
  BuildToolBars();
  ConnectActions();
  new ShortcutsBeforeEditors(this);
  window_ = platform::CreateMessageWindow(
      [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return HandleMessage(message, wParam, lParam);
      });
  debug_.SetSender(window_);
}

TfmMain::~TfmMain() {
  debug_.SendDebugLine("MainForm Destroy");
  if (views_ != nullptr) views_->FreeChannels();
  // The monitor's windows and threads are gone only after its Stop.
  if (monitorStarted_ && !closing_) monitor_->Stop();
  monitor_.reset();
  views_.reset();
  splash_.reset();
  platform::DestroyWindow(window_);
}

QAction* TfmMain::Action(const char* name) const {
  const auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

void TfmMain::BuildActions() {
  for (const ActionSpec& spec : MainActionTable()) {
    auto* action = new QAction(QString::fromUtf8(spec.caption), this);
    action->setObjectName(spec.name);
    if (spec.key.key() != Qt::Key_unknown) {
      QList<QKeySequence> keys{QKeySequence(spec.key)};
      // The keypad's Enter plays as well as the main one.
      if (spec.key.key() == Qt::Key_Return) keys.append(QKeySequence(Qt::Key_Enter));
      action->setShortcuts(keys);
    }
    action->setCheckable(spec.checkable);
    action->setChecked(spec.checked);
    action->setEnabled(spec.enabled);
    // Held by the window itself, so its keys work with the menus and bars hidden.
    addAction(action);
    actions_[spec.name] = action;
  }
  // Standard pictures for the commands the tool bars carry; their captions are the tool tips.
  const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
      {"aPlay", QStyle::SP_MediaPlay},          {"aPause", QStyle::SP_MediaPause},
      {"aStop", QStyle::SP_MediaStop},          {"aPrev", QStyle::SP_MediaSkipBackward},
      {"aNext", QStyle::SP_MediaSkipForward},   {"aSlow", QStyle::SP_ArrowDown},
      {"aFast", QStyle::SP_ArrowUp},            {"aFindBack", QStyle::SP_MediaSeekBackward},
      {"aFindForward", QStyle::SP_MediaSeekForward}, {"aArcBase", QStyle::SP_DriveHDIcon},
      {"aRefresh", QStyle::SP_BrowserReload},   {"aSaveBmp", QStyle::SP_DialogSaveButton},
      {"aPrintBmp", QStyle::SP_FileDialogDetailedView}, {"aSaveFrg", QStyle::SP_DialogSaveButton},
  };
  for (const auto& [name, icon] : icons) Action(name)->setIcon(style()->standardIcon(icon));
  auto* styles = new QActionGroup(this);
  styles->addAction(Action("aVidVariant1"));
  styles->addAction(Action("aVidVariant2"));
  auto* templates = new QActionGroup(this);
  for (const char* name : {"aShabAuto", "aShab2x2", "aShab3x3", "aShab1x5", "aShab2x8"}) {
    templates->addAction(Action(name));
  }
}

void TfmMain::BuildWidgets() {
  outerSplit_ = new QSplitter(Qt::Vertical, this);
  outerSplit_->setObjectName("splDiagram");
  innerSplit_ = new QSplitter(Qt::Horizontal, outerSplit_);
  innerSplit_->setObjectName("splControl");
  plForControl_ = Panel("plForControl", innerSplit_);
  plForShow_ = Panel("plForShow", innerSplit_);
  plForDiagram_ = Panel("plForDiagram", outerSplit_);
  innerSplit_->addWidget(plForControl_);
  innerSplit_->addWidget(plForShow_);
  outerSplit_->addWidget(innerSplit_);
  outerSplit_->addWidget(plForDiagram_);
  // A resized window changes the video area only; the panels keep their sizes.
  innerSplit_->setStretchFactor(0, 0);
  innerSplit_->setStretchFactor(1, 1);
  outerSplit_->setStretchFactor(0, 1);
  outerSplit_->setStretchFactor(1, 0);
  innerSplit_->setChildrenCollapsible(false);
  outerSplit_->setChildrenCollapsible(false);
  setCentralWidget(outerSplit_);

  for (size_t i = 0; i < statusPanels_.size(); ++i) {
    statusPanels_[i] = new QLabel(this);
    statusPanels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(i == 3 ? 200 : 120);
    statusBar()->addWidget(statusPanels_[i], i == 3 ? 1 : 0);
  }
}

void TfmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QString::fromUtf8("Файл"));
  for (const char* name : {"aArcBase", "aRefresh", "", "aSaveBmp", "aPrintBmp", "aSaveFrg", "", "aExit"}) {
    if (*name == '\0') file->addSeparator();
    else file->addAction(Action(name));
  }
  QMenu* play = menuBar()->addMenu(QString::fromUtf8("Воспроизведение"));
  for (const char* name : {"aPlay", "aPause", "aStop", "", "aPrev", "aNext", "", "aSlow", "aFast", "aCycle", "",
                           "aFindBack", "aFindForward"}) {
    if (*name == '\0') play->addSeparator();
    else play->addAction(Action(name));
  }
  QMenu* view = menuBar()->addMenu(QString::fromUtf8("Вид"));
  for (const char* name : {"aVidPlay", "aVidInstrum", "aVidInform", "aVidDiagram", "aVidControl", "", "aVidVariant1",
                           "aVidVariant2", "", "aShabAuto", "aShab2x2", "aShab3x3", "aShab1x5", "aShab2x8", "",
                           "aDiagPlus", "aDiagMinus", "a4x3"}) {
    if (*name == '\0') view->addSeparator();
    else view->addAction(Action(name));
  }
  QMenu* options = menuBar()->addMenu(QString::fromUtf8("Настройки"));
  for (const char* name : {"aDirectX", "aSound", "aFullFrame", "aDeinter"}) options->addAction(Action(name));
  QMenu* help = menuBar()->addMenu(QString::fromUtf8("Помощь"));
  help->addAction(Action("aAbout"));
}

void TfmMain::BuildToolBars() {
  tbPlay_ = addToolBar(QString::fromUtf8("Воспроизведение"));
  tbPlay_->setObjectName("tbPlay");
  for (const char* name : {"aPlay", "aPause", "aStop", "aPrev", "aNext", "aSlow", "aFast"}) {
    tbPlay_->addAction(Action(name));
  }
  plPlaySpeed_ = new QLabel(QString::fromUtf8(SpeedCaption(1).c_str()), tbPlay_);
  plPlaySpeed_->setObjectName("plPlaySpeed");
  plPlaySpeed_->setEnabled(false);
  tbPlay_->addWidget(plPlaySpeed_);
  tbInstrum_ = addToolBar(QString::fromUtf8("Инструменты"));
  tbInstrum_->setObjectName("tbInstrum");
  for (const char* name : {"aArcBase", "aRefresh", "aSaveBmp", "aPrintBmp", "aSaveFrg"}) {
    tbInstrum_->addAction(Action(name));
  }
  addToolBarBreak();
  tbTime_ = addToolBar(QString::fromUtf8("Время"));
  tbTime_->setObjectName("tbTime");
  dateBegin_ = new QDateEdit(tbTime_);
  dateBegin_->setObjectName("DateBegin");
  dateBegin_->setCalendarPopup(true);
  timeBegin_ = new QTimeEdit(tbTime_);
  timeBegin_->setObjectName("TimeBegin");
  timeBegin_->setDisplayFormat("HH:mm:ss");
  cbxFastView_ = new QComboBox(tbTime_);
  cbxFastView_->setObjectName("cbxFastView");
  for (const char* item : kQuickViewNames) cbxFastView_->addItem(QString::fromUtf8(item));
  cbxDiagMashtab_ = new QComboBox(tbTime_);
  cbxDiagMashtab_->setObjectName("cbxDiagMashtab");
  for (const DiagramScale& scale : DiagramScales()) cbxDiagMashtab_->addItem(QString::fromUtf8(scale.item));
  tbTime_->addWidget(dateBegin_);
  tbTime_->addWidget(timeBegin_);
  tbTime_->addWidget(cbxFastView_);
  tbTime_->addWidget(cbxDiagMashtab_);
  tbTime_->addAction(Action("aFindBack"));
  tbTime_->addAction(Action("aFindForward"));
  sbTimePos_ = new QScrollBar(Qt::Horizontal, tbTime_);
  sbTimePos_->setObjectName("sbTimePos");
  sbTimePos_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  tbTime_->addWidget(sbTimePos_);
  plInform_ = new TimePanel([this] { SynchroOnce(); }, tbTime_);
  plInform_->setObjectName("plInform");
  plInform_->setMinimumWidth(150);
  plInform_->setAlignment(Qt::AlignCenter);
  plInform_->setFrameShape(QFrame::StyledPanel);
  tbTime_->addWidget(plInform_);
}

void TfmMain::ConnectActions() {
  connect(Action("aExit"), &QAction::triggered, this, &QWidget::close);
  connect(Action("aArcBase"), &QAction::triggered, this, [this] { ShowArchiveDialog(); });
  connect(Action("aFullFrame"), &QAction::triggered, this, [](bool checked) {
    if (Playback().SetFullFrameMode != nullptr) Playback().SetFullFrameMode(-1, checked ? 1 : 0);
  });
  connect(Action("aDeinter"), &QAction::triggered, this, [](bool checked) {
    if (Playback().SetDeinterlacingMode != nullptr) Playback().SetDeinterlacingMode(-1, checked ? 1 : 0);
  });
  connect(Action("aVidPlay"), &QAction::triggered, this, [this] { ToggleView("aVidPlay", tbPlay_); });
  connect(Action("aVidInstrum"), &QAction::triggered, this, [this] { ToggleView("aVidInstrum", tbInstrum_); });
  connect(Action("aVidInform"), &QAction::triggered, this, [this] { ToggleView("aVidInform", statusBar()); });
  connect(Action("aVidDiagram"), &QAction::triggered, this, [this] { ToggleView("aVidDiagram", plForDiagram_); });
  connect(Action("aVidControl"), &QAction::triggered, this, [this] { ToggleView("aVidControl", plForControl_); });
  connect(Action("aVidVariant1"), &QAction::triggered, this, [this] { ApplyMenuStyle(1); });
  connect(Action("aVidVariant2"), &QAction::triggered, this, [this] { ApplyMenuStyle(2); });
  connect(cbxDiagMashtab_, &QComboBox::activated, this, [this](int index) { ApplyScale(index); });
  connect(cbxFastView_, &QComboBox::activated, this, [this](int index) { ApplyQuickView(index); });
  ConnectTemplateActions();
  ConnectPlayActions();
  ConnectTimeControls();
  ConnectToolActions();
}

void TfmMain::ToggleView(const char* actionName, QWidget* part) {
  // A panel about to hide leaves its size for the settings and its return.
  if (part == plForControl_ && part->isVisible()) controlWidth_ = part->width();
  if (part == plForDiagram_ && part->isVisible()) diagHeight_ = part->height();
  // The check has already changed: the part follows it.
  part->setVisible(Action(actionName)->isChecked());
}

void TfmMain::ApplyMenuStyle(int32_t style) {
  Action(style == 2 ? "aVidVariant2" : "aVidVariant1")->setChecked(true);
  // Style 2: flat bars with a light band, the older look.
  const QString flat = "QMenuBar { background: #e8ecf2; border-bottom: 1px solid #b8c0cc; }"
                       "QToolBar { background: #e8ecf2; border: none; }";
  menuBar()->setStyleSheet(style == 2 ? flat : QString());
  for (QToolBar* bar : {tbPlay_, tbInstrum_, tbTime_}) bar->setStyleSheet(style == 2 ? flat : QString());
}

void TfmMain::ShowStartupStep(const QString& text) {
  if (splash_ != nullptr) splash_->ShowStatus(text);
  if (stepObserver_) stepObserver_(text);
}

void TfmMain::ShowArchiveDialog() {
  if (monitor_ != nullptr && monitor_->Dialog() != nullptr) monitor_->Dialog()->exec();
}

}  // namespace veltro
