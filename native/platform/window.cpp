/*
 * Hosts one GTK top-level window holding one WebKit view, with the web engine behind plain C++
 * handlers. create builds the web context (storage, cookies, memory pressure), the view and the
 * window. It connects the view and window callbacks, which receive the heap-held Impl as their
 * data. serve, bind, init, on_navigate and on_loaded store their handlers in Impl, so the pointers
 * given to WebKit stay valid for the window's life. Script messages arrive through on_message as
 * Reply objects, whose shared State rejects the call if it is dropped unanswered. When the page's
 * web process ends, a timed reload is scheduled, slower after repeated ends. The callbacks run on
 * the GTK main loop, and dispatch is the way onto it from other threads.
 */
#include "platform/window.hpp"

#include <algorithm>
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/x11.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::platform {

// Shared by every copy of a Reply; its destructor runs when the last copy goes, rejecting an
// unanswered call with "no answer" and releasing the reply and context references taken in
// on_message.
struct Reply::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  // Set by the first resolve or reject, after which calls on any copy do nothing, so the page's
  // promise settles once.
  bool answered = false;

  ~State() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "no answer");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

void Reply::resolve(const std::string& text) const {
  if (state_->answered) return;
  state_->answered = true;
  // The string is created in the message's own JS context, which State keeps referenced for this
  // purpose; our reference is dropped after handing it to WebKit.
  JSCValue* value = jsc_value_new_string(state_->context, text.c_str());
  webkit_script_message_reply_return_value(state_->reply, value);
  g_object_unref(value);
}

void Reply::reject(const std::string& message) const {
  if (state_->answered) return;
  state_->answered = true;
  webkit_script_message_reply_return_error_message(state_->reply, message.c_str());
}

// Callbacks hold its address, so it lives on the heap behind Window's unique_ptr and never moves.
struct Window::Impl {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitUserScript* page_script = nullptr;
  // Updated at each committed load and passed by on_message to handlers as the page's URI.
  std::string committed_uri;
  bool fullscreen = false;
  // When the page's web process ended lately (monotonic µs), and the reload waiting for it.
  std::vector<gint64> ends;
  // GLib source id of the pending reload, or 0 when none; the destructor removes it so the timeout
  // never fires on a freed Impl.
  guint reload = 0;

  // Boxed in unique_ptr so the handler addresses registered with WebKit stay fixed when the
  // vectors grow.
  std::vector<std::unique_ptr<SchemeHandler>> schemes;
  std::vector<std::unique_ptr<MessageHandler>> handlers;
  NavigationHandler navigation;
  std::function<void(const std::string&)> loaded;

  // The pending reload goes first; destroying the window also takes down the view it contains, and
  // then the script, content manager and context references are released.
  ~Impl() {
    if (reload) g_source_remove(reload);
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
    if (page_script) webkit_user_script_unref(page_script);
    if (content) g_object_unref(content);
    if (web) g_object_unref(web);
  }
};

namespace {

// Runs the handler that serve registered for this scheme. A failed Result finishes the request
// with G_IO_ERROR_NOT_FOUND carrying the error text.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& handler = *static_cast<SchemeHandler*>(data);
  auto response = handler(webkit_uri_scheme_request_get_uri(request));
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body vector moves onto the heap; the GBytes deletes it through the free function once its
  // last reference goes, which can be after this function returns.
  auto* heap = new std::vector<std::uint8_t>(std::move(response->body));
  GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the type given above, so it goes in here too.
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  // Further headers from the handler, such as a security policy, follow; a repeated name is
  // appended rather than replaced.
  for (const auto& [name, value] : response->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  // Only this function's own references are dropped here, after the request has been finished with
  // the response.
  g_bytes_unref(body);
}

// Passes the posted value as text when it is a string and nullopt otherwise, then calls the
// handler with the committed page URI and a Reply. Returning TRUE tells WebKit the reply will
// come, possibly later.
gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& handler = *static_cast<MessageHandler*>(data);
  // The signal's data slot holds the handler, so the Impl is fetched from the pointer create
  // attached to the content manager.
  auto* impl = static_cast<Window::Impl*>(g_object_get_data(G_OBJECT(content), "halvo-window"));
  std::optional<std::string> text;
  if (jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  auto state = std::make_shared<Reply::State>();
  state->reply = webkit_script_message_reply_ref(reply);
  state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  handler(impl->committed_uri, std::move(text), Reply(std::move(state)));
  return TRUE;
}

// Response decisions fall through to WebKit's default. New-window requests are ignored, and so is
// every navigation while no handler is set. Otherwise the handler's verdict is applied; a redirect
// ignores the request and loads its uri, which then comes back through this callback.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* impl = static_cast<Window::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !impl->navigation) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const Navigate next = impl->navigation(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  switch (next.kind) {
    case Navigate::Kind::allow:
      webkit_policy_decision_use(decision);
      break;
    case Navigate::Kind::block:
      webkit_policy_decision_ignore(decision);
      break;
    case Navigate::Kind::redirect:
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, next.uri.c_str());
      break;
  }
  return TRUE;
}

