#pragma once
// Reads the fields of a JSON object (a body, or an entry inside one) with
// 422 messages that name the field, e.g. "items[2].quantity".
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace halvo_server::http {

// Text fit for a name or a note: no control characters but tab, LF and CR
// (they would corrupt receipts, tickets and e-mails).
bool plain_text(std::string_view s);

class Fields {
 public:
  Fields(const nlohmann::json& obj, std::string prefix = "") : j_(obj), prefix_(std::move(prefix)) {}

  bool has(const char* key) const { return j_.contains(key) && !j_[key].is_null(); }
  const nlohmann::json& raw() const { return j_; }
  // Trimmed plain text of at most max bytes.
  Expected<std::optional<std::string>> text(const char* key, std::size_t max, bool required = false) const;
  Expected<std::optional<int64_t>> id(const char* key) const;
  Expected<std::optional<int64_t>> whole(const char* key, int64_t lo, int64_t hi) const;
  // Money in cents from a number of units from 0 to max_units.
  Expected<std::optional<int64_t>> money(const char* key, double max_units) const;
  // A percentage from 0 to 100 in 1e-4 percent.
  Expected<std::optional<int64_t>> percent(const char* key) const;

 private:
  std::string name(const char* key) const { return prefix_ + key; }
  const nlohmann::json& j_;
  std::string prefix_;
};

}  // namespace halvo_server::http

namespace halvo_server {
using http::Fields;
using http::plain_text;
}  // namespace halvo_server
