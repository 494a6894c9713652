/*
 * Classifies an operation name in a fixed order: a dispatcher command first, then a granted host
 * operation, then a denial for any other "plugin:" name, and unknown for the rest. Both tables are
 * compile-time arrays searched linearly on every call.
 */
#include "platform/permissions.hpp"

#include <algorithm>
#include <array>

#include "dispatcher.hpp"

namespace halvo_pos::platform::permissions {
namespace {

// Granted host operations: read-only queries, restart, the updater, events.
constexpr std::array<std::string_view, 36> kGranted = {
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
    "plugin:resources|close",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:window|title",
    "plugin:window|theme",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|scale_factor",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|is_visible",
    "plugin:window|is_focused",
    "plugin:window|is_enabled",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximized",
    "plugin:window|is_minimized",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_size",
};

// Operations a host of this kind offers but this page must never have.
constexpr std::array<std::string_view, 22> kDenied = {
    "plugin:process|exit",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|hide",
    "plugin:window|show",
    "plugin:window|minimize",
    "plugin:window|maximize",
    "plugin:window|unmaximize",
    "plugin:window|set_size",
    "plugin:window|set_min_size",
    "plugin:window|set_max_size",
    "plugin:window|set_position",
    "plugin:window|set_fullscreen",
    "plugin:window|set_decorations",
    "plugin:window|set_title",
    "plugin:window|set_always_on_top",
    "plugin:window|start_dragging",
    "plugin:webview|create_webview",
    "plugin:webview|set_webview_size",
    "plugin:fs|read_file",
    "plugin:shell|execute",
    "plugin:http|fetch",
};

bool contains(const auto& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace

Decision decide(std::string_view operation) {
  // Checked first, so a command name that also appears in a table is still routed to the
  // dispatcher.
  for (const auto& c : dispatcher::commands()) {
    if (c.name == operation) return Decision::command;
  }
  if (contains(kGranted, operation)) return Decision::host;
  // The prefix test denies every "plugin:" name outside the granted table, whether or not kDenied
  // lists it, for example "plugin:clipboard|read".
  if (contains(kDenied, operation) || operation.starts_with("plugin:")) return Decision::denied;
  // Non-prefixed names that are not commands, such as "__cookie", come out unknown; the bridge
  // handles that one before asking.
  return Decision::unknown;
}

}  // namespace halvo_pos::platform::permissions
