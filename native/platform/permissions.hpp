#pragma once
// What the page in the main window may ask of the host. Checked before any
// native code runs for the request.
#include <string_view>

namespace halvo_pos::platform::permissions {

enum class Decision {
  command,  // one of the ten hardware commands: goes to the dispatcher
  host,     // a granted host operation (process, updater, app, window queries, ...)
  denied,   // a known operation the page is not granted
  unknown,  // nothing by that name
};

Decision decide(std::string_view operation);

}  // namespace halvo_pos::platform::permissions
