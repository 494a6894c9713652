#include "platform/app.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/cookies.hpp"
#include "platform/page_script.hpp"
#include "platform/permissions.hpp"
#include "platform/x11.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::platform {
namespace {
using util::fmt::format;

struct App {
  Context ctx;
  std::map<std::string, Module> modules;
  CommandHandler commands;

  std::string origin;  // e.g. halvo://localhost
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web = nullptr;
  WebKitUserContentManager* content = nullptr;

  cookies::Jar jar;
  std::string cookie_file;
  std::string committed_uri;   // the page currently shown
  std::string sign_in_origin;  // the service's origin while its sign-in page is open
  bool fullscreen = false;
  bool restart = false;
};

App* g_app = nullptr;

std::string origin_of(const std::string& uri) {
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string out = std::string(g_uri_get_scheme(u)) + "://" + (g_uri_get_host(u) ? g_uri_get_host(u) : "");
  if (g_uri_get_port(u) > 0) out += ":" + std::to_string(g_uri_get_port(u));
  g_uri_unref(u);
  return out;
}

bool is_own(const App& app, const std::string& uri) { return origin_of(uri) == app.origin; }

// ---- the embedded client under the private origin ----

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  std::string path = "/";
  if (parsed) {
    char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
    if (decoded) path = decoded;
    g_free(decoded);
    g_uri_unref(parsed);
  }
  const assets::Asset* asset = ours ? assets::lookup(app->ctx.assets, path) : nullptr;
  auto bytes = asset ? assets::decompress(*asset) : Result<std::vector<std::uint8_t>>(fail("not found"));
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string type = assets::content_type(asset->path, *bytes);
  auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the type given above, so it goes in here too.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", app->ctx.content_security_policy.c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// ---- the page script and cookies ----

void install_page_script(App& app) {
  webkit_user_content_manager_remove_all_scripts(app.content);
  const std::string allow = app.origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string source = page_script(app.jar.to_json());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(app.content, script);
  webkit_user_script_unref(script);
}

void store_cookie(App& app, const std::string& name, cookies::Cookie cookie) {
  const auto now = cookies::now_ms();
  app.jar.set(name, std::move(cookie), now);
  app.jar.expire(now);
  (void)cookies::save(app.jar, app.cookie_file);
  install_page_script(app);
}

// ---- requests from the page ----

Result<Json> window_query(App& app, const std::string& op) {
  GtkWindow* w = app.window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  const auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  const auto monitor = [&]() -> Json {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!m) return nullptr;
    GdkRectangle r{};
    gdk_monitor_get_geometry(m, &r);
    return {{"name", gdk_monitor_get_model(m) ? gdk_monitor_get_model(m) : ""},
            {"size", {{"width", r.width * scale}, {"height", r.height * scale}}},
            {"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
            {"scaleFactor", scale}};
  };
  if (op == "title") return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (op == "theme") return Json(nullptr);
  if (op == "inner_size" || op == "outer_size") return Json{{"width", width * scale}, {"height", height * scale}};
  if (op == "inner_position" || op == "outer_position") return Json{{"x", x * scale}, {"y", y * scale}};
  if (op == "scale_factor") return Json(scale);
  if (op == "current_monitor" || op == "primary_monitor") return monitor();
  if (op == "available_monitors") return Json::array({monitor()});
  if (op == "cursor_position") {
    int px = 0, py = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    if (seat && gdk_seat_get_pointer(seat)) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
    return Json{{"x", px * scale}, {"y", py * scale}};
  }
  if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
  if (op == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(w)));
  if (op == "is_enabled") return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w))));
  if (op == "is_fullscreen") return Json(app.fullscreen);
  if (op == "is_maximized") return Json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (op == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(w)));
  if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(w)));
  return fail(format("window operation {} is not supported", op));
}

