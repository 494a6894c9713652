/*
 * Converts Unix seconds to UTC calendar fields by counting days forward from 1970, and formats
 * those fields, or local ones from localtime_r, as "YYYY-MM-DD HH:MM".
 */
#include "util/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace halvo_pos::util::time {

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

CivilTime civil_from_unix(std::int64_t seconds) {
  // Negative times clamp to the epoch, so days and rest are never negative.
  if (seconds < 0) seconds = 0;
  std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;

  std::int64_t year = 1970;
  // Whole 400-year cycles first so far-future clocks stay cheap.
  constexpr std::int64_t kDaysPer400 = 146097;
  // Any 400 consecutive years hold exactly 146097 days, so skipping whole cycles from 1970 keeps
  // the leap pattern aligned.
  year += days / kDaysPer400 * 400;
  days %= kDaysPer400;
  // At most 399 years remain to be walked one by one.
  for (;;) {
    const int len = is_leap_year(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (; month < 12; ++month) {
    // February gains a day in leap years.
    const int len = kMonthDays[month] + (month == 1 && is_leap_year(year) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }
  // For example, 2678400 seconds is 31 days: January's 31 days are used up, leaving day 0 of month
  // 1, which gives 1970-02-01 00:00.
  return CivilTime{year, month + 1, static_cast<int>(days) + 1, static_cast<int>(rest / 3600),
                   static_cast<int>(rest % 3600 / 60)};
}

std::string format_timestamp(std::int64_t seconds) {
  const CivilTime t = civil_from_unix(seconds);
  char buf[64];
  // %04lld pads years to four digits; a year beyond 9999 is printed wider.
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_local_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Falls back to UTC when time_t cannot hold the value or the local conversion fails.
  if (static_cast<std::int64_t>(t) != seconds || localtime_r(&t, &local) == nullptr) return format_timestamp(seconds);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(local.tm_year) + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::int64_t now_unix_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace halvo_pos::util::time
