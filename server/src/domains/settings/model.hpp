#pragma once
#include <string>

namespace halvo_server {

struct PosSettings {
  std::string business_profile = "retail";
  std::string theme = "dark";
  std::string features_json;  // object of booleans, snake_case keys
  std::string receipt_footer = "Thank you for your purchase!";
};

}  // namespace halvo_server