// FINISHED passes the view's URI to on_loaded, and COMMITTED records it as committed_uri; other
// events are ignored, and a null URI becomes "".
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) {
    auto* impl = static_cast<Window::Impl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (impl->loaded) impl->loaded(uri ? uri : "");
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<Window::Impl*>(data)->committed_uri = uri ? uri : "";
}

// The till must not stay blank when the page's process dies (a crash, or killed for
// running away with memory): the page comes back on its own. The sale in progress is
// kept by the page itself; a page that keeps dying is reloaded ever more slowly.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Recent ends are kept as monotonic timestamps in Impl, which also holds the pending reload's
  // source id.
  auto* impl = static_cast<Window::Impl*>(data);
  const gint64 now = g_get_monotonic_time();
  // Only ends within the last 60 s count: older timestamps are dropped before this one is added.
  std::erase_if(impl->ends, [now](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; });
  impl->ends.push_back(now);
  // The delay doubles with each recent end, capped at six doublings and 30 s. One end gives 500
  // ms, two give 1000 ms, four give 4000 ms, and seven or more give 500<<6 = 32000 ms, clamped to
  // 30000 ms; size() is at least 1 here, so the subtraction cannot wrap.
  const guint delay_ms = std::min(30000u, 500u << std::min<std::size_t>(impl->ends.size() - 1, 6));
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED            ? "crashed"
                                                                      : "was ended";
  std::fprintf(stderr, "halvo-pos: the page's process %s; reloading in %u ms\n", why, delay_ms);
  // A reload still pending is replaced, so at most one is queued.
  if (impl->reload) g_source_remove(impl->reload);
  impl->reload = g_timeout_add(
      delay_ms,
      [](gpointer p) -> gboolean {
        auto* i = static_cast<Window::Impl*>(p);
        // Cleared before reloading so the Impl destructor will not remove a source that has
        // already finished.
        i->reload = 0;
        webkit_web_view_reload(i->view);
        return G_SOURCE_REMOVE;
      },
      impl);
}

// Tracks full screen from the window state events; FALSE lets other handlers see the event too.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Window::Impl*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Without a window manager that understands full screen, cover the monitor ourselves.
void cover_monitor_if_needed(GtkWidget* widget, gpointer data) {
  // Connected after map, so the GdkWindow exists. The window takes the monitor's geometry only
  // where x11 reports no full-screen support, and fullscreen is then set by hand because no state
  // event will report it.
  auto* impl = static_cast<Window::Impl*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !x11::lacks_fullscreen_support(widget)) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk);
  if (!monitor) return;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  gtk_window_move(impl->window, r.x, r.y);
  gtk_window_resize(impl->window, r.width, r.height);
  impl->fullscreen = true;
}

// Gives the automation callbacks the view to drive and the name to report; create allocates one
// when automation is on.
struct AutomationTarget {
  WebKitWebView* view;
  std::string name;
};

// Every view a session asks for is the window's one existing view; no new view is created.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session's later create-web-view requests are answered from the same target.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), target);
}

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

