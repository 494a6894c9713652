/*
 * Kicks the drawer on pin 2 through the print queue named by the trimmed printer name, after
 * rejecting a blank name.
 */
#include "commands/printer.hpp"

#include "hardware/escpos.hpp"
#include "util/fmt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::commands::printer {

Result<std::string> open_cash_drawer(const std::string& printer_name, const Delivery& delivery) {
  if (validation::text::is_blank(printer_name)) return fail("Printer name is required");
  const std::string queue(validation::text::trim(printer_name));
  TRY(delivery.queue(queue, hardware::escpos::drawer_kick(2)));
  // The message names the trimmed queue.
  return util::fmt::format("Drawer opened via print queue {}", queue);
}

}  // namespace halvo_pos::commands::printer
