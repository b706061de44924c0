// The texts a widget draws when it paints, caught on a paint device that
// keeps nothing else: what a person would read in it, elided or whole.
#pragma once

#include <QStringList>

class QWidget;

// Each run of text the widget's painting drew, in drawing order. A line
// mixing scripts may come as several runs.
QStringList DrawnTexts(QWidget* widget);
