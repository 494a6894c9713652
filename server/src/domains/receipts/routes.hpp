#pragma once
#include <vector>

#include "domains/context.hpp"
#include "domains/mail/service.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the receipts routes are given: only the stores and helpers they use.
struct ReceiptsContext {
  struct Uses {
    AccountStore* accounts;
    LocationStore* locations;
    MailStore* mail;
    OrderStore* orders;
    PaymentStore* payments;
    ReceiptStore* receipts;
    SettingsStore* settings;
  } stores;
};

std::vector<http::Route> receipt_routes(ReceiptsContext& ctx, Mailer& mailer);

}  // namespace halvo_server