Result<std::unique_ptr<Window>> Window::create(const WindowOptions& o) {
  // Fails as a Result before anything is allocated when GTK cannot open a display.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  auto impl = std::make_unique<Impl>();
  Impl& w = *impl;

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", o.data_dir.c_str(), "base-cache-directory", o.cache_dir.c_str(), nullptr);
  // A till runs one page all day: past a modest footprint the web process is
  // asked to give back its caches and collect, instead of waiting for the
  // system to run short. Only one that runs away (three times the limit) is
  // ended, and its page comes back on its own (see on_web_process_terminated).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  // With a limit of 384 MB polled every 10 s, the threshold of 3.0 puts the end at 3 × 384 = 1152
  // MB.
  webkit_memory_pressure_settings_set_memory_limit(pressure, 384);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 3.0);
  w.web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                          "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // The service's sign-in page leaves a device cookie that lets this till past a
  // password flood; WebKit keeps cookies in memory only unless told where to store them.
  g_mkdir_with_parents(o.data_dir.c_str(), 0700);
  const std::string cookie_file = o.data_dir + "/service-cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // This reference is dropped only after the cookie manager is configured; the context built above
  // still refers to the manager.
  g_object_unref(manager);
  // One page for the life of the process: no back-forward cache, small memory caches.
  webkit_web_context_set_cache_model(w.web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  w.content = webkit_user_content_manager_new();
  // Lets on_message reach this Impl from the content manager; the address stays valid because Impl
  // is heap-held for the Window's life.
  g_object_set_data(G_OBJECT(w.content), "halvo-window", &w);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w.web, "user-content-manager", w.content,
                                        "is-controlled-by-automation", o.automation, nullptr));
  if (o.automation) {
    // Lives as long as the process: sessions may start at any time.
    auto* target = new AutomationTarget{w.view, o.application_name};
    webkit_web_context_set_automation_allowed(w.web, TRUE);
    g_signal_connect(w.web, "automation-started", G_CALLBACK(on_automation_started), target);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  // Software rendering keeps the web processes far smaller on a till.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The inspector and developer tools follow the automation flag, so only automation runs get
  // them.
  webkit_settings_set_enable_developer_extras(settings, o.automation);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);

  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The weak pointer sets w.window to null when GTK destroys the window, which run, terminate,
  // state and ~Impl check before using it.
  g_object_add_weak_pointer(G_OBJECT(w.window), reinterpret_cast<gpointer*>(&w.window));
  // A page's close request destroys the window; the destroy handler below then quits the main
  // loop.
  g_signal_connect_swapped(w.view, "close", G_CALLBACK(gtk_widget_destroy), w.window);
  gtk_widget_set_name(GTK_WIDGET(w.window), o.name.c_str());
  gtk_window_set_title(w.window, o.title.c_str());
  gtk_window_set_default_size(w.window, o.width, o.height);
  GdkGeometry hints{};
  hints.min_width = o.min_width;
  hints.min_height = o.min_height;
  // Only a minimum size is hinted; the options' default minima of 0 impose none.
  gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(w.window, o.decorations);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // gtk_window_fullscreen asks the window manager; the map handler covers the monitor directly
  // where the manager cannot.
  if (o.fullscreen) {
    gtk_window_fullscreen(w.window);
    g_signal_connect_after(w.window, "map", G_CALLBACK(cover_monitor_if_needed), &w);
  }
  gtk_widget_show_all(GTK_WIDGET(w.window));
  gtk_window_present(w.window);
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
  // The constructor is private, so make_unique cannot reach it and new is used.
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::serve(const std::string& scheme, SchemeHandler handler) {
  impl_->schemes.push_back(std::make_unique<SchemeHandler>(std::move(handler)));
  // The handler is boxed on the heap and its address is kept by WebKit; the scheme is also marked
  // secure, so its pages count as a secure context.
  webkit_web_context_register_uri_scheme(impl_->web, scheme.c_str(), on_scheme_request, impl_->schemes.back().get(),
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(impl_->web),
                                                        scheme.c_str());
}

