/*
 * Checks the dispatcher's command table, how it decodes and checks each command's JSON arguments,
 * and the exact replies and error texts, with no device touched. Each call gets a Recorder's
 * Delivery instead of the real transports: its serial and network functions note the target, speed
 * or port and bytes and succeed, and its print-queue function fails with the no-queue message. run
 * flattens each outcome to one string, "<not handled>" for an unknown name, the reply's JSON dump,
 * or "ERR " and the message, so tests compare whole texts. A calls count of 0 shows that checking
 * stopped a call before delivery.
 */
#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "transport/cups.hpp"
#include "support.hpp"

using namespace halvo_pos;
using halvo_pos::dispatcher::Json;

namespace {

// Captures deliveries instead of touching devices.
struct Recorder {
  // Counts delivery attempts; the tests expect 0 after any rejected call.
  int calls = 0;
  std::string target;
  // The baud rate for serial deliveries or the TCP port for network ones.
  std::uint32_t speed_or_port = 0;
  // Kept as a std::string so tests can compare prefixes with substr.
  std::string bytes;
  // The three functions are, in order, serial (port, baud, an unused int, bytes), network (host,
  // port, an unused int, bytes) and print queue (name, bytes); an empty Status is success. Each
  // captures this, so the Recorder must outlive the dispatch.
  commands::Delivery delivery() {
    return {[this](const std::string& port, std::uint32_t baud, int, std::span<const std::uint8_t> b) -> Status {
              ++calls;
              target = port;
              speed_or_port = baud;
              bytes.assign(b.begin(), b.end());
              return {};
            },
            [this](std::string_view host, std::uint16_t port, int, std::span<const std::uint8_t> b) -> Status {
              ++calls;
              target = host;
              speed_or_port = port;
              bytes.assign(b.begin(), b.end());
              return {};
            },
            // A till without that print queue.
            [this](const std::string& queue, std::span<const std::uint8_t>) -> Status {
              ++calls;
              target = queue;
              // The queue name is noted before failing, as on a till that has no such queue.
              return fail(std::string(transport::cups::kNoQueueMessage));
            }};
  }
};

// A caller passes its own Recorder to inspect what was delivered; otherwise a local one serves the
// call. A disengaged result means no command has that name.
std::string run(std::string_view name, std::string_view args, Recorder* rec = nullptr) {
  Recorder local;
  Recorder& r = rec ? *rec : local;
  const auto result = dispatcher::dispatch_text(name, args, r.delivery());
  if (!result) return "<not handled>";
  return *result ? (*result)->dump() : "ERR " + result->error();
}

std::string receipt_json() {
  const auto bytes = test::read_file(test::fixture("receipt_example.json"));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The order of the table is checked too, not just its names.
TEST(Dispatcher, TableHasTheTenCommands) {
  std::vector<std::string> names;
  for (const auto& c : dispatcher::commands()) names.emplace_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"print_receipt", "open_cash_drawer", "open_cash_drawer_serial",
                                             "open_cash_drawer_network", "send_kds_ticket_serial",
                                             "send_kds_ticket_network", "check_hardware", "discover_network_hardware",
                                             "list_printers", "list_serial_ports"}));
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  // Names match exactly: case, trailing spaces and an empty name all miss.
  EXPECT_EQ(run("Print_receipt", "{}"), "<not handled>");
  EXPECT_EQ(run("print_receipt ", "{}"), "<not handled>");
  EXPECT_EQ(run("", "{}"), "<not handled>");
  EXPECT_EQ(dispatcher::not_found("nope"), "Command nope not found");
}

