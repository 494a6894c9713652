#pragma once
// The window layer: one top-level window holding one web view, behind a dozen
// verbs. GTK and WebKit stay inside window.cpp; errors come back as values.
// Every verb runs on the main thread, except dispatch, which brings work there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace halvo_pos::platform {

struct WindowOptions {
  std::string name;  // the widget name, e.g. "main"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool fullscreen = false;
  bool decorations = true;
  std::string data_dir;   // persistent web storage (local storage, IndexedDB)
  std::string cache_dir;  // the web view's caches
  std::string application_name;  // shown to a WebDriver session
  bool automation = false;       // let WebKitWebDriver drive the window (test builds only)
};

// Sizes and positions in physical pixels.
struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

struct WindowState {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  int scale = 1;
  std::optional<Monitor> monitor;
  int cursor_x = 0, cursor_y = 0;
  bool visible = false, focused = false, enabled = false, fullscreen = false, maximized = false,
       minimized = false, decorated = false, resizable = false;
};

// One answer to a request of the private scheme.
struct SchemeResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An answer owed to the page. It may be given later, but from the main thread;
// a reply dropped unanswered rejects.
class Reply {
 public:
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void resolve(const std::string& text) const;
  void reject(const std::string& message) const;

 private:
  std::shared_ptr<State> state_;
};

// What becomes of a navigation: it goes on, it is stopped, or the view goes
// to `uri` instead.
struct Navigate {
  enum class Kind { allow, block, redirect };
  Kind kind = Kind::block;
  std::string uri;
};

using SchemeHandler = std::function<Result<SchemeResponse>(const std::string& uri)>;
// `message` is empty when the page posted something other than a string.
using MessageHandler = std::function<void(const std::string& page_uri, std::optional<std::string> message, Reply reply)>;
using NavigationHandler = std::function<Navigate(const std::string& uri)>;

class Window {
 public:
  // Opens the display and shows the window; fails without a display.
  static Result<std::unique_ptr<Window>> create(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Answers every request of `scheme`://… (register before navigating there).
  void serve(const std::string& scheme, SchemeHandler handler);
  // Gives pages window.webkit.messageHandlers[name].postMessage(text) → promise.
  void bind(const std::string& name, MessageHandler handler);
  // The script that runs first in every top-level page matching `url_pattern`;
  // replaces the previous one.
  void init(const std::string& script, const std::string& url_pattern);
  // Decides every top-level navigation; new windows are never opened.
  void on_navigate(NavigationHandler handler);
  // Called on the main loop whenever a top-level page finished loading.
  void on_loaded(std::function<void(const std::string& uri)> loaded);
  // Runs a script in the page, ignoring its result.
  void eval(const std::string& script);
  void navigate(const std::string& uri);
  // The page shown now (its load was committed), or "".
  const std::string& uri() const;
  WindowState state() const;
  // Runs `work` on the main loop; callable from any thread.
  static void dispatch(std::function<void()> work);
  // Runs the main loop until the window is closed or terminate() is called.
  void run();
  void terminate();

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The version of the web engine, e.g. "webkit2gtk 2.50.1".
std::string engine_version();

}  // namespace halvo_pos::platform
