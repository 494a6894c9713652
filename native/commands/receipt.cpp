#include "commands/receipt.hpp"

#include "util/fmt.hpp"
#include "util/time.hpp"
#include "validation/net.hpp"
#include "validation/receipt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::commands::receipt {
using util::fmt::format;

Result<std::string> print_receipt(const PrinterConfig& config, const hardware::receipt_builder::ReceiptData& receipt,
                                  const Delivery& delivery) {
  if (auto valid = validation::receipt::validate_receipt(receipt); !valid) return fail(std::move(valid.error()));
  const auto bytes = hardware::receipt_builder::render_receipt(receipt, util::time::now_unix_seconds());

  if (config.transport == "serial") {
    auto port_name = validation::net::validate_serial_port_name(config.target);
    if (!port_name) return fail(std::move(port_name.error()));
    auto baud = validation::net::validate_baud_rate(config.port.value_or(validation::net::kDefaultBaudRate));
    if (!baud) return fail(std::move(baud.error()));
    if (auto sent = delivery.serial(*port_name, *baud, kSerialWriteTimeoutMs, bytes); !sent) {
      return fail(std::move(sent.error()));
    }
    return format("Receipt sent to serial {}", *port_name);
  }
  if (config.transport == "network") {
    auto host = validation::net::validate_host(config.target);
    if (!host) return fail(std::move(host.error()));
    const std::uint32_t port = config.port.value_or(kDefaultNetworkPort);
    if (auto nonzero = validation::net::validate_port_nonzero(port); !nonzero) return fail(std::move(nonzero.error()));
    // Only 1..65535 name a TCP port; a larger value would otherwise wrap to another port.
    if (port > 65535) return fail(format("Port {} is out of range (1-65535)", port));
    if (auto sent = delivery.network(*host, static_cast<std::uint16_t>(port), kConnectTimeoutS, bytes); !sent) {
      return fail(std::move(sent.error()));
    }
    return format("Receipt sent to network {}:{}", *host, port);
  }
  if (config.transport == "windows") {
    if (validation::text::is_blank(config.target)) return fail("Windows printer name is required");
    return fail("Windows spooler transport is only available on Windows. Use 'serial' or 'network'.");
  }
  return fail(format("Unknown transport: '{}'", config.transport));
}

}  // namespace halvo_pos::commands::receipt
