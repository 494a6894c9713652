/*
 * Turns the release manifest's JSON into a Release. The text is parsed without exceptions, and the
 * version is taken from "version" or else "name" and compared with the running one. Only a newer
 * version goes on to the path check and the lookup of a package entry: the first of keys found in
 * "platforms", or the top-level fields when there is no "platforms". The whole document is kept in
 * raw.
 */
#include "update/manifest.hpp"

#include <sys/utsname.h>

#include <vector>

#include "update/version.hpp"

namespace halvo_pos::update {
namespace {

// A missing key or a non-string value gives "".
std::string text_of(const nlohmann::ordered_json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::span<const std::string> platform_keys() {
  // Computed once per process. A uname failure falls back to x86_64; for example, machine
  // "aarch64" gives "linux-aarch64-tar", then "linux-aarch64".
  static const std::vector<std::string> keys = [] {
    utsname u{};
    std::string arch = uname(&u) == 0 ? u.machine : "x86_64";
    return std::vector<std::string>{"linux-" + arch + "-tar", "linux-" + arch};
  }();
  return keys;
}

Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view running,
                                             std::span<const std::string> keys) {
  auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Invalid JSON parses to a discarded value, which is not an object, so it fails here.
  if (!json.is_object()) return fail("The update manifest is not a JSON object");
  Release r;
  r.version = text_of(json, "version");
  if (r.version.empty()) r.version = text_of(json, "name");
  const auto offered = parse_version(r.version);
  if (!offered) return fail("The update manifest has no valid version");
  const auto current = parse_version(running);
  if (!current) return fail("The running version is not a semantic version");
  // The same or an older version returns an empty result rather than an error, before any other
  // field is checked.
  if (compare(*offered, *current) <= 0) return std::optional<Release>();
  if (!safe_for_path(r.version)) return fail("The update manifest's version cannot name a directory");

  r.notes = text_of(json, "notes");
  r.pub_date = text_of(json, "pub_date");
  const nlohmann::ordered_json* entry = nullptr;
  if (const auto platforms = json.find("platforms"); platforms != json.end()) {
    if (!platforms->is_object()) return fail("The update manifest's platforms are not an object");
    for (const auto& key : keys) {
      // Entries that are not objects are skipped, and the search moves on to the next key.
      if (const auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
        entry = &*it;
        break;
      }
    }
    if (!entry) return fail("The update manifest has no release for this platform");
  } else {
    entry = &json;
  }
  r.url = text_of(*entry, "url");
  r.signature = text_of(*entry, "signature");
  if (r.url.empty() || r.signature.empty()) return fail("The update manifest has no package URL and signature");
  r.raw = std::move(json);
  return std::optional<Release>(std::move(r));
}

}  // namespace halvo_pos::update
