#pragma once
// The read-only questions the page may ask about the application and its
// window ("plugin:app|version", "plugin:window|title", …).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"
#include "platform/window.hpp"
#include "util/result.hpp"

namespace halvo_pos::platform::queries {

using Json = nlohmann::ordered_json;

// Answers one granted core operation; `window` is asked only by window and
// web view operations.
Result<Json> answer(const Context& context, const std::function<WindowState()>& window, const std::string& module,
                    const std::string& operation);

}  // namespace halvo_pos::platform::queries
