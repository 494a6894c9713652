#pragma once
// Decoding of command arguments from JSON. Strict about kinds: text only from
// strings, integers only from non-negative integer literals in range, booleans
// only from true/false. Optional fields may be absent or null; unknown keys
// are ignored. Reasons name the field so the user can find the mistake.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/health.hpp"
#include "records/kds.hpp"
#include "records/receipt.hpp"
#include "util/result.hpp"

namespace halvo_pos::args {

using Json = nlohmann::json;

Result<std::string> as_text(const Json& v);
Result<double> as_f64(const Json& v);
Result<bool> as_bool(const Json& v);
Result<std::uint8_t> as_u8(const Json& v);
Result<std::uint16_t> as_u16(const Json& v);
Result<std::uint32_t> as_u32(const Json& v);
Result<std::uint64_t> as_u64(const Json& v);

Result<records::PrinterConfig> as_printer_config(const Json& v);
Result<records::ReceiptData> as_receipt(const Json& v);
Result<records::KdsTicket> as_kds_ticket(const Json& v);
Result<records::HealthCheckConfig> as_health_config(const Json& v);

// Top-level arguments of one command call, taken key by key in table order.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  template <typename Decode>
  auto take(std::string_view key, Decode decode) const -> decltype(decode(std::declval<const Json&>())) {
    const Json* value = find(key);
    if (!value) return fail(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    auto decoded = decode(*value);
    if (!decoded) return fail(invalid(key, decoded.error()));
    return decoded;
  }

  // Absent or null gives nullopt.
  template <typename Decode>
  auto take_optional(std::string_view key, Decode decode) const
      -> Result<std::optional<typename decltype(decode(std::declval<const Json&>()))::value_type>> {
    const Json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    auto decoded = decode(*value);
    if (!decoded) return fail(invalid(key, decoded.error()));
    return std::move(*decoded);
  }

 private:
  const Json* find(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& reason) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace halvo_pos::args
