#pragma once
// Semantic versions (MAJOR.MINOR.PATCH with an optional pre-release), as
// releases name themselves.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo_pos::update {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty for a release
};

// Accepts an optional leading "v" and ignores build metadata after '+'.
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

// A version names one directory on disk: digits, letters, dots, dashes.
bool safe_for_path(std::string_view version);

}  // namespace halvo_pos::update
