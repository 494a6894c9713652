/*
 * Keeps the origin's cookies in a name-ordered map and removes any cookie whose expiry is not
 * after the given time. from_json and load rebuild a jar through set, so expired entries are
 * dropped as they are read. save writes only cookies that have an expiry, through a temporary file
 * renamed into place. token_expiry_ms reads the "exp" claim from the middle part of a
 * dot-separated token.
 */
#include "platform/cookies.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace halvo_pos::platform::cookies {
using Json = nlohmann::json;

void Jar::set(const std::string& name, Cookie cookie, std::int64_t now) {
  // An expiry equal to now already counts as expired, so the cookie is erased, not stored.
  if (cookie.expires_ms && *cookie.expires_ms <= now) {
    cookies_.erase(name);
  } else {
    cookies_[name] = std::move(cookie);
  }
}

bool Jar::expire(std::int64_t now) {
  return std::erase_if(cookies_, [now](const auto& entry) {
           return entry.second.expires_ms && *entry.second.expires_ms <= now;
         }) > 0;
}

namespace {
// With persistent_only set, cookies without an expiry are skipped; otherwise a missing expiry is
// written as null.
std::string dump(const std::map<std::string, Cookie>& cookies, bool persistent_only) {
  Json out = Json::object();
  for (const auto& [name, c] : cookies) {
    if (persistent_only && !c.expires_ms) continue;
    out[name] = {{"value", c.value}, {"expires", c.expires_ms ? Json(*c.expires_ms) : Json(nullptr)}};
  }
  // Safe to embed in a script: no "</" or line separators survive as such.
  return out.dump(-1, ' ', true, Json::error_handler_t::replace);
}
}  // namespace

std::string Jar::to_json() const { return dump(cookies_, false); }
std::string Jar::persistent_json() const { return dump(cookies_, true); }

Jar Jar::from_json(std::string_view text, std::int64_t now) {
  Jar jar;
  // Parsed without exceptions, so bad text yields a non-object and therefore an empty jar.
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return jar;
  for (const auto& [name, c] : j.items()) {
    // Entries without a string value are skipped, and a non-numeric expiry makes a session cookie.
    if (!c.is_object() || !c.contains("value") || !c["value"].is_string()) continue;
    Cookie cookie{c["value"].get<std::string>(), std::nullopt};
    if (c.contains("expires") && c["expires"].is_number()) cookie.expires_ms = c["expires"].get<std::int64_t>();
    jar.set(name, std::move(cookie), now);
  }
  return jar;
}

Jar load(const std::string& path, std::int64_t now) {
  std::ifstream in(path);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Jar::from_json(text, now);
}

Status save(const Jar& jar, const std::string& path) {
  const std::string tmp = path + ".tmp";
  // The file gets mode 0600 before any data is written, and the later rename replaces the old file
  // in one step.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot write " + tmp);
  const std::string text = jar.persistent_json();
  // One write must take all the bytes, so a short write counts as failure, as does a failed fsync.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return fail("cannot write " + path);
  }
  return {};
}

std::optional<std::int64_t> token_expiry_ms(std::string_view token) {
  const auto first = token.find('.');
  // When there is no first dot, the search starts at npos and also fails.
  const auto second = token.find('.', first == std::string_view::npos ? first : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  std::string payload(token.substr(first + 1, second - first - 1));
  // Converts the base64url alphabet and restores padding, so a 6-character payload gets "==".
  for (char& c : payload) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (payload.size() % 4) payload += '=';
  gsize len = 0;
  guchar* raw = g_base64_decode(payload.c_str(), &len);
  const Json claims = Json::parse(std::string(reinterpret_cast<char*>(raw), len), nullptr, false);
  g_free(raw);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return std::nullopt;
  // The claim is in seconds: an "exp" of 100 gives 100000 ms.
  return static_cast<std::int64_t>(claims["exp"].get<double>() * 1000);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace halvo_pos::platform::cookies
