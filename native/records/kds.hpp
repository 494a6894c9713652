#pragma once
// A kitchen ticket as the client sends it.
#include <optional>
#include <string>
#include <vector>

namespace halvo_pos::records {

struct KdsItem {
  std::string name;
  double quantity = 0;
  std::optional<std::string> notes;
  std::vector<std::string> modifiers;
};

struct KdsTicket {
  std::string order_number;
  std::optional<std::string> station;
  std::optional<std::string> order_type;
  std::optional<std::string> table_number;
  std::vector<KdsItem> items;
  std::optional<std::string> created_at;
};

}  // namespace halvo_pos::records
