#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace halvo_server {

struct MenuItem {
  int64_t id = 0;
  int64_t business_id = 0;
  std::string name, category, image, sku, description, barcode;
  int64_t price_cents = 0;
  bool available = true;
  std::optional<double> stock, tax_rate;
};

// A menu item's price and tax rate as they stood at some time.
struct MenuPrice {
  int64_t price_cents = 0;
  std::optional<double> tax_rate;
};

}  // namespace halvo_server
