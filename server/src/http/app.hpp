#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/handler.hpp"
#include "http/router.hpp"

namespace halvo_server::http {

struct AppOptions {
  std::vector<std::string> allowed_origins;
  // Paths that belong to the API: a foreign origin may not call them, and
  // they never fall back to the client's pages.
  std::vector<std::string> api_prefixes;  // "/pos/" ...
  std::vector<std::string> api_paths;     // "/health" ...
  // API reads any origin may make (public resources).
  std::function<bool(const Request&)> public_read;
  // Host names the service answers to besides numeric addresses and
  // localhost (lower case, no port). Any other Host is refused, so a page
  // whose name was pointed at this machine cannot drive the API.
  std::vector<std::string> host_names;
  // Checks on a request's head before its body is read (a sign-in before an
  // upload, say): a refusal, and whether the caller is signed in.
  std::function<Admission(const Request&)> admit;
  // The 413 message for a path.
  std::function<std::string(const std::string& path)> too_large_message;
  bool quiet = false;
};

// The service as the network sees it: origin checks and CORS, then the
// router, then the fallback (files and the client's pages).
class App final : public Handler {
 public:
  using Fallback = std::function<void(const Request&, Respond)>;
  App(AppOptions options, Router& router, Fallback fallback)
      : opts_(std::move(options)), router_(router), fallback_(std::move(fallback)) {}

  Admission admit(const Request& head) override;
  void handle(const Request& req, Respond respond) override;
  void too_large(const Request& req, Respond respond) override;
  void access_log(const std::string& method, const std::string& path, int status, double millis) override;

  bool origin_allowed(const std::string& origin) const;
  // Allowed by configuration, or a page of this service reached under another address.
  bool origin_ok(const Request& req, const std::string& origin) const;
  bool is_api_path(const std::string& path) const;
  bool host_allowed(const std::string& host) const;

 private:
  AppOptions opts_;
  Router& router_;
  Fallback fallback_;
  std::mutex log_mu_;
};

}  // namespace halvo_server::http
