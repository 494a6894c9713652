#pragma once
// The printable-text rule: no byte that could start or smuggle a printer command.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::validation::text {

// Drops trailing LFs, then trailing CRs, and checks the rest against the byte
// limit and the forbidden control bytes (every C0 byte but tab, LF and CR, and
// DEL). Gives the trimmed text.
Result<std::string> validate_printable(std::string_view label, std::string_view text, std::size_t limit);

// Absent passes; present text follows validate_printable.
Status validate_optional(std::string_view label, const std::optional<std::string>& text, std::size_t limit);

// True when the text is empty after trimming Unicode white space at both ends.
bool is_blank(std::string_view text);

// Trims Unicode white space (as UTF-8) from both ends.
std::string_view trim(std::string_view text);

}  // namespace halvo_pos::validation::text
