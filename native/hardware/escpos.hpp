#pragma once
// ESC/POS byte sequences shared by the receipt stream, the kitchen ticket and the drawer commands.
#include <array>
#include <cstdint>

namespace halvo_pos::hardware::escpos {

// ESC p m t1 t2: a 50 ms pulse, then 500 ms off, on connector pin 2 (m=0) or 5 (m=1).
inline std::array<std::uint8_t, 5> drawer_kick(std::uint8_t pin) {
  return {0x1B, 0x70, static_cast<std::uint8_t>(pin == 5 ? 0x01 : 0x00), 0x19, 0xFA};
}

// ESC t n: print the following text with character code table n.
inline std::array<std::uint8_t, 3> select_code_table(std::uint8_t n) { return {0x1B, 0x74, n}; }

}  // namespace halvo_pos::hardware::escpos
