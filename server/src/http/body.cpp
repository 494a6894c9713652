/*
 * Reads a request's JSON body field by field. Body::parse is the only way to build a Body, and it
 * accepts nothing but a JSON object. Each reader then returns the value, an empty optional when
 * the field is absent or null, or an invalid fault whose message names the field. positive_id
 * decides what counts as an id for Body::id, for path_id and for the scope lambdas. Those lambdas
 * parse the body again on their own, before the handler sees it.
 */
#include "http/body.hpp"

#include <cmath>
#include <sstream>

#include "common/money.hpp"
#include "common/text.hpp"

namespace halvo_server::http {

using nlohmann::json;

// Integers, whole floats and strings of digits pass. For example, 7, 7.0 and "7" all give 7, while
// 0, -3, 3.5, "+4", " 4" and "1e3" give nullopt.
std::optional<int64_t> positive_id(const json& v) {
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    return n > 0 && n < (1ULL << 62) ? std::optional(static_cast<int64_t>(n)) : std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The cap of 9e15 stays below 2^53, where every whole double is exact and the cast to int64_t
    // cannot overflow.
    if (std::isfinite(d) && d >= 1 && d < 9e15 && std::floor(d) == d) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // At most 15 digits keeps the value below int64 range, so std::stoll cannot throw. The empty
    // check keeps it from being handed "" (leading zeros are fine: "042" gives 42).
    if (s.empty() || s.size() > 15) return std::nullopt;
    for (char ch : s)
      if (ch < '0' || ch > '9') return std::nullopt;
    int64_t n = std::stoll(s);
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  return std::nullopt;
}

// Wrapping the segment as a JSON string sends it down the digit-string branch, so "12" gives 12
// and "12a" or "" gives nullopt.
std::optional<int64_t> path_id(const std::string& segment) { return positive_id(json(segment)); }

Expected<Body> Body::parse(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail(Fault::bad_request, "The request body is not valid JSON.");
  if (!j.is_object()) return fail(Fault::bad_request, "The request body must be a JSON object.");
  return Body(std::move(j));
}

Expected<int64_t> Body::id(const char* key) const {
  // contains() is true for an explicit null, so null falls through to positive_id and gets the
  // "positive whole number" message rather than "is required".
  if (!j_.contains(key)) return fail(Fault::invalid, std::string(key) + " is required.");
  auto v = positive_id(j_[key]);
  if (!v) return fail(Fault::invalid, std::string(key) + " must be a positive whole number.");
  return *v;
}

// Keys are tried in the given order. The first non-null one decides, and a malformed value there
// fails instead of falling back to a later spelling. If none is present, the result is an empty
// optional, not an error.
Expected<std::optional<int64_t>> Body::id_any(std::initializer_list<const char*> keys) const {
  for (auto k : keys)
    if (has(k)) {
      TRY(v, id(k));
      return std::optional(v);
    }
  return std::optional<int64_t>();
}

Expected<std::optional<std::string>> Body::text(const char* key, std::size_t max_len, bool required_nonblank) const {
  if (!has(key)) {
    if (required_nonblank) return fail(Fault::invalid, std::string(key) + " is required.");
    return std::optional<std::string>();
  }
  if (!j_[key].is_string()) return fail(Fault::invalid, std::string(key) + " must be text.");
  // Names, notes and footers reach printers and displays, where C0 control
  // bytes and DEL are commands (DLE DC4 pulses the drawer): never store them.
  for (unsigned char ch : j_[key].get_ref<const std::string&>())
    if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7f)
      return fail(Fault::invalid, std::string(key) + " must not contain control characters.");
  // The control-byte scan above runs on the untrimmed value. The length and blank checks below run
  // on the trimmed one.
  std::string v = trim(j_[key].get<std::string>());
  // max_len counts bytes, not characters. For example, "Café" is 5 bytes in UTF-8.
  if (v.size() > max_len) return fail(Fault::invalid, std::string(key) + " is too long.");
  if (required_nonblank && v.empty()) return fail(Fault::invalid, std::string(key) + " must not be blank.");
  return std::optional(std::move(v));
}

Expected<std::optional<bool>> Body::boolean(const char* key) const {
  if (!has(key)) return std::optional<bool>();
  if (!j_[key].is_boolean()) return fail(Fault::invalid, std::string(key) + " must be true or false.");
  return std::optional(j_[key].get<bool>());
}

Expected<std::optional<double>> Body::number(const char* key, double lo, double hi) const {
  if (!has(key)) return std::optional<double>();
  if (!j_[key].is_number()) return fail(Fault::invalid, std::string(key) + " must be a number.");
  // JSON integers are converted to double here. Both bounds are inclusive.
  double d = j_[key].get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) {
    std::ostringstream os;
    // The bounds go through the stream's default formatting, so a limit of 1000000 prints as
    // "1e+06".
    os << key << " must be between " << lo << " and " << hi << ".";
    return fail(Fault::invalid, os.str());
  }
  return std::optional(d);
}

Expected<std::optional<int64_t>> Body::money(const char* key, double lo, double hi) const {
  // The range is checked in units before the value is converted to cents.
  TRY(d, number(key, lo, hi));
  if (!d) return std::optional<int64_t>();
  auto cents = cents_from_number(*d);
  if (!cents) return fail(Fault::invalid, std::string(key) + " must be a number.");
  return std::optional(*cents);
}

Expected<std::string> Body::pin(const char* key) const {
  if (!has(key)) return fail(Fault::invalid, std::string(key) + " is required.");
  std::string pin;
  // A number such as 1234 leaves pin empty and fails with the same message. Only a string is
  // accepted, which also keeps leading zeros like "0123".
  if (j_[key].is_string()) pin = trim(j_[key].get<std::string>());
  bool ok = pin.size() == 4;
  for (char ch : pin) ok = ok && ch >= '0' && ch <= '9';
  if (!ok) return fail(Fault::invalid, "The PIN must be exactly 4 digits.");
  return pin;
}

}  // namespace halvo_server::http

namespace halvo_server::http {

Scope scope_from_body(std::initializer_list<const char*> keys) {
  // Copied into a vector because the array behind an initializer_list ends with the call, while
  // the lambda outlives it.
  std::vector<const char*> names(keys);
  return [names](const Call& c) -> Expected<std::optional<int64_t>> {
    auto j = json::parse(c.req.body, nullptr, false);
    if (!j.is_object()) return std::optional<int64_t>();
    for (auto k : names)
      if (j.contains(k) && !j[k].is_null()) return positive_id(j[k]);
    return std::optional<int64_t>();
  };
}

Scope scope_from_query(const char* key) {
  std::string name = key;
  return [name](const Call& c) -> Expected<std::optional<int64_t>> {
    auto v = c.req.query_value(name);
    // An absent and an empty parameter both yield nullopt, since query_value returns "" for
    // either.
    if (v.empty()) return std::optional<int64_t>();
    return path_id(v);
  };
}

}  // namespace halvo_server::http
