// The "windows" transport against a real CUPS: the private cupsd that
// scripts/test.d/15-native-cups.sh starts. Each test adds a raw queue whose
// device is a loopback listener of its own, and removes it again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <regex>

#include "dispatcher.hpp"
#include "hardware/receipt_builder.hpp"
#include "support.hpp"

// Handed to posix_spawn so each tool runs with the same environment variables as the test itself.
extern char** environ;

using namespace halvo_pos;
using namespace halvo_pos::test;

namespace {

// The exact text the dispatcher gives here when a queue cannot be used by name; the last test
// expects it, after "ERR ", for a missing queue and for names no queue can have.
constexpr const char* kNoSpooler = "Windows spooler transport is only available on Windows. Use 'serial' or 'network'.";

// Spawns argv[0] by its full path, since posix_spawn does no PATH search, and waits for it. Gives
// the exit code, or -1 when the spawn fails or the child ends without a normal exit, so callers
// just compare with 0.
int run_tool(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback printer that keeps what each connection sent, waiting with a limit.
class Printer {
 public:
  Printer() {
    fd_ = *listen_on("127.0.0.1", 0);
    port_ = bound_port(fd_);
  }
  ~Printer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

  // Waits up to `wait` for one connection, then reads until the peer closes, a read fails, or 10 s
  // pass with no data. Gives nullopt only when no connection came in time; a connection that sent
  // nothing gives empty bytes.
  std::optional<Bytes> next(std::chrono::seconds wait = std::chrono::seconds(20)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count() * 1000)) != 1) return std::nullopt;
    const int c = ::accept(fd_, nullptr, nullptr);
    Bytes got;
    std::uint8_t buf[4096];
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 10000) != 1) break;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    ::close(c);
    return got;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A raw queue printing to the printer; removed at the end of the test.
struct Queue {
  std::string name;
  // Creates the queue enabled and accepting (-E) with the raw model, so job data is expected to
  // reach the listener unchanged.
  Queue(std::string n, std::uint16_t port) : name(std::move(n)) {
    EXPECT_EQ(run_tool({"/usr/sbin/lpadmin", "-p", name, "-E", "-v",
                        "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"}),
              0);
  }
  ~Queue() { run_tool({"/usr/sbin/lpadmin", "-x", name}); }
};

// Dispatches with the default delivery, so the real transports run, and flattens the outcome to
// one string: the JSON reply's dump, or "ERR " and the message.
std::string run(std::string_view name, const std::string& args) {
  const auto result = dispatcher::dispatch_text(name, args);
  return *result ? (*result)->dump() : "ERR " + result->error();
}

std::string receipt_args(const std::string& transport, const std::string& target, const std::string& port) {
  const auto json = read_file(fixture("receipt_example.json"));
  return R"({"config":{"transport":")" + transport + R"(","target":")" + target + R"(","port":)" + port +
         R"(},"receipt":)" + std::string(json.begin(), json.end()) + "}";
}

std::string health(const std::string& queue) {
  return run("check_hardware",
             R"({"config":{"printer_transport":"windows","printer_name":")" + queue + R"(","kds_transport":"none"}})");
}

// The receipt's time stamp shows the minute it was printed.
std::string without_time(const Bytes& b) {
  // Matches a stamp of the form dddd-dd-dd dd:dd and puts <time> in its place, so a receipt
  // printed across a minute boundary still compares equal; static so the pattern is built once.
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d)");
  return std::regex_replace(std::string(b.begin(), b.end()), stamp, "<time>");
}

bool cups_running() { return std::getenv("HALVO_TEST_CUPS") != nullptr; }

}  // namespace

