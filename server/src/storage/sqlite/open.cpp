/*
 * Builds every domain store over one Database made from options. They all share it through the
 * same shared_ptr, so the database lives as long as any store does.
 */
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {

Stores open_stores(const Options& options) {
  auto db = std::make_shared<Database>(options);
  Stores s;
  s.accounts = account_store(db);
  s.locations = location_store(db);
  s.terminals = terminal_store(db);
  s.staff = staff_store(db);
  s.settings = settings_store(db);
  s.menu = menu_store(db);
  s.images = image_store(db);
  s.orders = order_store(db);
  s.receipts = receipt_store(db);
  s.mail = mail_store(db);
  s.payments = payment_store(db);
  s.cash = cash_store(db);
  s.reports = report_store(db);
  s.loyalty = loyalty_store(db);
  s.idempotency = idempotency_store(db);
  return s;
}

}  // namespace halvo_server::sqlite