TEST(Dispatcher, ArgumentDecoding) {
  // Decoding errors name the key and the command, then say what was wrong, in the form "invalid
  // value: integer `70000`, expected u16". Values are not converted: a float or a numeric string
  // for the port fails. Port 0 decodes and is then refused by the command's own check.
  const std::pair<std::string, std::string> drawer_cases[] = {
      {R"({"host":"127.0.0.1","port":9100,"pin":2})", R"("Drawer opened via network 127.0.0.1:9100")"},
      {R"({"host":"127.0.0.1","port":70000,"pin":2})",
       "ERR invalid args `port` for command `open_cash_drawer_network`: invalid value: integer `70000`, expected u16"},
      {R"({"host":"127.0.0.1","port":0,"pin":2})", "ERR Port must be non-zero"},
      {R"({"host":"127.0.0.1","port":-1,"pin":2})",
       "ERR invalid args `port` for command `open_cash_drawer_network`: invalid value: integer `-1`, expected u16"},
      {R"({"host":"127.0.0.1","port":9100.5,"pin":2})",
       "ERR invalid args `port` for command `open_cash_drawer_network`: invalid type: floating point `9100.5`, expected u16"},
      {R"({"host":"127.0.0.1","port":"9100","pin":2})",
       "ERR invalid args `port` for command `open_cash_drawer_network`: invalid type: string \"9100\", expected u16"},
      {R"({"host":"127.0.0.1","port":9100,"pin":256})",
       "ERR invalid args `pin` for command `open_cash_drawer_network`: invalid value: integer `256`, expected u8"},
      {R"({"host":null,"port":9100,"pin":2})",
       "ERR invalid args `host` for command `open_cash_drawer_network`: invalid type: null, expected a string"},
      {R"({"port":9100,"pin":2})",
       "ERR invalid args `host` for command `open_cash_drawer_network`: command open_cash_drawer_network missing required key host"},
      // Keys are decoded in table order: host, then port, then pin.
      {R"({"pin":"x","port":"y"})",
       "ERR invalid args `host` for command `open_cash_drawer_network`: command open_cash_drawer_network missing required key host"},
      {R"({"host":"127.0.0.1","port":"y","pin":"x"})",
       "ERR invalid args `port` for command `open_cash_drawer_network`: invalid type: string \"y\", expected u16"},
      // The last occurrence of a key counts; unknown keys are ignored.
      {R"({"host":"127.0.0.1","port":1,"port":9100,"pin":5,"extra":[1,2]})", R"("Drawer opened via network 127.0.0.1:9100")"},
      {"[1,2]", "ERR invalid args `host` for command `open_cash_drawer_network`: command open_cash_drawer_network missing required key host"},
      {"{", "ERR invalid args for command `open_cash_drawer_network`: not valid JSON"},
  };
  // Each case runs with a fresh local Recorder, so one case's delivery cannot affect the next.
  for (const auto& [args, expect] : drawer_cases) EXPECT_EQ(run("open_cash_drawer_network", args), expect) << args;

  // 4294967296 is 2^32, one past the largest u32.
  EXPECT_EQ(run("open_cash_drawer_serial", R"({"portName":"/dev/x","baudRate":4294967296,"pin":2})"),
            "ERR invalid args `baudRate` for command `open_cash_drawer_serial`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(run("open_cash_drawer", R"({"printerName":true})"),
            "ERR invalid args `printerName` for command `open_cash_drawer`: invalid type: boolean `true`, expected a string");
  // A name of only spaces counts as missing.
  EXPECT_EQ(run("open_cash_drawer", R"({"printerName":" "})"), "ERR Printer name is required");
  // A non-empty name goes to the queue delivery, whose failure comes back as the same text the
  // CUPS tests expect for a missing queue.
  EXPECT_EQ(run("open_cash_drawer", R"({"printerName":"Receipt"})"),
            "ERR Windows spooler transport is only available on Windows. Use 'serial' or 'network'.");
}

