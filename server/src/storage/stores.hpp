#pragma once
#include <memory>

#include "domains/stores.hpp"

namespace halvo_server {

// One storage backend's implementation of every domain's store. Every read
// and write of business data names the business, so one business can never
// reach another's rows.
struct Stores {
  std::unique_ptr<AccountStore> accounts;
  std::unique_ptr<LocationStore> locations;
  std::unique_ptr<TerminalStore> terminals;
  std::unique_ptr<StaffStore> staff;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<MenuStore> menu;
  std::unique_ptr<ImageStore> images;
  std::unique_ptr<OrderStore> orders;
  std::unique_ptr<ReceiptStore> receipts;
  std::unique_ptr<MailStore> mail;
  std::unique_ptr<PaymentStore> payments;
  std::unique_ptr<CashStore> cash;
  std::unique_ptr<ReportStore> reports;
  std::unique_ptr<LoyaltyStore> loyalty;
  std::unique_ptr<IdempotencyStore> idempotency;
};

}  // namespace halvo_server
