/*
 * Opens a cash drawer over a serial line or a TCP connection. Each function checks its target and
 * the pin, builds the drawer kick for that pin, and hands it to the Delivery as its last step. It
 * then returns a success message naming the checked target.
 */
#include "commands/drawer.hpp"

#include "hardware/escpos.hpp"
#include "util/fmt.hpp"
#include "validation/drawer.hpp"
#include "validation/net.hpp"

namespace halvo_pos::commands::drawer {
using util::fmt::format;

Result<std::string> open_cash_drawer_serial(const std::string& port_name, std::uint32_t baud_rate, std::uint8_t pin,
                                            const Delivery& delivery) {
  TRY_LET(name, validation::net::validate_serial_port_name(port_name));
  TRY_LET(baud, validation::net::validate_baud_rate(baud_rate));
  TRY(validation::drawer::validate_drawer_pin(pin));
  TRY(delivery.serial(name, baud, kSerialWriteTimeoutMs, hardware::escpos::drawer_kick(pin)));
  // The message uses the name returned by validate_serial_port_name, not the raw argument.
  return format("Drawer opened via serial {}", name);
}

Result<std::string> open_cash_drawer_network(const std::string& host, std::uint16_t port, std::uint8_t pin,
                                             const Delivery& delivery) {
  TRY_LET(checked_host, validation::net::validate_host(host));
  TRY(validation::net::validate_port_nonzero(port));
  TRY(validation::drawer::validate_drawer_pin(pin));
  TRY(delivery.network(checked_host, port, kConnectTimeoutS, hardware::escpos::drawer_kick(pin)));
  return format("Drawer opened via network {}:{}", checked_host, port);
}

}  // namespace halvo_pos::commands::drawer