TEST(Dispatcher, ReceiptRecords) {
  const std::string receipt = receipt_json();
  const std::string good_config = R"({"transport":"network","target":"127.0.0.1","port":9100})";
  Recorder rec;
  EXPECT_EQ(run("print_receipt", R"({"config":)" + good_config + R"(,"receipt":)" + receipt + "}", &rec),
            R"("Receipt sent to network 127.0.0.1:9100")");
  // A valid call makes exactly one delivery.
  EXPECT_EQ(rec.calls, 1);

  // A missing top-level key reads "missing required key", a missing field inside a record reads
  // "missing field", and a record given as a string names the struct it expected.
  EXPECT_EQ(run("print_receipt", R"({"config":)" + good_config + "}"),
            "ERR invalid args `receipt` for command `print_receipt`: command print_receipt missing required key receipt");
  EXPECT_EQ(run("print_receipt", R"({"config":{"target":"x"}})"),
            "ERR invalid args `config` for command `print_receipt`: missing field `transport`");
  EXPECT_EQ(run("print_receipt", R"({"config":"network","receipt":)" + receipt + "}"),
            "ERR invalid args `config` for command `print_receipt`: invalid type: string \"network\", expected struct PrinterConfig");

  // An unknown key inside the receipt is ignored; optional fields may be absent or null.
  auto with = [&](const std::function<void(Json&)>& edit) {
    Json r = Json::parse(receipt);
    edit(r);
    return run("print_receipt", R"({"config":)" + good_config + R"(,"receipt":)" + r.dump() + "}");
  };
  EXPECT_EQ(with([](Json& r) { r["loyalty_points"] = 12; }), R"("Receipt sent to network 127.0.0.1:9100")");
  // footer_message and drawer_pin may be left out, but open_drawer must be present and a boolean.
  EXPECT_EQ(with([](Json& r) { r.erase("footer_message"); r.erase("drawer_pin"); }),
            R"("Receipt sent to network 127.0.0.1:9100")");
  EXPECT_EQ(with([](Json& r) { r.erase("open_drawer"); }),
            "ERR invalid args `receipt` for command `print_receipt`: missing field `open_drawer`");
  EXPECT_EQ(with([](Json& r) { r["open_drawer"] = 1; }),
            "ERR invalid args `receipt` for command `print_receipt`: field `open_drawer`: invalid type: integer `1`, expected a boolean");
  // Nested fields are named by path, such as items[0].total, and numbers are not read from
  // strings.
  EXPECT_EQ(with([](Json& r) { r["items"][0].erase("total"); }),
            "ERR invalid args `receipt` for command `print_receipt`: missing field `items[0].total`");
  EXPECT_EQ(with([](Json& r) { r["items"][0]["modifiers"][0] = 5; }),
            "ERR invalid args `receipt` for command `print_receipt`: field `items[0].modifiers[0]`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(with([](Json& r) { r["items"][0]["quantity"] = "2"; }),
            "ERR invalid args `receipt` for command `print_receipt`: field `items[0].quantity`: invalid type: string \"2\", expected f64");
  EXPECT_EQ(with([](Json& r) { r["drawer_pin"] = -2; }),
            "ERR invalid args `receipt` for command `print_receipt`: field `drawer_pin`: invalid value: integer `-2`, expected u8");
  // Validation messages come through unchanged, and nothing is delivered.
  Recorder none;
  // Checks made after decoding report their own message without the "invalid args" wrapping; a
  // business_name of only spaces fails here.
  Json bad = Json::parse(receipt);
  bad["business_name"] = "   ";
  EXPECT_EQ(run("print_receipt", R"({"config":)" + good_config + R"(,"receipt":)" + bad.dump() + "}", &none),
            "ERR business_name is required");
  EXPECT_EQ(none.calls, 0);
}

