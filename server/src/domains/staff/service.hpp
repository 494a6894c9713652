#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "domains/staff/store.hpp"
#include "http/router.hpp"

namespace halvo_server {

// The header a terminal sends with the staff session of the person at the till.
inline constexpr const char* kStaffSessionHeader = "X-Staff-Session";

// Staff sessions: who is at the till. A PIN check opens one, bound to the
// terminal's sign-in (the token that made the check); it ends when the till
// ends it, after a spell without use, or with the sign-in. A one-action
// session (a manager's approval) ends with the first action it allows.
class StaffSessions {
 public:
  struct Opened {
    std::string id;
    int64_t expires_at = 0;  // if unused until then
  };
  StaffSessions(StaffStore& staff, int64_t idle_seconds) : staff_(staff), idle_seconds_(idle_seconds) {}

  Opened open(const http::Caller& who, const PosUser& u, bool one_action);
  void end(const http::Caller& who, const std::string& id);
  // Every session opened under a sign-in (sign-out).
  void end_all_of(const std::string& token_key);

  // The router's staff check: the session of the request's header, bound to
  // the caller's sign-in, of an active staff member at the location (when the
  // call acts on one) who meets the need. A one-action session is used up.
  Expected<http::StaffActor> check(const http::Request& req, const http::Caller& who, std::optional<int64_t> location,
                                   http::StaffNeed need);

 private:
  struct Session {
    std::string token_key;
    int64_t business_id = 0;
    int64_t pos_user_id = 0;
    int64_t token_expires_at = 0;
    bool one_action = false;
    int64_t last_used = 0;
  };
  void sweep(int64_t now);  // callers hold mu_

  StaffStore& staff_;
  int64_t idle_seconds_;
  std::mutex mu_;
  std::unordered_map<std::string, Session> sessions_;  // by the hash of the id
  int64_t last_sweep_ = 0;
};

}  // namespace halvo_server
