// TDateTime (days since 1899-12-30, local time) to and from Qt's date and
// time types, for the pickers and the texts of the window. Pure.
#pragma once

#include <QDateTime>
#include <QString>

#include "common/date_time.h"

namespace veltro {

QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);
// A date and a time of day as one TDateTime; no time zone takes part.
TDateTime FromDateAndTime(const QDate& date, const QTime& time);
// The short date and the long time of the user's locale; the time is left
// out at exactly midnight.
QString DateTimeText(TDateTime value);
// The long time of the user's locale without its time zone: every time the
// program shows is a local time of the recorder.
QString LongTimeText(const QTime& time);

}  // namespace veltro
