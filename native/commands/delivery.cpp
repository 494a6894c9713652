/*
 * Supplies the real device transports: devices() builds one Delivery from the serial, network and
 * print-queue write functions, once.
 */
#include "commands/delivery.hpp"

#include "transport/cups.hpp"
#include "transport/network.hpp"
#include "transport/serial.hpp"

namespace halvo_pos::commands {

const Delivery& Delivery::devices() {
  static const Delivery real{transport::serial::write_all, transport::network::write_all,
                             transport::cups::write_all};
  return real;
}

}  // namespace halvo_pos::commands
