/*
 * Lists print queues by running lpstat twice, once with -a for the queue names and once with -d
 * for the default. run_lpstat spawns the program, captures its standard output and returns that
 * with the exit status. parse_queues takes the first word of each line as a queue name, marks the
 * default and guesses the connection type from the name. A failed -d only leaves no queue marked
 * as default.
 */
#include "hardware/printer_listing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "hardware/words.hpp"

// Passed to posix_spawnp so lpstat runs with this process's environment.
extern char** environ;

namespace halvo_pos::hardware::printer_listing {
namespace {

struct Run {
  int exit_status = -1;  // -1 when ended by a signal
  std::string out;
};

// Closes its descriptor on reset or destruction, so every early return in run_lpstat closes the
// pipe ends it has opened.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Starts `lpstat ARG` directly (no shell) and reads its standard output to the
// end. Standard error goes to a pipe of its own that is drained and dropped,
// so a chatty lpstat can neither block nor leak text into our output.
Result<Run> run_lpstat(const char* arg) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of the child; the dup2 copies onto 1 and 2 do not inherit
  // the flag, so only those survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so lpstat can never wait on input from this process.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  char program[] = "lpstat";
  std::string argument(arg);
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) return fail(std::strerror(spawned));
  // The parent must drop its write ends, or the reads below would never see end-of-file and the
  // loop would block forever.
  out_write.reset();
  err_write.reset();

  Run run;
  std::array<pollfd, 2> fds{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}}};
  std::array<char, 4096> buf{};
  int open_count = 2;
  // Both pipes are read until end-of-file; draining stderr as well keeps lpstat from blocking on a
  // full pipe.
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Slots already at end-of-file carry fd -1, which poll ignores. A hang-up without data makes
      // read return 0, and that closes the slot.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        if (i == 0) run.out.append(buf.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // Reaps the child even when reading stopped early, retrying if a signal interrupts.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

std::string connection_type_of(std::string_view queue_name) {
  const std::string name = words::lower(queue_name);
  // The checks run in this order and the first match wins, so "usb-net" counts as USB.
  if (contains(name, "usb")) return "USB";
  if (contains(name, "net") || contains(name, "ip")) return "Network";
  if (contains(name, "serial") || contains(name, "tty")) return "Serial";
  return "Unknown";
}

std::vector<PrinterInfo> parse_queues(std::string_view output, const std::optional<std::string>& default_name) {
  std::vector<PrinterInfo> printers;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    output = lf == std::string_view::npos ? std::string_view{} : output.substr(lf + 1);
    // The CR is stripped from CRLF lines; blank lines give no words and are skipped below.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const auto line_words = words::split(line);
    if (line_words.empty()) continue;
    PrinterInfo p;
    // Only the first word counts as the queue name; the rest of the line is ignored.
    p.name = std::string(line_words.front());
    p.is_default = default_name && *default_name == p.name;
    p.connection_type = connection_type_of(p.name);
    printers.push_back(std::move(p));
  }
  return printers;
}

Result<std::vector<PrinterInfo>> list_printers() {
  auto queues = run_lpstat("-a");
  if (!queues) return fail("lpstat not available: " + queues.error());
  // Without a running print system lpstat fails quietly: nothing to offer.
  if (queues->exit_status != 0 && queues->out.empty()) return std::vector<PrinterInfo>{};

  // "system default destination: NAME" ends with the name; anything else,
  // including a failure, just leaves no queue marked.
  std::optional<std::string> default_name;
  // The last word of the -d output becomes the default. Output that fails, is not UTF-8 or has no
  // words leaves no default.
  if (auto d = run_lpstat("-d"); d && words::is_utf8(d->out)) {
    const auto d_words = words::split(d->out);
    if (!d_words.empty()) default_name = std::string(d_words.back());
  }

  // Checked after -d has run: -a output that is not UTF-8 rejects the whole listing.
  if (!words::is_utf8(queues->out)) return fail("lpstat output is not valid UTF-8");
  return parse_queues(queues->out, default_name);
}

}  // namespace halvo_pos::hardware::printer_listing
