/*
 * Serves GET /pos/day-summary. It turns a YYYY-MM-DD date, or today in the business's timezone,
 * into the UTC seconds of that day's local midnights, asks the ReportStore for the figures of that
 * span, and answers them as money. day_bounds parses the date into days since the epoch, then
 * shifts the day by a fixed offset or by offsets read from a system zone file through ZoneFile; an
 * unknown zone counts as UTC. Which locations count depends on the query's location_id and on
 * whether the caller is a manager.
 */
#include "domains/reports/routes.hpp"

#include <fstream>
#include <iterator>

#include "common/money.hpp"
#include "common/wire.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "domains/locations/service.hpp"
#include "http/body.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

using wire::money;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March so the leap day falls last; e.g. 1970-01-01 gives y=1969, era
  // 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // C++ division truncates toward zero, so negative years are pulled down first to floor the era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, written as YYYY-MM-DD; day 0 comes out as 1970-01-01.
std::string civil_from_days(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp + (mp < 10 ? 3 : -9);
  char buf[16];
  // m <= 2 gives back the year that the March-based count took off January and February.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d));
  return buf;
}

// Days since the epoch of a strict YYYY-MM-DD date, or nullopt for anything else.
std::optional<int64_t> parse_date(const std::string& date) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // With exactly ten characters, any character left over after the three fields is read by %c and
  // makes the count 4, which is rejected.
  if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  // Years before 1970 are refused, so the day number is never negative.
  if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gets 29 days only in leap years: a year divisible by 100 is not one unless it is also
  // divisible by 400.
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  return days_from_civil(y, m, d);
}

// "+02:00", "-0530", "UTC+2", "+5": seconds east of UTC.
std::optional<int64_t> fixed_offset(std::string z) {
  // Dropping the UTC or GMT prefix lets "UTC" alone become empty, which is offset 0, and "UTC+2"
  // become "+2".
  if (z.starts_with("UTC") || z.starts_with("GMT")) z = z.substr(3);
  if (z.empty()) return 0;
  if (z[0] != '+' && z[0] != '-') return std::nullopt;
  int sign = z[0] == '-' ? -1 : 1;
  std::string digits;
  for (char ch : z.substr(1))
    if (ch != ':') digits.push_back(ch);
  // Colons are removed first, so "+05:30" and "+0530" both leave four digits; more than four, or
  // any non-digit, is refused.
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int h = 0, m = 0;
  // One or two digits are hours only ("+5" gives 18000 s); three or four split off the last two as
  // minutes ("-0530" gives -(5*3600 + 30*60) = -19800, "+130" gives 5400).
  if (digits.size() <= 2) h = std::stoi(digits);
  else {
    h = std::stoi(digits.substr(0, digits.size() - 2));
    m = std::stoi(digits.substr(digits.size() - 2));
  }
  // Hours above 14 or minutes above 59 are refused, so the result stays within ±14 hours.
  if (h > 14 || m > 59) return std::nullopt;
  return sign * (h * 3600 + m * 60);
}

// The UTC offset in force at a time, read from a compiled zone file (TZif,
// its 64-bit part when present).
class ZoneFile {
 public:
  // Reads the whole file under /usr/share/zoneinfo; a bad name, a missing file or a failed parse
  // gives nullopt, which day_bounds treats as UTC.
  static std::optional<ZoneFile> load(const std::string& name) {
    // Names only: letters, digits, '/', '_', '-', '+', and no climbing out.
    if (name.empty() || name.size() > 64 || name.find("..") != std::string::npos || name[0] == '/') return std::nullopt;
    for (char ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '/' && ch != '_' && ch != '-' && ch != '+') return std::nullopt;
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZoneFile z;
    if (!z.parse(data)) return std::nullopt;
    return z;
  }

  // A linear scan: the last transition at or before t picks the type. E.g. times_ {100, 200} with
  // indexes_ {1, 0}: t=150 uses type 1, t=250 type 0, t=50 the first non-daylight type.
  int64_t offset_at(int64_t t) const {
    std::size_t type = 0;
    // Before the first transition: the first standard type, else the first.
    for (std::size_t i = 0; i < types_.size(); ++i)
      if (!types_[i].second) {
        type = i;
        break;
      }
    for (std::size_t i = 0; i < times_.size() && times_[i] <= t; ++i) type = indexes_[i];
    // A successful parse leaves at least one type and only indexes below types_.size(), so the 0
    // fallback is reached only by a ZoneFile that never parsed.
    return type < types_.size() ? types_[type].first : 0;
  }

