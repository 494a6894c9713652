#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domains/staff/model.hpp"

namespace halvo_server {

class StaffStore {
 public:
  virtual ~StaffStore() = default;
  // Everyone who may sign in at the location: the owner and admins, members
  // assigned to it, and anyone with a staff record there.
  virtual std::vector<RosterEntry> roster(int64_t business_id, int64_t location_id) = 0;
  virtual std::vector<PosUser> pos_users(int64_t business_id, std::optional<int64_t> location_id) = 0;
  virtual std::optional<PosUser> pos_user(int64_t business_id, int64_t id) = 0;
  virtual std::optional<PosUser> pos_user_at(int64_t business_id, int64_t user_id, int64_t location_id) = 0;
  virtual PosUser create_pos_user(PosUser u) = 0;
  virtual bool update_pos_user(const PosUser& u) = 0;
  // Reads the record, applies edit and writes it back in one transaction, so
  // a change made meanwhile to other fields (a deactivation during a PIN
  // reset, say) is kept. nullopt when there is no such record.
  virtual std::optional<PosUser> modify_pos_user(int64_t business_id, int64_t id, const std::function<void(PosUser&)>& edit) = 0;
  // Sets the PIN only while the record has none; false when one was set meanwhile.
  virtual bool set_first_pin(int64_t business_id, int64_t id, const std::string& pin_hash) = 0;
  struct PinFailure {
    int failures = 0;         // wrong PINs since the last right one
    bool locked = false;      // this failure locked the record
    int64_t locked_until = 0;
    int level = 0;            // how many locks so far
  };
  // Counts one wrong PIN, atomically. Every max_failures-th wrong PIN locks the
  // record, each lock twice as long as the one before (first_lock_seconds,
  // at most a day). The count is kept across locks, so a guess that was
  // checked while another locked the record counts once, toward the next lock.
  virtual PinFailure add_pin_failure(int64_t id, int max_failures, int64_t first_lock_seconds, int64_t now) = 0;
  virtual void clear_pin_failures(int64_t id) = 0;
};

}  // namespace halvo_server
