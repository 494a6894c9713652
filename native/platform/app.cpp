/*
 * Runs the window and routes the page's messages to their handlers. run builds an App that owns
 * the context, window, navigation policy, cookie jar and two Workers. It wires the bridge targets
 * to modules, commands, core queries and cookie storage, then blocks in the window's loop. While
 * that loop runs, g_app points at the App, so request_restart and post_to_channel can reach it.
 * Messages from our own origin go to a module, on the background worker when the module asks for
 * it, or to run_command, which keeps device work in order on the devices worker. Replies are
 * always delivered on the main loop.
 */
#include "platform/app.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "dispatcher.hpp"
#include "platform/cookies.hpp"
#include "platform/navigation.hpp"
#include "platform/page_script.hpp"
#include "platform/queries.hpp"
#include "platform/scheme.hpp"
#include "platform/service_hint.hpp"
#include "platform/window.hpp"
#include "platform/worker.hpp"

#ifndef HALVO_SERVICE_ORIGINS
#define HALVO_SERVICE_ORIGINS ""
#endif

namespace halvo_pos::platform {
namespace {

struct App {
  Context ctx;
  std::unique_ptr<Window> window;
  navigation::Policy policy;
  bridge::Targets targets;
  cookies::Jar jar;
  std::string cookie_file;
  std::string service;  // script value handed to the page
  bool restart = false;
  // Application commands run here, one at a time and in order, so that a slow
  // device never freezes the window.
  std::unique_ptr<Worker> devices;
  // Background module work (the updater's downloads), apart from the devices.
  std::unique_ptr<Worker> background;
  // Commands handed to the worker whose answers have not come back (main loop only).
  int commands_in_flight = 0;

  explicit App(Context c) : ctx(std::move(c)), policy(ctx.scheme + "://localhost") {}

  // The page script carries the cookies, so it is renewed whenever they change.
  void install_page_script() { window->init(page_script(jar.to_json(), service), policy.origin() + "/*"); }

  void run_command(bridge::Request request, Reply reply);
  void enqueue(std::function<Result<std::string>()> work, Reply reply);

