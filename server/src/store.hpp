#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvo_server {

struct Business {
  int64_t id = 0;
  std::string name, address, phone, currency = "USD", timezone = "UTC", logo_url;
  int64_t owner_user_id = 0;
};

struct Account {
  int64_t id = 0;
  int64_t business_id = 0;
  std::string email, name, role;  // role: owner, admin, member
  std::string password_hash;      // empty: cannot sign in to the platform
};

struct Location {
  int64_t id = 0;
  int64_t business_id = 0;
  std::string name, address, phone;
  bool is_active = true;
  int64_t created_at = 0;
};

struct LocationAccess {
  int64_t location_id = 0;
  bool can_manage_pos_users = false, can_manage_terminals = false, can_view_reports = false;
};

struct Terminal {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t location_id = 0;
  std::string name, type = "pos";
  std::optional<std::string> device_id;
  bool is_active = true;
  int64_t last_seen_at = 0;  // 0: never
  int64_t created_at = 0;
};

// A person's staff record at one location: role, permissions and PIN.
struct PosUser {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t user_id = 0;
  int64_t location_id = 0;
  std::string name, role = "cashier";
  bool is_active = true;
  bool can_void = false, can_refund = false, can_open_drawer = false, can_apply_discount = false;
  double max_discount_pct = 0;
  std::string pin_hash;  // empty: no PIN yet
  int failed_pins = 0;
  int64_t locked_until = 0;
};

struct RosterEntry {
  int64_t user_id = 0;
  std::string name;
  std::string account_role;
  int64_t pos_user_id = 0;  // 0: no staff record yet
  std::string pos_role;
  bool has_pin = false;
  bool is_active = true;
};

struct MenuItem {
  int64_t id = 0;
  int64_t business_id = 0;
  std::string name, category, image, sku, description, barcode;
  double price = 0;
  bool available = true;
  std::optional<double> stock, tax_rate;
};

// A picture uploaded for products. Its id never gets other content, so
// answers for it can be cached for good.
struct StoredImage {
  std::string id;  // lower-case random UUID, given by the store
  int64_t business_id = 0;
  std::string content_type;
  std::string bytes;
  int64_t created_at = 0;
};

struct PosSettings {
  std::string business_profile = "retail";
  std::string theme = "dark";
  std::string features_json;  // object of booleans, snake_case keys
  std::string receipt_footer = "Thank you for your purchase!";
};

// Storage of everything the service keeps. Every read and write of business
// data names the business, so one business can never reach another's rows.
class Store {
 public:
  virtual ~Store() = default;

  virtual bool has_accounts() = 0;
  // Creates the business and its owner together.
  virtual Account create_business(Business& business, Account owner) = 0;
  virtual Account create_account(Account account) = 0;
  virtual std::optional<Account> account_by_email(const std::string& email) = 0;
  virtual std::optional<Account> account(int64_t id) = 0;
  virtual std::optional<Business> business(int64_t id) = 0;

  // Locations; a member sees only those assigned to them.
  virtual std::vector<Location> locations(int64_t business_id) = 0;
  virtual std::optional<Location> location(int64_t business_id, int64_t id) = 0;
  virtual Location create_location(Location loc) = 0;
  virtual bool update_location(const Location& loc) = 0;
  virtual std::vector<LocationAccess> access_of(int64_t user_id) = 0;
  virtual void assign(int64_t user_id, const LocationAccess& access) = 0;

  virtual std::vector<Terminal> terminals(int64_t business_id) = 0;
  virtual std::optional<Terminal> terminal(int64_t business_id, int64_t id) = 0;
  virtual Terminal create_terminal(Terminal t) = 0;
  virtual bool update_terminal(const Terminal& t) = 0;
  virtual bool heartbeat(int64_t business_id, int64_t terminal_id, int64_t now) = 0;

  // Everyone who may sign in at the location: the owner and admins, members
  // assigned to it, and anyone with a staff record there.
  virtual std::vector<RosterEntry> roster(int64_t business_id, int64_t location_id) = 0;
  virtual std::vector<PosUser> pos_users(int64_t business_id, std::optional<int64_t> location_id) = 0;
  virtual std::optional<PosUser> pos_user(int64_t business_id, int64_t id) = 0;
  virtual std::optional<PosUser> pos_user_at(int64_t business_id, int64_t user_id, int64_t location_id) = 0;
  virtual PosUser create_pos_user(PosUser u) = 0;
  virtual bool update_pos_user(const PosUser& u) = 0;
  // Sets the PIN only while the record has none; false when one was set meanwhile.
  virtual bool set_first_pin(int64_t business_id, int64_t id, const std::string& pin_hash) = 0;
  // Counts one wrong PIN; on reaching max_failures the record is locked until
  // lock_until and the count starts again. Returns true when this locked it.
  virtual bool add_pin_failure(int64_t id, int max_failures, int64_t lock_until) = 0;
  virtual void clear_pin_failures(int64_t id) = 0;

  virtual PosSettings settings(int64_t business_id) = 0;
  virtual void put_settings(int64_t business_id, const PosSettings& s) = 0;

  virtual std::vector<MenuItem> menu_items(int64_t business_id) = 0;
  virtual std::optional<MenuItem> menu_item(int64_t business_id, int64_t id) = 0;
  virtual bool update_menu_item(const MenuItem& item) = 0;
  // All or nothing, in one transaction; fills in the ids.
  virtual void create_menu_items(std::vector<MenuItem>& items) = 0;

  virtual StoredImage save_image(StoredImage image) = 0;
  // Any business's image: their ids are unguessable and shown to anyone.
  virtual std::optional<StoredImage> image(const std::string& id) = 0;
};

struct SqliteOptions {
  std::string path;
  bool full_sync = true;
};
std::unique_ptr<Store> open_sqlite_store(const SqliteOptions& opts);

}  // namespace halvo_server
