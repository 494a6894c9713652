#include "common/money.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace halvo_server {

std::optional<int64_t> cents_from_number(double amount) {
  // A bound well inside int64_t and well above any price.
  if (!std::isfinite(amount) || std::fabs(amount) > 1e15) return std::nullopt;
  // The shortest decimal that reads back as this double is the one that was
  // written; round that, not the binary value.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(amount), std::chars_format::fixed);
  if (r.ec != std::errc()) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  int64_t cents = 0;
  for (char ch : whole) cents = cents * 10 + (ch - '0');
  for (std::size_t i = 0; i < 2; ++i) cents = cents * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  if (frac.size() > 2 && frac[2] >= '5') ++cents;
  return amount < 0 ? -cents : cents;
}

double cents_to_number(int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace halvo_server
