/*
 * Builds update Settings from values fixed at build time. A configuration file overlays them only
 * when it is a regular file owned by root and not writable by group or others. check_endpoint then
 * accepts only an https URL whose whole path is /latest.json.
 */
#include "update/settings.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#ifndef HALVO_UPDATE_ENDPOINT
#define HALVO_UPDATE_ENDPOINT ""
#endif
#ifndef HALVO_UPDATE_PUBLIC_KEY
#define HALVO_UPDATE_PUBLIC_KEY ""
#endif
#ifndef HALVO_UPDATE_SETTINGS
#define HALVO_UPDATE_SETTINGS "/etc/halvo-pos/update.conf"
#endif

namespace halvo_pos::update {
namespace {

// Spaces, tabs and CR are removed, so CRLF lines parse; an all-blank line gives "".
std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// The fields are endpoint, public_key, an empty ca_file and 60 seconds, in that order.
Settings built_in_settings() { return {HALVO_UPDATE_ENDPOINT, HALVO_UPDATE_PUBLIC_KEY, "", 60}; }

std::string settings_path() { return HALVO_UPDATE_SETTINGS; }

Settings load_settings(const std::string& path) {
  Settings s = built_in_settings();
  struct stat st {};
  // stat follows symlinks, so the checks apply to the file a link points at.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  // Whoever may write this file chooses the code the till runs.
  if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = trim(line.substr(0, eq));
    const auto value = trim(line.substr(eq + 1));
    // Later lines override earlier ones, unknown keys are ignored, and "endpoint =" sets it to "".
    if (key == "endpoint") s.endpoint = value;
    else if (key == "public_key") s.public_key = value;
    else if (key == "ca_file") s.ca_file = value;
    else if (key == "health_seconds") {
      const int n = std::atoi(value.c_str());
      // A non-numeric or non-positive value keeps the earlier one.
      if (n > 0) s.health_seconds = n;
    }
  }
  return s;
}

Status check_endpoint(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (url.compare(0, scheme.size(), scheme) != 0) return fail("The update endpoint is not an https URL");
  const auto path = url.find('/', scheme.size());
  if (path == std::string::npos || path == scheme.size() || url.substr(path) != "/latest.json") {
    return fail("The update endpoint's path is not /latest.json");
  }
  return {};
}

}  // namespace halvo_pos::update
