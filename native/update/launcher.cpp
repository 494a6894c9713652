// halvo-pos-launcher: starts the installed release of the terminal, starts it
// again when it asks for a restart, and gives a freshly installed release a
// limited time to show its window; a release that does not is switched back
// to the one before and never offered again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "update/launch.hpp"
#include "update/layout.hpp"
#include "update/settings.hpp"

#ifndef HALVO_INSTALL_ROOT
#define HALVO_INSTALL_ROOT "/var/lib/halvo-pos-terminal"
#endif

extern char** environ;

using namespace halvo_pos::update;

namespace {

// Read by the signal handler; it is -1 while no program runs, so a signal arriving then is
// dropped.
pid_t child = -1;

// Stopping the launcher thereby stops the program, whose exit code main then returns unless it is
// the restart code.
void forward(int sig) {
  if (child > 0) ::kill(child, sig);
}

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137. A waitpid failure
// other than EINTR gives 1.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Polls 50 times at 100 ms, about 5 seconds, before SIGKILL and a blocking wait that reaps the
// child.
void stop_child(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(100000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Every HALVO_LAUNCHER_ variable is dropped from the inherited environment, then the root is added
// and, during a trial, the pipe's write-end number. Returns -1 when the path cannot be resolved or
// spawned.
pid_t start(const std::string& root, int health_write) {
  const std::string program = root + "/current/" + layout::kProgram;
  // The real path, so the program sees its own release directory.
  char* real = ::realpath(program.c_str(), nullptr);
  if (!real) return -1;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HALVO_LAUNCHER_", 15) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back(std::string(launch::kRootEnv) + "=" + root);
  if (health_write >= 0) env_text.push_back(std::string(launch::kHealthEnv) + "=" + std::to_string(health_write));
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {real, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, real, nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
  std::free(real);
  return pid;
}

// True when the program reported healthy within the limit.
bool await_health(int health_read, pid_t pid, int seconds) {
  // The deadline uses the monotonic clock, and each poll waits only the time that remains, so
  // interruptions neither stretch nor reset the limit.
  const long deadline = now_ms() + seconds * 1000L;
  for (;;) {
    const long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{health_read, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char byte = 0;
    const ssize_t r = ::read(health_read, &byte, 1);
    if (r < 0 && errno == EINTR) continue;
    // End of the pipe without the byte: the program ended first.
    (void)pid;
    return r == 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = HALVO_INSTALL_ROOT;
  // The settings file comes first and the command line overrides it; for example, --health-seconds
  // 0 or text becomes 1.
  int health_seconds = load_settings(settings_path()).health_seconds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--health-seconds" && i + 1 < argc) {
      health_seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: halvo-pos-launcher [--root DIR] [--health-seconds N]\n");
      return 2;
    }
  }
  // sa_flags stays 0, so a forwarded signal can interrupt waitpid, poll and read with EINTR, which
  // wait_child and await_health retry.
  struct sigaction sa {};
  sa.sa_handler = forward;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Each round reads the layout again, so a restart exit after an install starts the new current
  // release on trial.
  for (;;) {
    auto on_trial = layout::trial(root);
    const auto running = layout::current(root);
    if (!running) {
      std::fprintf(stderr, "halvo-pos-launcher: nothing is installed under %s\n", root.c_str());
      return 1;
    }
    if (on_trial && on_trial->version != *running) {
      // The switch never happened (or was undone): nothing is on trial.
      (void)layout::confirm(root);
      on_trial.reset();
    }
    int pipe_fds[2] = {-1, -1};
    // Both ends are close-on-exec and only the write end is cleared, so the program never inherits
    // the read end.
    if (on_trial && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return 1;
    if (on_trial) ::fcntl(pipe_fds[1], F_SETFD, 0);  // the program's end stays open across exec
    child = start(root, on_trial ? pipe_fds[1] : -1);
    // Closing the launcher's copy lets the pipe reach end-of-file once the program's copy is gone,
    // so a crash ends await_health early.
    if (on_trial) ::close(pipe_fds[1]);
    if (child < 0) {
      if (on_trial) {
        ::close(pipe_fds[0]);
        std::fprintf(stderr, "halvo-pos-launcher: %s cannot start; going back to %s\n", on_trial->version.c_str(),
                     on_trial->previous.c_str());
        // After the rollback, the next round starts the previous release with no trial; a failed
        // rollback exits without a message.
        if (!layout::roll_back(root, *on_trial)) return 1;
        continue;
      }
      std::fprintf(stderr, "halvo-pos-launcher: cannot start %s\n", running->c_str());
      return 1;
    }
    if (on_trial) {
      const bool healthy = await_health(pipe_fds[0], child, health_seconds);
      ::close(pipe_fds[0]);
      if (!healthy) {
        // child is cleared after reaping, so forward cannot signal a pid that may have been
        // reused.
        stop_child(child);
        child = -1;
        std::fprintf(stderr, "halvo-pos-launcher: %s did not start in time; going back to %s\n",
                     on_trial->version.c_str(), on_trial->previous.c_str());
        if (auto back = layout::roll_back(root, *on_trial); !back) {
          std::fprintf(stderr, "halvo-pos-launcher: %s\n", back.error().c_str());
          return 1;
        }
        continue;
      }
      (void)layout::confirm(root);
    }
    // Plain runs, and trials after confirm, wait for the end; exit 75 loops, and any other code
    // becomes the launcher's own.
    const int code = wait_child(child);
    child = -1;
    if (code != launch::kRestartExit) return code;
  }
}
