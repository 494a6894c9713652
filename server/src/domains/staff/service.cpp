/*
 * Keeps the till's staff sessions in memory under one mutex. open issues a random id and stores
 * the session under the id's hash; end and end_all_of remove sessions; check validates a request's
 * session before a staff action. check takes the lock only to read the entry, reads the staff
 * record from the store without it, then locks again to either use up a one-action session or
 * refresh its idle clock. Stale entries are dropped lazily by sweep, which only open calls.
 */
#include "domains/staff/service.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

namespace halvo_server {

namespace {
const char* const kNoSession = "Sign in at the till with your PIN first.";
const char* const kEnded = "Your staff session has ended. Sign in again with your PIN.";

// Kept as a hash, so a memory dump or log of the table names no usable id.
std::string key_of(const std::string& id) { return sha256_hex(id); }
}  // namespace

StaffSessions::Opened StaffSessions::open(const http::Caller& who, const PosUser& u, bool one_action) {
  // The plain id goes back to the till only; the table holds its hash, so the id cannot be
  // recovered from the table.
  std::string id = base64url_encode(random_bytes(32));
  int64_t now = now_seconds();
  std::lock_guard lk(mu_);
  sweep(now);
  sessions_[key_of(id)] = Session{who.token_key, who.business_id, u.id, who.expires_at, one_action, now};
  // The reported expiry is the earlier of the idle deadline and the sign-in's expiry: with idle
  // 900 s, now 1000 and a sign-in ending at 1500, it is min(1900, 1500) = 1500.
  return Opened{id, std::min(now + idle_seconds_, who.expires_at)};
}

void StaffSessions::end(const http::Caller& who, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = sessions_.find(key_of(id));
  // Only the sign-in that opened a session may end it; an unknown id or another token's session is
  // left alone without error.
  if (it != sessions_.end() && it->second.token_key == who.token_key) sessions_.erase(it);
}

void StaffSessions::end_all_of(const std::string& token_key) {
  std::lock_guard lk(mu_);
  std::erase_if(sessions_, [&](const auto& kv) { return kv.second.token_key == token_key; });
}

void StaffSessions::sweep(int64_t now) {
  // Runs at most once a minute; last_sweep_ starts at 0, so the first call always sweeps.
  if (now - last_sweep_ < 60) return;
  last_sweep_ = now;
  std::erase_if(sessions_, [&](const auto& kv) {
    // Drops sessions idle for idle_seconds_ or longer and those whose sign-in has expired.
    return now - kv.second.last_used >= idle_seconds_ || kv.second.token_expires_at <= now;
  });
}

Expected<http::StaffActor> StaffSessions::check(const http::Request& req, const http::Caller& who,
                                                std::optional<int64_t> location, http::StaffNeed need) {
  std::string id = trim(req.header("x-staff-session"));
  if (id.empty()) return fail(Fault::forbidden, kNoSession, http::kStaffSessionRequired);
  int64_t pos_user_id = 0;
  bool one_action = false;
  std::string key = key_of(id);
  int64_t now = now_seconds();
  {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(key);
    // Bound to the sign-in it was opened under: another till's token cannot use it.
    if (it == sessions_.end() || it->second.token_key != who.token_key || it->second.business_id != who.business_id)
      return fail(Fault::forbidden, kEnded, http::kStaffSessionRequired);
    // Idle time is checked here as well, since sweep runs only from open: with idle 900, a session
    // last used at 1000 fails from 1900 on.
    if (now - it->second.last_used >= idle_seconds_) {
      sessions_.erase(it);
      return fail(Fault::forbidden, kEnded, http::kStaffSessionRequired);
    }
    pos_user_id = it->second.pos_user_id;
    one_action = it->second.one_action;
  }
  // Read the person again: a deactivation or a change of role counts at once.
  auto u = staff_.pos_user(who.business_id, pos_user_id);
  if (!u || !u->is_active) return fail(Fault::forbidden, kEnded, http::kStaffSessionRequired);
  if (location && u->location_id != *location)
    return fail(Fault::forbidden, "The staff member signed in at the till works at another location.", http::kStaffWrongLocation);
  http::StaffActor actor{u->id, u->user_id, u->location_id, u->role, u->can_void, u->can_refund, u->can_open_drawer,
                         u->can_apply_discount, u->max_discount_pct};
  // A refused need returns before the second lookup, so a one-action approval is not spent on a
  // call it could not allow.
  if (auto no = http::staff_refusal(actor, need)) return std::unexpected(*no);
  {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return fail(Fault::forbidden, kEnded, http::kStaffSessionRequired);  // used up or ended meanwhile
    // The second lookup under the lock lets only one of two concurrent calls find and use up a
    // one-action session; a reusable one has its idle clock restarted.
    if (one_action) sessions_.erase(it);
    else it->second.last_used = now;
  }
  return actor;
}

}  // namespace halvo_server
