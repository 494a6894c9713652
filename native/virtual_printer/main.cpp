// halvo-pos-virtual-printer: a receipt printer without paper. It listens for
// ESC/POS over TCP like a network printer and draws each receipt as a PNG, so
// a shop without hardware, a demo or a test can see what would have printed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "virtual_printer/escpos_reader.hpp"
#include "virtual_printer/render.hpp"

namespace {
using namespace halvo_pos::virtual_printer;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// While eight connections are open, any further connection is accepted and closed at once.
constexpr std::size_t kMaxConnections = 8;
// Counted per connection; receipts past this limit are read but never written.
constexpr int kMaxReceiptsPerConnection = 100;

// Set by the signal handler and checked once per loop pass; poll's 250 ms timeout bounds how long
// a stop takes to be noticed.
std::atomic<bool> stopping{false};
void on_signal(int) { stopping = true; }

void usage(std::ostream& out) {
  out << "Usage: halvo-pos-virtual-printer --out DIR [--listen 127.0.0.1:9100] [--idle-timeout SECONDS]\n"
         "\n"
         "Accepts ESC/POS over TCP like a network receipt printer and writes each\n"
         "receipt (ended by a cut or by the connection closing) as DIR/receipt-NNNN.png,\n"
         "576 dots (80 mm) wide; a receipt longer than about a metre continues in\n"
         "receipt-NNNN-2.png and so on. A connection silent for the idle time-out\n"
         "(default 10 s) is closed. The address is numeric; port 0 picks a free port.\n"
         "Each file written is named on standard output.\n";
}

bool parse_listen(std::string_view text, sockaddr_in& addr) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string host(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long p = std::stoul(port);
  if (p > 65535) return false;
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(p));
  return inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1;
}

// The next free receipt number in DIR, so a restart never overwrites a picture.
int last_receipt_number(const fs::path& dir) {
  int last = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    int n = 0;
    // sscanf matches the leading number, so receipt-0007.png and receipt-0007-2.png both count as
    // 7, and other names are ignored. A missing or unreadable folder gives 0.
    if (std::sscanf(name.c_str(), "receipt-%d", &n) == 1 && n > last) last = n;
  }
  return last;
}

struct Connection {
  int fd = -1;
  // Updated on every read that returns data; the idle time-out is measured from it.
  Clock::time_point last_seen;
  std::unique_ptr<Reader> reader;
  int receipts = 0;
  // Set once the receipt limit is passed and never cleared for the connection.
  bool over_limit = false;
};

class Printer {
 public:
  // Numbering starts after the highest receipt number already in the folder.
  Printer(fs::path out, const Renderer& renderer) : out_(std::move(out)), renderer_(renderer), number_(last_receipt_number(out_)) {}

  std::unique_ptr<Reader> reader_for(Connection& c) {
    const int fd = c.fd;
    // Status replies are sent without blocking and without SIGPIPE; a failed send is ignored.
    return std::make_unique<Reader>(
        [this, &c](Page&& page) { write(c, page); },
        [fd](std::uint8_t status) { (void)::send(fd, &status, 1, MSG_NOSIGNAL | MSG_DONTWAIT); });
  }

 private:
  void write(Connection& c, const Page& page) {
    // Page 1 starts a receipt: it is counted and, while below the limit, takes the next number,
    // which later pages of the same receipt reuse through current_.
    if (page.index == 1) {
      if (c.receipts >= kMaxReceiptsPerConnection) {
        if (!c.over_limit) std::cout << "connection sent more than " << kMaxReceiptsPerConnection << " receipts; the rest are dropped" << std::endl;
        c.over_limit = true;
      }
      ++c.receipts;
      if (!c.over_limit) current_ = ++number_;
    }
    if (c.over_limit) return;
    char name[64];
    if (page.index == 1) {
      // Receipt 42 writes receipt-0042.png, and its second page writes receipt-0042-2.png.
      std::snprintf(name, sizeof name, "receipt-%04d.png", current_);
    } else {
      std::snprintf(name, sizeof name, "receipt-%04d-%d.png", current_, page.index);
    }
    const fs::path path = out_ / name;
    // A failed render is reported on stderr and skipped; its number stays used.
    if (auto written = renderer_.write_png(page, path.string()); !written) {
      std::cerr << written.error() << std::endl;
      return;
    }
    std::cout << "wrote " << path.string() << std::endl;
  }

