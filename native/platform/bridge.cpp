/*
 * Turns one page request into one answer: parse reads the command name and arguments, route picks
 * a target from the permission decision, and answer renders the result as JSON text. The
 * "__cookie" command is handled before any permission check. Host operations go first to a
 * registered module, then to the core handler, and a request with no target gets a "not found"
 * error.
 */
#include "platform/bridge.hpp"

#include "platform/permissions.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::platform::bridge {
namespace {
using util::fmt::format;

// Name and value must be strings; an "expires" that is not a number is ignored, which leaves a
// cookie that ends with the program.
Result<Json> set_cookie(const Targets& targets, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("name") || !args["name"].is_string() || !args.contains("value") ||
      !args["value"].is_string()) {
    return fail("bad cookie");
  }
  cookies::Cookie cookie{args["value"].get<std::string>(), std::nullopt};
  if (args.contains("expires") && args["expires"].is_number()) cookie.expires_ms = args["expires"].get<std::int64_t>();
  // With no cookie target the cookie is dropped, but the page still gets null.
  if (targets.cookie) targets.cookie(args["name"].get<std::string>(), std::move(cookie));
  return Json(nullptr);
}

Result<Json> route(const Targets& targets, const std::string& cmd, const nlohmann::json& args,
                   const commands::Delivery& delivery) {
  if (cmd == "__cookie") return set_cookie(targets, args);
  switch (permissions::decide(cmd)) {
    case permissions::Decision::command: {
      // An unset handler is treated like one that knows no such command.
      auto result = targets.commands ? targets.commands(cmd, args, delivery) : std::nullopt;
      if (!result) return fail(format("Command {} not found", cmd));
      return std::move(*result);
    }
    case permissions::Decision::host: {
      const auto bar = cmd.find('|');
      // For "plugin:app|name" this gives module "app" and operation "name"; decide returns host
      // only for granted names, and each of those has a bar.
      const std::string module = cmd.substr(7, bar - 7);  // after "plugin:"
      const std::string op = cmd.substr(bar + 1);
      if (auto it = targets.modules.find(module); it != targets.modules.end()) return it->second.handle(op, Json(args));
      if (targets.core) return targets.core(module, op);
      break;
    }
    case permissions::Decision::denied:
      return fail(format("{} not allowed: the terminal window is not granted this operation", cmd));
    case permissions::Decision::unknown:
      break;
  }
  return fail(format("Command {} not found", cmd));
}

}  // namespace

Result<Request> parse(std::string_view text) {
  nlohmann::json request = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object()) return fail("malformed request");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return fail("malformed request");
  Request out{cmd->get<std::string>(), nlohmann::json::object()};
  // Arguments default to an empty object, and a present "args" is kept whatever its type.
  if (auto args = request.find("args"); args != request.end()) out.args = std::move(*args);
  return out;
}

std::string module_of(const Request& request) {
  constexpr std::string_view prefix = "plugin:";
  // Returns "" for names without the prefix or without a bar, such as "plugin:app".
  if (request.cmd.compare(0, prefix.size(), prefix) != 0) return {};
  const auto bar = request.cmd.find('|');
  if (bar == std::string::npos) return {};
  return request.cmd.substr(prefix.size(), bar - prefix.size());
}

bool is_command(const Request& request) { return permissions::decide(request.cmd) == permissions::Decision::command; }

Result<std::string> answer(const Targets& targets, const Request& request, const commands::Delivery& delivery) {
  TRY_LET(value, route(targets, request.cmd, request.args, delivery));
  // Compact output with non-ASCII kept as is; invalid UTF-8 is replaced instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace halvo_pos::platform::bridge
