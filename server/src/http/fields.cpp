/*
 * Reads fields of a JSON object held by reference, so the object must outlive the Fields. A prefix
 * names nested entries in messages, such as "items[2].quantity". Every reader returns an empty
 * optional when the field is absent or null, and otherwise either the value or an invalid fault
 * naming the field. plain_text is the shared control-character test.
 */
#include "http/fields.hpp"

#include <cmath>

#include "common/money.hpp"
#include "common/text.hpp"
#include "http/body.hpp"

namespace halvo_server::http {

bool plain_text(std::string_view s) {
  // Tab, LF and CR are allowed. Bytes from 0x80 up pass, so UTF-8 letters are kept.
  for (unsigned char ch : s)
    if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7f) return false;
  return true;
}

Expected<std::optional<std::string>> Fields::text(const char* key, std::size_t max, bool required) const {
  if (!has(key)) {
    if (required) return fail(Fault::invalid, name(key) + " is required.");
    return std::optional<std::string>();
  }
  if (!j_[key].is_string()) return fail(Fault::invalid, name(key) + " must be text.");
  std::string v = trim(j_[key].get<std::string>());
  if (v.size() > max) return fail(Fault::invalid, name(key) + " is too long (at most " + std::to_string(max) + " bytes).");
  if (required && v.empty()) return fail(Fault::invalid, name(key) + " must not be blank.");
  // The test runs on the trimmed value, after the length and blank checks.
  if (!plain_text(v)) return fail(Fault::invalid, name(key) + " must not contain control characters.");
  return std::optional(std::move(v));
}

Expected<std::optional<int64_t>> Fields::id(const char* key) const {
  // Unlike Body::id, a missing id is not an error here. The caller decides whether it is required.
  if (!has(key)) return std::optional<int64_t>();
  auto v = http::positive_id(j_[key]);
  if (!v) return fail(Fault::invalid, name(key) + " must be a positive whole number.");
  return v;
}

Expected<std::optional<int64_t>> Fields::whole(const char* key, int64_t lo, int64_t hi) const {
  if (!has(key)) return std::optional<int64_t>();
  const auto& v = j_[key];
  std::optional<int64_t> n;
  // There is no string branch, so "3" fails while 3 and 3.0 pass. A float must be whole and under
  // 1e15 in magnitude.
  if (v.is_number_integer()) n = v.get<int64_t>();
  else if (v.is_number_unsigned() && v.get<uint64_t>() < (1ULL << 62)) n = static_cast<int64_t>(v.get<uint64_t>());
  else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::floor(v.get<double>()) == v.get<double>() &&
           std::fabs(v.get<double>()) < 1e15)
    n = static_cast<int64_t>(v.get<double>());
  // Bounds are inclusive. For example, with lo=1 and hi=999, a value of 0 gives "items[2].quantity
  // must be a whole number from 1 to 999."
  if (!n || *n < lo || *n > hi)
    return fail(Fault::invalid, name(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
  return n;
}

Expected<std::optional<int64_t>> Fields::money(const char* key, double max_units) const {
  if (!has(key)) return std::optional<int64_t>();
  const auto& v = j_[key];
  // The message truncates the limit to a whole number, so a max_units of 999.99 reads "from 0 to
  // 999".
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > max_units)
    return fail(Fault::invalid, name(key) + " must be an amount from 0 to " + std::to_string(static_cast<int64_t>(max_units)) + ".");
  return cents_from_number(v.get<double>());
}

Expected<std::optional<int64_t>> Fields::percent(const char* key) const {
  if (!has(key)) return std::optional<int64_t>();
  const auto& v = j_[key];
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > 100)
    return fail(Fault::invalid, name(key) + " must be a percentage from 0 to 100.");
  // The money conversion rounds as written in decimal; a percent has two more places.
  return cents_from_number(v.get<double>() * 100);
}

}  // namespace halvo_server::http
