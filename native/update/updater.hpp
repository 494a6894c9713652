#pragma once
// The page's updater operations: check, then download-and-install by the
// handle check gave. Both block, so the host runs them off the main thread.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"
#include "update/settings.hpp"
#include "util/result.hpp"

namespace halvo_pos::update {

using Json = nlohmann::ordered_json;

class Updater {
 public:
  // `install_root` is the launcher's layout; empty when this copy was not
  // started by the launcher and so cannot replace itself.
  Updater(Settings settings, std::string running_version, std::string install_root);

  // null, or {rid, version, currentVersion, date, body, rawJson}.
  Result<Json> check(long timeout_ms);

  // Emits {"event":"Started","data":{"contentLength":n}}, {"event":"Progress",
  // "data":{"chunkLength":n}}…, {"event":"Finished"}.
  Status download_and_install(int rid, const std::function<void(Json)>& emit);

  // Routes a page operation ("check", "download_and_install"); `emit` carries progress.
  Result<Json> handle(const std::string& operation, const Json& args, const std::function<void(Json)>& emit);

 private:
  Settings settings_;
  std::string running_;
  std::string root_;
  std::mutex lock_;
  std::map<int, Release> releases_;
  int next_rid_ = 1;
};

}  // namespace halvo_pos::update
