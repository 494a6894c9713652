/*
 * Checks that receipts and kitchen tickets render to exact byte streams. Fixtures are read as JSON
 * and turned into ReceiptData or KdsTicket through the args converters, then rendered with a fixed
 * print time. Output is compared with stored binary or text fixtures, or searched for the
 * substrings a change must produce. Charset tests validate a setting, open an encoder from it, and
 * check the code-page selection at the start of the stream, transliteration of characters the page
 * lacks, and that padding counts printed columns rather than bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "hardware/escpos.hpp"
#include "hardware/kds/formatter.hpp"
#include "hardware/receipt_builder.hpp"
#include "support.hpp"
#include "validation/charset.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using hardware::kds::formatter::format_ticket_text;
using hardware::kds::formatter::KdsTicket;
using hardware::receipt_builder::ReceiptData;
using hardware::receipt_builder::render_receipt;

namespace {
// A fixed print time, so the date line matches the stored fixtures.
constexpr std::int64_t kPrintedAt = 1782484259;  // 2026-06-26 14:30:59 UTC

ReceiptData receipt_fixture(const std::string& name) {
  const auto json = nlohmann::json::parse(read_file(fixture(name)));
  // Goes from parsed JSON through the same args converter used for command input. The result is
  // dereferenced, so each fixture must convert.
  return *args::as_receipt(json);
}

ReceiptData example_receipt() { return receipt_fixture("receipt_example.json"); }

hardware::charset::Encoder encoder(const std::string& setting) {
  // The setting is validated and the encoder opened, and both results are dereferenced, so only
  // valid charset names may be passed here.
  return std::move(*hardware::charset::Encoder::open(*validation::charset::validate_charset(setting)));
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

// Byte-exact against the stored stream. Any layout change means regenerating receipt_example.bin.
TEST(ReceiptRendering, ExampleIsByteExact) {
  EXPECT_EQ(as_text(render_receipt(example_receipt(), kPrintedAt)), as_text(read_file(fixture("receipt_example.bin"))));
}

// Setting copy=false must equal leaving copy unset, and copy=true must only insert the marker line
// where the header ends.
TEST(ReceiptRendering, ACopyIsTheOriginalMarkedUnderTheHeader) {
  ReceiptData r = example_receipt();
  r.footer_message = "See you soon";
  const std::string original = as_text(render_receipt(r, kPrintedAt));
  r.copy = false;
  EXPECT_EQ(as_text(render_receipt(r, kPrintedAt)), original);
  r.copy = true;
  const std::string copy = as_text(render_receipt(r, kPrintedAt));
  // The header ends with the blank line before the left-aligned order line.
  const auto header_end = original.find(std::string_view("\n\x1b\x61\x00Order #", 11));
  // The needle above contains a NUL byte, which is why it is built with an explicit length of 11
  // instead of from a plain literal.
  ASSERT_NE(header_end, std::string::npos);
  EXPECT_EQ(copy, original.substr(0, header_end) + "*** COPY ***\n" + original.substr(header_end));
}

TEST(ReceiptRendering, DrawerKickBeforeFeedAndCut) {
  const Bytes plain = read_file(fixture("receipt_example.bin"));
  // This tail is 7 bytes, the same count that body() strips.
  const std::string tail = "\x1b\x64\x04\x1d\x56\x41\x03";
  ReceiptData r = example_receipt();
  r.open_drawer = true;
  // Pin 2 and no pin produce the same kick, and pin 5 differs in one byte.
  const struct {
    std::optional<std::uint8_t> pin;
    std::string kick;
  } cases[] = {{std::nullopt, std::string("\x1b\x70\x00\x19\xfa", 5)},
               {2, std::string("\x1b\x70\x00\x19\xfa", 5)},
               {5, std::string("\x1b\x70\x01\x19\xfa", 5)}};
  for (const auto& c : cases) {
    r.drawer_pin = c.pin;
    // The kick must sit between the unchanged body and the feed-and-cut tail.
    const std::string expected = body(plain) + c.kick + tail;
    EXPECT_EQ(as_text(render_receipt(r, kPrintedAt)), expected);
  }
}

// Rows are padded to 42 columns. For example "Discount" (8) + 29 spaces + "-1.00" (5) = 42, and
// "CARD" (4) + 33 + "10.00" (5) = 42. The payment method is uppercased, and an empty table number
// still prints its label.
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
  // The literal is split after the escape because "1" is a hex digit: "\x1b\x45\x001" would parse
  // as a single escape.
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

// With quantity 1 there is no unit-price line. With quantity 1.5 the label shows "2x" while the
// unit price is 5.25 / 1.5 = 3.50.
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

// Uppercasing follows Unicode rules, so ß expands to SS and the two-byte ñ becomes the two-byte Ñ.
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
  // The CR LF inside the field is printed as sent, followed by the renderer's own line feed.
  EXPECT_TRUE(contains(render_receipt(r, kPrintedAt), "\x1b\x21\x30" "Cafe\r\n\n\x1b\x21\x00"));
}

TEST(DrawerKick, Bytes) {
  const auto two = hardware::escpos::drawer_kick(2);
  const auto five = hardware::escpos::drawer_kick(5);
  EXPECT_EQ(Bytes(two.begin(), two.end()), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
  EXPECT_EQ(Bytes(five.begin(), five.end()), (Bytes{0x1B, 0x70, 0x01, 0x19, 0xFA}));
}

// Byte-exact against kds_example.txt, so any layout change means regenerating that fixture.
TEST(KitchenTicket, ExampleIsByteExact) {
  EXPECT_EQ(as_text(format_ticket_text(example_ticket())), as_text(read_file(fixture("kds_example.txt"))));
}

TEST(KitchenTicket, Variants) {
  const std::string crlf = "\r\n";
  KdsTicket t = example_ticket();
  t.station = "Grill";
  // The station is right-aligned in a 40-column header: "ORDER #42" (9) + 26 spaces + "Grill" (5)
  // = 40.
  EXPECT_TRUE(contains(format_ticket_text(t), "ORDER #42" + std::string(26, ' ') + "Grill\r\n"));

  t = example_ticket();
  t.order_type.reset();  // the table is only printed with an order type
  const Bytes no_type = format_ticket_text(t);
  EXPECT_FALSE(contains(no_type, "TABLE"));
  EXPECT_FALSE(contains(no_type, "Dine In"));

  t = example_ticket();
  t.table_number = "";
  // With an order type but an empty table number, only the order type line is printed.
  EXPECT_TRUE(contains(format_ticket_text(t), "\r\nDine In\r\nTime: 14:30\r\n"));

  t = example_ticket();
  t.items[0].modifiers.clear();
  t.items[0].notes = "";
  // An item with no modifiers or notes is followed directly by the 40-character separator. Notes
  // are indented "   * ".
  EXPECT_TRUE(contains(format_ticket_text(t), "\r\n2x Burger\r\n" + std::string(40, '=') + "\r\n"));
  t.items[0].notes = "allergy";
  EXPECT_TRUE(contains(format_ticket_text(t), "2x Burger\r\n   * allergy\r\n"));

  t.station = std::string(35, 'S');  // header wider than 40: no padding
  // "ORDER #42" plus 35 characters is 44, over 40, so no padding is added.
  EXPECT_TRUE(contains(format_ticket_text(t), "ORDER #42" + std::string(35, 'S') + "\r\n"));
}

TEST(KitchenTicket, TimeLine) {
  // The time is the five bytes after the first 'T'. Fewer than five bytes, or no 'T' at all, means
  // no time line.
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
      // The case index is streamed because the expected text is empty in these cases.
      EXPECT_EQ(text.find("Time:"), std::string::npos) << i;
    } else {
      EXPECT_NE(text.find(cases[i].second), std::string::npos) << i;
    }
  }
  // A cut inside a multi-byte character leaves the line out rather than printing half a character.
  KdsTicket t = example_ticket();
  // The five bytes after 'T' are "1234" plus the first byte of é, which would split the character,
  // so the line is left out.
  t.created_at = "T1234\xc3\xa9";
  EXPECT_EQ(as_text(format_ticket_text(t)).find("Time:"), std::string::npos);
  // Here the five bytes are "12", the two bytes of é and "x", a whole sequence, so the line prints
  // "12éx".
  t.created_at = "T12\xc3\xa9x";
  EXPECT_NE(as_text(format_ticket_text(t)).find("Time: 12\xc3\xa9x\r\n"), std::string::npos);
}

TEST(ReceiptCharset, ReceiptsInTheShopsLanguageAreByteExact) {
  // Accents, the euro sign and Cyrillic as the page's own bytes; "Œ", "«»" and
  // "€" where the page lacks them transliterated; every row 42 printed columns.
  const struct {
    const char* json;
    const char* charset;
    const char* bin;
  } cases[] = {{"receipt_fr_pc858.json", "pc858", "receipt_fr_pc858.bin"},
               {"receipt_ru_pc866.json", "pc866", "receipt_ru_pc866.bin"}};
  // Each charset has its own JSON input and stored output, rendered with that charset's encoder.
  for (const auto& c : cases) {
    EXPECT_EQ(as_text(render_receipt(receipt_fixture(c.json), kPrintedAt, encoder(c.charset))),
              as_text(read_file(fixture(c.bin))))
        << c.charset;
  }
}

TEST(ReceiptCharset, Utf8SettingIsTodaysStream) {
  // The utf8 setting must produce the same bytes as rendering with no encoder.
  EXPECT_EQ(as_text(render_receipt(example_receipt(), kPrintedAt, encoder("utf8"))),
            as_text(read_file(fixture("receipt_example.bin"))));
  // No page selected, the text as sent, and rows measured in bytes as before.
  const Bytes out = render_receipt(receipt_fixture("receipt_fr_pc858.json"), kPrintedAt, encoder("utf8"));
  EXPECT_EQ(as_text(out).substr(0, 5), "\x1b\x40\x1b\x61\x01");
  // Width is counted in bytes here: "2x " + "Crème brûlée" (12 characters, 15 bytes) is 18, + 19
  // spaces + "13.00" = 42.
  EXPECT_TRUE(contains(out, "2x Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e" + std::string(19, ' ') + "13.00"));
}

// Each case's printed text is in a single-byte page, so its byte length equals its column count,
// and the row must still total 42. Characters the page lacks become ASCII approximations, or one
// "?" per character or stray byte.
TEST(ReceiptCharset, CharactersThePageLacksKeepTheColumns) {
  const struct {
    const char* charset;
    std::string name;
    std::string printed;
  } cases[] = {
      {"pc858", "\xc5\x81\xc3\xb3" "d\xc5\xba pierogi", "L\xa2" "dz pierogi"},  // Łódź
      {"pc858", "\xc5\x92" "ufs brouill\xc3\xa9s", "OEufs brouill\x82s"},     // Œ is two columns
      {"pc852", "Sm\xc3\xb8rrebr\xc3\xb8" "d", "Smorrebrod"},
      {"pc737", "Caf\xc3\xa9", "Cafe"},
      {"pc866", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e", "Creme brulee"},
      {"pc437", "Paella 12 \xe2\x82\xac", "Paella 12 EUR"},
      {"iso8859_7", "\xd0\x91\xd0\xbe\xd1\x80\xd1\x89", "????"},             // Борщ: no Cyrillic
      {"pc857", "\xe5\xaf\xbf\xe5\x8f\xb8 roll", "?? roll"},                  // 寿司
      {"wpc1252", "\xc4\x86" "evapi", "Cevapi"},
      {"pc437", "Tea \xe2\x86\x90", "Tea <-"},                                // ← never becomes ESC
      {"pc858", "e\xcc\x81" "clair", "\x82" "clair"},                         // decomposed é composes
      {"pc858", "Tea\xe2\x80\x8b", "Tea"},                                    // zero-width space
      {"pc858", "Caf\xff" "e", "Caf?e"},                                      // a stray byte costs only itself
  };
  for (const auto& c : cases) {
    ReceiptData r = example_receipt();
    r.items[0].name = c.name;
    const std::string left = "2x " + c.printed;
    // For example "2x Cafe" is 7 columns, so 42 - 7 - 4 = 31 spaces go before "7.00".
    const std::string row = left + std::string(42 - left.size() - 4, ' ') + "7.00";
    EXPECT_TRUE(contains(render_receipt(r, kPrintedAt, encoder(c.charset)), "\x1b\x45\x01" + row + "\x1b\x45\x00\n"))
        << c.charset << " " << c.name;
  }
}

TEST(ReceiptCharset, EveryPageIsSelectedRightAfterInit) {
  const std::pair<const char*, std::uint8_t> pages[] = {{"pc437", 0},   {"pc850", 2},     {"pc858", 19},
                                                        {"pc852", 18},  {"pc866", 17},    {"wpc1252", 16},
                                                        {"pc737", 14},  {"iso8859_7", 15}, {"pc857", 13}};
  // Tying the case count to kCodePages makes a newly added page fail here until it gets a case.
  ASSERT_EQ(std::size(pages), hardware::charset::kCodePages.size());
  for (const auto& [name, n] : pages) {
    const std::string out = as_text(render_receipt(example_receipt(), kPrintedAt, encoder(name)));
    // The selection command with the page number follows the first two bytes and comes before the
    // centring that the default stream has there.
    EXPECT_EQ(out.substr(0, 8), std::string("\x1b\x40\x1b\x74") + static_cast<char>(n) + "\x1b\x61\x01") << name;
    // Plain ASCII text is the same on every page.
    EXPECT_EQ(out.substr(5), as_text(read_file(fixture("receipt_example.bin"))).substr(2)) << name;
  }
}

TEST(KitchenTicketCharset, PageSelectedFirstAndHeaderCountsColumns) {
  KdsTicket t = example_ticket();
  t.station = "\xd0\x9a\xd1\x83\xd1\x85\xd0\xbd\xd1\x8f";  // Кухня
  t.items[0].name = "\xd0\x91\xd0\xbe\xd1\x80\xd1\x89";     // Борщ
  t.items[0].notes = "Cr\xc3\xa8me \xe2\x82\xac";            // è and € are not in PC866
  const std::string out = as_text(format_ticket_text(t, encoder("pc866")));
  // On a ticket the page selection is the very first thing, ahead of the separator line.
  EXPECT_EQ(out.substr(0, 5), "\x1b\x74\x11==");
  EXPECT_TRUE(contains(format_ticket_text(t, encoder("pc866")),
                       "\r\nORDER #42" + std::string(26, ' ') + "\x8a\xe3\xe5\xad\xef\r\n"));
  EXPECT_TRUE(contains(format_ticket_text(t, encoder("pc866")), "\r\n2x \x81\xae\xe0\xe9\r\n"));
  // è becomes "e" and € becomes "EUR" because PC866 has neither.
  EXPECT_TRUE(contains(format_ticket_text(t, encoder("pc866")), "\r\n   * Creme EUR\r\n"));
  // The same ticket in UTF-8: no selection, header measured in bytes as before.
  EXPECT_TRUE(contains(format_ticket_text(t), std::string(40, '=') + "\r\nORDER #42" + std::string(21, ' ') + *t.station));
}
