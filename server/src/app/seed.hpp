#pragma once
#include <cstdint>
#include <string>

#include "identity/passwords.hpp"
#include "storage/stores.hpp"

namespace halvo_server {

inline constexpr const char* kDemoEmail = "owner@demo.halvo.test";

// Fills an empty database with a demo shop. Does nothing when accounts exist.
// menu_items above the 40 hand-made items adds generated ones up to that
// many. Returns whether it created anything.
bool seed_demo(Stores& stores, HashCost cost, const std::string& owner_password, int64_t menu_items = 0);

}  // namespace halvo_server
