// halvo-pos-hw as a technician runs it: a real process, real devices stand-ins.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <future>
#include <vector>

#include "support.hpp"
#include "transport/serial.hpp"
#include "util/time.hpp"

// The POSIX environment block, passed on to spawned programs unless a test supplies its own.
extern char** environ;

using namespace halvo_pos::test;

namespace {

// status holds the exit code, or 128 plus the signal number if the child was killed; it stays -1
// until run fills it.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads until end of file or a read error, then closes fd, so it returns only after every writer
// of the pipe has closed it.
std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

// Spawns argv[0], searched for in PATH, with stdout and stderr sent to separate pipes, collects
// both streams and waits for the exit.
Outcome run(std::vector<std::string> argv, char** env = environ) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 1 and 2 become the pipes' write ends; the read ends are closed in the
  // child so they do not keep its own pipes open.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env) != 0) throw std::runtime_error("spawn failed");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has already closed its write ends, so each slurp reaches end of file once the child
  // exits.
  Outcome r;
  // stderr is drained on its own thread while stdout is read here, so a child blocked on a full
  // stderr pipe cannot stall the stdout read.
  std::thread err_reader([&] { r.err = slurp(err[0]); });
  r.out = slurp(out[0]);
  err_reader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9, for example, reports 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Outcome hw(std::vector<std::string> args, char** env = environ) {
  // HALVO_POS_HW is the path of the tool under test, given as argv[0].
  args.insert(args.begin(), HALVO_POS_HW);
  return run(std::move(args), env);
}

// "YYYY-MM-DD HH:MM" of a Unix time in a zone, as this process's C library sees it.
std::string local_minute(std::int64_t seconds, const char* zone) {
  // The current TZ is saved and restored afterwards, so the zone switch does not leak into later
  // tests in this process.
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  setenv("TZ", zone, 1);
  tzset();
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  // Restores the variable exactly as it was: reset to the saved value, or unset if it was not set
  // before.
  if (before) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // buf is copied into the returned std::string before it goes out of scope.
  return buf;
}

}  // namespace

TEST(HwTool, PrintsAReceiptToANetworkPrinter) {
  Listener printer;
  // The JSON fixture is spliced in unchanged as the "receipt" value next to a network config aimed
  // at the local listener.
  const Bytes receipt = read_file(fixture("receipt_example.json"));
  const std::string args = R"({"config":{"transport":"network","target":"127.0.0.1","port":)" +
                           std::to_string(printer.port()) + R"(},"receipt":)" + std::string(receipt.begin(), receipt.end()) + "}";
  const Outcome r = hw({"print_receipt", args});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"Receipt sent to network 127.0.0.1:" + std::to_string(printer.port()) + "\"\n");
  EXPECT_EQ(r.err, "");
  const Bytes expected = read_file(fixture("receipt_example.bin"));
  const Bytes& got = printer.received().at(0);
  ASSERT_EQ(got.size(), expected.size());
  // Identical apart from the time-stamp line, which shows the current time.
  const std::string g(got.begin(), got.end()), e(expected.begin(), expected.end());
  // The 16 bytes skipped on each side are the length of a "YYYY-MM-DD HH:MM" stamp; the sizes were
  // asserted equal first, so both strings line up around it.
  const auto stamp = e.find("2026-06-26 14:30");
  EXPECT_EQ(g.substr(0, stamp), e.substr(0, stamp));
  EXPECT_EQ(g.substr(stamp + 16), e.substr(stamp + 16));
}

