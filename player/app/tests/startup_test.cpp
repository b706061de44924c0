// Start-up and close of the main window over a fake playback library.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>

#include "app_fixture.h"
#include "main_views.h"
#include "qt_date_time.h"
#include "platform/loader.h"
#include "splash_window.h"
#include "veltro/playback_library.h"
#include "veltro/settings.h"
#include "veltro_views/template_area.h"
#include "veltro_views/template_geometry.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

using veltro::TVeltroSettings;

namespace {

const char kClosingBox[] = "Не удалось загрузить Brisca! Приложение будет закрыто!";

}  // namespace

TEST_F(AppTest, WithoutThePlaybackLibraryTheProgramEndsAfterItsBoxes) {
  struct Case {
    const char* label;
    std::string missingFunction;  // empty: the whole library is missing
    std::string firstBox;
  };
  const Case cases[] = {
      {"library", "", "Can not load library Brisca.dll"},
      {"first function", "Korv_Play_OpenFile", "Can not load function Korv_Play_OpenFile from library Brisca.dll"},
      {"last function", "Korv_Play_StopSound", "Can not load function Korv_Play_StopSound from library Brisca.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    boxes_.clear();
    if (c.missingFunction.empty()) platform::fake_modules::Block(veltro::kPlaybackLibraryName);
    else RegisterFakeBrisca(c.missingFunction);
    EXPECT_FALSE(StartMain());
    EXPECT_EQ(boxes_, (std::vector<std::string>{c.firstBox, kClosingBox}));
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(main_->Monitor(), nullptr) << "nothing after the library is started";
    EXPECT_EQ(steps_, (std::vector<QString>{U("Загрузка Brisca ...")}));
    main_.reset();
    platform::fake_modules::Remove(veltro::kPlaybackLibraryName);
  }
}

TEST_F(AppTest, StartUpRunsItsStepsInOrderAndShowsTheWindowLast) {
  RegisterFakeBrisca();
  Calls().directXMode = 0;
  // What stands at each step: the library before the settings, the
  // catalogue before the channels, and the window only at the end.
  std::vector<std::string> seen;
  main_ = MakeMain();
  main_->SetStepObserver([&](const QString& step) {
    steps_.push_back(step);
    std::string state = step.toStdString();
    if (main_->Monitor() != nullptr) state += " +monitor";
    if (main_->isVisible()) state += " +window";
    if (!Calls().calls.empty()) state += " +" + Calls().calls.back();
    seen.push_back(state);
  });
  ASSERT_TRUE(main_->Create());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Загрузка Brisca ...",
                      "Проверка конфигурации ...",
                      "Инициализация объектов программы ...",
                      "Проверка директорий экспорта ...",
                      "Загрузка настроек ...",
                      "Установка режима отображения ...",
                      "Получение данных из БД ... +monitor +SetDirectXMode(1)",
                      "Подготовка к запуску ... +monitor +SetDirectXMode(1)",
                  }));
  EXPECT_TRUE(main_->isVisible());
  EXPECT_FALSE(main_->Splash()->isVisible());
  EXPECT_TRUE(main_->Monitor()->ReceiverRunning());
  // The library's answer wins over the settings' check.
  EXPECT_FALSE(main_->Action("aDirectX")->isChecked());
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "Image"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "Export"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AppTest, CloseStopsTheCatalogueThenWritesTheSettings) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  steps_.clear();
  std::vector<std::string> seen;
  main_->SetStepObserver([&](const QString& step) {
    std::string state = step.toStdString();
    if (main_->Monitor()->ReceiverRunning()) state += " +receiver";
    if (std::filesystem::exists(SettingsFile())) state += " +ini";
    seen.push_back(state);
  });
  CloseMain();
  EXPECT_EQ(seen, (std::vector<std::string>{"Cохранение настроек ...", "Очистка занятых ресурсов ... +ini",
                                            "Завершение работы ... +ini"}));
  EXPECT_TRUE(main_->Closing());
}

