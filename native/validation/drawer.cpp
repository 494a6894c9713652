/*
 * Accepts drawer pins 2 and 5 only, returning the pin unchanged so callers use the checked value.
 */
#include "validation/drawer.hpp"

#include "util/fmt.hpp"

namespace halvo_pos::validation::drawer {

Result<std::uint8_t> validate_drawer_pin(std::uint8_t pin) {
  if (pin != 2 && pin != 5) return fail(util::fmt::format("Drawer pin must be 2 or 5, got {}", unsigned{pin}));
  return pin;
}

}  // namespace halvo_pos::validation::drawer
