/*
 * Reads and writes a business's locations and the access flags each user has for them. Location
 * queries are limited by business id, so an id belonging to another business is neither found nor
 * updated. Flags are stored as 0 or 1 through flag() and read back as nonzero tests.
 */
#include "common/time.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

// Column order here is what read_location reads by index.
constexpr const char* kLocationSelect = "SELECT id, business_id, name, address, phone, is_active, created_at FROM locations";

Location read_location(const Stmt& s) {
  Location l;
  l.id = s.i(0);
  l.business_id = s.i(1);
  l.name = s.t(2);
  l.address = s.t(3);
  l.phone = s.t(4);
  l.is_active = s.i(5) != 0;
  l.created_at = s.i(6);
  return l;
}

class SqliteLocationStore final : public LocationStore {
 public:
  explicit SqliteLocationStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  std::vector<Location> locations(int64_t business_id) override {
    auto r = db_->reader();
    auto s = r->q(kLocationSelect + std::string(" WHERE business_id = ? ORDER BY id"));
    s.bind(1, business_id);
    std::vector<Location> out;
    while (s.step()) out.push_back(read_location(s));
    return out;
  }

  std::optional<Location> location(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kLocationSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_location(s);
  }

  Location create_location(Location l) override {
    auto w = db_->writer();
    l.created_at = now_seconds();
    w->q("INSERT INTO locations (business_id, name, address, phone, is_active, created_at) VALUES (?,?,?,?,?,?)")
        .binds({l.business_id, l.name, l.address, l.phone, flag(l.is_active), l.created_at})
        .run();
    // last_id is read while the writer lock is still held, so it is this insert's id.
    l.id = w->last_id();
    return l;
  }

  bool update_location(const Location& l) override {
    auto w = db_->writer();
    w->q("UPDATE locations SET name = ?, address = ?, phone = ?, is_active = ? WHERE business_id = ? AND id = ?")
        .binds({l.name, l.address, l.phone, flag(l.is_active), l.business_id, l.id})
        .run();
    // False when no row matched both the business and the id.
    return w->changes() > 0;
  }

  // Ordered by location id; a user with no rows gets an empty list.
  std::vector<LocationAccess> access_of(int64_t user_id) override {
    auto r = db_->reader();
    auto s = r->q("SELECT location_id, can_manage_pos_users, can_manage_terminals, can_view_reports "
                  "FROM location_access WHERE user_id = ? ORDER BY location_id");
    s.bind(1, user_id);
    std::vector<LocationAccess> out;
    while (s.step()) out.push_back({s.i(0), s.i(1) != 0, s.i(2) != 0, s.i(3) != 0});
    return out;
  }

  // Upsert: assigning the same user and location again replaces its three flags instead of adding
  // a second row.
  void assign(int64_t user_id, const LocationAccess& a) override {
    auto w = db_->writer();
    w->q("INSERT INTO location_access (user_id, location_id, can_manage_pos_users, can_manage_terminals, can_view_reports) "
         "VALUES (?,?,?,?,?) ON CONFLICT (user_id, location_id) DO UPDATE SET "
         "can_manage_pos_users = excluded.can_manage_pos_users, can_manage_terminals = excluded.can_manage_terminals, "
         "can_view_reports = excluded.can_view_reports")
        .binds({user_id, a.location_id, flag(a.can_manage_pos_users), flag(a.can_manage_terminals), flag(a.can_view_reports)})
        .run();
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<LocationStore> location_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteLocationStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
