/*
 * Serves terminal release files to anyone: /latest.json and /releases/<name>, both from one
 * directory. file_answer refuses names outside a plain character set and anything but a regular
 * file seen without following links, then returns the whole file, uncached. Each refusal is a 404.
 */
#include "domains/releases/routes.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "http/json.hpp"

namespace halvo_server {
namespace {

namespace fs = std::filesystem;

// A plain file name: no path, no hidden files, nothing a shell or URL would read twice.
bool plain_name(const std::string& name) {
  // Letters, digits, '.', '-', '_' and '+' only, up to 200 characters and not starting with '.',
  // so no '/' can occur: "pos_x+y.bin" passes, "../x" and ".env" do not.
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+')) return false;
  }
  return true;
}

http::Response file_answer(const std::string& dir, const std::string& name, const std::string& type) {
  // An empty directory setting means the server publishes nothing.
  if (dir.empty()) return http::error_response(404, "This server publishes no terminal releases.");
  if (!plain_name(name)) return http::error_response(404, "Not found.");
  const fs::path path = fs::path(dir) / name;
  std::error_code ec;
  // Only regular files of the directory itself; a link could point anywhere.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return http::error_response(404, "Not found.");
  std::ifstream in(path, std::ios::binary);
  if (!in) return http::error_response(404, "Not found.");
  http::Response r;
  // The whole file is read into the body at once.
  r.body.assign(std::istreambuf_iterator<char>(in), {});
  r.content_type = type;
  r.headers = {{"Cache-Control", "no-cache"}, {"X-Content-Type-Options", "nosniff"}};
  return r;
}

}  // namespace

std::vector<http::Route> release_routes(std::string releases_dir) {
  return {
      {"GET", "/latest.json", http::Access::anyone(),
       [releases_dir](http::Call& c) { c.reply(file_answer(releases_dir, "latest.json", "application/json")); }},
      {"GET", "/releases/*", http::Access::anyone(),
       [releases_dir](http::Call& c) { c.reply(file_answer(releases_dir, c.params.at(0), "application/octet-stream")); }},
  };
}

}  // namespace halvo_server
