#pragma once
// The release manifest served at ".../latest.json".
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace halvo_pos::update {

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;  // may be empty
  std::string url;
  std::string signature;  // Base64 of the detached signature file
  nlohmann::ordered_json raw;
};

// The platform keys this build accepts, most specific first, e.g.
// "linux-x86_64-tar" then "linux-x86_64".
std::span<const std::string> platform_keys();

// Nothing when the manifest's version is not newer than `running`; an error
// for a manifest that cannot be read or has no entry for our platform.
Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view running,
                                             std::span<const std::string> keys = platform_keys());

}  // namespace halvo_pos::update
