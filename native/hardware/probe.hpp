#pragma once
// Protocol questions for a device that accepted a TCP connection. Every
// failure, whatever its cause, is simply "no": true means the device answered
// in its protocol's way.
#include <cstdint>
#include <string_view>

#include "transport/network.hpp"

namespace halvo_pos::hardware::probe {

// Asks the Epson ePOS-Print service over HTTP on a connection of its own.
bool probe_epos_http(std::string_view host, std::uint16_t port);

// Sends the ZPL host identification request on the caller's connection.
bool probe_zpl_protocol(const transport::network::Connection& connection);

// Sends the ESC/POS real-time printer status request on the caller's connection.
bool probe_escpos_protocol(const transport::network::Connection& connection);

}  // namespace halvo_pos::hardware::probe