  // Sets the cookie and drops expired ones at one timestamp. It saves the jar, ignoring a save
  // failure, then reinstalls the page script so later loads carry the new jar.
  void store_cookie(const std::string& name, cookies::Cookie cookie) {
    const auto now = cookies::now_ms();
    jar.set(name, std::move(cookie), now);
    jar.expire(now);
    (void)cookies::save(jar, cookie_file);
    install_page_script();
  }
};

App* g_app = nullptr;

void respond(const Reply& reply, const Result<std::string>& answer) {
  if (answer) {
    reply.resolve(*answer);
  } else {
    reply.reject(answer.error());
  }
}

// True for commands whose only I/O is one device write, as their last step.
bool writes_last(const std::string& name) {
  // A linear search of the dispatcher's table; a name not found counts as not write-last, so it
  // always goes to the worker.
  for (const auto& c : dispatcher::commands()) {
    if (c.name == name) return c.io_through_delivery;
  }
  return false;
}

void App::run_command(bridge::Request request, Reply reply) {
  // The fast path needs an empty queue as well as a write-last command; otherwise the command
  // waits behind earlier ones, which keeps commands in the order they came.
  if (commands_in_flight > 0 || !writes_last(request.cmd)) {
    enqueue([this, request = std::move(request)] { return bridge::answer(targets, request); }, std::move(reply));
    return;
  }
  // Nothing ahead of it: decoding, validation and rendering take no time, so
  // they run here and a refusal answers at once; only the write waits on the worker.
  const auto& real = commands::Delivery::devices();
  // Filled by whichever Delivery callback the command calls. Each lambda copies the target and the
  // bytes into the closure, since the span and view it was given end with the call.
  std::function<Status()> write;
  const commands::Delivery hold{
      [&](const std::string& port, std::uint32_t baud, int timeout_ms, std::span<const std::uint8_t> bytes) -> Status {
        write = [&real, port, baud, timeout_ms, data = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
          return real.serial(port, baud, timeout_ms, data);
        };
        // Reporting success lets the command finish and produce its answer; the real write's
        // outcome replaces that answer on the worker.
        return {};
      },
      [&](std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes) -> Status {
        write = [&real, host = std::string(host), port, timeout_s, data = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
          return real.network(host, port, timeout_s, data);
        };
        return {};
      },
      [&](const std::string& queue, std::span<const std::uint8_t> bytes) -> Status {
        write = [&real, queue, data = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
          return real.queue(queue, data);
        };
        return {};
      }};
  auto answer = bridge::answer(targets, request, hold);
  // No write was requested, as for a refusal or a validation error, so the answer goes out at once
  // without the worker.
  if (!write) {
    respond(reply, answer);
    return;
  }
  enqueue([write = std::move(write), answer = std::move(answer)]() -> Result<std::string> {
    // The write runs first; if it fails, TRY returns its error in place of the held answer, so the
    // page sees a rejection.
    TRY(write());
    return answer;
  }, std::move(reply));
}

void App::enqueue(std::function<Result<std::string>()> work, Reply reply) {
  // Raised here and lowered in the dispatched reply, so the counter is only ever touched on the
  // main loop.
  ++commands_in_flight;
  devices->post([this, work = std::move(work), reply = std::move(reply)]() mutable {
    auto answer = work();
    // Replies belong to the main loop; this job keeps no reference to it.
    Window::dispatch([this, reply = std::move(reply), answer = std::move(answer)] {
      --commands_in_flight;
      respond(reply, answer);
    });
  });
}

std::string data_dir(const std::string& base, const std::string& package) {
  const std::string dir = base + "/" + package;
  // Creates the directory and its parents with mode 0700; a failure is not checked and the path is
  // returned anyway.
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

void start_new_copy() {
  char exe[4096];
  // readlink writes no terminator, so one byte is kept free for it; a failed read simply gives up
  // without starting anything.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  char* argv[] = {exe, nullptr};
  // Starts the copy without waiting or checking the result; its argv holds only the executable
  // path, so the current arguments are not passed on.
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

AppBuilder& AppBuilder::module(Module m) {
  auto name = m.name;
  // std::map::emplace keeps the first module of a name; a later one with the same name is dropped.
  modules_.emplace(std::move(name), std::move(m));
  return *this;
}

AppBuilder& AppBuilder::commands(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_shown(std::function<void()> shown) {
  shown_ = std::move(shown);
  return *this;
}

AppBuilder& AppBuilder::restart_by_exit(int code) {
  restart_exit_ = code;
  return *this;
}

Result<int> AppBuilder::run(Context context) {
  App app(std::move(context));
  const std::string data = data_dir(g_get_user_data_dir(), app.ctx.package_name);
  const std::string cache = data_dir(g_get_user_cache_dir(), app.ctx.package_name);
  app.cookie_file = data + "/cookies.json";
  // Loaded before any page script is built, since the script carries the jar.
  app.jar = cookies::load(app.cookie_file, cookies::now_ms());
  const char* service = std::getenv("HALVO_SERVICE_URL");
  // An unset HALVO_SERVICE_URL gives nullopt; a set one is passed through service_hint::origin
  // with the build's origins before becoming the script value.
  app.service = service_hint::script_value(service ? service_hint::origin(service, HALVO_SERVICE_ORIGINS) : std::nullopt);

  const WindowConfig& wc = app.ctx.main_window;
  bool automation = false;
#ifdef HALVO_AUTOMATION
  automation = true;
#endif
  TRY_LET(window, Window::create({.name = wc.label,
                                  .title = wc.title,
                                  .width = wc.width,
                                  .height = wc.height,
                                  .min_width = wc.min_width,
                                  .min_height = wc.min_height,
                                  .fullscreen = wc.fullscreen,
                                  .decorations = wc.decorations,
                                  .data_dir = data + "/web",
                                  .cache_dir = cache + "/web",
                                  .application_name = app.ctx.package_name,
                                  .automation = automation}));
  app.window = std::move(window);

  // The builder's modules and command handler are moved out, so a builder has them for only one
  // run.
  app.targets.modules = std::move(modules_);
  app.targets.commands = std::move(commands_);
  app.targets.core = [&app](const std::string& module, const std::string& op) {
    // Window state is read through a callback each time a query asks, not captured once.
    return queries::answer(app.ctx, [&app] { return app.window->state(); }, module, op);
  };
  app.targets.cookie = [&app](const std::string& name, cookies::Cookie cookie) {
    app.store_cookie(name, std::move(cookie));
  };

  app.window->serve(app.ctx.scheme, [&app](const std::string& uri) { return scheme::serve(app.ctx, uri); });
  app.devices = std::make_unique<Worker>();
  app.background = std::make_unique<Worker>();
  app.window->bind(kMessageHandler, [&app](const std::string& page, std::optional<std::string> message, Reply reply) {
    // The handler is visible to every page in the view; only our own pages get answers.
    if (!app.policy.is_own(page) || !message) {
      reply.reject("not allowed");
      return;
    }
    auto request = bridge::parse(*message);
    if (!request) {
      reply.reject(request.error());
      return;
    }
    if (!bridge::is_command(*request)) {
      const auto module = app.targets.modules.find(bridge::module_of(*request));
      // Such modules run on the background worker and reply through the main loop. The job
      // captures `app` by reference, which holds because background is reset before run returns.
      if (module != app.targets.modules.end() && module->second.background) {
        app.background->post([&app, request = std::move(*request), reply = std::move(reply)]() mutable {
          auto answer = bridge::answer(app.targets, request);
          Window::dispatch([reply = std::move(reply), answer = std::move(answer)] { respond(reply, answer); });
        });
        return;
      }
      // Other module calls are answered on the spot on the main loop.
      respond(reply, bridge::answer(app.targets, *request));
      return;
    }
    app.run_command(std::move(*request), std::move(reply));
  });
  // Installed before the first navigation, so the first page already has the cookies.
  app.install_page_script();
  app.window->on_loaded([&app, shown = std::move(shown_)](const std::string& uri) mutable {
    // Fires only for our own origin, and `shown` is cleared after its call, so it runs once.
    if (shown && app.policy.is_own(uri)) {
      shown();
      shown = nullptr;
    }
  });
  app.window->on_navigate([&app](const std::string& uri) {
    // Each navigation is judged from the current URI to the new one. A token in the decision is
    // stored as the "token" cookie with an expiry taken from the token itself.
    auto decision = app.policy.decide(app.window->uri(), uri);
    if (decision.token) {
      app.store_cookie("token", {*decision.token, cookies::token_expiry_ms(*decision.token)});
    }
    return decision.next;
  });
  app.window->navigate(app.policy.origin() + "/");

  // Set only while the loop runs; afterwards both free functions do nothing.
  g_app = &app;
  app.window->run();
  g_app = nullptr;
  const bool restart = app.restart;
  app.devices.reset();  // waits for a command still running; drops the ones waiting
  app.background.reset();
  app.window.reset();
  // With an exit code set, the restart is left to the launcher through that code; otherwise a new
  // copy is spawned here and run returns 0.
  if (restart && restart_exit_) return *restart_exit_;
  if (restart) start_new_copy();
  return 0;
}

void request_restart() {
  // Does nothing when no application is running.
  if (!g_app) return;
  g_app->restart = true;
  // After the page has had its answer.
  Window::dispatch([] {
    // g_app is checked again because the dispatched job runs later, possibly after the loop has
    // ended.
    if (g_app) g_app->window->terminate();
  });
}

void post_to_channel(int channel, std::size_t index, const Json& message, bool end) {
  // The message is either {"index": n, "message": m} or {"index": n, "end": true}.
  Json post = {{"index", index}};
  if (end) {
    post["end"] = true;
  } else {
    post["message"] = message;
  }
  // The replace handler swaps invalid UTF-8 in strings instead of throwing. The call is guarded,
  // so a page without the callback ignores it: channel 4 gives "window.__HALVO_CALLBACK__ &&
  // window.__HALVO_CALLBACK__(4, {...})".
  std::string script = "window.__HALVO_CALLBACK__ && window.__HALVO_CALLBACK__(" + std::to_string(channel) + ", " +
                       post.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  // Evaluated on the main loop; if the app or its window is gone by then, the script is dropped.
  Window::dispatch([script = std::move(script)] {
    if (g_app && g_app->window) g_app->window->eval(script);
  });
}

}  // namespace halvo_pos::platform