TEST(CupsQueue, ReceiptAndDrawerKickArriveAsTheExactBytes) {
  if (!cups_running()) GTEST_SKIP() << "no test cupsd running";
  Printer printer;
  Queue queue("halvo_raw", printer.port());

  // The target has spaces around it while the reply names halvo_raw, so the queue name is trimmed
  // first.
  EXPECT_EQ(run("print_receipt", receipt_args("windows", " halvo_raw ", "null")),
            R"("Receipt sent to print queue halvo_raw")");
  const auto through_queue = printer.next();
  ASSERT_TRUE(through_queue) << "nothing reached the queue's device";

  // The same receipt over the network transport, straight to the printer.
  EXPECT_EQ(run("print_receipt", receipt_args("network", "127.0.0.1", std::to_string(printer.port()))),
            R"("Receipt sent to network 127.0.0.1:)" + std::to_string(printer.port()) + R"(")");
  const auto direct = printer.next();
  ASSERT_TRUE(direct);
  EXPECT_EQ(without_time(*through_queue), without_time(*direct));
  // The sizes are compared on the raw bytes, since the comparison above ran on altered text.
  EXPECT_EQ(through_queue->size(), direct->size());

  // printerName alone sends the drawer command through the same queue; the device must receive
  // exactly these five bytes.
  EXPECT_EQ(run("open_cash_drawer", R"({"printerName":"halvo_raw"})"), R"("Drawer opened via print queue halvo_raw")");
  EXPECT_EQ(printer.next(), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
}

TEST(CupsQueue, StoppedRejectingAndMissingQueuesSayWhy) {
  if (!cups_running()) GTEST_SKIP() << "no test cupsd running";
  Printer printer;
  Queue queue("halvo_state", printer.port());

  // A healthy queue: the drawer is reported as sharing the printer connection, and kds_transport
  // none reads as not_configured.
  EXPECT_EQ(health("halvo_state"),
            R"({"printer":{"name":"halvo_state","status":"ok","message":"Print queue halvo_state is idle and accepting jobs","device_type":"windows_spooler"},)"
            R"("drawer":{"name":"drawer","status":"ok","message":"Drawer shares printer connection","device_type":"windows_spooler"},)"
            R"("kds":{"name":"kds","status":"not_configured","message":"No KDS hardware configured","device_type":"none"}})");

  // cupsdisable stops the queue; health, printing and the drawer then all report the same stopped
  // message, with health marking the printer unreachable.
  ASSERT_EQ(run_tool({"/usr/sbin/cupsdisable", "halvo_state"}), 0);
  const std::string stopped = "Print queue 'halvo_state' is stopped (paused)";
  EXPECT_NE(health("halvo_state").find(R"("status":"unreachable","message":")" + stopped + "\""), std::string::npos)
      << health("halvo_state");
  EXPECT_EQ(run("print_receipt", receipt_args("windows", "halvo_state", "null")), "ERR " + stopped);
  EXPECT_EQ(run("open_cash_drawer", R"({"printerName":"halvo_state"})"), "ERR " + stopped);

  ASSERT_EQ(run_tool({"/usr/sbin/cupsenable", "halvo_state"}), 0);
  // Enabled again but rejecting jobs: a separate state with its own message.
  ASSERT_EQ(run_tool({"/usr/sbin/cupsreject", "halvo_state"}), 0);
  const std::string rejecting = "Print queue 'halvo_state' is not accepting jobs";
  EXPECT_NE(health("halvo_state").find(rejecting), std::string::npos) << health("halvo_state");
  EXPECT_EQ(run("print_receipt", receipt_args("windows", "halvo_state", "null")), "ERR " + rejecting);

  // Neither state let anything through to the device.
  EXPECT_EQ(printer.next(std::chrono::seconds(1)), std::nullopt);

  // A missing queue, or a name no queue can have, answers as the till always has.
  for (const char* name : {"no_such_queue", "x;touch /tmp/halvo-pwned", "a/b"}) {
    // Names with shell characters or a slash get the same reply as a queue that does not exist.
    EXPECT_EQ(run("print_receipt", receipt_args("windows", name, "null")), std::string("ERR ") + kNoSpooler) << name;
    EXPECT_EQ(run("open_cash_drawer", std::string(R"({"printerName":")") + name + R"("})"), std::string("ERR ") + kNoSpooler);
    EXPECT_NE(health(name).find("Windows spooler not available on this platform"), std::string::npos) << name;
  }
}