TEST(HwTool, APrintedReceiptShowsTheTillsLocalTime) {
  Listener printer;
  const Bytes receipt = read_file(fixture("receipt_example.json"));
  std::string data(receipt.begin(), receipt.end());
  // Inserting before the last closing brace adds "copy":true inside the receipt object, which
  // makes the "*** COPY ***" header checked below appear.
  data.insert(data.rfind('}'), R"(,"copy":true)");
  const std::string args = R"({"config":{"transport":"network","target":"127.0.0.1","port":)" +
                           std::to_string(printer.port()) + R"(},"receipt":)" + data + "}";
  std::vector<std::string> vars;
  // Copies the environment without any TZ entry and then adds New York, so only the child runs in
  // that zone.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TZ=", 3) != 0) vars.emplace_back(*e);
  vars.emplace_back("TZ=America/New_York");
  std::vector<char*> env;
  for (auto& v : vars) env.push_back(v.data());
  env.push_back(nullptr);

  // The time is read before the run and again after the bytes arrive, which brackets the minute
  // the tool stamped.
  const auto before = halvo_pos::util::time::now_unix_seconds();
  const Outcome r = hw({"print_receipt", args}, env.data());
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes& got = printer.received().at(0);
  const auto after = halvo_pos::util::time::now_unix_seconds();

  const std::string text(got.begin(), got.end());
  const auto order = text.find("Order #17");
  ASSERT_NE(order, std::string::npos);
  // The stamp is the whole line that follows the one containing "Order #17".
  const auto stamp_at = text.find('\n', order) + 1;
  const std::string stamp = text.substr(stamp_at, text.find('\n', stamp_at) - stamp_at);
  // The minute may turn while the program runs: either side of it is right.
  EXPECT_TRUE(stamp == local_minute(before, "America/New_York") || stamp == local_minute(after, "America/New_York")) << stamp;
  // New York is never on the same clock time as UTC, so this proves the receipt shows local time
  // and not UTC.
  EXPECT_NE(stamp, local_minute(after, "UTC"));
  // The length 26 is given because the text holds a zero byte (ESC a 0, left alignment) that would
  // end a plain C string early.
  EXPECT_NE(text.find(std::string_view("*** COPY ***\n\n\x1b\x61\x00Order #17", 26)), std::string::npos);
}

