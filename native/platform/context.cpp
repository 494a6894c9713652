/*
 * Builds the fixed application context from build-time macros and the embedded asset table, and
 * refuses to start without an entry page.
 */
#include "platform/context.hpp"
#include "platform/csp.hpp"

#include <cstdlib>
#include <stdexcept>

#ifndef HALVO_IMAGE_CDN_ORIGINS
// An empty origin list adds nothing, because content_security_policy only appends non-empty
// extras.
#define HALVO_IMAGE_CDN_ORIGINS ""
#endif
#ifndef HALVO_VERSION
#define HALVO_VERSION "0.1.0"
#endif
#ifndef HALVO_SERVICE_ORIGINS
#define HALVO_SERVICE_ORIGINS ""
#endif

namespace halvo_pos::platform {

Context build_context() {
  // The window fields follow declaration order: label, URL, title, 1600 by 1000, a minimum of 800
  // by 600, fullscreen on and decorations off.
  Context c{
      .identifier = "com.halvo.pos",
      .product_name = "Halvo POS",
      .version = HALVO_VERSION,
      .package_name = "halvo-pos",
      .description = "Halvo POS Terminal",
      .scheme = "halvo",
      .main_window = {"main", "index.html", "Halvo POS", 1600, 1000, 800, 600, true, false},
      .content_security_policy = content_security_policy(HALVO_IMAGE_CDN_ORIGINS, HALVO_SERVICE_ORIGINS),
      .assets = assets::embedded(),
  };
#ifdef HALVO_AUTOMATION
  // The test build plays any release of itself in the update tests.
  if (const char* version = std::getenv("HALVO_TEST_VERSION"); version && *version) c.version = version;
#endif
  // Throws before any window exists, because every unmatched route falls back to "/index.html".
  if (assets::lookup(c.assets, "/index.html") == nullptr || assets::lookup(c.assets, "/index.html")->path != "/index.html") {
    throw std::runtime_error("the embedded client has no /index.html");
  }
  return c;
}

}  // namespace halvo_pos::platform
