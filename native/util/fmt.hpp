#pragma once
// Number and message formatting used in every device and error text.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo_pos::util::fmt {

// Shortest decimal text that reads back to the same value, never in exponent
// form, no trailing ".0": 2 -> "2", 2.5 -> "2.5".
std::string num(double value);

// Exactly `decimals` decimals, rounded from the exact binary value with halves
// to even: fixed(2.675, 2) -> "2.67", fixed(2.5, 0) -> "2".
std::string fixed(double value, int decimals);

// One byte as two upper-case hexadecimal digits.
std::string hex2(std::uint8_t byte);

inline std::string text(std::string_view s) { return std::string(s); }
inline std::string text(const char* s) { return std::string(s); }
inline std::string text(double v) { return num(v); }
template <std::integral T>
std::string text(T v) {
  return std::to_string(v);
}

namespace detail {
std::string substitute(std::string_view pattern, const std::string* args, std::size_t count);
}

// Fills each "{}" of the pattern, in order, with the text of the next argument.
// Callers pre-format other placeholders ({:.2} with fixed(), {:02X} with hex2()).
template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string(pattern);
  } else {
    const std::string texts[] = {text(args)...};
    return detail::substitute(pattern, texts, sizeof...(Args));
  }
}

}  // namespace halvo_pos::util::fmt
