#pragma once
// The command dispatcher: the ten native commands by name, their argument
// decoding, and their answers as JSON values or one error string.
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/delivery.hpp"
#include "util/result.hpp"

namespace halvo_pos::dispatcher {

using Json = nlohmann::json;
// Answers keep the key order of their records, as the page reads them.
using Answer = nlohmann::ordered_json;
using CommandResult = Result<Answer>;

struct CommandInfo {
  std::string_view name;
  std::string_view arguments;  // argument keys and types, for --help
  std::string_view example;    // example argument object
  bool touches_devices;        // false: answers without any I/O
  bool io_through_delivery;    // its only I/O is one write through the Delivery, as its last step
};

// The command table, in the order the client's bridge documents them.
std::span<const CommandInfo> commands();

// Runs one command. nullopt: no command has that name (the caller answers
// "Command {} not found").
std::optional<CommandResult> dispatch(std::string_view name, const Json& args,
                                      const commands::Delivery& delivery = commands::Delivery::devices());

// The same with the arguments as JSON text, as they arrive from the page.
std::optional<CommandResult> dispatch_text(std::string_view name, std::string_view args_json,
                                           const commands::Delivery& delivery = commands::Delivery::devices());

std::string not_found(std::string_view name);

}  // namespace halvo_pos::dispatcher
