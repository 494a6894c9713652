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
};

}  // namespace halvo_test
