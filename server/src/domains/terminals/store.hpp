#pragma once
#include <optional>
#include <vector>

#include "domains/terminals/model.hpp"

namespace halvo_server {

class TerminalStore {
 public:
  virtual ~TerminalStore() = default;
  virtual std::vector<Terminal> terminals(int64_t business_id) = 0;
  virtual std::optional<Terminal> terminal(int64_t business_id, int64_t id) = 0;
  virtual Terminal create_terminal(Terminal t) = 0;
  virtual bool update_terminal(const Terminal& t) = 0;
  virtual bool heartbeat(int64_t business_id, int64_t terminal_id, int64_t now) = 0;
};

}  // namespace halvo_server
