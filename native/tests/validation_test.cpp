/*
 * Unit tests for the text, money, network, drawer, receipt, KDS-ticket and charset validators,
 * pinned down by their exact error strings. Most tests are tables of cases: each case either
 * supplies an input or mutates a fresh copy of a known-good receipt, item or ticket, then compares
 * one string. That string is either the cleaned value or error message, or what `error_of`
 * returns. Several cases set two faults at once, so they also fix the order of the checks: the
 * first failing check's message is the one returned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "util/fmt.hpp"
#include "validation/charset.hpp"
#include "validation/drawer.hpp"
#include "validation/kds.hpp"
#include "validation/money.hpp"
#include "validation/net.hpp"
#include "validation/receipt.hpp"
#include "validation/text.hpp"

using namespace halvo_pos;
using namespace halvo_pos::validation;
using records::KdsItem;
using records::KdsTicket;
using records::ReceiptData;
using records::ReceiptItem;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Collapses a result to one comparable string, so passing and failing cases sit in the same table
// column and a pass shows up readably in a failure report.
template <typename T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<passed>") : r.error();
}

// A receipt that passes every check and reconciles exactly: item 2 × 3.5 = 7, subtotal 7 + tax
// 0.56 = total 7.56, and paid 10 − 7.56 = change 2.44. Cases must change only what they mean to
// break, or an earlier check will answer first.
ReceiptData good_receipt() {
  ReceiptData r;
  r.business_name = "Cafe";
  r.order_number = "17";
  r.items = {ReceiptItem{"Latte", 2, 3.5, 7, {"Oat milk"}, std::nullopt}};
  r.subtotal = 7;
  r.tax_amount = 0.56;
  r.total = 7.56;
  r.payment_method = "cash";
  r.amount_paid = 10;
  r.change_due = 2.44;
  return r;
}

// The smallest ticket the KDS validator accepts: one item with a positive quantity and a short
// modifier.
KdsTicket good_ticket() {
  KdsTicket t;
  t.order_number = "42";
  t.items = {KdsItem{"Burger", 2, std::nullopt, {"No onion"}}};
  return t;
}
}  // namespace

TEST(PrintableText, Cases) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expect;  // cleaned text, or the message
  };
  // Trailing LFs are stripped first, then trailing CRs, and the length limit applies to what
  // remains. For example, "\n\r\n" loses its LF, then its CR, and leaves "\n", which is 1 byte
  // against a limit of 0. Length is also checked before any control byte is looked at.
  const Case cases[] = {
      {std::string(80, 'a'), 80, std::string(80, 'a')},
      {std::string(81, 'a'), 80, "f is too long (81 > 80 bytes)"},
      {"abc\r\n", 3, "abc"},                              // LF then CR trimmed
      {"abc\n\r", 3, "f is too long (4 > 3 bytes)"},      // only the CR goes; the LF counts
      {"abc\n\n\r\r", 5, "abc\n\n"},                    // CRs go, the LFs before them stay
      {"  lead and trail  ", 100, "  lead and trail  "},  // blanks stay
      {"", 0, ""},
      {"\r\r\n\n", 0, ""},
      {"\n\r\n", 0, "f is too long (1 > 0 bytes)"},
      {"a\tb\nc\rd", 100, "a\tb\nc\rd"},              // tab, LF and CR are text
      {"a\x10\x14\x01\x01\x01" "B", 100, "f contains forbidden control byte 0x10"},  // DLE DC4: a drawer pulse
      {"\x10\x14\x02\x01\x08", 100, "f contains forbidden control byte 0x10"},    // DLE DC4: power off
      {"a\x14\x01", 100, "f contains forbidden control byte 0x14"},
      {"a\x7f", 100, "f contains forbidden control byte 0x7F"},
      {"a\x01", 100, "f contains forbidden control byte 0x01"},
      {"\xc2\x85\xc2\x9f\xe2\x80\xa8", 100, "\xc2\x85\xc2\x9f\xe2\x80\xa8"},  // C1 and U+2028 as UTF-8 pass
      {"caf\xc3\xa9", 5, "caf\xc3\xa9"},                    // limits count bytes
      {"caf\xc3\xa9", 4, "f is too long (5 > 4 bytes)"},
      {"x\x1b@", 10, "f contains forbidden control byte 0x1B"},
      {std::string("a\0b", 3), 10, "f contains forbidden control byte 0x00"},
      {"\x07\x1d", 10, "f contains forbidden control byte 0x07"},  // first offending byte wins
      {"a\x0b", 10, "f contains forbidden control byte 0x0B"},
      {"a\x0c", 10, "f contains forbidden control byte 0x0C"},
      {"a\x1c\x1e\x1f", 10, "f contains forbidden control byte 0x1C"},
      {std::string(81, 'a') + "\x1b", 80, "f is too long (82 > 80 bytes)"},  // length before bytes
  };
  for (const auto& c : cases) {
    const auto r = text::validate_printable("f", c.text, c.limit);
    // A success yields the cleaned text, so one comparison covers both the trimmed value and the
    // error message.
    EXPECT_EQ(r ? *r : r.error(), c.expect) << c.text;
  }
  // Every C0 byte but tab, LF and CR, and DEL, wherever it stands.
  for (int b = 0; b < 0x80; ++b) {
    // Bytes from 0x20 upward are allowed except DEL (0x7F). Below 0x20, only tab, LF and CR are
    // allowed. For example, 0x09 passes and 0x1B fails.
    const bool allowed = b >= 0x20 ? b != 0x7F : (b == '\t' || b == '\n' || b == '\r');
    // The byte is wrapped between two letters so that a CR or LF under test is not removed by the
    // trailing trim.
    const std::string text = std::string("x") + static_cast<char>(b) + "y";
    const auto r = text::validate_printable("f", text, 10);
    EXPECT_EQ(static_cast<bool>(r), allowed) << "byte " << b;
    if (!allowed) {
      // The message spells the byte as two uppercase hex digits, matching the "0x7F" form in the
      // table above.
      EXPECT_EQ(r.error(), "f contains forbidden control byte 0x" + util::fmt::hex2(static_cast<std::uint8_t>(b)));
    }
  }
  // An absent optional value passes whatever the limit, even a limit of 1. A present value gets
  // the same length rule as the required validator.
  EXPECT_TRUE(text::validate_optional("f", std::nullopt, 1));
  EXPECT_EQ(error_of(text::validate_optional("f", "toolong", 3)), "f is too long (7 > 3 bytes)");
}

TEST(PrintableText, BlankUsesUnicodeWhiteSpace) {
  EXPECT_TRUE(text::is_blank("   "));
  EXPECT_TRUE(text::is_blank("\t\r\n \xc2\xa0\xe3\x80\x80"));  // NBSP and ideographic space
  EXPECT_FALSE(text::is_blank(" x "));
  // Trim removes Unicode spaces as well as ASCII ones, here a leading em space and a trailing NBSP
  // around the host name.
  EXPECT_EQ(text::trim("\xe2\x80\x83 host \xc2\xa0"), "host");
  // A multibyte letter must survive trimming intact; trimming must not cut into it.
  EXPECT_EQ(text::trim("\xc3\xa9"), "\xc3\xa9");  // a letter whose last byte is not space
}

// NaN gets its own message before the finiteness test, and negative zero passes because it
// compares equal to zero. The maximum of 1000000 is inclusive, while 1000000.5 fails.
TEST(Money, AmountsInOrder) {
  const std::pair<double, std::string> cases[] = {
      {0, "<passed>"},
      {-0.0, "<passed>"},
      {1000000, "<passed>"},
      {kNaN, "x is NaN"},
      {kInf, "x is not finite"},
      {-kInf, "x is not finite"},
      {-0.01, "x cannot be negative (-0.01)"},
      {1000000.5, "x (1000000.5) exceeds the per-receipt maximum of 1000000"},
  };
  for (const auto& [value, expect] : cases) EXPECT_EQ(error_of(money::validate_amount("x", value)), expect) << value;
}

// A quantity must lie in (0, 100000]. Fractions such as 0.5 pass, and NaN and both infinities
// share one message.
TEST(Money, Quantities) {
  const std::pair<double, std::string> cases[] = {
      {0.5, "<passed>"},
      {100000, "<passed>"},
      {kNaN, "Quantity must be a finite number"},
      {kInf, "Quantity must be a finite number"},
      {0, "Quantity must be positive (got 0)"},
      {-2.5, "Quantity must be positive (got -2.5)"},
      {100000.5, "Quantity 100000.5 is unreasonably large"},
  };
  for (const auto& [value, expect] : cases) EXPECT_EQ(error_of(money::validate_quantity(value)), expect) << value;
}

// The host is trimmed of Unicode whitespace before the emptiness and length checks, so 253 bytes
// is the inclusive limit after trimming. Colons are rejected, so neither a host:port pair nor an
// IPv6 literal passes. A space or a non-ASCII letter fails the same way.
TEST(Net, Hosts) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.168.1.50", "192.168.1.50"},
      {"  printer-1.local_lan \t", "printer-1.local_lan"},
      {"", "Host is required"},
      {" \xc2\xa0 ", "Host is required"},
      {std::string(253, 'a'), std::string(253, 'a')},
      {std::string(254, 'a'), "Host is too long (254 > 253 chars)"},
      {"192.168.1.50:9100", "Host '192.168.1.50:9100' contains invalid characters"},
      {"::1", "Host '::1' contains invalid characters"},
      {"a b", "Host 'a b' contains invalid characters"},
      {"caf\xc3\xa9", "Host 'caf\xc3\xa9' contains invalid characters"},
  };
  for (const auto& [host, expect] : cases) {
    const auto r = net::validate_host(host);
    EXPECT_EQ(r ? *r : r.error(), expect) << host;
  }
}

// The serial port name is trimmed and may be up to 256 bytes. A baud rate of 0 selects the default
// of 9600, and any rate outside the fixed list fails with the list in the message. A port must be
// non-zero, and the drawer pin must be 2 or 5.
TEST(Net, SerialPortNamesBaudRatesPortsAndPins) {
  EXPECT_EQ(*net::validate_serial_port_name("  /dev/ttyUSB0 "), "/dev/ttyUSB0");
  EXPECT_EQ(error_of(net::validate_serial_port_name(" \t")), "Serial port name is required");
  EXPECT_TRUE(net::validate_serial_port_name(std::string(256, 'x')));
  EXPECT_EQ(error_of(net::validate_serial_port_name(std::string(257, 'x'))), "Serial port name is unreasonably long");

  EXPECT_EQ(*net::validate_baud_rate(0), 9600u);
  for (std::uint32_t b : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u}) {
    EXPECT_EQ(*net::validate_baud_rate(b), b);
  }
  EXPECT_EQ(error_of(net::validate_baud_rate(14400)),
            "Unsupported baud rate 14400 (allowed: [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400])");

  EXPECT_EQ(error_of(net::validate_port_nonzero(0)), "Port must be non-zero");
  EXPECT_TRUE(net::validate_port_nonzero(1));

  EXPECT_EQ(*drawer::validate_drawer_pin(2), 2);
  EXPECT_EQ(*drawer::validate_drawer_pin(5), 5);
  EXPECT_EQ(error_of(drawer::validate_drawer_pin(3)), "Drawer pin must be 2 or 5, got 3");
  EXPECT_EQ(error_of(drawer::validate_drawer_pin(0)), "Drawer pin must be 2 or 5, got 0");
}

// Byte limits per field are: business_name 80, business_address 200, order_number 64, order_type
// 40, cashier_name 80, table_number 20 and payment_method 40. Only business_name is required, so a
// blank one fails while an empty order_number or payment_method passes. A trailing CR LF on
// business_name is trimmed away and passes. Receipts hold 1 to 500 items.
TEST(Receipt, MessagesAndOrder) {
  using Mutate = std::function<void(ReceiptData&)>;
  const std::pair<Mutate, std::string> cases[] = {
      {[](ReceiptData&) {}, "<passed>"},
      {[](ReceiptData& r) { r.business_name = std::string(81, 'B'); },
       "business_name is too long (81 > 80 bytes)"},
      {[](ReceiptData& r) { r.business_name = "    "; }, "business_name is required"},
      {[](ReceiptData& r) { r.business_name = ""; }, "business_name is required"},
      {[](ReceiptData& r) { r.business_name = "Cafe\r\n"; }, "<passed>"},
      {[](ReceiptData& r) { r.business_address = std::string(201, 'a'); },
       "business_address is too long (201 > 200 bytes)"},
      {[](ReceiptData& r) { r.business_phone = "\x1b"; }, "business_phone contains forbidden control byte 0x1B"},
      {[](ReceiptData& r) { r.order_number = ""; }, "<passed>"},
      {[](ReceiptData& r) { r.order_number = std::string(65, '1'); }, "order_number is too long (65 > 64 bytes)"},
      {[](ReceiptData& r) { r.order_type = std::string(41, 't'); }, "order_type is too long (41 > 40 bytes)"},
      {[](ReceiptData& r) { r.cashier_name = std::string(81, 'c'); }, "cashier_name is too long (81 > 80 bytes)"},
      {[](ReceiptData& r) { r.table_number = std::string(21, '9'); }, "table_number is too long (21 > 20 bytes)"},
      {[](ReceiptData& r) { r.footer_message = "\x1d" "V"; }, "footer_message contains forbidden control byte 0x1D"},
      {[](ReceiptData& r) { r.payment_method = ""; }, "<passed>"},
      {[](ReceiptData& r) { r.payment_method = std::string(41, 'p'); }, "payment_method is too long (41 > 40 bytes)"},
      {[](ReceiptData& r) { r.items.clear(); }, "Receipt must contain at least one item"},
      {[](ReceiptData& r) { r.items.assign(501, r.items[0]); }, "Too many items (501 > 500)"},
      {[](ReceiptData& r) { r.subtotal = kNaN; }, "subtotal is NaN"},
      {[](ReceiptData& r) { r.tax_amount = -1; }, "tax_amount cannot be negative (-1)"},
      {[](ReceiptData& r) { r.discount_amount = kInf; }, "discount_amount is not finite"},
      {[](ReceiptData& r) { r.tip_amount = 2e6; }, "tip_amount (2000000) exceeds the per-receipt maximum of 1000000"},
      {[](ReceiptData& r) { r.total = -0.5; }, "total cannot be negative (-0.5)"},
      {[](ReceiptData& r) { r.amount_paid = kNaN; }, "amount_paid is NaN"},
      {[](ReceiptData& r) { r.change_due = -1; }, "change_due cannot be negative (-1)"},
      // Header fields are checked before items, items before amounts.
      {[](ReceiptData& r) { r.payment_method = "\x1b"; r.items.clear(); },
       "payment_method contains forbidden control byte 0x1B"},
      {[](ReceiptData& r) { r.items.clear(); r.subtotal = kNaN; }, "Receipt must contain at least one item"},
      {[](ReceiptData& r) { r.items[0].name = ""; r.total = -1; }, "items[0].name is empty"},
      {[](ReceiptData& r) { r.subtotal = -1; r.total = -1; }, "subtotal cannot be negative (-1)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ReceiptData r = good_receipt();
    cases[i].first(r);
    // The case index is streamed into the failure report because the mutating lambdas cannot be
    // printed.
    EXPECT_EQ(error_of(receipt::validate_receipt(r)), cases[i].second) << "case " << i;
  }
}

// Builds a one-item receipt from the given amounts, so that only the totals arithmetic decides the
// outcome. Amounts in messages are printed to two decimals.
TEST(Receipt, ReconciliationWithTolerance) {
  const auto with = [](double subtotal, double discount, double tax, double tip, double total, double paid, double change) {
    ReceiptData r = good_receipt();
    r.items = {ReceiptItem{"Meal", 1, subtotal, subtotal, {}, std::nullopt}};
    r.subtotal = subtotal;
    r.discount_amount = discount;
    r.tax_amount = tax;
    r.tip_amount = tip;
    r.total = total;
    r.amount_paid = paid;
    r.change_due = change;
    return error_of(receipt::validate_receipt(r));
  };
  // A difference of 0.004 from 10.80 falls within the tolerance, while 0.01 in the next case does
  // not.
  EXPECT_EQ(with(10, 0, 0.8, 0, 10.804, 10.804, 0), "<passed>");
  EXPECT_EQ(with(10, 0, 0.8, 0, 10.81, 10.81, 0),
            "Receipt totals do not reconcile: subtotal(10.00) - discount(0.00) + tax(0.80) + tip(0.00) = 10.80, "
            "but total is 10.81");
  // 10 − 2 + 0.8 + 1 = 9.8, so a discount and a tip reconcile together.
  EXPECT_EQ(with(10, 2, 0.8, 1, 9.8, 9.8, 0), "<passed>");
  // Here 10 − 10.01 + 0 + 0.01 = 0 would reconcile with the total of 0. The discount-over-subtotal
  // check therefore has to run before the sum and report first.
  EXPECT_EQ(with(10, 10.01, 0, 0.01, 0, 0, 0), "discount_amount (10.01) exceeds subtotal (10.00)");
  EXPECT_EQ(with(15.5, 0, 0, 0, 15.5, 15.5, 0), "<passed>");
  // Overpayment is accepted when change_due equals paid − total: 20 − 15.5 = 4.5.
  EXPECT_EQ(with(15.5, 0, 0, 0, 15.5, 20, 4.5), "<passed>");
  EXPECT_EQ(with(15.5, 0, 0, 0, 15.5, 15, 0), "amount_paid (15.00) is less than total (15.50)");
  // A change of 4 against the expected 4.50 fails even though the customer paid enough.
  EXPECT_EQ(with(15.5, 0, 0, 0, 15.5, 20, 4), "change_due (4.00) does not match amount_paid(20.00) - total(15.50) = 4.50");
}

// The pin is validated only when open_drawer is set, so an invalid stored pin is harmless on a
// receipt that does not open the drawer.
TEST(Receipt, DrawerPinOnlyCheckedWhenOpening) {
  ReceiptData r = good_receipt();
  r.drawer_pin = 3;
  EXPECT_EQ(error_of(receipt::validate_receipt(r)), "<passed>");
  r.open_drawer = true;
  EXPECT_EQ(error_of(receipt::validate_receipt(r)), "Drawer pin must be 2 or 5, got 3");
  r.drawer_pin.reset();  // absent means pin 2
  EXPECT_EQ(error_of(receipt::validate_receipt(r)), "<passed>");
}

// Item checks run through validate_item with the position passed in, which becomes the "items[N]"
// prefix. Quantity messages reuse the quantity validator's text after "items[N]: ". The item total
// must equal qty × unit_price within tolerance: 2 × 3.5 = 7, so 7.004 passes and 7.01 fails, and
// 0.5 × 3.5 = 1.75 passes. Up to 64 modifiers are allowed, each checked as text with its own
// index, and tabs are allowed inside them.
TEST(Receipt, ItemMessagesAndOrder) {
  using Mutate = std::function<void(ReceiptItem&)>;
  const std::pair<Mutate, std::string> cases[] = {
      {[](ReceiptItem& i) { i.name = std::string(121, 'n'); }, "items[0].name is too long (121 > 120 bytes)"},
      {[](ReceiptItem& i) { i.name = " \t "; }, "items[0].name is empty"},
      {[](ReceiptItem& i) { i.quantity = 0; }, "items[0]: Quantity must be positive (got 0)"},
      {[](ReceiptItem& i) { i.quantity = kNaN; }, "items[0]: Quantity must be a finite number"},
      {[](ReceiptItem& i) { i.quantity = 2e5; }, "items[0]: Quantity 200000 is unreasonably large"},
      {[](ReceiptItem& i) { i.unit_price = -3.5; }, "items[0].unit_price cannot be negative (-3.5)"},
      {[](ReceiptItem& i) { i.total = kNaN; }, "items[0].total is NaN"},
      {[](ReceiptItem& i) { i.total = 7.01; },
       "items[0] total (7.01) does not match qty(2) * unit_price(3.50) = 7.00"},
      {[](ReceiptItem& i) { i.quantity = 0.5; i.total = 1.75; }, "<passed>"},
      {[](ReceiptItem& i) { i.total = 7.004; }, "<passed>"},
      {[](ReceiptItem& i) { i.modifiers.assign(65, "m"); }, "items[0] has too many modifiers (65 > 64)"},
      {[](ReceiptItem& i) { i.modifiers.assign(64, "m"); }, "<passed>"},
      {[](ReceiptItem& i) { i.modifiers = {"ok", "bad\x1b"}; }, "items[0].modifiers[1] contains forbidden control byte 0x1B"},
      {[](ReceiptItem& i) { i.modifiers = {"with\ttab"}; }, "<passed>"},
      {[](ReceiptItem& i) { i.notes = std::string(201, 'n'); }, "items[0].notes is too long (201 > 200 bytes)"},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    ReceiptItem item = good_receipt().items[0];
    cases[k].first(item);
    EXPECT_EQ(error_of(receipt::validate_item(0, item)), cases[k].second) << "case " << k;
  }
  // The index is the item's position, and the first failing item wins.
  ReceiptData r = good_receipt();
  // The appended items are copies of the valid first item, so only the two deliberate faults below
  // can fail.
  r.items.push_back(r.items[0]);
  r.items.push_back(r.items[0]);
  r.items[1].quantity = 0;
  r.items[2].name = "";
  // Item 1 fails and item 2 also fails, but only item 1's message is returned.
  EXPECT_EQ(error_of(receipt::validate_receipt(r)), "items[1]: Quantity must be positive (got 0)");
}

// Ticket limits in bytes are: order_number 64, station 40, table_number 20 and created_at 40, with
// 1 to 200 items. Item names, quantities and modifier texts follow the receipt rules, with
// modifiers up to 200 bytes. The too-many-modifiers message here carries no counts, unlike the
// receipt's. As on receipts, header fields are checked before items.
TEST(KdsTicketValidation, MessagesAndOrder) {
  using Mutate = std::function<void(KdsTicket&)>;
  const std::pair<Mutate, std::string> cases[] = {
      {[](KdsTicket&) {}, "<passed>"},
      {[](KdsTicket& t) { t.order_number = std::string(65, '4'); }, "order_number is too long (65 > 64 bytes)"},
      {[](KdsTicket& t) { t.station = std::string(41, 's'); }, "station is too long (41 > 40 bytes)"},
      {[](KdsTicket& t) { t.order_type = "\x1b"; }, "order_type contains forbidden control byte 0x1B"},
      {[](KdsTicket& t) { t.table_number = std::string(21, '7'); }, "table_number is too long (21 > 20 bytes)"},
      {[](KdsTicket& t) { t.created_at = std::string(41, 'T'); }, "created_at is too long (41 > 40 bytes)"},
      {[](KdsTicket& t) { t.items.clear(); }, "KDS ticket must contain at least one item"},
      {[](KdsTicket& t) { t.items.assign(201, t.items[0]); }, "Too many items on KDS ticket (201 > 200)"},
      {[](KdsTicket& t) { t.items.assign(200, t.items[0]); }, "<passed>"},
      {[](KdsTicket& t) { t.items[0].name = std::string(121, 'n'); }, "items[0].name is too long (121 > 120 bytes)"},
      {[](KdsTicket& t) { t.items[0].name = "  "; }, "items[0].name is empty"},
      {[](KdsTicket& t) { t.items[0].quantity = -1; }, "items[0]: Quantity must be positive (got -1)"},
      {[](KdsTicket& t) { t.items[0].modifiers.assign(65, "m"); }, "items[0] has too many modifiers"},
      {[](KdsTicket& t) { t.items[0].modifiers = {std::string(201, 'm')}; },
       "items[0].modifiers[0] is too long (201 > 200 bytes)"},
      {[](KdsTicket& t) { t.items[0].notes = "\x1c"; }, "items[0].notes contains forbidden control byte 0x1C"},
      {[](KdsTicket& t) { t.station = "\x1b"; t.items.clear(); }, "station contains forbidden control byte 0x1B"},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    KdsTicket t = good_ticket();
    cases[k].first(t);
    EXPECT_EQ(error_of(kds::validate_kds_ticket(t)), cases[k].second) << "case " << k;
  }
}

// The checks show that an absent setting and "utf8" both yield a null entry, meaning no code-page
// table, while the other names yield an entry carrying its ESC/POS table number. Names must match
// exactly: no case folding, no aliases and no trimming.
TEST(Charset, SettingValues) {
  using validation::charset::validate_charset;
  EXPECT_EQ(*validate_charset(std::nullopt), nullptr);
  EXPECT_EQ(*validate_charset("utf8"), nullptr);
  EXPECT_EQ((*validate_charset("pc858"))->escpos_table, 19);
  EXPECT_EQ((*validate_charset("iso8859_7"))->escpos_table, 15);
  // The allowed list appears in every rejection message in this fixed order, so reordering the
  // supported charsets changes the message.
  const std::string allowed = " (allowed: [utf8, pc437, pc850, pc858, pc852, pc866, wpc1252, pc737, iso8859_7, pc857])";
  for (const char* bad : {"PC858", "cp858", "utf-8", "", " pc437"}) {
    EXPECT_EQ(validate_charset(bad).error(), "Unsupported charset '" + std::string(bad) + "'" + allowed) << bad;
  }
}
