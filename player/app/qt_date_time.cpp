#include "qt_date_time.h"

#include <QLocale>
#include <cmath>

namespace veltro {
namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86'400'000.0;

}  // namespace

QDateTime ToQDateTime(TDateTime value) {
  // Whole milliseconds first: a time a hair before midnight is that midnight.
  const int64_t ms = std::llround(value * kMsPerDay);
  const int64_t days = ms >= 0 ? ms / 86'400'000 : -((-ms + 86'399'999) / 86'400'000);
  const int64_t rest = ms - days * 86'400'000;
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)));
}

TDateTime FromQDateTime(const QDateTime& value) { return FromDateAndTime(value.date(), value.time()); }

TDateTime FromDateAndTime(const QDate& date, const QTime& time) {
  return static_cast<double>(kEpoch.daysTo(date)) + time.msecsSinceStartOfDay() / kMsPerDay;
}

QString DateTimeText(TDateTime value) {
  const QDateTime time = ToQDateTime(value);
  const QLocale locale;
  QString text = locale.toString(time.date(), QLocale::ShortFormat);
  if (time.time() != QTime(0, 0)) text += ' ' + LongTimeText(time.time());
  return text;
}

QString LongTimeText(const QTime& time) {
  const QLocale locale;
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove('t');
  return locale.toString(time, format.trimmed());
}

}  // namespace veltro
