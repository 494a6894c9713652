/*
 * Answers the granted read-only host queries from the compiled context and a window snapshot taken
 * on demand. App queries read only the context. Window and web view queries call the snapshot
 * function once per request. Event operations are acknowledged, though nothing native listens. Any
 * operation left unmatched ends in a "not found" error that names the module and operation.
 */
#include "platform/queries.hpp"

#include "util/fmt.hpp"

namespace halvo_pos::platform::queries {
namespace {
using util::fmt::format;

Result<Json> window_query(const WindowState& w, const std::string& op) {
  // Sizes, positions and cursor coordinates are multiplied by this integer scale, so an 800-wide
  // window at scale 2 reports 1600. Monitor size and position are passed unchanged.
  const int scale = w.scale;
  const auto monitor = [&]() -> Json {
    // Without a known monitor the answer is null.
    if (!w.monitor) return nullptr;
    const Monitor& m = *w.monitor;
    return {{"name", m.name},
            {"size", {{"width", m.width}, {"height", m.height}}},
            {"position", {{"x", m.x}, {"y", m.y}}},
            {"scaleFactor", scale}};
  };
  if (op == "title") return Json(w.title);
  if (op == "theme") return Json(nullptr);
  if (op == "inner_size" || op == "outer_size") return Json{{"width", w.width * scale}, {"height", w.height * scale}};
  if (op == "inner_position" || op == "outer_position") return Json{{"x", w.x * scale}, {"y", w.y * scale}};
  if (op == "scale_factor") return Json(scale);
  if (op == "current_monitor" || op == "primary_monitor") return monitor();
  if (op == "available_monitors") return Json::array({monitor()});
  if (op == "cursor_position") return Json{{"x", w.cursor_x * scale}, {"y", w.cursor_y * scale}};
  if (op == "is_visible") return Json(w.visible);
  if (op == "is_focused") return Json(w.focused);
  if (op == "is_enabled") return Json(w.enabled);
  if (op == "is_fullscreen") return Json(w.fullscreen);
  if (op == "is_maximized") return Json(w.maximized);
  if (op == "is_minimized") return Json(w.minimized);
  if (op == "is_decorated") return Json(w.decorated);
  if (op == "is_resizable") return Json(w.resizable);
  return fail(format("window operation {} is not supported", op));
}

}  // namespace

Result<Json> answer(const Context& context, const std::function<WindowState()>& window, const std::string& module,
                    const std::string& op) {
  // An app operation outside these five falls through to the final not-found error.
  if (module == "app") {
    if (op == "name") return Json(context.product_name);
    if (op == "version") return Json(context.version);
    if (op == "identifier") return Json(context.identifier);
    if (op == "bundle_type") return Json("deb");
    if (op == "framework_version") return Json(engine_version());
  }
  if (module == "window") return window_query(window(), op);
  if (module == "webview") {
    if (op == "get_all_webviews") {
      const std::string& label = context.main_window.label;
      return Json::array({{{"label", label}, {"windowLabel", label}}});
    }
    // The single web view reports the window's inner size.
    if (op == "webview_size") return window_query(window(), "inner_size");
  }
  if (module == "event") {
    // One counter serves the whole process, so listener ids are 1, 2, 3, … in call order and are
    // never reused.
    static int next_listener = 1;
    if (op == "listen") return Json(next_listener++);
    return Json(nullptr);  // unlisten, emit, emit_to: nothing native listens
  }
  if (module == "resources" && op == "close") return Json(nullptr);
  return fail(format("Command plugin:{}|{} not found", module, op));
}

}  // namespace halvo_pos::platform::queries