Result<Json> core_operation(App& app, const std::string& module, const std::string& op, const Json& args) {
  if (module == "app") {
    if (op == "name") return Json(app.ctx.product_name);
    if (op == "version") return Json(app.ctx.version);
    if (op == "identifier") return Json(app.ctx.identifier);
    if (op == "bundle_type") return Json("deb");
    if (op == "framework_version") {
      return Json(format("webkit2gtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                         webkit_get_micro_version()));
    }
  }
  if (module == "window") return window_query(app, op);
  if (module == "webview") {
    if (op == "get_all_webviews") return Json::array({{{"label", app.ctx.main_window.label}, {"windowLabel", app.ctx.main_window.label}}});
    if (op == "webview_size") return window_query(app, "inner_size");
  }
  if (module == "event") {
    static int next_listener = 1;
    if (op == "listen") return Json(next_listener++);
    return Json(nullptr);  // unlisten, emit, emit_to: nothing native listens
  }
  if (module == "resources" && op == "close") return Json(nullptr);
  (void)args;
  return fail(format("Command plugin:{}|{} not found", module, op));
}

Result<Json> handle(App& app, const std::string& cmd, const Json& args) {
  if (cmd == "__cookie") {
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string() || !args.contains("value") ||
        !args["value"].is_string()) {
      return fail("bad cookie");
    }
    cookies::Cookie cookie{args["value"].get<std::string>(), std::nullopt};
    if (args.contains("expires") && args["expires"].is_number()) cookie.expires_ms = args["expires"].get<std::int64_t>();
    store_cookie(app, args["name"].get<std::string>(), std::move(cookie));
    return Json(nullptr);
  }
  switch (permissions::decide(cmd)) {
    case permissions::Decision::command: {
      auto answer = app.commands ? app.commands(cmd, args) : std::nullopt;
      if (!answer) return fail(format("Command {} not found", cmd));
      return std::move(*answer);
    }
    case permissions::Decision::host: {
      const auto bar = cmd.find('|');
      const std::string module = cmd.substr(7, bar - 7);  // after "plugin:"
      const std::string op = cmd.substr(bar + 1);
      if (auto it = app.modules.find(module); it != app.modules.end()) return it->second.handle(op, args);
      return core_operation(app, module, op, args);
    }
    case permissions::Decision::denied:
      return fail(format("{} not allowed: the terminal window is not granted this operation", cmd));
    case permissions::Decision::unknown:
      break;
  }
  return fail(format("Command {} not found", cmd));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The handler is visible to every page in the view; only our own pages get answers.
  if (!is_own(*app, app->committed_uri) || !jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  const Json request = Json::parse(text, nullptr, false);
  g_free(text);
  Json answer = Json::object();
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    answer["error"] = "malformed request";
  } else {
    const Json args = request.contains("args") ? request["args"] : Json::object();
    auto result = handle(*app, request["cmd"].get<std::string>(), args);
    if (result) {
      answer["value"] = std::move(*result);
    } else {
      answer["error"] = std::move(result.error());
    }
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.dump().c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// ---- navigation: our origin, and the service's sign-in page and back ----

std::optional<std::string> query_param(const std::string& uri, const char* name) {
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (const char* q = g_uri_get_query(u)) {
    GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, name))) out = v;
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(u);
  return out;
}

// "#token=…" on a return to our origin: the sign-in hand-over.
std::optional<std::string> handed_over_token(const std::string& uri) {
  const auto hash = uri.find('#');
  if (hash == std::string::npos) return std::nullopt;
  GHashTable* params = g_uri_parse_params(uri.c_str() + hash + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return std::nullopt;
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, "token"))) out = v;
  g_hash_table_unref(params);
  return out;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = origin_of(uri);

  if (target == app->origin) {
    app->sign_in_origin.clear();
    if (auto token = handed_over_token(uri)) {
      // Keep the token out of the history and the address: store it, then load the clean page.
      store_cookie(*app, "token", {*token, cookies::token_expiry_ms(*token)});
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, (app->origin + "/").c_str());
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (uri == "about:blank") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool web = uri.starts_with("http://") || uri.starts_with("https://");
  if (web && is_own(*app, app->committed_uri) && query_param(uri, "redirect") == "pos") {
    // Leaving for the chosen service's sign-in page: tell it where to come back to.
    if (!query_param(uri, "return_to")) {
      webkit_policy_decision_ignore(decision);
      char* back = g_uri_escape_string((app->origin + "/").c_str(), nullptr, FALSE);
      webkit_web_view_load_uri(view, (uri + (uri.find('?') == std::string::npos ? "?" : "&") + "return_to=" + back).c_str());
      g_free(back);
      return TRUE;
    }
    app->sign_in_origin = target;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (web && !app->sign_in_origin.empty() && target == app->sign_in_origin) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<App*>(data)->committed_uri = uri ? uri : "";
}

// ---- the window ----

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<App*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Without a window manager that understands full screen, cover the monitor ourselves.
void cover_monitor_if_needed(GtkWidget* widget, gpointer data) {
  auto* app = static_cast<App*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !x11::lacks_fullscreen_support(widget)) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk);
  if (!monitor) return;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  gtk_window_move(app->window, r.x, r.y);
  gtk_window_resize(app->window, r.width, r.height);
  app->fullscreen = true;
}

