#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "hardware/escpos.hpp"
#include "hardware/kds/formatter.hpp"
#include "hardware/receipt_builder.hpp"
#include "support.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using hardware::kds::formatter::format_ticket_text;
using hardware::kds::formatter::KdsTicket;
using hardware::receipt_builder::ReceiptData;
using hardware::receipt_builder::render_receipt;

namespace {
constexpr std::int64_t kPrintedAt = 1782484259;  // 2026-06-26 14:30:59 UTC

ReceiptData example_receipt() {
  const auto json = nlohmann::json::parse(read_file(fixture("receipt_example.json")));
  return *args::as_receipt(json);
}

KdsTicket example_ticket() {
  const auto json = nlohmann::json::parse(read_file(fixture("kds_example.json")));
  return *args::as_kds_ticket(json);
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool contains(const Bytes& haystack, std::string_view needle) {
  return as_text(haystack).find(needle) != std::string::npos;
}

// Everything before the feed-and-cut tail.
std::string body(const Bytes& b) { return as_text(b).substr(0, b.size() - 7); }
}  // namespace

TEST(ReceiptRendering, ExampleIsByteExact) {
  EXPECT_EQ(as_text(render_receipt(example_receipt(), kPrintedAt)), as_text(read_file(fixture("receipt_example.bin"))));
}

TEST(ReceiptRendering, DrawerKickBeforeFeedAndCut) {
  const Bytes plain = read_file(fixture("receipt_example.bin"));
  const std::string tail = "\x1b\x64\x04\x1d\x56\x41\x03";
  ReceiptData r = example_receipt();
  r.open_drawer = true;
  const struct {
    std::optional<std::uint8_t> pin;
    std::string kick;
  } cases[] = {{std::nullopt, std::string("\x1b\x70\x00\x19\xfa", 5)},
               {2, std::string("\x1b\x70\x00\x19\xfa", 5)},
               {5, std::string("\x1b\x70\x01\x19\xfa", 5)}};
  for (const auto& c : cases) {
    r.drawer_pin = c.pin;
    const std::string expected = body(plain) + c.kick + tail;
    EXPECT_EQ(as_text(render_receipt(r, kPrintedAt)), expected);
  }
}

TEST(ReceiptRendering, OptionalLinesAndRows) {
  ReceiptData r = example_receipt();
  r.business_address = "1 Main St";
  r.business_phone = "555-0100";
  r.table_number = "";
  r.cashier_name = "Ann";
  r.order_type.reset();
  r.items[0].notes = "extra hot";
  r.discount_amount = 1;
  r.tip_amount = 0.5;
  r.payment_method = "card";
  r.footer_message = "";
  const Bytes out = render_receipt(r, kPrintedAt);
  EXPECT_TRUE(contains(out, "\x1b\x45\x00" "1 Main St\n555-0100\n\n\x1b\x61\x00"));
  EXPECT_TRUE(contains(out, "\x1b\x61\x00Order #17\nTable: \nCashier: Ann\n2026-06-26 14:30\n"));
  EXPECT_TRUE(contains(out, "  + Oat milk\n  * extra hot\n"));
  EXPECT_TRUE(contains(out, "Discount" + std::string(29, ' ') + "-1.00\n"));
  EXPECT_TRUE(contains(out, "Tip" + std::string(35, ' ') + "0.50\n"));
  EXPECT_TRUE(contains(out, "CARD" + std::string(33, ' ') + "10.00\n"));
  // An empty footer prints only its two line feeds.
  EXPECT_TRUE(contains(out, "\n\x1b\x61\x01\n\n\x1b\x64\x04"));
  EXPECT_FALSE(contains(out, "Thank you"));
}

TEST(ReceiptRendering, ItemLines) {
  ReceiptData r = example_receipt();
  r.items[0].quantity = 1;
  r.items[0].total = 3.5;
  EXPECT_FALSE(contains(render_receipt(r, kPrintedAt), "each"));

  r.items[0].quantity = 1.5;
  r.items[0].total = 5.25;
  const Bytes half = render_receipt(r, kPrintedAt);
  EXPECT_TRUE(contains(half, "2x Latte"));
  EXPECT_TRUE(contains(half, "  @ 3.50 each\n"));

  // Too long for the line: no padding, no cut; the printer wraps.
  const std::string name(40, 'N');
  r.items[0].name = name;
  EXPECT_TRUE(contains(render_receipt(r, kPrintedAt), "2x " + name + "5.25\x1b\x45\x00\n"));
}

TEST(ReceiptRendering, TenderLabelIsUnicodeUpperCase) {
  ReceiptData r = example_receipt();
  r.payment_method = "gift card stra\xc3\x9f" "e";  // ß becomes SS
  EXPECT_TRUE(contains(render_receipt(r, kPrintedAt), "GIFT CARD STRASSE"));
  r.payment_method = "espa\xc3\xb1ol";
  EXPECT_TRUE(contains(render_receipt(r, kPrintedAt), "ESPA\xc3\x91OL"));
}

TEST(ReceiptRendering, FieldsPrintAsSentIncludingToleratedLineBreaks) {
  ReceiptData r = example_receipt();
  r.business_name = "Cafe\r\n";
  EXPECT_TRUE(contains(render_receipt(r, kPrintedAt), "\x1b\x21\x30" "Cafe\r\n\n\x1b\x21\x00"));
}

TEST(DrawerKick, Bytes) {
  const auto two = hardware::escpos::drawer_kick(2);
  const auto five = hardware::escpos::drawer_kick(5);
  EXPECT_EQ(Bytes(two.begin(), two.end()), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
  EXPECT_EQ(Bytes(five.begin(), five.end()), (Bytes{0x1B, 0x70, 0x01, 0x19, 0xFA}));
}

TEST(KitchenTicket, ExampleIsByteExact) {
  EXPECT_EQ(as_text(format_ticket_text(example_ticket())), as_text(read_file(fixture("kds_example.txt"))));
}

TEST(KitchenTicket, Variants) {
  const std::string crlf = "\r\n";
  KdsTicket t = example_ticket();
  t.station = "Grill";
  EXPECT_TRUE(contains(format_ticket_text(t), "ORDER #42" + std::string(26, ' ') + "Grill\r\n"));

  t = example_ticket();
  t.order_type.reset();  // the table is only printed with an order type
  const Bytes no_type = format_ticket_text(t);
  EXPECT_FALSE(contains(no_type, "TABLE"));
  EXPECT_FALSE(contains(no_type, "Dine In"));

  t = example_ticket();
  t.table_number = "";
  EXPECT_TRUE(contains(format_ticket_text(t), "\r\nDine In\r\nTime: 14:30\r\n"));

  t = example_ticket();
  t.items[0].modifiers.clear();
  t.items[0].notes = "";
  EXPECT_TRUE(contains(format_ticket_text(t), "\r\n2x Burger\r\n" + std::string(40, '=') + "\r\n"));
  t.items[0].notes = "allergy";
  EXPECT_TRUE(contains(format_ticket_text(t), "2x Burger\r\n   * allergy\r\n"));

  t.station = std::string(35, 'S');  // header wider than 40: no padding
  EXPECT_TRUE(contains(format_ticket_text(t), "ORDER #42" + std::string(35, 'S') + "\r\n"));
}

TEST(KitchenTicket, TimeLine) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"2026-06-26T14:30:05Z", "Time: 14:30\r\n"},
      {"2026-06-26", ""},           // no T: no time line
      {std::nullopt, ""},
      {"2026-06-26T14:3", ""},      // fewer than five bytes after T
      {"2026-06-26T14:30", "Time: 14:30\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    KdsTicket t = example_ticket();
    t.created_at = cases[i].first;
    const std::string text = as_text(format_ticket_text(t));
    if (cases[i].second.empty()) {
      EXPECT_EQ(text.find("Time:"), std::string::npos) << i;
    } else {
      EXPECT_NE(text.find(cases[i].second), std::string::npos) << i;
    }
  }
  // A cut inside a multi-byte character leaves the line out rather than printing half a character.
  KdsTicket t = example_ticket();
  t.created_at = "T1234\xc3\xa9";
  EXPECT_EQ(as_text(format_ticket_text(t)).find("Time:"), std::string::npos);
  t.created_at = "T12\xc3\xa9x";
  EXPECT_NE(as_text(format_ticket_text(t)).find("Time: 12\xc3\xa9x\r\n"), std::string::npos);
}
