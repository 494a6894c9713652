#pragma once
#include <string>

#include "commands/delivery.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::printer {

// A drawer on the printer behind a print queue: the kick (pin 2) goes to the
// queue as a raw job. A queue that does not exist answers as it always has.
Result<std::string> open_cash_drawer(const std::string& printer_name, const Delivery& delivery = Delivery::devices());

}  // namespace halvo_pos::commands::printer
