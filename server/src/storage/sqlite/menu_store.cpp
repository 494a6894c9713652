/*
 * Reads and writes a business's menu items in SQLite through a shared Database, taking a reader
 * for queries and the writer for changes. Every query is scoped by business_id as well as id, so
 * an id from another business finds nothing. Reads go through kMenuSelect and read_menu_item,
 * whose column positions must stay in step. Price changes are also recorded by the schema's menu
 * price triggers into menu_item_prices, which price_at reads.
 */
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

// Column order here fixes the indices read_menu_item reads; a new column goes at the end of both.
constexpr const char* kMenuSelect =
    "SELECT id, business_id, name, category, price_cents, image, available, sku, stock, description, tax_rate, barcode "
    "FROM menu_items";

MenuItem read_menu_item(const Stmt& s) {
  MenuItem m;
  m.id = s.i(0);
  m.business_id = s.i(1);
  m.name = s.t(2);
  m.category = s.t(3);
  m.price_cents = s.i(4);
  m.image = s.t(5);
  m.available = s.i(6) != 0;
  m.sku = s.t(7);
  m.stock = s.od(8);
  m.description = s.t(9);
  m.tax_rate = s.od(10);
  m.barcode = s.t(11);
  return m;
}

class SqliteMenuStore final : public MenuStore {
 public:
  explicit SqliteMenuStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  std::vector<MenuItem> menu_items(int64_t business_id) override {
    auto r = db_->reader();
    // Sorted by category, then name, then id, so items with the same name still come out in a
    // fixed order.
    auto s = r->q(kMenuSelect + std::string(" WHERE business_id = ? ORDER BY category, name, id"));
    s.bind(1, business_id);
    std::vector<MenuItem> out;
    while (s.step()) out.push_back(read_menu_item(s));
    return out;
  }

  std::optional<MenuItem> menu_item(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kMenuSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_menu_item(s);
  }

  // The price in force at time at is the newest entry with valid_from at or before it, with ties
  // going to the higher id. If there is none, it is the earliest later entry. For entries valid
  // from 100 and 200, at 150 gives the 100 price, and at 50 also gives the 100 price through the
  // second query. The result is nullopt only when the item has no price rows.
  std::optional<MenuPrice> price_at(int64_t business_id, int64_t id, int64_t at) override {
    auto r = db_->reader();
    for (const char* sql : {"SELECT price_cents, tax_rate FROM menu_item_prices WHERE business_id = ? AND menu_item_id = ? "
                            "AND valid_from <= ? ORDER BY valid_from DESC, id DESC LIMIT 1",
                            "SELECT price_cents, tax_rate FROM menu_item_prices WHERE business_id = ? AND menu_item_id = ? "
                            "AND valid_from > ? ORDER BY valid_from, id LIMIT 1"}) {
      auto s = r->q(sql);
      s.binds({business_id, id, at});
      if (s.step()) return MenuPrice{s.i(0), s.od(1)};
    }
    return std::nullopt;
  }

  bool update_menu_item(const MenuItem& m) override {
    auto w = db_->writer();
    return write(*w, m);
  }

  // Reads, edits and writes the item in one transaction, so no other write lands in between. The
  // id and business_id are put back after edit, so the callback can't move the row. Returns the
  // item before and after, or nullopt when it isn't found for this business.
  std::optional<std::pair<MenuItem, MenuItem>> modify_menu_item(int64_t business_id, int64_t id,
                                                                const std::function<void(MenuItem&)>& edit) override {
    auto w = db_->writer();
    Tx tx(*w);
    std::optional<MenuItem> before;
    {
      auto s = w->q(kMenuSelect + std::string(" WHERE business_id = ? AND id = ?"));
      s.binds({business_id, id});
      if (s.step()) before = read_menu_item(s);
    }
    if (!before) return std::nullopt;
    MenuItem after = *before;
    edit(after);
    after.id = before->id;
    after.business_id = before->business_id;
    write(*w, after);
    tx.commit();
    return std::pair(*before, after);
  }

  static bool write(Conn& w, const MenuItem& m) {
    w.q("UPDATE menu_items SET name = ?, category = ?, price_cents = ?, image = ?, available = ?, sku = ?, stock = ?, "
         "description = ?, tax_rate = ?, barcode = ? WHERE business_id = ? AND id = ?")
        .binds({m.name, m.category, m.price_cents, m.image, flag(m.available), m.sku, opt_real(m.stock), m.description,
                opt_real(m.tax_rate), m.barcode, m.business_id, m.id})
        .run();
    // True only when a row matched both business_id and id.
    return w.changes() > 0;
  }

  // All rows go in one transaction, and each item's new id is written back into items.
  void create_menu_items(std::vector<MenuItem>& items) override {
    auto w = db_->writer();
    Tx tx(*w);
    for (auto& m : items) {
      w->q("INSERT INTO menu_items (business_id, name, category, price_cents, image, available, sku, stock, description, "
           "tax_rate, barcode) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
          .binds({m.business_id, m.name, m.category, m.price_cents, m.image, flag(m.available), m.sku, opt_real(m.stock),
                  m.description, opt_real(m.tax_rate), m.barcode})
          .run();
      m.id = w->last_id();
    }
    tx.commit();
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<MenuStore> menu_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteMenuStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
