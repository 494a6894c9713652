#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "live/hub.hpp"

namespace halvo_server {

// One text a live-event connection sent: ping, or (un)subscribe to topics. A
// connection may only listen to its own business's topic (own_topic; none
// when the connection is not known). Returns the reply to send, if any.
std::optional<std::string> answer_live_message(LiveHub& hub, uint64_t conn, const std::optional<std::string>& own_topic,
                                               const std::string& text);

}  // namespace halvo_server
