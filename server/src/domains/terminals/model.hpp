/*
 * Terminal is one till or device at a location, as TerminalStore keeps it and the terminal routes
 * send it.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace halvo_server {

struct Terminal {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t location_id = 0;
  std::string name, type = "pos";
  std::optional<std::string> device_id;
  bool is_active = true;
  int64_t last_seen_at = 0;  // 0: never
  int64_t created_at = 0;
};

}  // namespace halvo_server
