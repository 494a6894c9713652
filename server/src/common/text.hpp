#pragma once
#include <string>
#include <string_view>

namespace halvo_server {

std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
// The value of one hex digit in either case; -1 for any other character.
int hex_value(char c);

}  // namespace halvo_server
