/*
 * Checks a receipt record before it is printed. Every text field is checked against the
 * printable-byte rule and its length, each item's arithmetic is checked, and then the receipt's
 * totals, change and drawer setting. The checks run in a fixed order and the first failure comes
 * back as a labelled message, so that order decides which message a receipt with several problems
 * gets.
 */
#include "validation/receipt.hpp"

#include <algorithm>
#include <cmath>

#include "util/fmt.hpp"
#include "validation/drawer.hpp"
#include "validation/money.hpp"
#include "validation/text.hpp"

namespace halvo_pos::validation::receipt {
using records::ReceiptData;
using records::ReceiptItem;
using util::fmt::fixed;
using util::fmt::format;

namespace {


std::string two(double v) { return fixed(v, 2); }

}  // namespace

Status validate_item(std::size_t i, const ReceiptItem& item) {
  // Every message about the item starts with its index, e.g. "items[3].name is empty".
  const std::string prefix = format("items[{}]", i);
  TRY(text::validate_printable(prefix + ".name", item.name, 120));
  // The printable check comes first, so a name made only of spaces passes it and is caught here
  // instead.
  if (text::is_blank(item.name)) return fail(prefix + ".name is empty");
  // The quantity message carries no label of its own, so the item prefix is added here.
  if (auto q = money::validate_quantity(item.quantity); !q) return fail(format("{}: {}", prefix, q.error()));
  TRY(money::validate_amount(prefix + ".unit_price", item.unit_price));
  TRY(money::validate_amount(prefix + ".total", item.total));
  // Example: 3 × 1.99 = 5.97, so a total of 5.97 passes and 5.98 fails, being 0.01 away.
  const double product = item.quantity * item.unit_price;
  if (!money::agrees(product, item.total)) {
    return fail(format("{} total ({}) does not match qty({}) * unit_price({}) = {}", prefix, two(item.total),
                       item.quantity, two(item.unit_price), two(product)));
  }
  if (item.modifiers.size() > kMaxModifiers) {
    return fail(format("{} has too many modifiers ({} > {})", prefix, item.modifiers.size(), kMaxModifiers));
  }
  for (std::size_t j = 0; j < item.modifiers.size(); ++j) {
    TRY(text::validate_printable(format("{}.modifiers[{}]", prefix, j), item.modifiers[j], 200));
  }
  return text::validate_optional(prefix + ".notes", item.notes, 200);
}

Status validate_receipt(const ReceiptData& r) {
  TRY(text::validate_printable("business_name", r.business_name, 80));
  if (text::is_blank(r.business_name)) return fail("business_name is required");
  TRY(text::validate_optional("business_address", r.business_address, 200));
  TRY(text::validate_optional("business_phone", r.business_phone, 40));
  TRY(text::validate_printable("order_number", r.order_number, 64));
  TRY(text::validate_optional("order_type", r.order_type, 40));
  TRY(text::validate_optional("cashier_name", r.cashier_name, 80));
  TRY(text::validate_optional("table_number", r.table_number, 20));
  TRY(text::validate_optional("footer_message", r.footer_message, 200));
  TRY(text::validate_printable("payment_method", r.payment_method, 40));

  // An empty item list fails before the limit check; 501 items fail with "Too many items (501 >
  // 500)".
  if (r.items.empty()) return fail("Receipt must contain at least one item");
  if (r.items.size() > kMaxItems) return fail(format("Too many items ({} > {})", r.items.size(), kMaxItems));
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    TRY(validate_item(i, r.items[i]));
  }

  // Every amount passes the range check before any arithmetic, so the sums below only see finite
  // values between 0 and kMaxAmount.
  const std::pair<const char*, double> amounts[] = {
      {"subtotal", r.subtotal}, {"tax_amount", r.tax_amount}, {"discount_amount", r.discount_amount},
      {"tip_amount", r.tip_amount}, {"total", r.total}, {"amount_paid", r.amount_paid},
      {"change_due", r.change_due}};
  for (const auto& [label, value] : amounts) {
    TRY(money::validate_amount(label, value));
  }

  // Example: subtotal 20.00, discount 2.00, tax 1.44 and tip 3.00 give 22.44, which total must
  // match within kTolerance.
  const double expected = r.tax_amount + (r.subtotal - r.discount_amount) + r.tip_amount;
  if (!money::agrees(expected, r.total)) {
    return fail(format(
        "Receipt totals do not reconcile: subtotal({}) - discount({}) + tax({}) + tip({}) = {}, but total is {}",
        two(r.subtotal), two(r.discount_amount), two(r.tax_amount), two(r.tip_amount), two(expected), two(r.total)));
  }
  if (r.discount_amount > r.subtotal + money::kTolerance) {
    return fail(format("discount_amount ({}) exceeds subtotal ({})", two(r.discount_amount), two(r.subtotal)));
  }
  if (r.total > r.amount_paid + money::kTolerance) {
    return fail(format("amount_paid ({}) is less than total ({})", two(r.amount_paid), two(r.total)));
  }
  // The max clamps the small negative allowed when amount_paid is below total by at most
  // kTolerance; paying 25.00 against 22.44 expects change of 2.56.
  const double expected_change = std::max(r.amount_paid - r.total, 0.0);
  if (!money::agrees(expected_change, r.change_due)) {
    return fail(format("change_due ({}) does not match amount_paid({}) - total({}) = {}", two(r.change_due),
                       two(r.amount_paid), two(r.total), two(expected_change)));
  }
  if (r.open_drawer) {
    // When no pin is given, pin 2 is the one that gets checked.
    TRY(drawer::validate_drawer_pin(r.drawer_pin.value_or(2)));
  }
  return {};
}

}  // namespace halvo_pos::validation::receipt