TEST_F(AppTest, WithoutASettingsFileTheWindowTakesTheDefaults) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  EXPECT_EQ(main_->pos(), QPoint(0, 0));
  // 800 x 600 unless its frame would then pass the screen's edge.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int frameWidth = main_->frameGeometry().width() - main_->width();
  EXPECT_EQ(main_->size(), QSize(std::min(800, screen.width() - frameWidth), 600));
  EXPECT_EQ(main_->findChild<QComboBox*>("cbxDiagMashtab")->currentText(), U("1 час"));
  EXPECT_EQ(main_->findChild<QComboBox*>("cbxFastView")->currentText(), U("указать"));
  EXPECT_TRUE(main_->Action("aSound")->isChecked());
  EXPECT_TRUE(main_->Action("aFullFrame")->isChecked());
  EXPECT_FALSE(main_->Action("aDeinter")->isChecked());
  EXPECT_TRUE(main_->Action("aVidVariant1")->isChecked());
  for (const char* view : {"aVidInstrum", "aVidInform", "aVidDiagram", "aVidControl"}) {
    EXPECT_TRUE(main_->Action(view)->isChecked()) << view;
  }
  EXPECT_EQ(main_->minimumSize(), QSize(640, 500));
  EXPECT_EQ(main_->windowTitle(), "Korvane Veltro");
}

TEST_F(AppTest, SettingsWrittenAtCloseAreReadBackAtTheNextStart) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  main_->move(20, 30);
  main_->resize(700, 560);
  main_->Action("aVidDiagram")->trigger();
  main_->Action("aVidInform")->trigger();
  main_->Action("aVidVariant2")->trigger();
  main_->Action("aDeinter")->trigger();
  main_->Action("aSound")->trigger();
  main_->findChild<QComboBox*>("cbxDiagMashtab")->setCurrentIndex(4);
  CloseMain();
  const TVeltroSettings written = veltro::ReadSettings(SettingsFile());
  EXPECT_EQ(written.Left, 20);
  EXPECT_EQ(written.Top, 30);
  EXPECT_EQ(written.Width, 700);
  EXPECT_EQ(written.Height, 560);
  EXPECT_FALSE(written.Diagram);
  EXPECT_FALSE(written.Inform);
  EXPECT_TRUE(written.Control);
  EXPECT_EQ(written.MenuStyle, 2);
  EXPECT_TRUE(written.Deinter);
  EXPECT_FALSE(written.Sound);
  EXPECT_EQ(written.MashtabIndex, 4);

  ASSERT_TRUE(StartMain());
  EXPECT_EQ(main_->pos(), QPoint(20, 30));
  EXPECT_EQ(main_->size(), QSize(700, 560));
  EXPECT_FALSE(main_->Action("aVidDiagram")->isChecked());
  EXPECT_FALSE(main_->DiagramPanel()->isVisible());
  EXPECT_FALSE(main_->Action("aVidInform")->isChecked());
  EXPECT_TRUE(main_->ControlPanel()->isVisible());
  EXPECT_TRUE(main_->Action("aVidVariant2")->isChecked());
  EXPECT_TRUE(main_->Action("aDeinter")->isChecked());
  EXPECT_FALSE(main_->Action("aSound")->isChecked());
  EXPECT_EQ(main_->findChild<QComboBox*>("cbxDiagMashtab")->currentIndex(), 4);
  CloseMain();
  EXPECT_EQ(veltro::ReadSettings(SettingsFile()), written) << "a second close writes what it read";
}

TEST_F(AppTest, RememberedValuesThatNoLongerFitAreFitted) {
  RegisterFakeBrisca();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  folder_.write("Veltro.ini",
                "[Vid]\r\nLeft=5000\r\nTop=-4000\r\nWidth=300\r\nHeight=200\r\nMenuStyle=3\r\n"
                "[Main]\r\nFastIndex=17\r\nMashtabIndex=-2\r\n");
  ASSERT_TRUE(StartMain());
  EXPECT_TRUE(screen.contains(main_->frameGeometry())) << "off every screen, the window comes back onto one";
  EXPECT_EQ(main_->size(), QSize(640, 500)) << "never below its minimum size";
  EXPECT_TRUE(main_->Action("aVidVariant1")->isChecked());
  EXPECT_EQ(main_->findChild<QComboBox*>("cbxFastView")->currentIndex(), 0);
  CloseMain();
  EXPECT_EQ(veltro::ReadSettings(SettingsFile()).MenuStyle, 1);
}

