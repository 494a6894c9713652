// halvo-pos: the terminal. One window whose web view runs the embedded client,
// with the till's hardware behind ten native commands.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "dispatcher.hpp"
#include "update/launch.hpp"
#include "update/settings.hpp"
#include "update/updater.hpp"
#include "platform/app.hpp"
#include "platform/context.hpp"

using namespace halvo_pos;

namespace {

// 8 MiB, the stack of the thread that builds the context.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Exits with code 101 through _Exit, so no destructors or atexit handlers run.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Written by the builder thread and read by main only after pthread_join, so the two never touch
// it at once.
struct ContextJob {
  std::optional<platform::Context> context;
  bool panicked = false;
};

// Catches every exception so none leaves the thread function; a throw is reported through
// `panicked` instead.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = platform::build_context();
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

platform::Module process_control() {
  // Only "restart" is accepted; any other op is refused with the op named.
  return {"process", [](const std::string& op, const platform::Json&) -> Result<platform::Json> {
            if (op == "restart") {
              platform::request_restart();
              return platform::Json(nullptr);
            }
            return fail("plugin:process|" + op + " not allowed");
          }};
}

std::string update_settings_path() {
#ifdef HALVO_AUTOMATION
  // The test build is pointed at the test's own release server.
  if (const char* path = std::getenv("HALVO_UPDATE_SETTINGS"); path && *path) return path;
#endif
  return update::settings_path();
}

// "__CHANNEL__:ID", as the page's progress channel serialises itself.
std::optional<int> channel_of(const platform::Json& args) {
  if (!args.is_object() || !args.contains("onEvent") || !args["onEvent"].is_string()) return std::nullopt;
  const std::string text = args["onEvent"].get<std::string>();
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // "__CHANNEL__:7" gives 7. A tail that is not a number, or is 0 or negative, makes atoi's result
  // fail the check and gives nullopt.
  const int id = std::atoi(text.c_str() + prefix.size());
  return id > 0 ? std::optional<int>(id) : std::nullopt;
}

platform::Module updater(const std::string& version) {
  // One Updater is built at start-up and shared by every call through the handler's captured
  // pointer.
  auto state = std::make_shared<update::Updater>(update::load_settings(update_settings_path()), version,
                                                 update::launch::install_root());
  return {"updater",
          [state](const std::string& op, const platform::Json& args) -> Result<platform::Json> {
            const auto channel = channel_of(args);
            std::size_t index = 0;
            // Events are numbered 0, 1, 2… in the order they are emitted, and only when the page
            // named a channel.
            auto emit = [&](platform::Json event) {
              if (channel) platform::post_to_channel(*channel, index++, event);
            };
            auto answer = state->handle(op, args, emit);
            // The closing post carries the count of events sent: after three events it goes out
            // with index 3.
            if (channel) platform::post_to_channel(*channel, index, nullptr, /*end=*/true);
            return answer;
          },
          /*background=*/true};
}

}  // namespace

int main() {
  // Done before anything else runs.
  update::launch::adopt_health_pipe();
  platform::AppBuilder builder;
  builder.module(process_control());
  builder.commands([](const std::string& name, const dispatcher::Json& args, const commands::Delivery& delivery) {
    return dispatcher::dispatch(name, args, delivery);
  });

  // The context is built on a thread of its own with a fixed, generous stack.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  // pthread_create returns its error code instead of setting errno, hence strerror(err).
  if (const int err = pthread_create(&thread, &attr, build_context, &job); err != 0) {
    die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  }
  pthread_attr_destroy(&attr);
  // main waits for the build, which keeps `job`, on main's stack, alive for the thread's whole
  // life.
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) die("the application context panicked while it was being built");

  builder.module(updater(job.context->version));
  // An exit-code restart and the health report apply only with an install root; without one, a
  // restart starts a new copy in-process.
  if (!update::launch::install_root().empty()) {
    builder.restart_by_exit(update::launch::kRestartExit);
    builder.on_shown(update::launch::report_healthy);
  }
  auto status = builder.run(std::move(*job.context));
  if (!status) die("error while running Halvo POS: " + status.error());
  // run's value becomes the process exit code.
  return *status;
}
