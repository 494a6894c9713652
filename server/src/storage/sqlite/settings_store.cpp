/*
 * Keeps one row of POS settings per business. A read of a business with no row returns a
 * default-constructed `PosSettings`, and a write is an upsert that replaces all four columns.
 */
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

class SqliteSettingsStore final : public SettingsStore {
 public:
  explicit SqliteSettingsStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // When no row exists, the fields keep their default values and no row is created.
  PosSettings settings(int64_t business_id) override {
    auto r = db_->reader();
    auto s = r->q("SELECT business_profile, theme, features, receipt_footer FROM pos_settings WHERE business_id = ?");
    s.bind(1, business_id);
    PosSettings out;
    if (s.step()) {
      out.business_profile = s.t(0);
      out.theme = s.t(1);
      out.features_json = s.t(2);
      out.receipt_footer = s.t(3);
    }
    return out;
  }

  void put_settings(int64_t business_id, const PosSettings& x) override {
    auto w = db_->writer();
    // ON CONFLICT overwrites every column, so callers must pass the full settings, not just the
    // changed fields.
    w->q("INSERT INTO pos_settings (business_id, business_profile, theme, features, receipt_footer) VALUES (?,?,?,?,?) "
         "ON CONFLICT (business_id) DO UPDATE SET business_profile = excluded.business_profile, theme = excluded.theme, "
         "features = excluded.features, receipt_footer = excluded.receipt_footer")
        .binds({business_id, x.business_profile, x.theme, x.features_json, x.receipt_footer})
        .run();
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<SettingsStore> settings_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteSettingsStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
