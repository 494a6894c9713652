#include "validation/text.hpp"

#include <array>

#include "util/fmt.hpp"

namespace halvo_pos::validation::text {
namespace {

// Every C0 control byte but tab, line feed and carriage return, and DEL. Any of
// them can start a printer command: ESC and GS commands, and DLE DC4, which a
// printer runs the moment it arrives (a drawer pulse, even power off).
bool forbidden(unsigned char b) { return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F; }

// Code points with the Unicode White_Space property.
bool is_space_cp(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at s[i]; returns its length in bytes, or 0
// when the bytes there are not a well-formed sequence.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Length of the white space sequence that ends exactly at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    char32_t cp = 0;
    if (decode_at(s, end - len, cp) == len) return is_space_cp(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_at(s, begin, cp);
    if (len == 0 || !is_space_cp(cp)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t len = space_before(s, end);
    if (len == 0) break;
    end -= len;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

Result<std::string> validate_printable(std::string_view label, std::string_view text, std::size_t limit) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return std::string();
  if (text.size() > limit) {
    return fail(util::fmt::format("{} is too long ({} > {} bytes)", label, text.size(), limit));
  }
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (forbidden(b)) {
      return fail(util::fmt::format("{} contains forbidden control byte 0x{}", label, util::fmt::hex2(b)));
    }
  }
  return std::string(text);
}

Status validate_optional(std::string_view label, const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return {};
  TRY(validate_printable(label, *text, limit));
  return {};
}

}  // namespace halvo_pos::validation::text
