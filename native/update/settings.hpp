#pragma once
// Where updates come from and who signs them. Build-time definitions, which a
// deployment may override with a root-owned file of "key = value" lines:
// endpoint, public_key, ca_file, health_seconds.
#include <string>

#include "util/result.hpp"

namespace halvo_pos::update {

struct Settings {
  std::string endpoint;    // https://…/latest.json
  std::string public_key;  // Base64 of the two-line public key file
  std::string ca_file;     // extra trust anchors; empty: the system's
  int health_seconds = 60; // how long a new version has to show itself healthy
};

Settings built_in_settings();

// The built-in settings with the file's values over them. A file that is
// missing leaves them; one not owned by root or writable by others is ignored.
Settings load_settings(const std::string& path);

// The configured default path of that file.
std::string settings_path();

// An https URL whose path is exactly "/latest.json", with no query.
Status check_endpoint(const std::string& url);

}  // namespace halvo_pos::update
