#pragma once
#include <string>

#include "util/result.hpp"

namespace halvo_pos::commands::printer {

// A drawer behind a spooler-managed printer; there is no spooler path here,
// so this always fails with a message that says what to use instead.
Result<std::string> open_cash_drawer(const std::string& printer_name);

}  // namespace halvo_pos::commands::printer
