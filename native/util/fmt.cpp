/*
 * Formats numbers with std::to_chars into stack buffers large enough for any double, and fills
 * "{}" placeholders from argument texts that format() has already produced.
 */
#include "util/fmt.hpp"

#include <array>
#include <charconv>

namespace halvo_pos::util::fmt {
namespace {
// Fixed notation of any double fits: 309 integer digits, or 1074 fraction digits.
constexpr std::size_t kMaxFixed = 1100;
}

std::string num(double value) {
  std::array<char, kMaxFixed> buf{};
  // Fixed format without a precision gives the shortest digits that read back to the same value.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return std::string(buf.data(), res.ptr);
}

std::string fixed(double value, int decimals) {
  std::array<char, kMaxFixed + 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

std::string hex2(std::uint8_t byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0x0F]};
}

std::string detail::substitute(std::string_view pattern, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "{}" with no argument left is copied literally, and extra arguments are ignored:
    // format("{} {}", 1) gives "1 {}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < count) {
      out += args[next++];
      // Skips the '}' of the placeholder just filled.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace halvo_pos::util::fmt
