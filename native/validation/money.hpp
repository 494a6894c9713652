#pragma once
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::validation::money {

inline constexpr double kMaxAmount = 1000000.0;
inline constexpr double kMaxQuantity = 100000.0;
// Amounts travel as doubles; sums that differ by less than this agree.
inline constexpr double kTolerance = 0.005;

Result<double> validate_amount(std::string_view label, double value);
Result<double> validate_quantity(double value);

// True when the two amounts differ by less than the tolerance.
bool agrees(double a, double b);

}  // namespace halvo_pos::validation::money
