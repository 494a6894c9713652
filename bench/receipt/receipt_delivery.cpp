// Receipt printing cost against the floor set by the network itself: the
// whole print_receipt command (validate, render, connect, write, close) to a
// loopback printer, beside a bare connect-write-close of the same bytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "args.hpp"
#include "commands/receipt.hpp"
#include "hardware/receipt_builder.hpp"
#include "util/time.hpp"

using namespace halvo_pos;

namespace {

// A printer that takes every connection and reads it to the end.
class SinkPrinter {
 public:
  // Binds to loopback on port 0 so the system chooses a free port, which getsockname then reads
  // back into port_.
  SinkPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 512);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Serves one connection at a time: reads until the client closes or a read fails, closes, then
    // accepts the next. A failing accept ends the thread.
    thread_ = std::thread([this] {
      char buf[8192];
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::close(c);
      }
    });
  }
  // Shutting down and closing the listening socket makes the pending accept fail, so the thread
  // returns and join can finish.
  ~SinkPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
};

// A function-local static starts the printer on first use and keeps it for the whole run, shared
// by both benchmarks.
SinkPrinter& printer() {
  static SinkPrinter p;
  return p;
}

// The fixture is read and decoded once into a static and reused by every iteration of both
// benchmarks.
const hardware::receipt_builder::ReceiptData& example() {
  static const auto receipt = [] {
    std::ifstream in(std::string(HALVO_FIXTURES) + "/receipt_example.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return *args::as_receipt(nlohmann::json::parse(text));
  }();
  return receipt;
}

void print_receipt_command(benchmark::State& state) {
  // Each iteration runs the full command against the sink printer; a failing call marks the
  // benchmark with the command's error text.
  const commands::receipt::PrinterConfig config{"network", "127.0.0.1", printer().port()};
  for (auto _ : state) {
    auto r = commands::receipt::print_receipt(config, example());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}

void raw_connect_write_close(benchmark::State& state) {
  // Renders once, outside the timed loop, so only connect, send and close are measured.
  // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE.
  const auto bytes = hardware::receipt_builder::render_receipt(example(), util::time::now_unix_seconds());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(printer().port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("raw write failed");
    }
    ::close(fd);
  }
}

// 10 repetitions of 1000 receipts: 10,000 each, compared by their medians.
BENCHMARK(raw_connect_write_close)->Iterations(1000)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(print_receipt_command)->Iterations(1000)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Records the median aggregate of each benchmark, keyed by function name, before passing the
  // runs on for the usual console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;  // microseconds per receipt
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double raw = reporter.medians["raw_connect_write_close"];
  const double command = reporter.medians["print_receipt_command"];
  // A benchmark that did not run, e.g. left out by a filter, reads as 0 from the map, and then no
  // ratio is printed.
  if (raw > 0 && command > 0) {
    std::printf("\nmedian per receipt: print_receipt %.1f us, raw connect-write-close %.1f us, ratio %.2f\n", command,
                raw, command / raw);
  }
  benchmark::Shutdown();
  return 0;
}
