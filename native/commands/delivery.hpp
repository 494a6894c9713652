#pragma once
// Where rendered bytes go. Commands take this so that the whole command path
// can be exercised without devices (fuzzing, benchmarks); production passes
// the real transports.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::commands {

struct Delivery {
  std::function<Status(const std::string& port_name, std::uint32_t baud_rate, int timeout_ms,
                       std::span<const std::uint8_t> bytes)>
      serial;
  std::function<Status(std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes)>
      network;
  // A print queue of the operating system by name (the "windows" transport word).
  std::function<Status(const std::string& queue, std::span<const std::uint8_t> bytes)> queue;

  // The serial, TCP and print-queue transports.
  static const Delivery& devices();
};

}  // namespace halvo_pos::commands
