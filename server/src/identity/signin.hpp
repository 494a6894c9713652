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
  // Whether a sign-in checked earlier still holds (for open sockets).
  bool still_valid(const http::Caller& who) const;

 private:
  void page(http::Call& c);
  void form(http::Call& c);
  void json_login(http::Call& c);
  Expected<TokenClaims> verify(const std::string& token) const;
  // The account of a sign-in that still holds, read once for all the checks.
  std::optional<Account> valid_account(const http::Caller& who) const;
  // A refusal before any hashing, or nothing when the attempt may go ahead
  // (it is then counted against the address and the account). clean: the
  // address had no recent attempts; its hash goes ahead of a flood's.
  std::optional<std::pair<int, std::string>> admit_attempt(const std::string& peer, const std::string& email, bool& clean);
  bool queue_hash(bool clean, std::function<void()> job);
  void settle_attempt(const std::string& peer, const std::string& email, bool ok);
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
};

std::string signin_page(const std::string& message, const std::string& email, const std::string& redirect,
                        const std::string& return_to);

}  // namespace halvo_server
