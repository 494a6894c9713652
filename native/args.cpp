/*
 * Decodes JSON into command arguments and records, with messages that name the failing field.
 * Scalar decoders check the JSON kind and produce a value or an error built by wrong_type; list
 * turns an item decoder into a sequence decoder. Fields walks one object's keys, keeps only the
 * first failure and passes a dotted, indexed path such as items[2].name to each nested decoder.
 * Each record decoder calls req and opt field by field and then finish; the public as_* functions
 * start every decode at an empty path. CommandArgs looks up top-level keys and wraps decode errors
 * with the key and command name.
 */
#include "args.hpp"

#include <limits>
#include <vector>

#include "util/fmt.hpp"

namespace halvo_pos::args {
namespace {

using util::fmt::format;
using Path = std::string;

// How a JSON value is described in a type error.
std::string describe(const Json& v) {
  // Strings are shown as JSON with quotes and escapes, numbers by their dump, and arrays and
  // objects only by kind.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return format("integer `{}`", v.dump());
    case Json::value_t::number_float: return format("floating point `{}`", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// At the top level the path is empty and the reason stands alone; otherwise it is prefixed, e.g.
// "field `items[0].name`: ...".
std::string at(const Path& path, std::string reason) {
  return path.empty() ? reason : format("field `{}`: {}", path, reason);
}

std::unexpected<std::string> wrong_type(const Json& v, std::string_view expected, const Path& path) {
  return fail(at(path, format("invalid type: {}, expected {}", describe(v), expected)));
}

Result<std::string> text(const Json& v, const Path& path) {
  if (!v.is_string()) return wrong_type(v, "a string", path);
  return v.get<std::string>();
}

Result<double> f64(const Json& v, const Path& path) {
  // is_number accepts integers too, so 3 decodes as 3.0.
  if (!v.is_number()) return wrong_type(v, "f64", path);
  return v.get<double>();
}

Result<bool> boolean(const Json& v, const Path& path) {
  if (!v.is_boolean()) return wrong_type(v, "a boolean", path);
  return v.get<bool>();
}

template <typename T>
Result<T> unsigned_int(const Json& v, const Path& path) {
  // The type name is chosen by width: 1 byte gives u8, 2 gives u16, 4 gives u32, any other u64.
  constexpr std::string_view name = sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
  // nlohmann stores non-negative integer literals as unsigned, so only those reach the range
  // check; e.g. 300 for u8 fails with "invalid value: integer `300`, expected u8". Negative
  // integers fail on the next check, and floats such as 3.0 get a type error.
  if (v.is_number_unsigned()) {
    const auto value = v.get<std::uint64_t>();
    if (value > std::numeric_limits<T>::max()) {
      return fail(at(path, format("invalid value: integer `{}`, expected {}", value, name)));
    }
    return static_cast<T>(value);
  }
  if (v.is_number_integer()) return fail(at(path, format("invalid value: integer `{}`, expected {}", v.dump(), name)));
  return wrong_type(v, name, path);
}

// The item type is taken from the decoder's Result, and the returned lambda has the same (value,
// path) shape, so it nests inside Fields::req. The first failing item ends the decode, and its
// path carries the index, e.g. modifiers[1].
template <typename Decode>
auto list(Decode decode) {
  using Item = typename decltype(decode(std::declval<const Json&>(), Path{}))::value_type;
  return [decode](const Json& v, const Path& path) -> Result<std::vector<Item>> {
    if (!v.is_array()) return wrong_type(v, "a sequence", path);
    std::vector<Item> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto item = decode(v[i], format("{}[{}]", path, i));
      if (!item) return fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  };
}

// Reads the fields of one record; after the first failure the rest are skipped.
class Fields {
 public:
  // A non-object sets the error at once, so every later req and opt returns early and finish
  // reports it; obj_ stays null and find is never reached.
  Fields(const Json& v, std::string_view record, Path path) : path_(std::move(path)) {
    if (v.is_object()) {
      obj_ = &v;
    } else {
      error_ = at(path_, format("invalid type: {}, expected struct {}", describe(v), record));
    }
  }

  template <typename T, typename Decode>
  void req(std::string_view key, Decode decode, T& out) {
    if (error_) return;
    const Json* value = find(key);
    if (!value) {
      // This message has no "field" prefix, e.g. "missing field `items[0].total`".
      error_ = format("missing field `{}`", child(key));
      return;
    }
    store(decode(*value, child(key)), out);
  }

  template <typename T, typename Decode>
  void opt(std::string_view key, Decode decode, std::optional<T>& out) {
    if (error_) return;
    const Json* value = find(key);
    // Absent and null both leave out untouched; decoding into a temporary means out is set only
    // when the decode succeeds.
    if (!value || value->is_null()) return;
    T decoded{};
    store(decode(*value, child(key)), decoded);
    if (!error_) out = std::move(decoded);
  }

  template <typename T>
  Result<T> finish(T record) {
    // Only the first error is kept, since every call after it returns early.
    if (error_) return fail(std::move(*error_));
    return record;
  }

 private:
  const Json* find(std::string_view key) const {
    auto it = obj_->find(key);
    return it == obj_->end() ? nullptr : &*it;
  }
  // E.g. path "items[0]" and key "name" give "items[0].name"; at the top level the key alone is
  // the path.
  Path child(std::string_view key) const { return path_.empty() ? Path(key) : path_ + "." + std::string(key); }
  template <typename T>
  void store(Result<T>&& r, T& out) {
    if (r) {
      out = std::move(*r);
    } else {
      error_ = std::move(r.error());
    }
  }

  const Json* obj_ = nullptr;
  Path path_;
  std::optional<std::string> error_;
};

Result<records::PrinterConfig> printer_config(const Json& v, const Path& path) {
  records::PrinterConfig c;
  Fields f(v, "PrinterConfig", path);
  f.req("transport", text, c.transport);
  f.req("target", text, c.target);
  f.opt("port", unsigned_int<std::uint32_t>, c.port);
  f.opt("charset", text, c.charset);
  return f.finish(std::move(c));
}

Result<records::ReceiptItem> receipt_item(const Json& v, const Path& path) {
  records::ReceiptItem item;
  Fields f(v, "ReceiptItem", path);
  f.req("name", text, item.name);
  f.req("quantity", f64, item.quantity);
  f.req("unit_price", f64, item.unit_price);
  f.req("total", f64, item.total);
  // modifiers is required, so a receipt item without the key fails even though an empty array is
  // accepted.
  f.req("modifiers", list(text), item.modifiers);
  f.opt("notes", text, item.notes);
  return f.finish(std::move(item));
}

Result<records::ReceiptData> receipt(const Json& v, const Path& path) {
  records::ReceiptData r;
  Fields f(v, "ReceiptData", path);
  f.req("business_name", text, r.business_name);
  f.opt("business_address", text, r.business_address);
  f.opt("business_phone", text, r.business_phone);
  f.req("order_number", text, r.order_number);
  f.opt("order_type", text, r.order_type);
  f.opt("cashier_name", text, r.cashier_name);
  f.opt("table_number", text, r.table_number);
  f.req("items", list(receipt_item), r.items);
  f.req("subtotal", f64, r.subtotal);
  f.req("tax_amount", f64, r.tax_amount);
  f.req("discount_amount", f64, r.discount_amount);
  f.req("tip_amount", f64, r.tip_amount);
  f.req("total", f64, r.total);
  f.req("payment_method", text, r.payment_method);
  f.req("amount_paid", f64, r.amount_paid);
  f.req("change_due", f64, r.change_due);
  f.opt("footer_message", text, r.footer_message);
  f.req("open_drawer", boolean, r.open_drawer);
  // Decoded as u8, so a pin above 255 is rejected.
  f.opt("drawer_pin", unsigned_int<std::uint8_t>, r.drawer_pin);
  f.opt("copy", boolean, r.copy);
  return f.finish(std::move(r));
}

Result<records::KdsItem> kds_item(const Json& v, const Path& path) {
  records::KdsItem item;
  Fields f(v, "KdsItem", path);
  f.req("name", text, item.name);
  f.req("quantity", f64, item.quantity);
  f.opt("notes", text, item.notes);
  f.req("modifiers", list(text), item.modifiers);
  return f.finish(std::move(item));
}

Result<records::KdsTicket> kds_ticket(const Json& v, const Path& path) {
  records::KdsTicket t;
  Fields f(v, "KdsTicket", path);
  f.req("order_number", text, t.order_number);
  f.opt("station", text, t.station);
  f.opt("order_type", text, t.order_type);
  f.opt("table_number", text, t.table_number);
  f.req("items", list(kds_item), t.items);
  f.opt("created_at", text, t.created_at);
  return f.finish(std::move(t));
}

Result<records::HealthCheckConfig> health_config(const Json& v, const Path& path) {
  records::HealthCheckConfig c;
  Fields f(v, "HealthCheckConfig", path);
  f.req("printer_transport", text, c.printer_transport);
  f.opt("printer_serial_port", text, c.printer_serial_port);
  f.opt("printer_baud_rate", unsigned_int<std::uint32_t>, c.printer_baud_rate);
  f.opt("printer_host", text, c.printer_host);
  f.opt("printer_port", unsigned_int<std::uint16_t>, c.printer_port);
  f.opt("printer_name", text, c.printer_name);
  f.opt("drawer_transport", text, c.drawer_transport);
  f.opt("drawer_serial_port", text, c.drawer_serial_port);
  f.opt("drawer_baud_rate", unsigned_int<std::uint32_t>, c.drawer_baud_rate);
  f.opt("drawer_host", text, c.drawer_host);
  f.opt("drawer_port", unsigned_int<std::uint16_t>, c.drawer_port);
  f.req("kds_transport", text, c.kds_transport);
  f.opt("kds_serial_port", text, c.kds_serial_port);
  f.opt("kds_baud_rate", unsigned_int<std::uint32_t>, c.kds_baud_rate);
  f.opt("kds_host", text, c.kds_host);
  f.opt("kds_port", unsigned_int<std::uint16_t>, c.kds_port);
  f.opt("retry_count", unsigned_int<std::uint32_t>, c.retry_count);
  return f.finish(std::move(c));
}

}  // namespace

// Each public entry point starts at the empty path, so errors about a top-level value carry no
// field prefix.
Result<std::string> as_text(const Json& v) { return text(v, {}); }
Result<double> as_f64(const Json& v) { return f64(v, {}); }
Result<bool> as_bool(const Json& v) { return boolean(v, {}); }
Result<std::uint8_t> as_u8(const Json& v) { return unsigned_int<std::uint8_t>(v, {}); }
Result<std::uint16_t> as_u16(const Json& v) { return unsigned_int<std::uint16_t>(v, {}); }
Result<std::uint32_t> as_u32(const Json& v) { return unsigned_int<std::uint32_t>(v, {}); }
Result<std::uint64_t> as_u64(const Json& v) { return unsigned_int<std::uint64_t>(v, {}); }
Result<records::PrinterConfig> as_printer_config(const Json& v) { return printer_config(v, {}); }
Result<records::ReceiptData> as_receipt(const Json& v) { return receipt(v, {}); }
Result<records::KdsTicket> as_kds_ticket(const Json& v) { return kds_ticket(v, {}); }
Result<records::HealthCheckConfig> as_health_config(const Json& v) { return health_config(v, {}); }

// An argument value that is not an object has no keys, so every take reports its key missing and
// every take_optional gives nullopt.
const Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// Wraps every take failure, so a decoder's reason, itself possibly naming a nested field, comes
// after the key and command name.
std::string CommandArgs::invalid(std::string_view key, const std::string& reason) const {
  return format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace halvo_pos::args
