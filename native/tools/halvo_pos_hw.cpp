// halvo-pos-hw: runs one native command from a shell, through the same
// dispatcher the terminal uses, so a technician can test a till's printer,
// drawer and kitchen device without the UI.
#include <cstdint>
#include <iostream>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>

#include "dispatcher.hpp"
#include "hardware/charset.hpp"
#include "hardware/test_page.hpp"

namespace {

// Writes the usage text, then one entry per command the dispatcher lists and one line per code
// page. main sends it to standard output for --help and to standard error on misuse.
void print_help(std::ostream& out) {
  out << "Usage: halvo-pos-hw COMMAND [JSON-ARGS | -]\n"
         "       halvo-pos-hw test-print TRANSPORT TARGET [--kick-drawer] [--pin 2|5] [--baud N]\n"
         "\n"
         "Runs one Halvo POS hardware command. JSON-ARGS is the command's argument\n"
         "object ('-' reads it from standard input; absent means {}). On success the\n"
         "answer is printed as JSON and the exit status is 0; on failure the error is\n"
         "printed on standard error and the exit status is 1.\n"
         "\n"
         "test-print prints a short sample receipt (the settings used, the date and a\n"
         "42-column ruler) through print_receipt; the drawer is kicked only with\n"
         "--kick-drawer. TRANSPORT TARGET is one of:\n"
         "  network HOST[:PORT]   a printer on the network (port 9100 when left out)\n"
         "  serial DEVICE         a serial printer, e.g. /dev/ttyUSB0 (--baud, 9600 by default)\n"
         "  windows QUEUE         a print queue of the system's CUPS, by name\n"
         "  e.g. halvo-pos-hw test-print network 192.168.1.50:9100 --kick-drawer\n"
         "\n"
         "Commands:\n";
  for (const auto& c : halvo_pos::dispatcher::commands()) {
    out << "  " << c.name << "\n"
        << "      arguments: " << c.arguments << "\n"
        << "      example:   halvo-pos-hw " << c.name << " '" << c.example << "'\n";
  }
  out << "\n"
         "Character sets: \"charset\" in print_receipt's config, and beside \"ticket\"\n"
         "in the kitchen commands; absent means utf8. A character the chosen code page\n"
         "lacks prints transliterated (\"EUR\" for the euro sign) or as \"?\".\n"
         "  utf8          the text as sent, no code page selected (default)\n";
  for (const auto& page : halvo_pos::hardware::charset::kCodePages) {
    std::string name(page.name);
    // resize both pads and truncates, so the "ESC t" column lines up, and a name longer than 13
    // bytes is cut short.
    name.resize(13, ' ');
    // The cast makes the table number print as digits whatever its integer type.
    out << "  " << name << " ESC t " << static_cast<int>(page.escpos_table) << ": " << page.languages << "\n";
  }
}

// Usage errors exit with 2, apart from the 1 given when a command ran and failed.
int fail_usage() {
  print_help(std::cerr);
  return 2;
}

// test-print TRANSPORT TARGET [options]: the sample receipt through print_receipt.
int test_print(int argc, char** argv) {
  // argv holds the program, "test-print", the transport and the target, so fewer than four words
  // cannot name a printer.
  if (argc < 4) return fail_usage();
  halvo_pos::records::PrinterConfig config;
  config.transport = argv[2];
  config.target = argv[3];
  // Stays empty unless --kick-drawer is given; once set it holds the drawer pin to kick.
  std::optional<std::uint8_t> kick;
  std::uint8_t pin = 2;
  for (int i = 4; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--kick-drawer") {
      kick = pin;
    } else if ((a == "--pin" || a == "--baud") && i + 1 < argc) {
      const std::string value = argv[++i];
      // Only 1 to 9 digits pass, so stoul can neither throw nor exceed std::uint32_t (999999999 is
      // below 4294967295).
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        return fail_usage();
      }
      const auto n = static_cast<std::uint32_t>(std::stoul(value));
      // The baud rate is stored in config.port.
      if (a == "--baud") {
        config.port = n;
      } else {
        // Only the byte range is checked here: the help lists 2 or 5, but 3 passes this test.
        if (n > 255) return fail_usage();
        pin = static_cast<std::uint8_t>(n);
      }
    } else {
      return fail_usage();
    }
  }
  // Applies the pin again after the loop so order does not matter: "--kick-drawer --pin 5" kicks
  // pin 5, not the 2 that pin held when the flag was read.
  if (kick) kick = pin;
  if (config.transport == "network") {
    // HOST:PORT; a value that is not a port stays in the host and fails its check there.
    const auto colon = config.target.rfind(':');
    if (colon != std::string::npos) {
      const std::string port = config.target.substr(colon + 1);
      if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos) {
        config.port = static_cast<std::uint32_t>(std::stoul(port));
        config.target.resize(colon);
      }
    }
  } else if (config.transport != "serial" && config.transport != "windows") {
    // Any transport other than network, serial or windows is a usage error.
    return fail_usage();
  }
  // Builds the sample receipt from the settings and wraps it as print_receipt's arguments, so it
  // goes through the same dispatch path as the terminal's receipts.
  const auto receipt = halvo_pos::hardware::test_page::receipt(config, kick);
  const auto args = halvo_pos::hardware::test_page::print_receipt_args(config, receipt);
  const auto result = halvo_pos::dispatcher::dispatch("print_receipt", args);
  if (!*result) {
    std::cerr << result->error() << "\n";
    return 1;
  }
  std::cout << (*result)->dump() << "\n";
  return 0;
}

}  // namespace

// test-print is matched before the two-or-three-word limit because it takes more words.
int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "test-print") return test_print(argc, argv);
  if (argc < 2 || argc > 3) {
    print_help(std::cerr);
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    print_help(std::cout);
    return 0;
  }
  // With no argument the command gets an empty object.
  std::string args = "{}";
  if (argc == 3) {
    args = argv[2];
    // "-" reads standard input up to end of file as the JSON text.
    if (args == "-") args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }

  // Two levels are checked in order: an empty result means no such command, and a present result
  // may still hold the command's error.
  const auto result = halvo_pos::dispatcher::dispatch_text(command, args);
  if (!result) {
    std::cerr << halvo_pos::dispatcher::not_found(command) << "\n";
    return 1;
  }
  if (!*result) {
    std::cerr << result->error() << "\n";
    return 1;
  }
  std::cout << (*result)->dump() << "\n";
  return 0;
}
