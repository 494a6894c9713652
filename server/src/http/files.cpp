/*
 * Serves static files in two ways. serve_client answers synchronously from the client build, with
 * HTML fallbacks for client routes. serve_data_file reads operator files on a WorkPool and answers
 * through respond, with ETag revalidation. Both reject hidden segments and backslashes, and both
 * pick the Content-Type by extension through content_type_for.
 */
#include "http/files.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "common/text.hpp"
#include "http/json.hpp"
#include "http/router.hpp"

namespace halvo_server::http {

std::string content_type_for(const std::filesystem::path& p) {
  // Built once, on first call. Lookup uses the lower-cased extension, so "logo.PNG" gets
  // image/png. An unknown or missing extension gets application/octet-stream.
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".png", "image/png"},
      {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},              {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},                   {".woff", "font/woff"},
      {".woff2", "font/woff2"},               {".mp4", "video/mp4"},
      {".webp", "image/webp"},                {".txt", "text/plain; charset=utf-8"},
      {".gif", "image/gif"},                  {".avif", "image/avif"},
      {".map", "application/json"},           {".webmanifest", "application/manifest+json"}};
  auto it = types.find(to_lower(p.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  // Substring search matches the quoted tag inside a list or a weak form. For example,
  // `W/"2048-123", "9-9"` matches the etag "2048-123" with its quotes. A bare "*" matches any
  // file.
  return trim(if_none_match) == "*" || if_none_match.find(etag) != std::string::npos;
}

Response serve_client(const std::string& client_dir, const std::string& page_policy, const Request& req) {
  namespace fs = std::filesystem;
  Response r;
  // Without a client directory every path gets the same 404 page, which links to sign-in.
  if (client_dir.empty()) {
    r.status = 404;
    r.content_type = "text/html; charset=utf-8";
    r.body = "<!doctype html><title>Halvo POS</title><p>This server has no client build to serve. "
             "Start it with --client-dir, or <a href=\"/signin\">sign in</a>.</p>";
    return r;
  }
  std::string path = req.path;
  // "/pos/" becomes "/pos". A bare "/" keeps its slash.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // No climbing out of the client directory, and no hidden files.
  for (const auto& seg : split_path(req.path))
    if (seg == ".." || seg[0] == '.' || seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos)
      path = "/";
  fs::path root = client_dir;
  // For example, "/settings" tries settings, settings.html and settings/index.html, then the root
  // index.html. That last step lets client-side routes load the app.
  std::vector<fs::path> candidates = {root / path.substr(1), root / (path.substr(1) + ".html"),
                                      root / path.substr(1) / "index.html", root / "index.html"};
  if (path == "/") candidates = {root / "index.html"};
  for (const auto& p : candidates) {
    std::error_code ec;
    // The error_code overload makes a missing file a skip instead of an exception. Directories are
    // skipped too.
    if (!fs::is_regular_file(p, ec)) continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    r.body = ss.str();
    r.content_type = content_type_for(p);
    // HTML is revalidated on every load so a new build takes effect. Anything under /assets/ is
    // cached for a year as immutable, so a changed asset reaches browsers that already hold it
    // only under a new path.
    if (r.content_type.rfind("text/html", 0) == 0) {
      r.headers.emplace_back("Content-Security-Policy", page_policy);
      r.headers.emplace_back("Cache-Control", "no-cache");
    } else if (req.path.rfind("/assets/", 0) == 0) {
      r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    } else {
      r.headers.emplace_back("Cache-Control", "no-cache");
    }
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
  }
  // Reached only when even the root index.html is missing.
  return error_response(404, "Not found.");
}

void serve_data_file(const std::string& data_dir, WorkPool& workers, const Request& req, Respond respond) {
  if (req.method != "GET" && req.method != "HEAD") return respond(error_response(405, "Method not allowed."));
  auto segments = split_path(req.path);
  std::string rel;
  // Segment 0 names the directory and the rest form rel. For example, "/images/menu/tea.png" gives
  // dir "images" and rel "menu/tea.png". A leading dot rejects ".." and hidden files, and a
  // backslash or NUL byte rejects the segment too.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const auto& seg = segments[i];
    if (seg[0] == '.' || seg.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
      return respond(error_response(404, "Not found."));
    rel += (i > 1 ? "/" : "") + seg;
  }
  // A bare "/images" names no file.
  if (rel.empty()) return respond(error_response(404, "Not found."));
  // Everything is captured by value because the job runs later on a worker thread, after req may
  // be gone.
  auto job = [data_dir, respond, dir = segments[0], rel, if_none_match = req.header("if-none-match")] {
    namespace fs = std::filesystem;
    try {
      std::error_code ec;
      // weakly_canonical resolves symbolic links and ".." for the part of the path that exists.
      // Any error leaves ec set, and the check below then fails.
      fs::path root = fs::weakly_canonical(fs::path(data_dir) / dir, ec);
      fs::path file = ec ? fs::path() : fs::weakly_canonical(root / rel, ec);
      // Symbolic links are followed, but only to somewhere inside the directory.
      bool inside = !ec && std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
      if (!inside || !fs::is_regular_file(file, ec)) return respond(error_response(404, "Not found."));
      auto size = fs::file_size(file, ec);
      auto mtime = fs::last_write_time(file, ec).time_since_epoch().count();
      // Built from size and modification time, so the tag changes when either does. For example,
      // 2048 bytes at tick 123 gives "2048-123", quotes included.
      std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(mtime) + "\"";
      Response r;
      r.headers = {{"Cache-Control", "no-cache"},
                   {"ETag", etag},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy", kImagePolicy}};
      // A match answers 304 with no body and no Content-Type.
      if (etag_matches(if_none_match, etag)) {
        r.status = 304;
        r.content_type.clear();
        return respond(std::move(r));
      }
      std::ifstream in(file, std::ios::binary);
      r.body.assign(std::istreambuf_iterator<char>(in), {});
      // A read that stopped before end of file is treated as a missing file.
      if (!in.good() && !in.eof()) return respond(error_response(404, "Not found."));
      r.content_type = content_type_for(file);
      respond(std::move(r));
    } catch (const std::exception& e) {
      std::cerr << "error: GET /" << dir << "/: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  };
  // When the queue is full the job is dropped unrun and the caller gets 503 at once.
  if (!workers.submit(std::move(job))) respond(error_response(503, "The server is busy. Please try again in a moment."));
}

}  // namespace halvo_server::http