#ifdef HALVO_AUTOMATION
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) { return static_cast<App*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->ctx.package_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), app);
}
#endif

std::string data_dir(const App& app, const char* base) {
  const std::string dir = std::string(base) + "/" + app.ctx.package_name;
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

void build_window(App& app) {
  const std::string data = data_dir(app, g_get_user_data_dir());
  const std::string cache = data_dir(app, g_get_user_cache_dir());
  app.cookie_file = data + "/cookies.json";
  app.jar = cookies::load(app.cookie_file, cookies::now_ms());

  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (data + "/web").c_str(), "base-cache-directory",
                                      (cache + "/web").c_str(), nullptr);
  app.web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One page for the life of the process: no back-forward cache, small memory caches.
  webkit_web_context_set_cache_model(app.web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(app.web, app.ctx.scheme.c_str(), serve, &app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(app.web),
                                                        app.ctx.scheme.c_str());
  bool automation = false;
#ifdef HALVO_AUTOMATION
  automation = true;
  webkit_web_context_set_automation_allowed(app.web, TRUE);
  g_signal_connect(app.web, "automation-started", G_CALLBACK(on_automation_started), &app);
#endif

  app.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(app.content, kMessageHandler, nullptr);
  g_signal_connect(app.content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), &app);
  install_page_script(app);

  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web, "user-content-manager",
                                          app.content, "is-controlled-by-automation", automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  // Software rendering keeps the web processes far smaller on a till.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, automation);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);

  const WindowConfig& wc = app.ctx.main_window;
  app.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_signal_connect_swapped(app.view, "close", G_CALLBACK(gtk_widget_destroy), app.window);
  gtk_widget_set_name(GTK_WIDGET(app.window), wc.label.c_str());
  gtk_window_set_title(app.window, wc.title.c_str());
  gtk_window_set_default_size(app.window, wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(app.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(app.window, wc.decorations);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  g_signal_connect(app.window, "window-state-event", G_CALLBACK(on_window_state), &app);
  g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (wc.fullscreen) {
    gtk_window_fullscreen(app.window);
    g_signal_connect_after(app.window, "map", G_CALLBACK(cover_monitor_if_needed), &app);
  }
  gtk_widget_show_all(GTK_WIDGET(app.window));
  gtk_window_present(app.window);
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
  webkit_web_view_load_uri(app.view, (app.origin + "/").c_str());
}

void start_new_copy() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  char* argv[] = {exe, nullptr};
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

AppBuilder& AppBuilder::module(Module m) {
  auto name = m.name;
  modules_.emplace(std::move(name), std::move(m));
  return *this;
}

AppBuilder& AppBuilder::commands(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

Result<int> AppBuilder::run(Context context) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  App app;
  app.ctx = std::move(context);
  app.modules = std::move(modules_);
  app.commands = std::move(commands_);
  app.origin = app.ctx.scheme + "://localhost";
  g_app = &app;
  build_window(app);
  gtk_main();
  g_app = nullptr;
  if (app.restart) start_new_copy();
  g_object_unref(app.content);
  g_object_unref(app.web);
  return 0;
}

void request_restart() {
  if (!g_app) return;
  g_app->restart = true;
  // After the page has had its answer.
  g_idle_add(
      [](gpointer) -> gboolean {
        if (g_app && g_app->window) gtk_widget_destroy(GTK_WIDGET(g_app->window));
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace halvo_pos::platform
