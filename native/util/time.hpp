#pragma once
#include <cstdint>
#include <string>

namespace halvo_pos::util::time {

struct CivilTime {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
};

bool is_leap_year(std::int64_t year);

// UTC calendar time of a Unix time; anything before 1970 is the epoch.
CivilTime civil_from_unix(std::int64_t seconds);

// "YYYY-MM-DD HH:MM" in UTC; seconds are dropped.
std::string format_timestamp(std::int64_t seconds);

// "YYYY-MM-DD HH:MM" in the till's own time zone (TZ, else the system's), as
// the screen shows it; UTC when the zone cannot say.
std::string format_local_timestamp(std::int64_t seconds);

// The host clock as seconds since the epoch (negative when set before 1970).
std::int64_t now_unix_seconds();

}  // namespace halvo_pos::util::time
