// halvo-pos-hw: runs one native command from a shell, through the same
// dispatcher the terminal uses, so a technician can test a till's printer,
// drawer and kitchen device without the UI.
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "dispatcher.hpp"
#include "hardware/charset.hpp"

namespace {

void print_help(std::ostream& out) {
  out << "Usage: halvo-pos-hw COMMAND [JSON-ARGS | -]\n"
         "\n"
         "Runs one Halvo POS hardware command. JSON-ARGS is the command's argument\n"
         "object ('-' reads it from standard input; absent means {}). On success the\n"
         "answer is printed as JSON and the exit status is 0; on failure the error is\n"
         "printed on standard error and the exit status is 1.\n"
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
    name.resize(13, ' ');
    out << "  " << name << " ESC t " << static_cast<int>(page.escpos_table) << ": " << page.languages << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    print_help(std::cerr);
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    print_help(std::cout);
    return 0;
  }
  std::string args = "{}";
  if (argc == 3) {
    args = argv[2];
    if (args == "-") args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }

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
