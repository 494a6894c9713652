// Fuzzes the command path: "name\nJSON" -> dispatcher -> decoding ->
// validation -> rendering, with delivery captured in memory. Whatever the
// input, no delivered stream may carry a command the client could smuggle in:
// no DLE (real-time commands) or DEL anywhere, and a kitchen ticket no control
// byte but tab, CR, LF and its closing form feed. The one command allowed
// besides the renderer's own is the code page selection at the start.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dispatcher.hpp"
#include "hardware/charset.hpp"

using namespace halvo_pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, newline);

  // Only commands that end in a delivery (or do no I/O at all) are safe to run here.
  bool runnable = false;
  for (const auto& c : dispatcher::commands()) {
    if (c.name == name) runnable = c.name.starts_with("print_") || c.name.starts_with("open_cash_drawer") ||
                                   c.name.starts_with("send_kds_");
  }
  if (!runnable) return 0;

  const bool ticket = name.starts_with("send_kds_");
  std::size_t delivered = 0;
  const auto check = [&](std::span<const std::uint8_t> bytes) {
    delivered += bytes.size();
    // ESC t n right after the receipt's ESC @, or first on a kitchen ticket.
    const std::size_t at = ticket ? 0 : 2;
    if (bytes.size() >= at + 3 && bytes[at] == 0x1B && bytes[at + 1] == 0x74) {
      bool known = false;
      for (const auto& page : hardware::charset::kCodePages) known = known || page.escpos_table == bytes[at + 2];
      if (!known) __builtin_trap();
      bytes = bytes.subspan(at + 3);
    }
    for (const std::uint8_t b : bytes) {
      if (b == 0x10 || b == 0x7F) __builtin_trap();
      if (ticket && b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f') __builtin_trap();
    }
  };
  commands::Delivery sink{
      [&](const std::string&, std::uint32_t, int, std::span<const std::uint8_t> bytes) -> Status {
        check(bytes);
        return {};
      },
      [&](std::string_view, std::uint16_t, int, std::span<const std::uint8_t> bytes) -> Status {
        check(bytes);
        return {};
      },
      [&](const std::string&, std::span<const std::uint8_t> bytes) -> Status {
        check(bytes);
        return {};
      }};
  auto result = dispatcher::dispatch_text(name, input.substr(newline + 1), sink);
  if (result && *result) {
    // Every success must have handed bytes to the device.
    if (delivered == 0) __builtin_trap();
  }
  return 0;
}
