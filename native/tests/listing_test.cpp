// Printer queues through lpstat (fake lpstat programs first on the search
// path; a real CUPS when the test script started one) and serial ports
// through udev.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "dispatcher.hpp"
#include "hardware/printer_listing.hpp"
#include "hardware/serial_listing.hpp"

extern char** environ;

using namespace halvo_pos;
using hardware::serial_listing::SerialPortInfo;
using hardware::serial_listing::TtyDevice;

namespace {

std::string run(std::string_view name) {
  const auto r = dispatcher::dispatch_text(name, "{}");
  return *r ? (*r)->dump() : "ERR " + r->error();
}

// A directory that is the whole search path while it lives, with an lpstat
// of our own making in it (or none).
class FakeLpstat {
 public:
  // `body` is the sh script; it sees the argument in $1.
  explicit FakeLpstat(const std::optional<std::string>& body) {
    char templ[] = "/tmp/halvo-lpstat-XXXXXX";
    dir_ = mkdtemp(templ);
    if (body) {
      const std::string path = dir_ + "/lpstat";
      std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << dir_ << "/calls\n" << *body;
      chmod(path.c_str(), 0755);
    }
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  ~FakeLpstat() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  std::string calls() const {
    std::ifstream in(dir_ + "/calls");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string dir_;
  std::string old_path_;
};

}  // namespace

TEST(PrinterListing, ConnectionTypeFromTheName) {
  const std::pair<std::string, std::string> cases[] = {
      {"USB_Thermal", "USB"},  {"Kitchen_TTY", "Serial"}, {"Office", "Unknown"}, {"netprinter", "Network"},
      {"receipt", "Network"},  // "ip" inside "receipt"
      {"usb_net", "USB"},      {"Serial_Bar", "Serial"},  {"NETWORK", "Network"},  {"ŞERİAL", "Unknown"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(hardware::printer_listing::connection_type_of(name), type) << name;
}

TEST(PrinterListing, ParsesLpstatOutputFromFakePrograms) {
  struct Case {
    std::string what;
    std::optional<std::string> script;
    std::string answer;
  };
  const std::string quiet_noise = "/usr/bin/head -c 300000 /dev/zero >&2\n";  // must neither block nor show
  const Case cases[] = {
      {"one queue, default from the sentence",
       R"(case "$1" in -a) echo "receipt accepting requests since Mon 01 Jan 2024";; -d) echo "system default destination: receipt";; esac)",
       R"([{"name":"receipt","is_default":true,"connection_type":"Network"}])"},
      {"blank lines, leading spaces, CR LF, no final line feed",
       R"(case "$1" in -a) printf '\n  USB_Thermal accepting\r\n\t\r\nKitchen_TTY x\n   \nOffice' ;; -d) printf 'default: Office\n';; esac)",
       R"([{"name":"USB_Thermal","is_default":false,"connection_type":"USB"},)"
       R"({"name":"Kitchen_TTY","is_default":false,"connection_type":"Serial"},)"
       R"({"name":"Office","is_default":true,"connection_type":"Unknown"}])"},
      {"no default: the sentence's last word only matches a queue of that name",
       R"(case "$1" in -a) printf 'destination a\nDestination b\nOffice c\n';; -d) echo "lpstat: No system default destination"; exit 1;; esac)",
       R"([{"name":"destination","is_default":true,"connection_type":"Unknown"},)"
       R"({"name":"Destination","is_default":false,"connection_type":"Unknown"},)"
       R"({"name":"Office","is_default":false,"connection_type":"Unknown"}])"},
      {"default compared exactly, duplicates kept",
       R"(case "$1" in -a) printf 'receipt\nreceipt\n';; -d) echo "system default destination: Receipt";; esac)",
       R"([{"name":"receipt","is_default":false,"connection_type":"Network"},)"
       R"({"name":"receipt","is_default":false,"connection_type":"Network"}])"},
      {"failing lpstat -a with output still lists",
       quiet_noise + R"(case "$1" in -a) echo "netprinter accepting"; exit 1;; -d) exit 3;; esac)",
       R"([{"name":"netprinter","is_default":false,"connection_type":"Network"}])"},
      {"failing lpstat -a without output is no queues",
       quiet_noise + "exit 1", "[]"},
      {"lpstat -d not UTF-8 means no default",
       R"(case "$1" in -a) echo "Office";; -d) printf 'system default destination: Office\377\n';; esac)",
       R"([{"name":"Office","is_default":false,"connection_type":"Unknown"}])"},
      {"lpstat -a not UTF-8", R"(printf 'Office\377\n')", "ERR lpstat output is not valid UTF-8"},
      {"empty but successful", "exit 0", "[]"},
      {"lpstat missing", std::nullopt, "ERR lpstat not available: No such file or directory"},
  };
  for (const auto& c : cases) {
    FakeLpstat lpstat(c.script);
    EXPECT_EQ(run("list_printers"), c.answer) << c.what;
  }
}

TEST(PrinterListing, RunsLpstatWithOneArgumentEach) {
  FakeLpstat lpstat(std::string(R"(echo "q1"; echo "system default destination: q1")"));
  const auto printers = hardware::printer_listing::list_printers();
  ASSERT_TRUE(printers);
  EXPECT_EQ(lpstat.calls(), "-a\n-d\n");
}

// Needs the cupsd that scripts/test.d/15-native-cups.sh starts; it adds the
// queues kitchen_usb and receipt_net, the latter as the default.
TEST(PrinterListing, RealCups) {
  if (!std::getenv("HALVO_TEST_CUPS")) GTEST_SKIP() << "no test cupsd running";
  EXPECT_EQ(run("list_printers"), R"([{"name":"kitchen_usb","is_default":false,"connection_type":"USB"},)"
                                  R"({"name":"receipt_net","is_default":true,"connection_type":"Network"}])");
}

TEST(SerialListing, UdevRecordsToPorts) {
  using Usb = TtyDevice::Usb;
  struct Case {
    std::string what;
    TtyDevice device;
    std::optional<SerialPortInfo> port;
  };
  const std::string usb_path = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
  const Case cases[] = {
      {"CH340 without strings", {usb_path, "ttyUSB0", "/dev/ttyUSB0", {}, Usb{"1a86", "7523", {}, {}}},
       SerialPortInfo{"/dev/ttyUSB0", {}, {}, 0x1A86, 0x7523, "citizen"}},
      {"vendor outside the table, maker in the name",
       {usb_path, "ttyUSB0", "/dev/ttyUSB0", {}, Usb{"067b", "2303", "Epson Inc", "USB-Serial Controller"}},
       SerialPortInfo{"/dev/ttyUSB0", "Epson Inc", "USB-Serial Controller", 0x067B, 0x2303, "epson"}},
      {"the product string plays no part",
       {usb_path, "ttyACM0", "/dev/ttyACM0", {}, Usb{"0403", "6001", "FTDI", "Star TSP100"}},
       SerialPortInfo{"/dev/ttyACM0", "FTDI", "Star TSP100", 0x0403, 0x6001, "unknown"}},
      {"vendor id decides", {usb_path, "ttyACM1", "/dev/ttyACM1", {}, Usb{"04B8", "0E15", "Zebra", {}}},
       SerialPortInfo{"/dev/ttyACM1", "Zebra", {}, 0x04B8, 0x0E15, "epson"}},
      {"USB parent with unreadable ids counts as not USB",
       {usb_path, "ttyUSB1", "/dev/ttyUSB1", {}, Usb{"zz", "0001", "Epson", {}}},
       SerialPortInfo{"/dev/ttyUSB1", {}, {}, {}, {}, "unknown"}},
      {"built-in UART", {"/sys/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0", "ttyS0", "/dev/ttyS0", "4", {}},
       SerialPortInfo{"/dev/ttyS0", {}, {}, {}, {}, "unknown"}},
      {"UART line without a UART", {"/sys/devices/platform/serial8250/tty/ttyS5", "ttyS5", "/dev/ttyS5", "0", {}},
       std::nullopt},
      {"Bluetooth link", {"/sys/devices/virtual/tty/rfcomm0", "rfcomm0", "/dev/rfcomm0", {}, {}},
       SerialPortInfo{"/dev/rfcomm0", {}, {}, {}, {}, "unknown"}},
      {"virtual console", {"/sys/devices/virtual/tty/tty1", "tty1", "/dev/tty1", {}, {}}, std::nullopt},
      {"pty multiplexer", {"/sys/devices/virtual/tty/ptmx", "ptmx", "/dev/ptmx", {}, {}}, std::nullopt},
      {"no device node", {usb_path, "ttyUSB0", std::nullopt, {}, Usb{"1a86", "7523", {}, {}}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hardware::serial_listing::to_serial_port(c.device), c.port) << c.what;
}

TEST(SerialListing, AnswersAnArrayOfPortsOnThisMachine) {
  const auto r = dispatcher::dispatch_text("list_serial_ports", "{}");
  ASSERT_TRUE(*r) << r->error();
  ASSERT_TRUE((*r)->is_array());
  const std::regex console("/dev/(tty[0-9]*|console|ptmx|pts/.*)");
  for (const auto& port : **r) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : port.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"port_name", "manufacturer", "product", "vid", "pid", "thermal_brand"}));
    EXPECT_FALSE(std::regex_match(port["port_name"].get<std::string>(), console)) << port.dump();
  }
}

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// halvo-pos-hw as a technician runs it; its error stream goes where ours goes.
ToolRun hw(std::vector<std::string> args) {
  args.insert(args.begin(), HALVO_POS_HW);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn failed");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ToolRun r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST(HwTool, RunsTheListingDiscoveryAndHealthCommands) {
  {
    FakeLpstat lpstat(std::string(R"(echo "Bar_Serial accepting")"));
    const auto printers = hw({"list_printers"});
    EXPECT_EQ(printers.status, 0);
    EXPECT_EQ(printers.out, "[{\"name\":\"Bar_Serial\",\"is_default\":false,\"connection_type\":\"Serial\"}]\n");
  }
  const auto ports = hw({"list_serial_ports"});
  EXPECT_EQ(ports.status, 0);
  EXPECT_TRUE(ports.out.starts_with("[")) << ports.out;

  const auto health = hw({"check_hardware", R"({"config":{"printer_transport":"windows","printer_name":"Receipt","kds_transport":"none"}})"});
  EXPECT_EQ(health.status, 0);
  EXPECT_NE(health.out.find(R"("message":"Windows spooler not available on this platform")"), std::string::npos) << health.out;

  const auto bad_prefix = hw({"discover_network_hardware", R"({"subnetPrefix":"127.0.0.1","timeoutMs":50})"});
  EXPECT_EQ(bad_prefix.status, 1);
  EXPECT_EQ(bad_prefix.out, "");
}