TEST(Dispatcher, KitchenAndHealthRecords) {
  const std::string ticket = R"({"order_number":"42","items":[{"name":"Burger","quantity":2,"modifiers":[]}]})";
  Recorder rec;
  // The port name is trimmed, and a baud rate of 0 reaches the delivery as 9600.
  EXPECT_EQ(run("send_kds_ticket_serial", R"({"portName":" /dev/ttyUSB1 ","baudRate":0,"ticket":)" + ticket + "}", &rec),
            R"("KDS ticket sent to serial /dev/ttyUSB1")");
  EXPECT_EQ(rec.target, "/dev/ttyUSB1");
  EXPECT_EQ(rec.speed_or_port, 9600u);
  EXPECT_EQ(run("send_kds_ticket_network", R"({"host":"127.0.0.1","port":9100,"ticket":{"items":[]}})"),
            "ERR invalid args `ticket` for command `send_kds_ticket_network`: missing field `order_number`");

  // The health check's record decodes strictly even before the check itself exists.
  EXPECT_EQ(run("check_hardware", R"({"config":{"printer_transport":"network"}})"),
            "ERR invalid args `config` for command `check_hardware`: missing field `kds_transport`");
  // The transport texts "x" and "y" do not stop decoding; the out-of-range printer_port is what is
  // reported.
  EXPECT_EQ(run("check_hardware", R"({"config":{"printer_transport":"x","kds_transport":"y","printer_port":65536}})"),
            "ERR invalid args `config` for command `check_hardware`: field `printer_port`: invalid value: integer `65536`, expected u16");
  // A negative time-out is refused by the u64 decoding.
  EXPECT_EQ(run("discover_network_hardware", R"({"subnetPrefix":"127.0.0","timeoutMs":-5})"),
            "ERR invalid args `timeoutMs` for command `discover_network_hardware`: invalid value: integer `-5`, expected u64");
}

TEST(Dispatcher, RealTimePrinterCommandsInTextNeverReachADevice) {
  // DLE DC4 runs on arrival: a drawer pulse on pin 5, and power off.
  const std::string pulse = "A\x10\x14\x01\x01\x01" "B";
  const std::string power_off = "\x10\x14\x02\x01\x08";
  const std::string receipt = receipt_json();
  const std::string config = R"({"transport":"serial","target":"/dev/ttyUSB0","port":9600})";
  // Each field's message gives its path and the byte in upper-case hex; 0x7F, 0x18 and 0x05 are
  // refused as well as 0x10 and 0x14.
  const std::pair<std::function<void(Json&)>, std::string> receipts[] = {
      {[&](Json& r) { r["items"][0]["name"] = pulse; }, "items[0].name contains forbidden control byte 0x10"},
      {[&](Json& r) { r["items"][0]["notes"] = power_off; }, "items[0].notes contains forbidden control byte 0x10"},
      {[&](Json& r) { r["items"][0]["modifiers"][0] = "\x14\x01"; }, "items[0].modifiers[0] contains forbidden control byte 0x14"},
      {[&](Json& r) { r["footer_message"] = "Thanks\x7f"; }, "footer_message contains forbidden control byte 0x7F"},
      {[&](Json& r) { r["business_name"] = pulse; }, "business_name contains forbidden control byte 0x10"},
      {[&](Json& r) { r["cashier_name"] = "Ann\x18"; }, "cashier_name contains forbidden control byte 0x18"},
  };
  for (const auto& [edit, message] : receipts) {
    Json r = Json::parse(receipt);
    edit(r);
    Recorder rec;
    EXPECT_EQ(run("print_receipt", R"({"config":)" + config + R"(,"receipt":)" + r.dump() + "}", &rec), "ERR " + message);
    EXPECT_EQ(rec.calls, 0) << message;
  }

  // Kitchen tickets get the same check, built here as JSON values; the optional station field is
  // checked too.
  const std::pair<Json, std::string> tickets[] = {
      {Json{{"order_number", "42"}, {"items", {{{"name", pulse}, {"quantity", 1}, {"modifiers", Json::array()}}}}},
       "items[0].name contains forbidden control byte 0x10"},
      {Json{{"order_number", "42"},
            {"items", {{{"name", "Burger"}, {"quantity", 1}, {"notes", power_off}, {"modifiers", Json::array()}}}}},
       "items[0].notes contains forbidden control byte 0x10"},
      {Json{{"order_number", "42"}, {"station", "Grill\x05"},
            {"items", {{{"name", "Burger"}, {"quantity", 1}, {"modifiers", Json::array()}}}}},
       "station contains forbidden control byte 0x05"},
  };
  for (const auto& [ticket, message] : tickets) {
    Recorder rec;
    EXPECT_EQ(run("send_kds_ticket_network", R"({"host":"127.0.0.1","port":9100,"ticket":)" + ticket.dump() + "}", &rec),
              "ERR " + message);
    EXPECT_EQ(rec.calls, 0) << message;
  }
}