 private:
  // Big-endian read of 4 or 8 bytes; 4-byte values go through int32_t so transition times before
  // 1970 stay negative.
  static int64_t be(const std::string& d, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }

  // The first block, with 4-byte times, always starts at offset 0; when the version byte is '2' or
  // later a second header and block with 8-byte times follow it, and since block clears the
  // vectors, the 64-bit data replaces the first.
  bool parse(const std::string& d) {
    auto block = [&](std::size_t at, int time_bytes, std::size_t& end) -> bool {
      if (d.size() < at + 44 || d.compare(at, 4, "TZif") != 0) return false;
      int64_t isutcnt = be(d, at + 20, 4), isstdcnt = be(d, at + 24, 4), leapcnt = be(d, at + 28, 4);
      int64_t timecnt = be(d, at + 32, 4), typecnt = be(d, at + 36, 4), charcnt = be(d, at + 40, 4);
      std::size_t p = at + 44;
      // The byte count of every section after the 44-byte header, checked against the file size
      // before any of them is read.
      std::size_t need = timecnt * time_bytes + timecnt + typecnt * 6 + charcnt + leapcnt * (time_bytes + 4) + isstdcnt + isutcnt;
      if (d.size() < p + need || typecnt <= 0) return false;
      times_.clear();
      indexes_.clear();
      types_.clear();
      for (int64_t i = 0; i < timecnt; ++i) times_.push_back(be(d, p + i * time_bytes, time_bytes));
      p += timecnt * time_bytes;
      for (int64_t i = 0; i < timecnt; ++i) indexes_.push_back(static_cast<unsigned char>(d[p + i]));
      p += timecnt;
      for (int64_t i = 0; i < typecnt; ++i) types_.emplace_back(be(d, p + i * 6, 4), d[p + i * 6 + 4] != 0);
      p += typecnt * 6;
      end = p + charcnt + leapcnt * (time_bytes + 4) + isstdcnt + isutcnt;
      // Every index must name a parsed type, so offset_at never reads past types_.
      for (auto ix : indexes_)
        if (ix >= types_.size()) return false;
      return true;
    };
    std::size_t end = 0;
    if (!block(0, 4, end)) return false;
    // Reading d[4] is in range because the first block already required 44 bytes.
    if (d[4] >= '2') {
      std::size_t end2 = 0;
      if (!block(end, 8, end2)) return false;
    }
    return true;
  }

  std::vector<int64_t> times_;
  std::vector<std::size_t> indexes_;
  std::vector<std::pair<int64_t, bool>> types_;  // offset, daylight saving
};

// The first second of a local midnight: the UTC time whose local clock reads it.
int64_t local_midnight(int64_t day, const ZoneFile& z) {
  // E.g. in a zone at +3600 the local midnight is day*86400 and the result is day*86400 - 3600.
  int64_t local = day * 86400;
  // The first guess takes the offset in force at the local seconds read as if they were UTC, which
  // can be on the wrong side of a change.
  int64_t guess = local - z.offset_at(local);
  // Once more with the offset in force at the guess (a change near midnight).
  return local - z.offset_at(guess);
}


// Half away from zero, in cents.
int64_t divide(int64_t cents, int64_t n) {
  // With no orders the average is 0 rather than a division by zero.
  if (n == 0) return 0;
  // Doubling and adding n before dividing by 2n rounds halves away from zero: 5/2 gives (10+2)/4 =
  // 3, -5/2 gives (-10-2)/4 = -3.
  return (cents * 2 + (cents >= 0 ? n : -n)) / (2 * n);
}

