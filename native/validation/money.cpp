/*
 * Checks money amounts and quantities one value at a time. Each check returns the value on success
 * or a labelled message on failure, and agrees compares two amounts within kTolerance.
 */
#include "validation/money.hpp"

#include <cmath>

#include "util/fmt.hpp"

namespace halvo_pos::validation::money {
using util::fmt::format;

Result<double> validate_amount(std::string_view label, double value) {
  // NaN compares false with everything, so it must be caught here; the range checks below would
  // let it through.
  if (std::isnan(value)) return fail(format("{} is NaN", label));
  if (std::isinf(value)) return fail(format("{} is not finite", label));
  if (value < 0) return fail(format("{} cannot be negative ({})", label, value));
  if (value > kMaxAmount) {
    return fail(format("{} ({}) exceeds the per-receipt maximum of {}", label, value, kMaxAmount));
  }
  return value;
}

Result<double> validate_quantity(double value) {
  if (!std::isfinite(value)) return fail("Quantity must be a finite number");
  if (value <= 0) return fail(format("Quantity must be positive (got {})", value));
  if (value > kMaxQuantity) return fail(format("Quantity {} is unreasonably large", value));
  return value;
}

// The comparison is strict, so amounts exactly kTolerance apart do not agree.
bool agrees(double a, double b) { return std::fabs(a - b) < kTolerance; }

}  // namespace halvo_pos::validation::money
