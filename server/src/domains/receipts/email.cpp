/*
 * Builds a receipt e-mail as one string: headers, a blank line, then a plain-text body with CRLF
 * line ends. receipt_message lays out the business details, the sold lines, the totals and the
 * payments in 42-column rows, then wraps them in headers whose names are encoded as UTF-8 base64
 * words when they are not ASCII. plausible_email checks a recipient before the routes put it into
 * the To header.
 */
#include "domains/receipts/email.hpp"

#include <ctime>

#include "common/time.hpp"
#include "common/uuid.hpp"

namespace halvo_server {

namespace {

// Whole units, a dot and two decimals, with the sign in front: -705 gives "-7.05" and 5 gives
// "0.05".
std::string amount(int64_t cents) {
  std::string sign = cents < 0 ? "-" : "";
  int64_t a = cents < 0 ? -cents : cents;
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return sign + std::to_string(a / 100) + "." + frac;
}

bool ascii(const std::string& s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

// Standard base64 with '=' padding: each 3 bytes become 4 characters, and 1 or 2 leftover bytes
// become 2 or 3 characters plus padding, so "ab" gives "YWI=".
std::string base64(std::string_view in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // After the loop 0, 1 or 2 bytes are left; with none, nothing more is added.
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// Header text: one line, and encoded when it is not plain ASCII.
std::string header_text(std::string s) {
  // Line breaks and tabs become spaces, so a business name cannot end the header line or start a
  // header of its own.
  for (auto& ch : s)
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
  return ascii(s) ? s : "=?UTF-8?B?" + base64(s) + "?=";
}

// Body text: CRLF line ends only.
std::string body_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone CR is dropped and each LF becomes CRLF, so "a\r\nb" and "a\nb" both give "a\r\nb".
    if (s[i] == '\r') continue;
    if (s[i] == '\n') out += "\r\n";
    else out.push_back(s[i]);
  }
  return out;
}

// The current time in UTC, so the offset is always written as +0000.
std::string mail_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// Puts right flush with column 42, counting bytes, so a multibyte name takes more than one column.
// "Subtotal" and "12.50" get 42-8-5 = 29 spaces between them; when both plus one space do not fit,
// they are joined by two spaces and the row runs past 42.
std::string row(const std::string& left, const std::string& right) {
  std::size_t width = 42;
  std::string l = left;
  if (l.size() + right.size() + 1 > width) return l + "  " + right;
  return l + std::string(width - l.size() - right.size(), ' ') + right;
}

}  // namespace

// One '@' not at the start and within the first 65 characters, with something after it; no spaces,
// control characters, DEL or the listed punctuation anywhere; and a domain that neither starts nor
// ends with '.' nor holds "..". Bytes from 0x80 up pass.
bool plausible_email(const std::string& a) {
  if (a.size() < 3 || a.size() > 254) return false;
  auto at = a.find('@');
  if (at == std::string::npos || at == 0 || at > 64 || a.find('@', at + 1) != std::string::npos || at + 1 >= a.size())
    return false;
  for (unsigned char ch : a)
    if (ch <= 0x20 || ch == 0x7f || std::string_view("<>()[],;:\\\"").find(static_cast<char>(ch)) != std::string_view::npos)
      return false;
  std::string_view domain(a.data() + at + 1, a.size() - at - 1);
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

std::string receipt_message(const Receipt& r, const Business& biz, const std::string& footer, const std::string& from,
                            const std::string& to) {
  // The currency, when set, goes only on the Total label.
  std::string currency = biz.currency.empty() ? "" : " " + biz.currency;
  std::string text = biz.name + "\n";
  if (!biz.address.empty()) text += biz.address + "\n";
  if (!biz.phone.empty()) text += biz.phone + "\n";
  text += "\nReceipt for order #" + std::to_string(r.order_number) + "\n" + iso_time(r.printed_at) + "\n";
  if (!r.customer_name.empty()) text += "Customer: " + r.customer_name + "\n";
  text += std::string(42, '-') + "\n";
  for (const auto& l : r.items) text += row(std::to_string(l.qty) + " x " + l.name, amount(l.total_cents)) + "\n";
  text += std::string(42, '-') + "\n";
  text += row("Subtotal", amount(r.subtotal_cents)) + "\n";
  // Discount and tax rows appear only when non-zero; the discount is printed with a minus put in
  // front of its amount.
  if (r.discount_cents) text += row("Discount", "-" + amount(r.discount_cents)) + "\n";
  if (r.tax_cents) text += row("Tax", amount(r.tax_cents)) + "\n";
  text += row("Total" + currency, amount(r.total_cents)) + "\n";
  // Each payment gets a row, with an indented tip row under it when it had a tip.
  for (const auto& p : r.payments) {
    text += row("Paid by " + p.method, amount(p.amount_cents)) + "\n";
    if (p.tip_cents) text += row("  tip", amount(p.tip_cents)) + "\n";
  }
  if (!footer.empty()) text += "\n" + footer + "\n";

  std::string msg;
  msg += "Date: " + mail_date() + "\r\n";
  msg += "From: " + header_text(biz.name) + " <" + from + ">\r\n";
  msg += "To: <" + to + ">\r\n";
  msg += "Subject: " + header_text("Your receipt from " + biz.name + " - order #" + std::to_string(r.order_number)) + "\r\n";
  // Everything after the first '@' of the sender; without an '@', find gives npos, npos + 1 wraps
  // to 0, and the whole sender string is used.
  auto domain = from.substr(from.find('@') + 1);
  msg += "Message-ID: <" + new_uuid() + "@" + domain + ">\r\n";
  msg += "MIME-Version: 1.0\r\n";
  msg += "Content-Type: text/plain; charset=UTF-8\r\n";
  // Only the headers are encoded; the body is sent as raw UTF-8, hence 8bit.
  msg += "Content-Transfer-Encoding: 8bit\r\n\r\n";
  msg += body_text(text);
  return msg;
}

}  // namespace halvo_server
