// halvo-pos: the terminal. One window whose web view runs the embedded client,
// with the till's hardware behind ten native commands.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "dispatcher.hpp"
#include "platform/app.hpp"
#include "platform/context.hpp"

using namespace halvo_pos;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<platform::Context> context;
  bool panicked = false;
};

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
  return {"process", [](const std::string& op, const platform::Json&) -> Result<platform::Json> {
            if (op == "restart") {
              platform::request_restart();
              return platform::Json(nullptr);
            }
            return fail("plugin:process|" + op + " not allowed");
          }};
}

platform::Module updater() {
  return {"updater", [](const std::string& op, const platform::Json&) -> Result<platform::Json> {
            return fail("Updates are not available in this build (" + op + ")");
          }};
}

}  // namespace

int main() {
  platform::AppBuilder builder;
  builder.module(process_control());
  builder.module(updater());
  builder.commands([](const std::string& name, const dispatcher::Json& args, const commands::Delivery& delivery) {
    return dispatcher::dispatch(name, args, delivery);
  });

  // The context is built on a thread of its own with a fixed, generous stack.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  if (const int err = pthread_create(&thread, &attr, build_context, &job); err != 0) {
    die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) die("the application context panicked while it was being built");

  auto status = builder.run(std::move(*job.context));
  if (!status) die("error while running Halvo POS: " + status.error());
  return *status;
}
