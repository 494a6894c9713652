#pragma once
// The page's end of the host: one request text in, one answer out.
// Requests are {"cmd":NAME,"args":{…}}; the answer is the value as JSON text,
// or the error string.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/delivery.hpp"
#include "platform/cookies.hpp"
#include "util/result.hpp"

namespace halvo_pos::platform::bridge {

// Ordered, so answers keep the key order of their records.
using Json = nlohmann::ordered_json;

// A host module answers the page's "plugin:NAME|operation" requests.
struct Module {
  std::string name;
  std::function<Result<Json>(const std::string& operation, const Json& args)> handle;
  // Network or file work: answered from a thread of its own, never the main loop.
  bool background = false;
};


// Runs an application command, its device writes going to `delivery`;
// nullopt means "no such command".
using CommandHandler = std::function<std::optional<Result<Json>>(const std::string& name, const nlohmann::json& args,
                                                                  const commands::Delivery& delivery)>;

struct Targets {
  std::map<std::string, Module> modules;
  CommandHandler commands;
  // The granted core operations: application and window queries.
  std::function<Result<Json>(const std::string& module, const std::string& operation)> core;
  // The page set a cookie of our origin.
  std::function<void(const std::string& name, cookies::Cookie cookie)> cookie;
};

// What the page asks: {"cmd":NAME,"args":{…}}.
struct Request {
  std::string cmd;
  nlohmann::json args;
};

Result<Request> parse(std::string_view text);

// The module a "plugin:NAME|operation" request is for, or "".
std::string module_of(const Request& request);

// True for the application commands, which may wait for a device.
bool is_command(const Request& request);

// Routes the request; for an application command, runs it on the calling thread.
Result<std::string> answer(const Targets& targets, const Request& request,
                           const commands::Delivery& delivery = commands::Delivery::devices());

}  // namespace halvo_pos::platform::bridge