  fs::path out_;
  const Renderer& renderer_;
  int number_ = 0;
  int current_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:9100";
  std::string out;
  int idle_s = 10;
  // Every option takes a value, so an option in last place fails the value test; --help is checked
  // before that test, so it works even in last place.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    }
    if (i + 1 >= argc) {
      usage(std::cerr);
      return 2;
    }
    if (a == "--listen") {
      listen = argv[++i];
    } else if (a == "--out") {
      out = argv[++i];
    } else if (a == "--idle-timeout") {
      // atoi gives 0 for text that is not a number, so such text, like a negative value, falls
      // back to 10 s.
      idle_s = std::atoi(argv[++i]);
      if (idle_s <= 0) idle_s = 10;
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  sockaddr_in addr{};
  if (out.empty() || !parse_listen(listen, addr)) {
    usage(std::cerr);
    return 2;
  }
  std::error_code ec;
  // The error code is ignored; the directory test below decides whether the folder can be used.
  fs::create_directories(out, ec);
  if (!fs::is_directory(out)) {
    std::cerr << "Cannot use output folder " << out << "\n";
    return 1;
  }
  auto renderer = Renderer::create();
  if (!renderer) {
    std::cerr << renderer.error() << "\n";
    return 1;
  }

  // The socket is non-blocking, so the accept loop below ends with an error once no connection is
  // waiting.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0) {
    std::cerr << "Cannot listen on " << listen << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  // Reads back the bound address, so with port 0 the printed port is the one the system picked.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  std::cout << "listening on " << host << ":" << ntohs(addr.sin_port) << ", writing to " << out << std::endl;

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a send to a peer that has closed fails instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  Printer printer(out, **renderer);
  std::list<Connection> conns;  // stable addresses: each reader's sink points at its connection
  const auto idle = std::chrono::seconds(idle_s);
  std::vector<std::uint8_t> buf(64 * 1024);

  const auto close_conn = [&](std::list<Connection>::iterator it) {
    it->reader->finish();
    ::close(it->fd);
    return conns.erase(it);
  };

  while (!stopping) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    // Entry 0 is the listener; the entries from 1 on follow conns in order.
    const int ready = ::poll(fds.data(), fds.size(), 250);
    // An interrupted poll, as when a stop signal arrives, does not end the loop; the while
    // condition then sees stopping.
    if (ready < 0 && errno != EINTR) break;
    const auto now = Clock::now();

    if (ready > 0 && (fds[0].revents & POLLIN)) {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        if (conns.size() >= kMaxConnections) {
          ::close(fd);
          continue;
        }
        auto& c = conns.emplace_back();
        c.fd = fd;
        c.last_seen = now;
        c.reader = printer.reader_for(c);
      }
    }
    // i walks fds alongside the list; the for header advances it on every pass, including passes
    // that erase.
    std::size_t i = 1;
    for (auto it = conns.begin(); it != conns.end(); ++i) {
      // Connections accepted in this round have no poll entry yet.
      const short revents = i < fds.size() && fds[i].fd == it->fd ? fds[i].revents : 0;
      // Hang-ups and errors also go to recv, and its 0 or negative result closes the connection.
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(it->fd, buf.data(), buf.size(), 0);
        if (n > 0) {
          it->last_seen = now;
          it->reader->feed({buf.data(), static_cast<std::size_t>(n)});
          ++it;
          continue;
        }
        if (n < 0 && errno == EINTR) {
          ++it;
          continue;
        }
        // When the peer has closed or a read has failed, finish writes whatever receipt was in
        // progress before the socket is closed.
        it = close_conn(it);
        continue;
      }
      // Only connections with no poll event this pass are checked for idleness.
      if (now - it->last_seen > idle) {
        std::cout << "closing a connection idle for " << idle_s << " s" << std::endl;
        it = close_conn(it);
        continue;
      }
      ++it;
    }
  }
  while (!conns.empty()) close_conn(conns.begin());
  ::close(listener);
  return 0;
}
