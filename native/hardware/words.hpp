#pragma once
// Text helpers for what devices and the print system tell us about themselves.
#include <string>
#include <string_view>
#include <vector>

namespace halvo_pos::hardware::words {

bool is_utf8(std::string_view text);

// Unicode lower case for valid UTF-8; ASCII lower case for anything else, so
// that a device's odd bytes still match ASCII brand and type words.
std::string lower(std::string_view text);

// The words of a text separated by runs of Unicode white space.
std::vector<std::string_view> split(std::string_view text);

}  // namespace halvo_pos::hardware::words