TEST_F(AppTest, ModeActionsReachThePlaybackLibraryForEveryPort) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  Calls().calls.clear();
  main_->Action("aFullFrame")->trigger();
  main_->Action("aDeinter")->trigger();
  EXPECT_EQ(Calls().calls, (std::vector<std::string>{"SetFullFrameMode(-1,0)", "SetDeinterlacingMode(-1,1)"}));
}

TEST_F(AppTest, ShortcutsOfEnabledActionsWinOverAFocusedEditor) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  main_->activateWindow();
  QApplication::setActiveWindow(main_.get());
  int prev = 0;
  QObject::connect(main_->Action("aPrev"), &QAction::triggered, [&] { ++prev; });
  auto* date = main_->findChild<QDateEdit*>("DateBegin");
  date->setFocus();
  ASSERT_TRUE(WaitFor([&] { return date->hasFocus(); }, 5000));
  const QDate before = date->date();

  QTest::keyClick(date, Qt::Key_Left);
  EXPECT_EQ(prev, 0) << "a disabled action leaves the key to the editor";
  main_->Action("aPrev")->setEnabled(true);
  QTest::keyClick(date, Qt::Key_Left);
  EXPECT_EQ(prev, 1);
  QTest::keyClick(date, Qt::Key_Up);
  EXPECT_EQ(date->date(), before);
  EXPECT_EQ(main_->Play().SpeedFactor(), 0.5) << "aFast took the key";
  EXPECT_EQ(main_->findChild<QLabel*>("plPlaySpeed")->text(), "1:2");

  const bool fullFrame = main_->Action("aFullFrame")->isChecked();
  QTest::keyClick(date, Qt::Key_R, Qt::ControlModifier);
  EXPECT_NE(main_->Action("aFullFrame")->isChecked(), fullFrame);
}

