#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "harness.hpp"

namespace halvo_test {

// The demo shop (business 1: owner user 1, location 1, terminal 1, staff
// users 2 manager/1111, 3 cashier/2222, 4 server/3333) on a fresh database.
class DemoShop : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<Server>(dir.path(), std::vector<std::string>{"--seed", "demo", "--demo-password", kOwnerPassword});
    token = server->login(kOwnerEmail, kOwnerPassword);
    // Staff-level changes need a manager at the till: Maria (1111).
    staff = manager_session(token);
    server->use_staff_session(token, staff);
  }

  // A staff session of the demo manager, opened with the given sign-in.
  std::string manager_session(const std::string& bearer, bool one_action = false) {
    auto r = server->send("POST", "/pos/users/verify-pin",
                          json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}, {"one_action", one_action}}, bearer,
                          {{"X-Staff-Session", ""}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.js().value("staff_session", "");
  }

  // A second business with its own owner; returns that owner's token.
  std::string other_business() {
    create_account(dir.path(), {"--email", "owner@other.test", "--name", "Other Owner", "--business", "Other Shop"},
                   "Other-Pass-123");
    return server->login("owner@other.test", "Other-Pass-123");
  }

  TempDir dir;
  std::unique_ptr<Server> server;
  std::string token;
  std::string staff;
};

}  // namespace halvo_test
