#pragma once
// The terminal application: the window layer, the embedded client under the
// private origin, the page bridge and the navigation policy, put together.
#include <functional>
#include <map>
#include <optional>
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
  // Called once, when our own page has first finished loading in the window.
  AppBuilder& on_shown(std::function<void()> shown);
  // A restart ends run() with `code` (for the launcher to start the program
  // again) instead of starting a new copy itself.
  AppBuilder& restart_by_exit(int code);

  // Opens the window and runs until it closes; fails without a display.
  Result<int> run(Context context);

 private:
  std::map<std::string, Module> modules_;
  CommandHandler commands_;
  std::function<void()> shown_;
  std::optional<int> restart_exit_;
};

// Asks the running application to start a fresh copy of the program and end.
void request_restart();

// Posts to the page's progress channel `channel` (see the page script's
// transformCallback); callable from any thread. `end` closes the channel after
// `index` messages.
void post_to_channel(int channel, std::size_t index, const Json& message, bool end = false);

}  // namespace halvo_pos::platform
