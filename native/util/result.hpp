#pragma once
#include <expected>
#include <string>
#include <utility>

namespace halvo_pos {

// Value or one plain English error message; the only error form in the host.
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace halvo_pos

#define HALVO_CONCAT_INNER(a, b) a##b
#define HALVO_CONCAT(a, b) HALVO_CONCAT_INNER(a, b)

// Returns the error of a failed Result or Status from the enclosing function.
#define TRY(expr)                                                              \
  do {                                                                         \
    if (auto halvo_try_ = (expr); !halvo_try_) {                               \
      return ::halvo_pos::fail(std::move(halvo_try_.error()));                 \
    }                                                                          \
  } while (false)

// Declares `var` as the value of a Result, or returns its error.
#define TRY_LET(var, expr)                                                      \
  auto HALVO_CONCAT(halvo_try_, __LINE__) = (expr);                             \
  if (!HALVO_CONCAT(halvo_try_, __LINE__)) {                                    \
    return ::halvo_pos::fail(std::move(HALVO_CONCAT(halvo_try_, __LINE__).error())); \
  }                                                                             \
  auto var = std::move(*HALVO_CONCAT(halvo_try_, __LINE__))
