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
  return s;
}

}  // namespace halvo_server::sqlite
