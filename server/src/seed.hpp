#pragma once
#include <string>

#include "config.hpp"
#include "store.hpp"

namespace halvo_server {

inline constexpr const char* kDemoEmail = "owner@demo.halvo.test";

// Fills an empty database with a demo shop. Does nothing when accounts exist.
// Returns whether it created anything.
bool seed_demo(Store& store, HashCost cost, const std::string& owner_password);

}  // namespace halvo_server
