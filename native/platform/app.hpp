#pragma once
// Our small desktop web-view layer over GTK 3 and WebKitGTK: one window, the
// embedded client under a private origin, and the bridge between the page and
// native code.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"
#include "util/result.hpp"

namespace halvo_pos::platform {

// Ordered, so answers keep the key order of their records.
using Json = nlohmann::ordered_json;

// A host module answers the page's "plugin:NAME|operation" requests.
struct Module {
  std::string name;
  std::function<Result<Json>(const std::string& operation, const Json& args)> handle;
};

// Handler for application commands; nullopt means "no such command".
using CommandHandler = std::function<std::optional<Result<Json>>(const std::string& name, const Json& args)>;

class AppBuilder {
 public:
  AppBuilder& module(Module m);
  AppBuilder& commands(CommandHandler handler);

  // Initialises GTK and creates the configured window; fails without a display.
  Result<int> run(Context context);

 private:
  std::map<std::string, Module> modules_;
  CommandHandler commands_;
};

// Asks the running application to start a fresh copy of the program and end.
void request_restart();

}  // namespace halvo_pos::platform
