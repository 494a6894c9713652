/*
 * Maps command names to handlers that decode JSON arguments, call one command function and turn
 * its result into an ordered JSON answer. Every entry lives in the constexpr table kTable.
 * commands() copies out their descriptions, dispatch finds an entry by name, and dispatch_text
 * checks the name before parsing the text. Text results become JSON strings through answer, list
 * results become arrays of per-record objects through answer_list and to_json, and errors pass
 * through as the command's failure string.
 */
#include "dispatcher.hpp"

#include <algorithm>
#include <array>

#include "args.hpp"
#include "commands/discovery.hpp"
#include "commands/drawer.hpp"
#include "commands/health.hpp"
#include "commands/kds.hpp"
#include "commands/printer.hpp"
#include "commands/receipt.hpp"
#include "hardware/printer_listing.hpp"
#include "hardware/serial_listing.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::dispatcher {
namespace {

using args::CommandArgs;
using Handler = CommandResult (*)(const CommandArgs&, const commands::Delivery&);

// A text answer becomes a JSON string.
CommandResult answer(Result<std::string> r) {
  // A failed command keeps its error string; only success is wrapped, e.g. "Drawer opened via
  // serial COM3" becomes that JSON string.
  if (!r) return fail(std::move(r.error()));
  return Answer(std::move(*r));
}

template <typename T>
Answer optional_json(const std::optional<T>& v) {
  // An absent value becomes JSON null, so the key is still present in the object.
  return v ? Answer(*v) : Answer(nullptr);
}

Answer to_json(const commands::health::DeviceStatus& s) {
  // Keys are written in the order given here, and ordered_json keeps that order in the output.
  return {{"name", s.name}, {"status", s.status}, {"message", s.message}, {"device_type", s.device_type}};
}

Answer to_json(const commands::health::HardwareHealthReport& r) {
  return {{"printer", to_json(r.printer)}, {"drawer", to_json(r.drawer)}, {"kds", to_json(r.kds)}};
}

Answer to_json(const hardware::network_scan::DiscoveredDevice& d) {
  return {{"host", d.host}, {"port", d.port}, {"device_type", d.device_type}, {"label", d.label}};
}

Answer to_json(const hardware::printer_listing::PrinterInfo& p) {
  return {{"name", p.name}, {"is_default", p.is_default}, {"connection_type", p.connection_type}};
}

Answer to_json(const hardware::serial_listing::SerialPortInfo& p) {
  // The four optional fields come out as null when absent, while port_name and thermal_brand are
  // always written.
  return {{"port_name", p.port_name}, {"manufacturer", optional_json(p.manufacturer)},
          {"product", optional_json(p.product)},     {"vid", optional_json(p.vid)},
          {"pid", optional_json(p.pid)},             {"thermal_brand", p.thermal_brand}};
}

// A list answer becomes a JSON array of its records.
template <typename T>
CommandResult answer_list(Result<std::vector<T>> r) {
  if (!r) return fail(std::move(r.error()));
  // Starting from an explicit array means an empty list answers [] rather than null.
  Answer out = Answer::array();
  for (const auto& item : *r) out.push_back(to_json(item));
  return out;
}

CommandResult print_receipt(const CommandArgs& a, const commands::Delivery& d) {
  TRY_LET(config, a.take("config", args::as_printer_config));
  TRY_LET(receipt, a.take("receipt", args::as_receipt));
  return answer(commands::receipt::print_receipt(config, receipt, d));
}

CommandResult open_cash_drawer(const CommandArgs& a, const commands::Delivery& d) {
  // Argument keys are camelCase here, while record fields inside the config, receipt and ticket
  // objects are snake_case, as the table examples show.
  TRY_LET(printer_name, a.take("printerName", args::as_text));
  return answer(commands::printer::open_cash_drawer(printer_name, d));
}

CommandResult open_cash_drawer_serial(const CommandArgs& a, const commands::Delivery& d) {
  TRY_LET(port_name, a.take("portName", args::as_text));
  // Decoded as a u32 with no range check here; judging the value is left to validate_baud_rate in
  // the command.
  TRY_LET(baud_rate, a.take("baudRate", args::as_u32));
  TRY_LET(pin, a.take("pin", args::as_u8));
  return answer(commands::drawer::open_cash_drawer_serial(port_name, baud_rate, pin, d));
}

CommandResult open_cash_drawer_network(const CommandArgs& a, const commands::Delivery& d) {
  TRY_LET(host, a.take("host", args::as_text));
  TRY_LET(port, a.take("port", args::as_u16));
  TRY_LET(pin, a.take("pin", args::as_u8));
  return answer(commands::drawer::open_cash_drawer_network(host, port, pin, d));
}

CommandResult send_kds_ticket_serial(const CommandArgs& a, const commands::Delivery& d) {
  TRY_LET(port_name, a.take("portName", args::as_text));
  TRY_LET(baud_rate, a.take("baudRate", args::as_u32));
  TRY_LET(ticket, a.take("ticket", args::as_kds_ticket));
  // charset may be missing; take_optional then gives nullopt, which the command passes on to its
  // charset validation.
  TRY_LET(charset, a.take_optional("charset", args::as_text));
  return answer(commands::kds::send_kds_ticket_serial(port_name, baud_rate, ticket, charset, d));
}

CommandResult send_kds_ticket_network(const CommandArgs& a, const commands::Delivery& d) {
  TRY_LET(host, a.take("host", args::as_text));
  TRY_LET(port, a.take("port", args::as_u16));
  TRY_LET(ticket, a.take("ticket", args::as_kds_ticket));
  TRY_LET(charset, a.take_optional("charset", args::as_text));
  return answer(commands::kds::send_kds_ticket_network(host, port, ticket, charset, d));
}

// The Delivery is unused. The health probes open devices themselves, and check_hardware gets its
// default sleep as the pause between retries.
CommandResult check_hardware(const CommandArgs& a, const commands::Delivery&) {
  TRY_LET(config, a.take("config", args::as_health_config));
  return to_json(commands::health::check_hardware(config));
}

// The Delivery is unused here too. The scan reaches the network directly, and the table marks this
// command io_through_delivery false.
CommandResult discover_network_hardware(const CommandArgs& a, const commands::Delivery&) {
  TRY_LET(prefix, a.take("subnetPrefix", args::as_text));
  TRY_LET(timeout_ms, a.take("timeoutMs", args::as_u64));
  return answer_list(commands::discovery::discover_network_hardware(prefix, timeout_ms));
}

CommandResult list_printers(const CommandArgs&, const commands::Delivery&) {
  return answer_list(hardware::printer_listing::list_printers());
}

CommandResult list_serial_ports(const CommandArgs&, const commands::Delivery&) {
  return answer_list(hardware::serial_listing::list_serial_ports());
}

// Pairs a command's description with its handler so both come from one row of kTable.
struct Entry {
  CommandInfo info;
  Handler handler;
};

// Each row holds the name, argument summary, example JSON, touches_devices and
// io_through_delivery, then the handler. The size 10 must equal the row count, since a shorter
// list would leave rows with an empty name and a null handler. Row order is the order commands()
// reports, and only the first six rows have io_through_delivery true.
constexpr std::array<Entry, 10> kTable = {{
    {{"print_receipt", "config: PrinterConfig {transport, target, port?, charset?} (windows: a print queue name); receipt: ReceiptData",
      R"({"config":{"transport":"network","target":"192.168.1.50","port":9100},"receipt":{"business_name":"Cafe","order_number":"17","order_type":"Dine In","items":[{"name":"Latte","quantity":2,"unit_price":3.5,"total":7,"modifiers":["Oat milk"],"notes":null}],"subtotal":7,"tax_amount":0.56,"discount_amount":0,"tip_amount":0,"total":7.56,"payment_method":"cash","amount_paid":10,"change_due":2.44,"open_drawer":false}})",
      true, true},
     print_receipt},
    {{"open_cash_drawer", "printerName: print queue name (kicks pin 2)", R"({"printerName":"Receipt"})", true, true}, open_cash_drawer},
    {{"open_cash_drawer_serial", "portName: text; baudRate: u32 (0 = 9600); pin: 2 or 5",
      R"({"portName":"/dev/ttyUSB0","baudRate":9600,"pin":2})", true, true},
     open_cash_drawer_serial},
    {{"open_cash_drawer_network", "host: IPv4 address; port: u16; pin: 2 or 5",
      R"({"host":"192.168.1.50","port":9100,"pin":2})", true, true},
     open_cash_drawer_network},
    {{"send_kds_ticket_serial", "portName: text; baudRate: u32 (0 = 9600); ticket: KdsTicket; charset?",
      R"({"portName":"/dev/ttyUSB1","baudRate":9600,"ticket":{"order_number":"42","order_type":"Dine In","table_number":"7","created_at":"2026-06-26T14:30:05Z","items":[{"name":"Burger","quantity":2,"modifiers":["No onion"]}]}})",
      true, true},
     send_kds_ticket_serial},
    {{"send_kds_ticket_network", "host: IPv4 address; port: u16; ticket: KdsTicket; charset?",
      R"({"host":"192.168.1.60","port":9100,"ticket":{"order_number":"42","station":"Grill","items":[{"name":"Burger","quantity":1,"modifiers":[]}]}})",
      true, true},
     send_kds_ticket_network},
    {{"check_hardware", "config: HealthCheckConfig {printer_transport, kds_transport, ...}",
      R"({"config":{"printer_transport":"network","printer_host":"192.168.1.50","kds_transport":"none"}})", true, false},
     check_hardware},
    {{"discover_network_hardware", "subnetPrefix: first three octets; timeoutMs: u64 connect time-out per port (50-5000 ms used)",
      R"({"subnetPrefix":"192.168.1","timeoutMs":300})", true, false},
     discover_network_hardware},
    {{"list_printers", "(none)", "{}", true, false}, list_printers},
    {{"list_serial_ports", "(none)", "{}", true, false}, list_serial_ports},
}};

}  // namespace

