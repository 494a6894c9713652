#pragma once
#include <cstdint>
#include <string>

namespace halvo_server {

struct Location {
  int64_t id = 0;
  int64_t business_id = 0;
  std::string name, address, phone;
  bool is_active = true;
  int64_t created_at = 0;
};

// A member's rights at one location.
struct LocationAccess {
  int64_t location_id = 0;
  bool can_manage_pos_users = false, can_manage_terminals = false, can_view_reports = false;
};

}  // namespace halvo_server
