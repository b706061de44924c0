// The Date and Time texts of the settings file. They are written in one
// fixed form so that a file moves between machines and locales; reading also
// takes the short forms a user is likely to type.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/civil_calendar.h"
#include "time_units.h"
#include "veltro/settings.h"

namespace veltro {
namespace {

// The numbers of text split at any of the separators; false when a part is
// empty, not all digits, or longer than maxDigits.
bool SplitNumbers(std::string_view text, std::string_view separators, std::vector<int>& numbers,
                  std::vector<char>& used, size_t maxDigits = 4) {
  numbers.clear();
  used.clear();
  size_t begin = 0;
  while (true) {
    size_t end = text.find_first_of(separators, begin);
    std::string_view part = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (part.empty() || part.size() > maxDigits) return false;
    int value = 0;
    auto [next, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || next != part.data() + part.size()) return false;
    numbers.push_back(value);
    if (end == std::string_view::npos) return true;
    used.push_back(text[end]);
    begin = end + 1;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsCalendarDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int y = 0, m = 0, d = 0;
  korvane::CivilFromDays(korvane::DaysFromCivil(year, month, day), y, m, d);
  return y == year && m == month && d == day;
}

}  // namespace

std::string FormatSettingsDate(TDateTime date) {
  const platform::LocalTime t = korvane::DecodeDateTime(std::floor(date));
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day, t.month, t.year);
  return text;
}

std::string FormatSettingsTime(TDateTime time) {
  const double fraction = std::fabs(time - std::trunc(time));
  const auto seconds = static_cast<int>(std::llround(fraction * kMsPerDay) / 1000 % 86400);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

bool ParseSettingsDate(std::string_view text, TDateTime& date) {
  std::vector<int> n;
  std::vector<char> used;
  text = Trim(text);
  if (!SplitNumbers(text, "./-", n, used) || n.size() != 3 || used[0] != used[1]) return false;
  int year = 0, month = 0, day = 0;
  const size_t firstDigits = text.find(used[0]);
  if (firstDigits == 4) {
    if (used[0] != '-') return false;
    year = n[0], month = n[1], day = n[2];
  } else {
    day = n[0], month = n[1], year = n[2];
    const size_t yearDigits = text.size() - text.rfind(used[1]) - 1;
    if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
    else if (yearDigits != 4) return false;
  }
  if (!IsCalendarDate(year, month, day)) return false;
  date = static_cast<double>(korvane::DaysFromCivil(year, month, day) - korvane::DaysFromCivil(1899, 12, 30));
  return true;
}

bool ParseSettingsTime(std::string_view text, TDateTime& time) {
  text = Trim(text);
  int millisecond = 0;
  if (size_t dot = text.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3) return false;
    auto [next, error] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), millisecond);
    if (error != std::errc() || next != fraction.data() + fraction.size()) return false;
    for (size_t digits = fraction.size(); digits < 3; ++digits) millisecond *= 10;
    text = text.substr(0, dot);
  }
  std::vector<int> n;
  std::vector<char> used;
  if (!SplitNumbers(text, ":", n, used, 2) || n.size() < 2 || n.size() > 3) return false;
  const int second = n.size() == 3 ? n[2] : 0;
  if (n[0] > 23 || n[1] > 59 || second > 59) return false;
  time = ((n[0] * 3600 + n[1] * 60 + second) * 1000.0 + millisecond) / kMsPerDay;
  return true;
}

}  // namespace veltro