// The business's zone decides the day; if the business is not found the zone is "UTC", and an
// empty stored zone is shown as UTC.
Expected<json> day_summary(ReportsContext& ctx, const Call& c) {
  auto biz = ctx.stores.accounts->business(c.who.business_id);
  std::string zone = biz ? biz->timezone : "UTC";
  std::string date = trim(c.req.query_value("date"));
  if (date.empty()) {
    // Today where the business is: the UTC date, or the day before or after.
    int64_t now = now_seconds();
    // The UTC day is within one day of the local day, because offsets stay within ±14 hours.
    int64_t day = now / 86400;
    for (int64_t d : {day, day - 1, day + 1}) {
      auto b = day_bounds(civil_from_days(d), zone);
      // The last candidate whose bounds hold now wins; if none do, the UTC day stays.
      if (b && now >= b->first && now < b->second) day = d;
    }
    date = civil_from_days(day);
  }
  // A malformed or impossible date ends the request here as invalid.
  TRY(bounds, day_bounds(date, zone));
  DayQuery q;
  q.business_id = c.who.business_id;
  q.from = bounds.first;
  q.to = bounds.second;
  // A given location_id limits the figures to that one location for managers and members alike;
  // whether the caller may see it is left to the route's Access and scope.
  if (auto v = c.req.query_value("location_id"); !v.empty()) {
    auto id = http::path_id(v);
    if (!id) return fail(Fault::invalid, "location_id must be a positive whole number.");
    q.locations = std::vector<int64_t>{*id};
  } else if (!c.who.manager()) {
    // A member sees the figures of the locations where they may view reports.
    std::vector<int64_t> mine;
    for (const auto& a : ctx.stores.locations->access_of(c.who.user_id))
      if (a.can_view_reports) mine.push_back(a.location_id);
    // A member with no location allowing reports is refused rather than shown an empty or
    // whole-business day.
    if (mine.empty()) return fail(Fault::forbidden, "You may not view the reports of any location.");
    q.locations = mine;
  }
  // A manager without location_id leaves locations nullopt, which covers every location and orders
  // with none.
  auto f = ctx.stores.reports->day(q);
  // E.g. gross 10000 and refunds 1500 give net 8500.
  int64_t net = f.gross_sales - f.refunds;
  return json{{"date", date},
              {"timezone", zone.empty() ? "UTC" : zone},
              {"from", iso_time(q.from)},
              {"to", iso_time(q.to)},
              {"gross_sales", money(f.gross_sales)},
              {"net_sales", money(net)},
              {"tax_collected", money(f.tax)},
              {"tips", money(f.tips)},
              {"refunds", money(f.refunds)},
              {"voids", money(f.voids)},
              {"void_count", f.void_count},
              {"order_count", f.order_count},
              {"average_ticket", money(divide(f.gross_sales, f.order_count))},
              {"cash_sales", money(f.cash_sales)},
              {"card_sales", money(f.card_sales)},
              {"other_sales", money(f.other_sales)},
              {"cash_drops", money(f.cash_drops)},
              {"paid_outs", money(f.paid_outs)},
              {"paid_ins", money(f.paid_ins)},
              {"opening_float", money(f.opening_float)},
              {"closing_cash", money(f.closing_cash)},
              {"sessions", f.sessions}};
}

}  // namespace

// An empty or blank zone becomes "UTC", a fixed offset; anything that is not an offset is tried as
// a zone file name.
Expected<std::pair<int64_t, int64_t>> day_bounds(const std::string& date, const std::string& zone) {
  auto day = parse_date(date);
  if (!day) return fail(Fault::invalid, "date must be a calendar date written YYYY-MM-DD.");
  std::string z = trim(zone);
  // E.g. "+02:00" on day 0 gives [-7200, 79200): the local midnight comes two hours before the UTC
  // one.
  if (auto off = fixed_offset(z.empty() ? "UTC" : z)) return std::pair{*day * 86400 - *off, (*day + 1) * 86400 - *off};
  auto file = ZoneFile::load(z);
  if (!file) return std::pair{*day * 86400, (*day + 1) * 86400};  // an unknown zone counts as UTC
  // Each end uses its own midnight, so a day with a daylight-saving change is 23 or 25 hours long.
  return std::pair{local_midnight(*day, *file), local_midnight(*day + 1, *file)};
}

// The handler keeps a pointer to ctx, so ctx must outlive the routes; the summary runs on a
// worker, scoped by the query's location_id.
std::vector<http::Route> report_routes(ReportsContext& ctx) {
  ReportsContext* x = &ctx;
  return {
      {"GET", "/pos/day-summary",
       Access::with_right(http::Right::view_reports, "You may not view this location's reports.").or_own_locations(),
       [x](Call& c) { c.reply(http::json_result(day_summary(*x, c))); }, http::Run::worker,
       http::scope_from_query("location_id")},
  };
}

}  // namespace halvo_server
