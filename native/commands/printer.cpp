#include "commands/printer.hpp"

#include "validation/text.hpp"

namespace halvo_pos::commands::printer {

Result<std::string> open_cash_drawer(const std::string& printer_name) {
  if (validation::text::is_blank(printer_name)) return fail("Printer name is required");
  return fail("Windows spooler transport is only available on Windows. Use 'serial' or 'network'.");
}

}  // namespace halvo_pos::commands::printer
