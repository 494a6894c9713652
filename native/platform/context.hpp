#pragma once
// The compiled-in application context: identity, the one window, the page's
// security policy and the embedded client. Nothing here is read at run time.
#include <span>
#include <string>

#include "platform/assets.hpp"

namespace halvo_pos::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // under the private origin
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool fullscreen;
  bool decorations;
};

struct Context {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string description;
  std::string scheme;  // the private origin is scheme://localhost
  WindowConfig main_window;
  std::string content_security_policy;
  std::span<const assets::Asset> assets;
};

Context build_context();

}  // namespace halvo_pos::platform
