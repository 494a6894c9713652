#include "commands/drawer.hpp"

#include "hardware/escpos.hpp"
#include "util/fmt.hpp"
#include "validation/drawer.hpp"
#include "validation/net.hpp"

namespace halvo_pos::commands::drawer {
using util::fmt::format;

Result<std::string> open_cash_drawer_serial(const std::string& port_name, std::uint32_t baud_rate, std::uint8_t pin,
                                            const Delivery& delivery) {
  auto name = validation::net::validate_serial_port_name(port_name);
  if (!name) return fail(std::move(name.error()));
  auto baud = validation::net::validate_baud_rate(baud_rate);
  if (!baud) return fail(std::move(baud.error()));
  if (auto ok = validation::drawer::validate_drawer_pin(pin); !ok) return fail(std::move(ok.error()));
  const auto kick = hardware::escpos::drawer_kick(pin);
  if (auto sent = delivery.serial(*name, *baud, kSerialWriteTimeoutMs, kick); !sent) return fail(std::move(sent.error()));
  return format("Drawer opened via serial {}", *name);
}

Result<std::string> open_cash_drawer_network(const std::string& host, std::uint16_t port, std::uint8_t pin,
                                             const Delivery& delivery) {
  auto checked_host = validation::net::validate_host(host);
  if (!checked_host) return fail(std::move(checked_host.error()));
  if (auto ok = validation::net::validate_port_nonzero(port); !ok) return fail(std::move(ok.error()));
  if (auto ok = validation::drawer::validate_drawer_pin(pin); !ok) return fail(std::move(ok.error()));
  const auto kick = hardware::escpos::drawer_kick(pin);
  if (auto sent = delivery.network(*checked_host, port, kConnectTimeoutS, kick); !sent) {
    return fail(std::move(sent.error()));
  }
  return format("Drawer opened via network {}:{}", *checked_host, port);
}

}  // namespace halvo_pos::commands::drawer
