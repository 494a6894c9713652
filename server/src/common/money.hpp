#pragma once
#include <cstdint>
#include <optional>

namespace halvo_server {

// Percentages (discounts, tax rates) are kept as whole millionths of the
// whole (1e-4 percent: 8.875 % is 88750), so line sums are exact integers.
inline constexpr int64_t kPercentScale = 10000;

// Money is kept and summed as whole minor units (cents). The wire carries
// plain JSON numbers (4.5); these two are the only conversions.

// The amount a JSON number stands for, rounded half away from zero to the
// cent as written in decimal (1.005 is 101 cents, although the double is a
// hair below 1.005). nullopt when it is not finite or out of range.
std::optional<int64_t> cents_from_number(double amount);

// The JSON number for a count of cents: the double nearest to the decimal.
double cents_to_number(int64_t cents);

}  // namespace halvo_server