std::span<const CommandInfo> commands() {
  // Built on the first call by a static initializer, so the copy is made once and the returned
  // span stays valid for the rest of the program.
  static const auto infos = [] {
    std::array<CommandInfo, kTable.size()> out{};
    for (std::size_t i = 0; i < kTable.size(); ++i) out[i] = kTable[i].info;
    return out;
  }();
  return infos;
}

std::optional<CommandResult> dispatch(std::string_view name, const Json& args, const commands::Delivery& delivery) {
  for (const auto& entry : kTable) {
    // Linear scan over the rows. The first row whose name matches runs, and its result is returned
    // even when it is a failure.
    if (entry.info.name == name) return entry.handler(CommandArgs(name, args), delivery);
  }
  return std::nullopt;
}

std::optional<CommandResult> dispatch_text(std::string_view name, std::string_view args_json,
                                           const commands::Delivery& delivery) {
  // The name is checked before parsing, so an unknown name gives nullopt even when the argument
  // text is not valid JSON.
  const bool known = std::any_of(kTable.begin(), kTable.end(), [&](const Entry& e) { return e.info.name == name; });
  if (!known) return std::nullopt;
  // With exceptions off, bad text yields a discarded value instead of throwing. The next line
  // turns that into an error such as "invalid args for command `list_printers`: not valid JSON".
  Json args = Json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return CommandResult(fail(util::fmt::format("invalid args for command `{}`: not valid JSON", name)));
  return dispatch(name, args, delivery);
}

// For example, the name "print" gives "Command print not found".
std::string not_found(std::string_view name) { return util::fmt::format("Command {} not found", name); }

}  // namespace halvo_pos::dispatcher
