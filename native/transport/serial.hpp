#pragma once
// One-shot serial delivery: open raw 8N1 with exclusive access, use, close.
#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"

namespace halvo_pos::transport::serial {

// Opens the port as write_all would and closes it again.
Status probe_open(const std::string& port_name, std::uint32_t baud_rate, int timeout_ms);

// Opens the port, writes every byte (each blocking write bounded by the
// time-out), closes it. The bytes are in the driver's queue on return.
Status write_all(const std::string& port_name, std::uint32_t baud_rate, int timeout_ms,
                 std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::transport::serial
