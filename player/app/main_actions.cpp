#include "main_actions.h"

#include <array>

namespace veltro {
namespace {

constexpr QKeyCombination Key(Qt::Key key) { return QKeyCombination(key); }
constexpr QKeyCombination Ctrl(Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key); }

// Playing, stepping and the frame tools start disabled: there is nothing to
// play yet. The view actions start checked; the settings file may turn them
// off. Play, Pause and Stop are checked as the play state says.
constexpr std::array kActions = {
    ActionSpec{"aPlay", "Воспроизвести", Key(Qt::Key_Return), true},
    ActionSpec{"aPause", "Приостановить", Key(Qt::Key_Space), true, false, false},
    ActionSpec{"aStop", "Остановить", Key(Qt::Key_Escape), true, false, false},
    ActionSpec{"aPrev", "Предыдущий", Key(Qt::Key_Left), false, false, false},
    ActionSpec{"aNext", "Следующий", Key(Qt::Key_Right), false, false, false},
    ActionSpec{"aSlow", "Замедлить", Key(Qt::Key_Down)},
    ActionSpec{"aFast", "Ускорить", Key(Qt::Key_Up)},
    ActionSpec{"aCycle", "Зациклить", Ctrl(Qt::Key_W), true},
    ActionSpec{"aFindBack", "Искать назад"},
    ActionSpec{"aFindForward", "Искать вперед"},
    ActionSpec{"aDiagPlus", "Увеличить масштаб", Ctrl(Qt::Key_Insert)},
    ActionSpec{"aDiagMinus", "Уменьшить масштаб", Ctrl(Qt::Key_Delete)},
    ActionSpec{"aShabAuto", "Автошаблон", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aShab2x2", "Шаблон 2x2", Key(Qt::Key_unknown), true},
    ActionSpec{"aShab3x3", "Шаблон 3x3", Key(Qt::Key_unknown), true},
    ActionSpec{"aShab1x5", "Шаблон 1x5", Key(Qt::Key_unknown), true},
    ActionSpec{"aShab2x8", "Шаблон 2x8", Key(Qt::Key_unknown), true},
    ActionSpec{"aSaveBmp", "Сохранить кадр", Ctrl(Qt::Key_S), false, false, false},
    ActionSpec{"aPrintBmp", "Печатать кадр ...", Ctrl(Qt::Key_P), false, false, false},
    ActionSpec{"aSaveFrg", "Экспорт фрагмента ...", Ctrl(Qt::Key_E), false, false, false},
    ActionSpec{"aRefresh", "Обновить", Key(Qt::Key_F5)},
    ActionSpec{"aDirectX", "Аппартное ускорение", Ctrl(Qt::Key_D), true, true},
    ActionSpec{"aSound", "Звуковое сопровождение", Ctrl(Qt::Key_M), true, true},
    ActionSpec{"a4x3", "Выровнять панели"},
    ActionSpec{"aVidPlay", "Воспроизведение", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidInstrum", "Инструменты", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidInform", "Строка состояния", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidDiagram", "Диаграмма времени", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidControl", "Камеры", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidVariant1", "Вариант 1", Key(Qt::Key_unknown), true, true},
    ActionSpec{"aVidVariant2", "Вариант 2", Key(Qt::Key_unknown), true},
    ActionSpec{"aFullFrame", "Просмотр полного кадра", Ctrl(Qt::Key_R), true, true},
    ActionSpec{"aDeinter", "Деинтерлейсинг", Ctrl(Qt::Key_I), true},
    ActionSpec{"aArcBase", "Архив ..."},
    ActionSpec{"aAbout", "О программе ..."},
    ActionSpec{"aExit", "Выход", QKeyCombination(Qt::AltModifier, Qt::Key_F4)},
};

}  // namespace

std::span<const ActionSpec> MainActionTable() { return kActions; }

}  // namespace veltro
