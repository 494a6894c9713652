/*
 * Text helpers for bytes that may or may not be UTF-8. space_at decodes one UTF-8 sequence by hand
 * and tests it against the Unicode white-space set. split uses space_at to cut a text into words
 * that are views into the input. lower uses GLib's Unicode lowering for valid UTF-8 without NUL
 * bytes, and an ASCII-only fallback for anything else.
 */
#include "hardware/words.hpp"

#include <glib.h>

#include <memory>

namespace halvo_pos::hardware::words {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character at `at`, or 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  // The lead byte gives the length, for example 0xE3 gives 3. A stray continuation byte gives 1
  // and counts as no space, as does a truncated or malformed sequence.
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (len == 1 || at + len > s.size()) return 0;
  // The mask keeps the lead byte's payload bits (0x0F for three bytes). U+3000 is E3 80 80: ((0x3
  // << 6) | 0) << 6 | 0 = 0x3000.
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return is_white_space(cp) ? len : 0;
}

}  // namespace

bool is_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::string lower(std::string_view text) {
  // std::string(down.get()) stops at the first NUL, so a text with an embedded NUL would be cut
  // short; such texts take the ASCII path instead.
  if (is_utf8(text) && text.find('\0') == std::string_view::npos) {
    std::unique_ptr<gchar, decltype(&g_free)> down(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), g_free);
    return std::string(down.get());
  }
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of white space are skipped, so empty or all-space input gives no words. The words are
    // views that live only as long as `text`.
    if (const std::size_t n = space_at(text, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && space_at(text, i) == 0) ++i;
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace halvo_pos::hardware::words
