/*
 * Maps role names to roles and back, decides whether location rights or a till's staff member meet
 * a need, and builds the forbidden errors the domains return. staff_refusal consults meets first,
 * so it returns an error only for an unmet need, and discount_refusal applies that check before
 * the percentage limit.
 */
#include "identity/access.hpp"

namespace halvo_server {

std::optional<Role> role_from(std::string_view name) {
  if (name == "owner") return Role::owner;
  if (name == "admin") return Role::admin;
  if (name == "member") return Role::member;
  return std::nullopt;
}

const char* role_name(Role r) {
  switch (r) {
    case Role::owner: return "owner";
    case Role::admin: return "admin";
    case Role::member: return "member";
  }
  // Reached only for a value outside the enumerators, and it falls back to the lowest role.
  return "member";
}

bool LocationRights::has(Right r) const {
  switch (r) {
    case Right::none:
    // These two need no flag, because being assigned at the location is enough.
    case Right::member: return true;
    case Right::manage_pos_users: return manage_pos_users;
    case Right::manage_terminals: return manage_terminals;
    case Right::view_reports: return view_reports;
  }
  return false;
}

const char* right_name(Right r) {
  switch (r) {
    case Right::none: return "none";
    case Right::member: return "assigned";
    case Right::manage_pos_users: return "can_manage_pos_users";
    case Right::manage_terminals: return "can_manage_terminals";
    case Right::view_reports: return "can_view_reports";
  }
  return "none";
}

const char* staff_need_name(StaffNeed n) {
  switch (n) {
    case StaffNeed::none: return "none";
    case StaffNeed::anyone: return "staff session";
    case StaffNeed::manager: return "staff session of a manager";
    case StaffNeed::can_void: return "staff session with can_void";
    case StaffNeed::can_refund: return "staff session with can_refund";
    case StaffNeed::can_open_drawer: return "staff session with can_open_drawer";
    case StaffNeed::can_apply_discount: return "staff session with can_apply_discount";
  }
  return "none";
}

bool StaffActor::meets(StaffNeed need) const {
  switch (need) {
    case StaffNeed::none:
    case StaffNeed::anyone: return true;
    // The staff record's role text must match "manager" exactly, so any other spelling fails.
    case StaffNeed::manager: return role == "manager";
    case StaffNeed::can_void: return can_void;
    case StaffNeed::can_refund: return can_refund;
    case StaffNeed::can_open_drawer: return can_open_drawer;
    case StaffNeed::can_apply_discount: return can_apply_discount;
  }
  return false;
}

std::optional<Error> staff_refusal(const StaffActor& actor, StaffNeed need) {
  if (actor.meets(need)) return std::nullopt;
  const char* what = "";
  switch (need) {
    // A manager need gets its own message and code, not the capability wording below.
    case StaffNeed::manager: return Error{Fault::forbidden, "A manager must sign in at the till to do this.", kManagerRequired};
    case StaffNeed::can_void: what = "void orders"; break;
    case StaffNeed::can_refund: what = "issue refunds"; break;
    case StaffNeed::can_open_drawer: what = "open the cash drawer"; break;
    case StaffNeed::can_apply_discount: what = "apply discounts"; break;
    // none and anyone always pass meets, so they return before this switch; any other need leaves
    // what empty.
    default: break;
  }
  return Error{Fault::forbidden, std::string("You don't have permission to ") + what + ". A manager or store manager must sign in.",
               kStaffCapabilityRequired};
}

std::optional<Error> discount_refusal(const StaffActor& actor, double percent) {
  if (auto no = staff_refusal(actor, StaffNeed::can_apply_discount)) return no;
  // A limit of 0 means no limit. With a limit of 15, a 20 percent discount is refused while 15
  // passes.
  if (actor.max_discount_pct > 0 && percent > actor.max_discount_pct) {
    auto limit = actor.max_discount_pct;
    // A whole limit such as 15.0 shows as "15"; otherwise to_string prints six decimals, so 12.5
    // shows as "12.500000".
    std::string shown = limit == static_cast<int64_t>(limit) ? std::to_string(static_cast<int64_t>(limit)) : std::to_string(limit);
    return Error{Fault::forbidden, "Your discount limit is " + shown + "%", kDiscountLimit};
  }
  return std::nullopt;
}

}  // namespace halvo_server