TEST(Dispatcher, CharsetSettings) {
  const std::string receipt = receipt_json();
  const auto print = [&](const std::string& charset, Recorder* rec) {
    return run("print_receipt",
               R"({"config":{"transport":"network","target":"127.0.0.1")" + charset + R"(},"receipt":)" + receipt + "}", rec);
  };
  // The tail of the unsupported-charset message, listing the accepted names in this order.
  const std::string unsupported =
      "' (allowed: [utf8, pc437, pc850, pc858, pc852, pc866, wpc1252, pc737, iso8859_7, pc857])";

  Recorder absent, utf8, null, pc852;
  EXPECT_EQ(print("", &absent), R"("Receipt sent to network 127.0.0.1:9100")");
  EXPECT_EQ(print(R"(,"charset":"utf8")", &utf8), R"("Receipt sent to network 127.0.0.1:9100")");
  EXPECT_EQ(print(R"(,"charset":null)", &null), R"("Receipt sent to network 127.0.0.1:9100")");
  // A charset that is absent, null or utf8 gives the same bytes.
  EXPECT_EQ(utf8.bytes, absent.bytes);
  EXPECT_EQ(null.bytes, absent.bytes);
  EXPECT_EQ(print(R"(,"charset":"pc852")", &pc852), R"("Receipt sent to network 127.0.0.1:9100")");
  // With pc852 the receipt starts with these five bytes.
  EXPECT_EQ(pc852.bytes.substr(0, 5), "\x1b\x40\x1b\x74\x12");

  Recorder none;
  // Charset names are case-sensitive: PC852 decodes but is refused, and the delivery is never
  // called.
  EXPECT_EQ(print(R"(,"charset":"PC852")", &none), "ERR Unsupported charset 'PC852" + unsupported);
  EXPECT_EQ(print(R"(,"charset":852)", &none),
            "ERR invalid args `config` for command `print_receipt`: field `charset`: invalid type: integer `852`, expected a string");
  EXPECT_EQ(none.calls, 0);

  // The kitchen device's setting sits beside the ticket.
  const std::string ticket = R"("ticket":{"order_number":"42","items":[{"name":"Burger","quantity":1,"modifiers":[]}]})";
  Recorder serial, network;
  EXPECT_EQ(run("send_kds_ticket_serial", R"({"portName":"/dev/ttyUSB1","baudRate":0,"charset":"pc737",)" + ticket + "}", &serial),
            R"("KDS ticket sent to serial /dev/ttyUSB1")");
  // With pc737 three bytes come before the ticket text, which starts with "=="; with utf8 the text
  // starts at once.
  EXPECT_EQ(serial.bytes.substr(0, 5), "\x1b\x74\x0e==");
  // The network reply names only host and port, unlike the serial one.
  EXPECT_EQ(run("send_kds_ticket_network", R"({"host":"127.0.0.1","port":9100,"charset":"utf8",)" + ticket + "}", &network),
            R"("KDS ticket sent to 127.0.0.1:9100")");
  EXPECT_EQ(network.bytes.substr(0, 2), "==");
  EXPECT_EQ(run("send_kds_ticket_network", R"({"host":"127.0.0.1","port":9100,"charset":"greek",)" + ticket + "}", &none),
            "ERR Unsupported charset 'greek" + unsupported);
  // Device checks come first, as for every kitchen call.
  EXPECT_EQ(run("send_kds_ticket_network", R"({"host":"127.0.0.1","port":0,"charset":"greek",)" + ticket + "}", &none),
            "ERR Port must be non-zero");
  EXPECT_EQ(none.calls, 0);
}
