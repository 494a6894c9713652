/*
 * Serves the page's update operations. check fetches and reads the manifest, stores any newer
 * release under a new numeric handle and returns its details. download_and_install looks that
 * handle up and downloads the package into the install root's downloads folder. It then verifies
 * the signature and passes the package to layout::install. Handles live in releases_ under lock_,
 * so check must run on the same Updater first, and no handle is ever removed. handle routes the
 * two operation names and reads their arguments.
 */
#include "update/updater.hpp"

#include <unistd.h>

#include <filesystem>

#include "update/fetch.hpp"
#include "update/layout.hpp"
#include "update/signature.hpp"

namespace halvo_pos::update {

Updater::Updater(Settings settings, std::string running_version, std::string install_root)
    : settings_(std::move(settings)), running_(std::move(running_version)), root_(std::move(install_root)) {}

Result<Json> Updater::check(long timeout_ms) {
  // Both the endpoint and the public key must be set before any network request is made.
  if (settings_.endpoint.empty() || settings_.public_key.empty()) return fail("Updates are not configured on this terminal");
  TRY(check_endpoint(settings_.endpoint));
  // A timeout of zero or less falls back to 10 seconds.
  TRY_LET(text, fetch_text(settings_.endpoint, {settings_.ca_file, timeout_ms > 0 ? timeout_ms : 10000}));
  TRY_LET(release, read_manifest(text, running_));
  // No release from the manifest means nothing newer is offered, and the page gets null.
  if (!release) return Json(nullptr);
  // A release that failed to start here once is not tried again.
  if (!root_.empty() && layout::is_rejected(root_, release->version)) return Json(nullptr);
  // The lock guards only the counter and the map, not the fetch above.
  std::lock_guard guard(lock_);
  // Handles start at 1 and only grow, so each check gives a new rid, even for the same version.
  const int rid = next_rid_++;
  Json handle = {{"rid", rid},
                 {"version", release->version},
                 {"currentVersion", running_},
                 {"date", release->pub_date.empty() ? Json(nullptr) : Json(release->pub_date)},
                 {"body", release->notes},
                 {"rawJson", release->raw}};
  releases_[rid] = std::move(*release);
  return handle;
}

Status Updater::download_and_install(int rid, const std::function<void(Json)>& emit) {
  Release release;
  {
    std::lock_guard guard(lock_);
    const auto it = releases_.find(rid);
    if (it == releases_.end()) return fail("No such update; check again");
    // The release is copied out so the lock is not held during the download.
    release = it->second;
  }
  if (root_.empty()) return fail("This terminal was not started by its launcher and cannot install updates");
  // The key setting is parsed here, so a bad setting fails before anything is downloaded.
  TRY_LET(key, read_public_key(settings_.public_key));
  if (release.url.compare(0, 8, "https://") != 0) return fail("The update package is not offered over https");

  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path downloads = fs::path(root_) / "downloads";
  fs::create_directories(downloads, ec);
  // For example, version "1.4.0" downloads to <root>/downloads/1.4.0.pkg.
  const std::string package = (downloads / (release.version + ".pkg")).string();
  // The destructor unlinks the package on every return path, including after install.
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{package};

  const DownloadEvents events{
      [&](std::optional<std::uint64_t> length) {
        Json data = Json::object();
        if (length) data["contentLength"] = *length;
        emit(Json{{"event", "Started"}, {"data", data}});
      },
      [&](std::size_t chunk) { emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); }};
  // The download uses a fixed 10-second timeout, unlike check.
  TRY(download(release.url, package, {settings_.ca_file, 10000}, events));
  emit(Json{{"event", "Finished"}});
  // Verification runs only after the file is complete and Finished has been emitted, so Finished
  // does not mean the package was accepted.
  TRY(verify_file(key, package, release.signature));
  return layout::install(root_, package, release.version);
}

Result<Json> Updater::handle(const std::string& operation, const Json& args, const std::function<void(Json)>& emit) {
  if (operation == "check") {
    long timeout = 10000;
    // A missing or non-numeric timeout leaves the 10000 ms default.
    if (args.is_object() && args.contains("timeout") && args["timeout"].is_number()) timeout = args["timeout"].get<long>();
    return check(timeout);
  }
  if (operation == "download_and_install") {
    // rid must be an integer JSON number.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) return fail("No update to install");
    TRY(download_and_install(args["rid"].get<int>(), emit));
    return Json(nullptr);
  }
  return fail("plugin:updater|" + operation + " is not supported");
}

}  // namespace halvo_pos::update
