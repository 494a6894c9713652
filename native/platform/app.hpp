#pragma once
// The terminal application: the window layer, the embedded client under the
// private origin, the page bridge and the navigation policy, put together.
#include <map>
#include <string>

#include "platform/bridge.hpp"
#include "platform/context.hpp"
#include "util/result.hpp"

namespace halvo_pos::platform {

using Json = bridge::Json;
using Module = bridge::Module;
using CommandHandler = bridge::CommandHandler;

class AppBuilder {
 public:
  AppBuilder& module(Module m);
  AppBuilder& commands(CommandHandler handler);

  // Opens the window and runs until it closes; fails without a display.
  Result<int> run(Context context);

 private:
  std::map<std::string, Module> modules_;
  CommandHandler commands_;
};

// Asks the running application to start a fresh copy of the program and end.
void request_restart();

}  // namespace halvo_pos::platform
