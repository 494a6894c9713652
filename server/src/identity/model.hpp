#pragma once
#include <cstdint>
#include <string>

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
  bool is_active = true;          // false: no sign-in, and its tokens stop working
};

}  // namespace halvo_server