void Window::on_loaded(std::function<void(const std::string& uri)> loaded) { impl_->loaded = std::move(loaded); }

void Window::eval(const std::string& script) {
  // Length -1 means the script is NUL-terminated; no callback is passed, so the result and any
  // error are dropped.
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::bind(const std::string& name, MessageHandler handler) {
  impl_->handlers.push_back(std::make_unique<MessageHandler>(std::move(handler)));
  // The handler is registered in the default script world, and the signal is connected with the
  // name as its detail, so each handler receives only its own messages.
  webkit_user_content_manager_register_script_message_handler_with_reply(impl_->content, name.c_str(), nullptr);
  g_signal_connect(impl_->content, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message),
                   impl_->handlers.back().get());
}

void Window::init(const std::string& script, const std::string& url_pattern) {
  // A one-pattern allow list, terminated by null as WebKit expects.
  const char* allow_list[] = {url_pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  // The new script goes in before the old one comes out: the web process takes
  // the two changes one at a time, and a page that started between a removal
  // and an addition would have no host object at all.
  webkit_user_content_manager_add_script(impl_->content, user_script);
  if (impl_->page_script) {
    webkit_user_content_manager_remove_script(impl_->content, impl_->page_script);
    webkit_user_script_unref(impl_->page_script);
  }
  // Kept so that the next init call can remove it.
  impl_->page_script = user_script;
}

void Window::on_navigate(NavigationHandler handler) { impl_->navigation = std::move(handler); }

void Window::navigate(const std::string& uri) { webkit_web_view_load_uri(impl_->view, uri.c_str()); }

// A reference into Impl: its value changes at the next committed load.
const std::string& Window::uri() const { return impl_->committed_uri; }

WindowState Window::state() const {
  WindowState s;
  GtkWindow* w = impl_->window;
  // Once the window is destroyed, the weak pointer is null and a default WindowState is returned.
  if (!w) return s;
  GtkWidget* widget = GTK_WIDGET(w);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // Before the window is realized there is no GdkWindow: the state flags are empty and the monitor
  // falls back to the primary one.
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  s.scale = gtk_widget_get_scale_factor(widget);
  s.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
  gtk_window_get_position(w, &s.x, &s.y);
  gtk_window_get_size(w, &s.width, &s.height);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display)) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(m, &r);
    // Monitor geometry comes in logical units and is multiplied by the scale to give physical
    // pixels; a 1920×1080 monitor at scale 2 reports 3840×2160.
    s.monitor = Monitor{gdk_monitor_get_model(m) ? gdk_monitor_get_model(m) : "", r.x * s.scale, r.y * s.scale,
                        r.width * s.scale, r.height * s.scale};
  }
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // The cursor fields stay 0 when the seat has no pointer.
  if (seat && gdk_seat_get_pointer(seat)) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &s.cursor_x, &s.cursor_y);
  s.visible = gtk_widget_get_visible(widget);
  s.focused = gtk_window_is_active(w);
  s.enabled = gtk_widget_get_sensitive(widget);
  // Taken from Impl's tracked flag, which both state events and cover_monitor_if_needed set,
  // rather than from the GDK flags.
  s.fullscreen = impl_->fullscreen;
  s.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  return s;
}

void Window::dispatch(std::function<void()> work) {
  // The job is boxed on the heap; the idle source runs it once on the main loop, and the destroy
  // notify deletes it afterwards.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void Window::run() {
  // Returns at once if the window is already gone; otherwise blocks until gtk_main_quit, which the
  // destroy signal calls.
  if (impl_->window) gtk_main();
}

void Window::terminate() {
  // Destroying the window fires destroy, which quits gtk_main, and the weak pointer then clears
  // impl_->window.
  if (impl_->window) gtk_widget_destroy(GTK_WIDGET(impl_->window));
}

std::string engine_version() {
  return util::fmt::format("webkit2gtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                           webkit_get_micro_version());
}

}  // namespace halvo_pos::platform
