#pragma once
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace halvo_server {

// What went wrong, in the service's own terms; the HTTP layer picks the status.
enum class Fault {
  bad_request,        // the body is not the JSON object it should be
  unauthenticated,    // no live sign-in
  forbidden,          // signed in, but not allowed
  not_found,
  method_not_allowed,
  conflict,
  too_large,
  unsupported_type,
  invalid,            // a field has a wrong value
  rate_limited,       // locked out, or the hashing queue is full
  unavailable,        // the worker queue is full
  internal,
};

struct Error {
  Fault fault = Fault::internal;
  std::string message;
  std::string code;  // machine-readable, for clients that branch on the reason; may be empty
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(Fault f, std::string message) { return std::unexpected(Error{f, std::move(message), {}}); }
inline std::unexpected<Error> fail(Fault f, std::string message, std::string code) {
  return std::unexpected(Error{f, std::move(message), std::move(code)});
}

}  // namespace halvo_server

// Unwraps an Expected into a new variable, or returns its error.
#define HALVO_CAT_(a, b) a##b
#define HALVO_CAT(a, b) HALVO_CAT_(a, b)
#define TRY(var, expr)                                                   \
  auto HALVO_CAT(try_, __LINE__) = (expr);                               \
  if (!HALVO_CAT(try_, __LINE__)) return std::unexpected(std::move(HALVO_CAT(try_, __LINE__).error())); \
  auto var = std::move(*HALVO_CAT(try_, __LINE__))
// The same for an Expected<void>.
#define TRY_VOID(expr)                                                      \
  do {                                                                      \
    auto try_void_ = (expr);                                                \
    if (!try_void_) return std::unexpected(std::move(try_void_.error()));   \
  } while (0)

namespace halvo_server {

// r's value through f, or r's error (std::expected::transform, which g++ 12 lacks).
template <class T, class F>
auto then(const Expected<T>& r, F&& f) -> Expected<std::decay_t<decltype(f(*r))>> {
  if (!r) return std::unexpected(r.error());
  return f(*r);
}

}  // namespace halvo_server
