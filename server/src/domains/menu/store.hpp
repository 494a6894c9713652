#pragma once
#include <optional>
#include <vector>

#include "domains/menu/model.hpp"

namespace halvo_server {

class MenuStore {
 public:
  virtual ~MenuStore() = default;
  virtual std::vector<MenuItem> menu_items(int64_t business_id) = 0;
  virtual std::optional<MenuItem> menu_item(int64_t business_id, int64_t id) = 0;
  virtual bool update_menu_item(const MenuItem& item) = 0;
  // All or nothing, in one transaction; fills in the ids.
  virtual void create_menu_items(std::vector<MenuItem>& items) = 0;
};

}  // namespace halvo_server
