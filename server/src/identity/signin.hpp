#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/router.hpp"
#include "http/throttle.hpp"
#include "identity/passwords.hpp"
#include "identity/store.hpp"
#include "identity/tokens.hpp"

namespace halvo_server {

struct SignInOptions {
  int64_t token_ttl_seconds = 12 * 3600;
  HashCost hash_cost = HashCost::interactive;
  std::vector<std::string> allowed_origins;  // where a token may be handed over
  std::string public_url;
};

// Platform sign-in (the form and its JSON twin) and the check of the token
// every account route needs.
class SignIn {
 public:
  SignIn(SignInOptions options, AccountStore& accounts, const TokenSigner& signer, http::WorkPool& hashing,
         http::Scheduler& scheduler);

  std::vector<http::Route> routes();
  // The account behind the request's bearer token.
  Expected<http::Caller> authenticate(const http::Request& req) const;
  // The same for a bare token (the live-event socket carries it in its query):
  // signed by us, unexpired, not signed out, of an active account.
  Expected<http::Caller> authenticate_token(const std::string& token) const;
  // Whether the request's bearer token is one we signed and unexpired, without
  // asking storage whether its account still holds.
  Expected<void> check_signature(const http::Request& req) const;
  // Whether a sign-in checked earlier still holds (for open sockets).
  bool still_valid(const http::Caller& who) const;

 private:
  void page(http::Call& c);
  void form(http::Call& c);
  void json_login(http::Call& c);
  Expected<TokenClaims> verify(const std::string& token) const;
  // The account of a sign-in that still holds, read once for all the checks.
  std::optional<Account> valid_account(const http::Caller& who) const;
  struct Attempt {
    std::string peer, email;
    std::string device;       // the device token it came with, if any
    bool known_device = false;  // one that has signed in to this account before
  };
  // A refusal before any hashing, or nothing when the attempt may go ahead
  // (it is then counted against its budgets).
  std::optional<std::pair<int, std::string>> admit_attempt(Attempt& a);
  bool queue_hash(const Attempt& a, std::function<void()> job);
  void settle_attempt(const Attempt& a, bool ok);
  // The device token to hand back after a right password: the one the
  // device came with when we know it, else a new one; either way now
  // recorded for the account.
  std::string remember_device(const Attempt& a, int64_t account_id);
  bool origin_allowed(const std::string& origin) const;

  SignInOptions opts_;
  AccountStore& accounts_;
  const TokenSigner& signer_;
  http::WorkPool& hashing_;
  http::Scheduler& scheduler_;
  std::string dummy_hash_;
  std::string policy_;

  http::Throttle by_address_;
  http::Throttle by_account_;
  http::Throttle by_device_;
};

std::string signin_page(const std::string& message, const std::string& email, const std::string& redirect,
                        const std::string& return_to);

}  // namespace halvo_server
