#pragma once
#include <map>
#include <string>
#include <string_view>

namespace halvo_server {

// Percent-decoding; '+' becomes a space only in form bodies and queries.
std::string url_decode(std::string_view text, bool plus_is_space = true);
std::string url_encode(std::string_view text);
// Parses a=b&c=d (query strings and form bodies). Later duplicates lose.
std::map<std::string, std::string> parse_form(std::string_view text);

}  // namespace halvo_server