TEST_F(AppTest, TemplateActionsLayOutTheirWindowsAndCheckThemselvesAlone) {
  RegisterFakeBrisca();
  ASSERT_TRUE(StartMain());
  veltro::TShablonArea* area = main_->Views()->Area();
  const char* const names[] = {"aShabAuto", "aShab2x2", "aShab3x3", "aShab1x5", "aShab2x8"};
  const auto checkedAlone = [&](const char* wanted) {
    for (const char* name : names) {
      if (main_->Action(name)->isChecked() != (std::string(name) == wanted)) return false;
    }
    return true;
  };
  EXPECT_TRUE(checkedAlone("aShabAuto")) << "the template is chosen at play";
  EXPECT_TRUE(area->Windows().empty());

  struct Case {
    const char* action;
    int32_t kind;
    size_t windows;
  };
  const Case cases[] = {{"aShab3x3", veltro::kTemplate3x3, 9},
                        {"aShab2x2", veltro::kTemplate2x2, 4},
                        {"aShab1x5", veltro::kTemplate1x5, 6},
                        {"aShab2x8", veltro::kTemplate2x8, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    main_->Action(c.action)->trigger();
    EXPECT_TRUE(checkedAlone(c.action));
    ASSERT_EQ(area->Windows().size(), c.windows);
    const std::vector<veltro::CellPct> cells = veltro::TemplateCells(c.kind);
    for (size_t i = 0; i < c.windows; ++i) {
      const veltro::CellRect place = veltro::PlaceCell(cells[i], area->width(), area->height());
      EXPECT_EQ(area->Windows()[i]->geometry(), QRect(place.left, place.top, place.width, place.height)) << i;
      EXPECT_FALSE(area->Windows()[i]->isHidden());
    }
  }
  // The template's windows are the main window's: choosing one shows its line.
  veltro::TCamera* window = area->Windows()[1];
  window->SetCaption(U("Камера 2"));
  area->SetActiveCamera(window);
  EXPECT_EQ(main_->StatusPanel(3)->text(), U("Камера 2"));
  EXPECT_EQ(main_->ActiveSlot(), -1) << "nothing plays: no slot";

  main_->Action("aShabAuto")->trigger();
  EXPECT_TRUE(checkedAlone("aShabAuto"));
  EXPECT_EQ(area->ActiveCamera(), nullptr);
  EXPECT_TRUE(area->Windows().empty());
}

TEST_F(AppTest, ADiagramClickMovesTheMasterTimeOnceInAnyThreeHundredMilliseconds) {
  RegisterFakeBrisca();
  uint32_t tick = 50'000;
  diagramTicks_ = [&tick] { return tick; };
  ASSERT_TRUE(StartMain());
  veltro::TfmDiagram* diagram = main_->Views()->Diagram();
  const TDateTime base = 45'366.25;  // 2024-03-15 06:00
  struct Click {
    uint32_t afterMs;  // since the previous click
    TDateTime at;
    bool seeks;
  };
  const Click clicks[] = {{1000, base, true}, {250, base + 0.01, false}, {100, base + 0.02, true},
                          {299, base + 0.03, false}, {1, base + 0.04, true}};
  TDateTime expected = main_->MasterTime();
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.afterMs);
    tick += click.afterMs;
    EXPECT_EQ(diagram->ClickSeek(click.at), click.seeks);
    if (click.seeks) expected = click.at;
    EXPECT_DOUBLE_EQ(main_->MasterTime(), expected);
  }
  const QDateTime shown = veltro::ToQDateTime(expected);
  EXPECT_EQ(main_->findChild<QDateEdit*>("DateBegin")->date(), shown.date());
  EXPECT_EQ(main_->findChild<QTimeEdit*>("TimeBegin")->time().toString("HH:mm:ss"), shown.time().toString("HH:mm:ss"));
  EXPECT_DOUBLE_EQ(diagram->MasterTime(), expected) << "the red mark follows";
  EXPECT_EQ(main_->StatusPanel(2)->text(), veltro::DateTimeText(expected));
}

TEST_F(AppTest, TheBusyCursorLastsWhileTheSplashIsShownAndTheDiagramGivesItBackWhenDrawn) {
  RegisterFakeBrisca();
  const auto busy = [] {
    return QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  std::vector<QString> idleSteps;
  main_ = MakeMain();
  main_->SetStepObserver([&](const QString& step) {
    if (!busy()) idleSteps.push_back(step);
  });
  ASSERT_TRUE(main_->Create());
  EXPECT_TRUE(idleSteps.empty()) << "the first step without it: " << idleSteps.front().toStdString();
  EXPECT_FALSE(busy()) << "the splash hidden at the end of start-up gives it back";

  // Whatever left it busy, the diagram's next drawing gives it back.
  QCoreApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  main_->Views()->Diagram()->repaint();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Closing shows the splash, and the busy cursor with it.
  CloseMain();
  EXPECT_TRUE(idleSteps.empty()) << "the first step without it: " << idleSteps.front().toStdString();
}

TEST(SpanInSecondsTest, WholeSecondsBetweenTwoTimesCapped) {
  struct Case {
    double a, b;
    int32_t seconds;
  };
  const Case cases[] = {
      {1.0, 1.0, 0},
      {1.5, 1.0, 43200},
      {1.0, 1.5, 43200},                   // absolute
      {0, 1.9 / 86400.0, 1},               // truncated
      {0, 20000.0, 1'000'000'000},         // capped
      {0, std::numeric_limits<double>::infinity(), 1'000'000'000},
      {0, std::numeric_limits<double>::quiet_NaN(), 1'000'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(veltro::SpanInSeconds(c.a, c.b), c.seconds) << c.a << " " << c.b;
}
