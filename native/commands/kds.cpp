#include "commands/kds.hpp"

#include "util/fmt.hpp"
#include "validation/kds.hpp"
#include "validation/net.hpp"

namespace halvo_pos::commands::kds {
using hardware::kds::formatter::format_ticket_text;
using util::fmt::format;

Result<std::string> send_kds_ticket_serial(const std::string& port_name, std::uint32_t baud_rate,
                                           const hardware::kds::formatter::KdsTicket& ticket,
                                           const Delivery& delivery) {
  if (auto ok = validation::kds::validate_kds_ticket(ticket); !ok) return fail(std::move(ok.error()));
  auto name = validation::net::validate_serial_port_name(port_name);
  if (!name) return fail(std::move(name.error()));
  auto baud = validation::net::validate_baud_rate(baud_rate);
  if (!baud) return fail(std::move(baud.error()));
  const auto text = format_ticket_text(ticket);
  if (auto sent = delivery.serial(*name, *baud, kSerialWriteTimeoutMs, text); !sent) return fail(std::move(sent.error()));
  return format("KDS ticket sent to serial {}", *name);
}

Result<std::string> send_kds_ticket_network(const std::string& host, std::uint16_t port,
                                            const hardware::kds::formatter::KdsTicket& ticket,
                                            const Delivery& delivery) {
  if (auto ok = validation::kds::validate_kds_ticket(ticket); !ok) return fail(std::move(ok.error()));
  auto checked_host = validation::net::validate_host(host);
  if (!checked_host) return fail(std::move(checked_host.error()));
  if (auto ok = validation::net::validate_port_nonzero(port); !ok) return fail(std::move(ok.error()));
  auto text = format_ticket_text(ticket);
  text.push_back(0x0C);
  if (auto sent = delivery.network(*checked_host, port, kConnectTimeoutS, text); !sent) {
    return fail(std::move(sent.error()));
  }
  return format("KDS ticket sent to {}:{}", *checked_host, port);
}

}  // namespace halvo_pos::commands::kds
