#pragma once
#include <cstdint>

#include "util/result.hpp"

namespace halvo_pos::validation::drawer {

// The two connector pins of a printer's drawer port.
Result<std::uint8_t> validate_drawer_pin(std::uint8_t pin);

}  // namespace halvo_pos::validation::drawer
