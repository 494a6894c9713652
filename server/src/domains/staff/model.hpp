#pragma once
#include <cstdint>
#include <string>

namespace halvo_server {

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

// Someone who may sign in at a location.
struct RosterEntry {
  int64_t user_id = 0;
  std::string name;
  std::string account_role;
  int64_t pos_user_id = 0;  // 0: no staff record yet
  std::string pos_role;
  bool has_pin = false;
  bool is_active = true;
};

}  // namespace halvo_server