TEST(HwTool, KicksADrawerThroughASerialPort) {
  Pty pty;
  // Baud 0 is accepted and pin 2 is chosen; the expected bytes are ESC p with m 0 for pin 2,
  // followed by the two pulse times 0x19 and 0xFA.
  const Outcome r = hw({"open_cash_drawer_serial", R"({"portName":")" + pty.path() + R"(","baudRate":0,"pin":2})"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"Drawer opened via serial " + pty.path() + "\"\n");
  EXPECT_EQ(pty.drain(), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
}

// Each failure writes one line to stderr and exits with status 1, and an unknown command leaves
// stdout empty.
TEST(HwTool, FailuresGoToStandardErrorWithStatus1) {
  const Outcome unknown = hw({"print_recipt", "{}"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Command print_recipt not found\n");
  EXPECT_EQ(unknown.out, "");

  const Outcome pin = hw({"open_cash_drawer_network", R"({"host":"127.0.0.1","port":9100,"pin":3})"});
  EXPECT_EQ(pin.status, 1);
  EXPECT_EQ(pin.err, "Drawer pin must be 2 or 5, got 3\n");

  const Outcome missing = hw({"open_cash_drawer_network"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "invalid args `host` for command `open_cash_drawer_network`: command open_cash_drawer_network missing "
            "required key host\n");

  // Running with no arguments at all exits with status 2.
  const Outcome usage = hw({});
  EXPECT_EQ(usage.status, 2);
}

TEST(HwTool, HelpListsEveryCommandWithAnExample) {
  const Outcome help = hw({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* name : {"print_receipt", "open_cash_drawer", "open_cash_drawer_serial", "open_cash_drawer_network",
                           "send_kds_ticket_serial", "send_kds_ticket_network", "check_hardware",
                           "discover_network_hardware", "list_printers", "list_serial_ports"}) {
    // Each command must appear on a line of its own, indented by two spaces, and must have an
    // example line that starts the call.
    EXPECT_NE(help.out.find(std::string("\n  ") + name + "\n"), std::string::npos) << name;
    EXPECT_NE(help.out.find(std::string("example:   halvo-pos-hw ") + name + " '"), std::string::npos) << name;
  }
  EXPECT_NE(help.out.find("PrinterConfig {transport, target, port?, charset?}"), std::string::npos);
  EXPECT_NE(help.out.find("\n  utf8          the text as sent"), std::string::npos);
  // Each charset line in the help names the ESC t code-page number that the charset selects.
  for (const char* page : {"pc437         ESC t 0:", "pc850         ESC t 2:", "pc858         ESC t 19:",
                           "pc852         ESC t 18:", "pc866         ESC t 17:", "wpc1252       ESC t 16:",
                           "pc737         ESC t 14:", "iso8859_7     ESC t 15:", "pc857         ESC t 13:"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + page), std::string::npos) << page;
  }
}

TEST(HwTool, AnotherProgramCannotOpenAPortWeHold) {
  // runuser can switch to the nobody user only when this process runs as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the second program as another user";
  Pty pty;
  // With the device world-writable, file permissions cannot be what keeps the second program out.
  chmod(pty.path().c_str(), 0666);  // so that only our exclusive claim can keep the other user out
  // Hold the port: nobody reads the pseudo-terminal, so this write waits for its time-out.
  auto holder = std::async(std::launch::async, [&] {
    // A 1 MiB write to a pseudo-terminal that nobody reads fills it, so write_all keeps the port
    // open until its 2000 time-out and then returns false.
    return halvo_pos::transport::serial::write_all(pty.path(), 9600, 2000, Bytes(1 << 20, 'x'));
  });
  const std::string path = pty.path();
  // The 500 ms head start lets the holder open and claim the port before the second program tries.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Outcome other = run({"runuser", "-u", "nobody", "--", HALVO_POS_HW, "open_cash_drawer_serial",
                         R"({"portName":")" + path + R"(","baudRate":9600,"pin":2})"});
  // get() waits for the holder to finish, so the second program's attempt happened while the port
  // was still held.
  EXPECT_FALSE(holder.get());
  EXPECT_EQ(other.status, 1);
  // The exclusive claim makes the other user's open fail with EBUSY, and the tool reports the
  // quoted path with that error.
  EXPECT_EQ(other.err, "Cannot open serial port '" + path + "': Device or resource busy\n");
}

TEST(HwTool, TestPrintSendsTheSamplePageThroughPrintReceipt) {
  // The 42-digit ruler is expected on the sample page.
  const std::string ruler_units = "123456789012345678901234567890123456789012";
  // Pin 5 selects m 1 in ESC p, followed by the same pulse times as pin 2.
  const Bytes kick_pin5 = {0x1B, 0x70, 0x01, 0x19, 0xFA};
  const auto has = [](const Bytes& b, std::string_view part) {
    return std::string(b.begin(), b.end()).find(part) != std::string::npos;
  };
  {
    Listener printer;
    const std::string target = "127.0.0.1:" + std::to_string(printer.port());
    const Outcome r = hw({"test-print", "network", target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Receipt sent to network " + target + "\"\n");
    const Bytes& got = printer.received().at(0);
    for (const std::string& part : {std::string("Halvo POS test page"), "Printer: network " + target,
                                   std::string("Drawer kick: off"), ruler_units}) {
      EXPECT_TRUE(has(got, part)) << part;
    }
    // "\x1bp" is ESC p, the start of any drawer-kick command.
    EXPECT_FALSE(has(got, "\x1bp"));  // no drawer kick unless asked
  }
  {
    Pty pty;
    const Outcome r = hw({"test-print", "serial", pty.path(), "--kick-drawer", "--pin", "5", "--baud", "19200"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes got = pty.drain();
    EXPECT_TRUE(has(got, "Printer: serial " + pty.path() + " at 19200 baud"));
    EXPECT_TRUE(has(got, "Drawer kick: pin 5"));
    EXPECT_TRUE(has(got, std::string(kick_pin5.begin(), kick_pin5.end())));
  }
  // Errors come from print_receipt itself; a wrong invocation prints the usage.
  const Outcome queue = hw({"test-print", "windows", "no_such_queue"});
  EXPECT_EQ(queue.status, 1);
  EXPECT_EQ(queue.err, "Windows spooler transport is only available on Windows. Use 'serial' or 'network'.\n");
  // A valid invocation whose print then fails exits with 1, not with the usage status.
  const Outcome name = hw({"test-print", "network", "printer.local:9100"});
  EXPECT_EQ(name.status, 1);
  // An unknown transport or a missing target counts as a wrong invocation and exits with status 2.
  EXPECT_EQ(hw({"test-print", "usb", "x"}).status, 2);
  EXPECT_EQ(hw({"test-print", "network"}).status, 2);
  EXPECT_NE(hw({"--help"}).out.find("halvo-pos-hw test-print network 192.168.1.50:9100"), std::string::npos);
}
