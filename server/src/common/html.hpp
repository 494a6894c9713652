#pragma once
#include <string>
#include <string_view>

namespace halvo_server {

// Safe inside element text and quoted attribute values.
std::string html_escape(std::string_view text);

}  // namespace halvo_server
