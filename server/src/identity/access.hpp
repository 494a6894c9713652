#pragma once
// Who may do what: the roles of an account, a member's rights at a location,
// what a route needs of the staff member at the till, and the refusals. The
// router applies these; the domains ask them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace halvo_server {

// Platform roles of an account, in rising order.
enum class Role { member = 0, admin = 1, owner = 2 };
std::optional<Role> role_from(std::string_view name);
const char* role_name(Role r);

// The signed-in account behind a request.
struct Caller {
  int64_t user_id = 0;
  int64_t business_id = 0;
  Role role = Role::member;
  std::string role_text;
  int64_t expires_at = 0;
  std::string token_key;  // a fingerprint of the sign-in's token
  bool manager() const { return role >= Role::admin; }
};

// A member's rights at one location (owners and admins hold them all).
enum class Right { none, member, manage_pos_users, manage_terminals, view_reports };
struct LocationRights {
  bool manage_pos_users = false, manage_terminals = false, view_reports = false;
  bool has(Right r) const;
};
const char* right_name(Right r);

// What a route needs of the staff member signed in at the till (the staff
// session the terminal sends); checked after the account's own rule. The
// capabilities are the flags of the member's staff record.
enum class StaffNeed { none, anyone, manager, can_void, can_refund, can_open_drawer, can_apply_discount };
const char* staff_need_name(StaffNeed n);

// The staff member a till's staff session names.
struct StaffActor {
  int64_t pos_user_id = 0;
  int64_t user_id = 0;
  int64_t location_id = 0;
  std::string role;
  bool can_void = false, can_refund = false, can_open_drawer = false, can_apply_discount = false;
  double max_discount_pct = 0;
  bool meets(StaffNeed need) const;
};

// The codes of staff-session refusals, beside their messages.
inline constexpr const char* kStaffSessionRequired = "STAFF_SESSION_REQUIRED";
inline constexpr const char* kStaffCapabilityRequired = "STAFF_CAPABILITY_REQUIRED";
inline constexpr const char* kManagerRequired = "MANAGER_REQUIRED";
inline constexpr const char* kStaffWrongLocation = "STAFF_WRONG_LOCATION";
inline constexpr const char* kDiscountLimit = "DISCOUNT_LIMIT";
// The refusal for a member who lacks the need, or nothing when they meet it.
std::optional<Error> staff_refusal(const StaffActor& actor, StaffNeed need);
// A percentage discount beyond the member's limit (0 means no limit).
std::optional<Error> discount_refusal(const StaffActor& actor, double percent);

}  // namespace halvo_server

namespace halvo_server::http {
// The router and the domains name them from here too.
using halvo_server::Caller;
using halvo_server::discount_refusal;
using halvo_server::kDiscountLimit;
using halvo_server::kManagerRequired;
using halvo_server::kStaffCapabilityRequired;
using halvo_server::kStaffSessionRequired;
using halvo_server::kStaffWrongLocation;
using halvo_server::LocationRights;
using halvo_server::Right;
using halvo_server::right_name;
using halvo_server::Role;
using halvo_server::role_from;
using halvo_server::role_name;
using halvo_server::staff_need_name;
using halvo_server::staff_refusal;
using halvo_server::StaffActor;
using halvo_server::StaffNeed;
}  // namespace halvo_server::http
