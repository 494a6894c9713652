#pragma once
#include <optional>
#include <string>
#include <vector>

#include "identity/model.hpp"

namespace halvo_server {

// Businesses and the platform accounts of their people.
class AccountStore {
 public:
  virtual ~AccountStore() = default;
  virtual bool has_accounts() = 0;
  // Creates the business and its owner together; fills in business.id.
  virtual Account create_business(Business& business, Account owner) = 0;
  virtual Account create_account(Account account) = 0;
  virtual std::optional<Account> account_by_email(const std::string& email) = 0;
  virtual std::optional<Account> account(int64_t id) = 0;
  virtual std::optional<Business> business(int64_t id) = 0;
  virtual bool set_account_active(int64_t id, bool active) = 0;
  // Signed-out tokens, by fingerprint, until they would have expired anyway.
  virtual void revoke_token(const std::string& token_key, int64_t expires_at) = 0;
  virtual bool token_revoked(const std::string& token_key) = 0;
  // Devices that have signed in to an account, by the fingerprint of their
  // device token, until expires_at. An account keeps its latest few; a till
  // that several people sign in on keeps one token for all of them.
  virtual void add_device(const std::string& device_key, int64_t account_id, int64_t expires_at) = 0;
  // The accounts that have signed in on this device and still hold.
  virtual std::vector<int64_t> device_accounts(const std::string& device_key) = 0;
};

}  // namespace halvo_server
