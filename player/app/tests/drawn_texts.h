// The texts a widget draws when it paints, caught on a paint device that
// keeps nothing else: what a person would read in it, elided or whole, and
// where it stands.
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

// A run of text and the box its line takes: from the baseline's start, its
// advance wide, from the font's ascent above the baseline to its descent
// below, in the widget's coordinates.
struct DrawnText {
  QString text;
  QRectF box;
};

// Each run of text the widget's painting drew, in drawing order. A line
// mixing scripts may come as several runs.
std::vector<DrawnText> DrawnTextBoxes(QWidget* widget);
QStringList DrawnTexts(QWidget* widget);
