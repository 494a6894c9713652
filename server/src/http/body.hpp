#pragma once
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace halvo_server::http {

// A positive whole number from a JSON number or digit string (ids arrive in
// both forms).
std::optional<int64_t> positive_id(const nlohmann::json& v);
std::optional<int64_t> path_id(const std::string& segment);

// A JSON object body, read field by field with 422s that name the field.
class Body {
 public:
  static Expected<Body> parse(std::string_view text);

  const nlohmann::json& raw() const { return j_; }
  bool has(const char* key) const { return j_.contains(key) && !j_[key].is_null(); }
  bool contains(const char* key) const { return j_.contains(key); }

  Expected<int64_t> id(const char* key) const;
  // The first present of several spellings.
  Expected<std::optional<int64_t>> id_any(std::initializer_list<const char*> keys) const;
  // Trimmed text of at most max_len bytes.
  Expected<std::optional<std::string>> text(const char* key, std::size_t max_len, bool required_nonblank = false) const;
  Expected<std::optional<bool>> boolean(const char* key) const;
  Expected<std::optional<double>> number(const char* key, double lo, double hi) const;
  // An amount of money in cents, given on the wire as a number of units.
  Expected<std::optional<int64_t>> money(const char* key, double lo, double hi) const;
  // Exactly four digits.
  Expected<std::string> pin(const char* key = "pin") const;

 private:
  explicit Body(nlohmann::json j) : j_(std::move(j)) {}
  nlohmann::json j_;
};

}  // namespace halvo_server::http

#include "http/router.hpp"

namespace halvo_server::http {

// Parses the call's body and replies with fn(body), or with the parse error.
template <class F>
void with_body(Call& c, F fn) {
  auto b = Body::parse(c.req.body);
  if (!b) return c.reply(Result(std::unexpected(b.error())));
  c.reply(fn(*b));
}

}  // namespace halvo_server::http

namespace halvo_server::http {

// Scopes read from the request: the first present of several body fields, or
// a query parameter. Missing or malformed: nullopt, and the handler answers
// for the bad field.
Scope scope_from_body(std::initializer_list<const char*> keys);
Scope scope_from_query(const char* key);

}  // namespace halvo_server::http
