#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/fmt.hpp"
#include "util/time.hpp"

using namespace halvo_pos::util;

namespace {
void use_zone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// Receipts print the till's local time; the byte-exact fixtures are written in
// UTC, whatever zone this machine is in.
class UtcZone : public ::testing::Environment {
 public:
  void SetUp() override { use_zone("UTC"); }
};
[[maybe_unused]] const auto* const kUtcZone = ::testing::AddGlobalTestEnvironment(new UtcZone);
}  // namespace

TEST(Fmt, ShortestDecimalNeverExponent) {
  const std::pair<double, const char*> cases[] = {
      {2, "2"},           {2.5, "2.5"},        {1000000, "1000000"}, {0.1, "0.1"},
      {10.804, "10.804"}, {1e21, "1000000000000000000000"},          {-3, "-3"},
      {0.004, "0.004"},   {1e-7, "0.0000001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(fmt::num(value), text) << value;
}

TEST(Fmt, FixedRoundsExactBinaryValueHalvesToEven) {
  const std::tuple<double, int, const char*> cases[] = {
      {7, 2, "7.00"},   {0.56, 2, "0.56"}, {2.675, 2, "2.67"},  // 2.675 is just below .675 in binary
      {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {2.5, 0, "2"},  {1.5, 0, "2"},
      {0.5, 0, "0"},    {2.7, 0, "3"},     {10.804, 2, "10.80"}, {1e6, 2, "1000000.00"},
  };
  for (const auto& [value, decimals, text] : cases) EXPECT_EQ(fmt::fixed(value, decimals), text) << value;
}

TEST(Fmt, HexAndPlaceholders) {
  EXPECT_EQ(fmt::hex2(0x1B), "1B");
  EXPECT_EQ(fmt::hex2(0x00), "00");
  EXPECT_EQ(fmt::hex2(0xFA), "FA");
  EXPECT_EQ(fmt::format("{} is too long ({} > {} bytes)", "name", std::size_t{81}, 80), "name is too long (81 > 80 bytes)");
  EXPECT_EQ(fmt::format("a {} b {}", 1.5), "a 1.5 b {}");  // more placeholders than arguments stay as they are
  EXPECT_EQ(fmt::format("x={}", std::uint8_t{5}), "x=5");
}

TEST(Time, FormatTimestamp) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01 00:00"},
      {-1, "1970-01-01 00:00"},  // clock before 1970
      {std::numeric_limits<std::int64_t>::min(), "1970-01-01 00:00"},
      {59, "1970-01-01 00:00"},  // seconds dropped, not rounded
      {1782484259, "2026-06-26 14:30"},
      {951782400, "2000-02-29 00:00"},  // century divisible by 400 is leap
      {951868800, "2000-03-01 00:00"},
      {4107542399, "2100-02-28 23:59"},  // 2100 is not leap
      {4107542400, "2100-03-01 00:00"},
      {1709164800, "2024-02-29 00:00"},
      {1735689599, "2024-12-31 23:59"},  // day 366 of a leap year
      {1735689600, "2025-01-01 00:00"},
      {253402300799, "9999-12-31 23:59"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time::format_timestamp(seconds), text) << seconds;
}

TEST(Time, LocalTimestampFollowsTheZone) {
  const struct {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {"UTC", 1782484259, "2026-06-26 14:30"},
      {"America/New_York", 1782484259, "2026-06-26 10:30"},  // summer time
      {"America/New_York", 1735689600, "2024-12-31 19:00"},  // winter, across the new year
      {"Asia/Kolkata", 1782484259, "2026-06-26 20:00"},      // a half-hour offset
      {"America/New_York", -5, "1969-12-31 19:00"},          // a clock before 1970 shows the epoch
  };
  for (const auto& c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(time::format_local_timestamp(c.seconds), c.text) << c.zone << " " << c.seconds;
  }
  use_zone("UTC");
}

TEST(Time, LeapYears) {
  EXPECT_TRUE(time::is_leap_year(2000));
  EXPECT_TRUE(time::is_leap_year(2024));
  EXPECT_FALSE(time::is_leap_year(1900));
  EXPECT_FALSE(time::is_leap_year(2100));
  EXPECT_FALSE(time::is_leap_year(2026));
}
