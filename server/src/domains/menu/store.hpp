#pragma once
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "domains/menu/model.hpp"

namespace halvo_server {

class MenuStore {
 public:
  virtual ~MenuStore() = default;
  virtual std::vector<MenuItem> menu_items(int64_t business_id) = 0;
  virtual std::optional<MenuItem> menu_item(int64_t business_id, int64_t id) = 0;
  virtual bool update_menu_item(const MenuItem& item) = 0;
  // Reads the item, applies edit and writes it back in one transaction, so a
  // change made meanwhile to other fields is kept. Returns {before, after}.
  virtual std::optional<std::pair<MenuItem, MenuItem>> modify_menu_item(int64_t business_id, int64_t id,
                                                                        const std::function<void(MenuItem&)>& edit) = 0;
  // The price in force at the time (unix seconds): the last one set by then,
  // or the first one known for a time before it; nullopt for an item that is
  // not the business's.
  virtual std::optional<MenuPrice> price_at(int64_t business_id, int64_t id, int64_t at) = 0;
  // All or nothing, in one transaction; fills in the ids.
  virtual void create_menu_items(std::vector<MenuItem>& items) = 0;
};

}  // namespace halvo_server
