#pragma once
// The print system's queues, as CUPS's lpstat reports them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace halvo_pos::hardware::printer_listing {

struct PrinterInfo {
  std::string name;
  bool is_default = false;
  std::string connection_type;  // "USB", "Network", "Serial" or "Unknown"
};

// Runs `lpstat -a` and `lpstat -d` from the search path.
Result<std::vector<PrinterInfo>> list_printers();

// A guess from the queue name alone; queues rarely say more about themselves.
std::string connection_type_of(std::string_view queue_name);

// The queues of `lpstat -a` output (already known to be UTF-8), in line order.
std::vector<PrinterInfo> parse_queues(std::string_view output, const std::optional<std::string>& default_name);

}  // namespace halvo_pos::hardware::printer_listing
