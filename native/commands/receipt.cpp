/*
 * Prints one receipt. After validating the receipt and charset, it renders the bytes once, stamped
 * with the current Unix time. It then sends them by the transport the config names (serial,
 * network or a print queue) and returns a message naming the checked target.
 */
#include "commands/receipt.hpp"

#include "hardware/receipt_builder.hpp"
#include "util/fmt.hpp"
#include "util/time.hpp"
#include "validation/charset.hpp"
#include "validation/net.hpp"
#include "validation/receipt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::commands::receipt {
using util::fmt::format;

Result<std::string> print_receipt(const PrinterConfig& config, const records::ReceiptData& receipt,
                                  const Delivery& delivery) {
  TRY(validation::receipt::validate_receipt(receipt));
  TRY_LET(page, validation::charset::validate_charset(config.charset));
  TRY_LET(encoder, hardware::charset::Encoder::open(page));
  // Rendering happens before the transport word is examined, so an unknown transport is reported
  // only after the receipt has been built.
  const auto bytes = hardware::receipt_builder::render_receipt(receipt, util::time::now_unix_seconds(), encoder);

  if (config.transport == "serial") {
    TRY_LET(port_name, validation::net::validate_serial_port_name(config.target));
    // For serial, config.port carries the baud rate, falling back to kDefaultBaudRate when absent.
    TRY_LET(baud, validation::net::validate_baud_rate(config.port.value_or(validation::net::kDefaultBaudRate)));
    TRY(delivery.serial(port_name, baud, kSerialWriteTimeoutMs, bytes));
    return format("Receipt sent to serial {}", port_name);
  }
  if (config.transport == "network") {
    TRY_LET(host, validation::net::validate_host(config.target));
    // Held as 32 bits so the range check below sees the value as given, e.g. 70000, which a 16-bit
    // cast would turn into 4464.
    const std::uint32_t port = config.port.value_or(kDefaultNetworkPort);
    TRY(validation::net::validate_port_nonzero(port));
    // Only 1..65535 name a TCP port; a larger value would otherwise wrap to another port.
    if (port > 65535) return fail(format("Port {} is out of range (1-65535)", port));
    TRY(delivery.network(host, static_cast<std::uint16_t>(port), kConnectTimeoutS, bytes));
    return format("Receipt sent to network {}:{}", host, port);
  }
  if (config.transport == "windows") {
    if (validation::text::is_blank(config.target)) return fail("Windows printer name is required");
    // On this platform the word names a print queue; a missing one answers as before.
    const std::string queue(validation::text::trim(config.target));
    TRY(delivery.queue(queue, bytes));
    return format("Receipt sent to print queue {}", queue);
  }
  return fail(format("Unknown transport: '{}'", config.transport));
}

}  // namespace halvo_pos::commands::receipt
