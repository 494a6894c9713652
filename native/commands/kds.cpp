/*
 * Sends a kitchen ticket to a serial or network device. Both paths validate the ticket and target,
 * then render the ticket as text through an encoder for the requested character set. The bytes go
 * to Delivery as the last step, and a success message naming the checked target is returned.
 */
#include "commands/kds.hpp"

#include "hardware/kds/formatter.hpp"
#include "util/fmt.hpp"
#include "validation/charset.hpp"
#include "validation/kds.hpp"
#include "validation/net.hpp"

namespace halvo_pos::commands::kds {
using hardware::kds::formatter::format_ticket_text;
using util::fmt::format;

namespace {
// The encoder is opened on the page returned by charset validation rather than on the raw charset
// text.
Result<std::vector<std::uint8_t>> render(const records::KdsTicket& ticket, const std::optional<std::string>& charset) {
  TRY_LET(page, validation::charset::validate_charset(charset));
  TRY_LET(encoder, hardware::charset::Encoder::open(page));
  return format_ticket_text(ticket, encoder);
}
}  // namespace

Result<std::string> send_kds_ticket_serial(const std::string& port_name, std::uint32_t baud_rate,
                                           const records::KdsTicket& ticket, const std::optional<std::string>& charset,
                                           const Delivery& delivery) {
  TRY(validation::kds::validate_kds_ticket(ticket));
  TRY_LET(name, validation::net::validate_serial_port_name(port_name));
  TRY_LET(baud, validation::net::validate_baud_rate(baud_rate));
  TRY_LET(text, render(ticket, charset));
  // Serial writes get kSerialWriteTimeoutMs, 3000 ms, and no form feed is added on this path.
  TRY(delivery.serial(name, baud, kSerialWriteTimeoutMs, text));
  return format("KDS ticket sent to serial {}", name);
}

Result<std::string> send_kds_ticket_network(const std::string& host, std::uint16_t port,
                                            const records::KdsTicket& ticket, const std::optional<std::string>& charset,
                                            const Delivery& delivery) {
  TRY(validation::kds::validate_kds_ticket(ticket));
  TRY_LET(checked_host, validation::net::validate_host(host));
  TRY(validation::net::validate_port_nonzero(port));
  TRY_LET(text, render(ticket, charset));
  // The form feed is appended after rendering, so it bypasses the encoder and is the last byte
  // sent.
  text.push_back(0x0C);
  TRY(delivery.network(checked_host, port, kConnectTimeoutS, text));
  return format("KDS ticket sent to {}:{}", checked_host, port);
}

}  // namespace halvo_pos::commands::kds
