// The virtual receipt printer: how it reads ESC/POS, and the real program
// drawing our receipt and kitchen ticket, surviving garbage, floods and
// clients that never hang up.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "support.hpp"
#include "virtual_printer/escpos_reader.hpp"

extern char** environ;

using namespace halvo_pos::test;
using namespace halvo_pos::virtual_printer;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string utf8(const std::u32string& s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// One page as text: "|" between blocks; a line shows its alignment and its
// runs with their style, e.g. "c[B2x2:Cafe]" or "l[:Hi][U:x]"; "feed60"; "kick5".
std::string dump(const Page& page) {
  std::ostringstream out;
  for (const auto& b : page.blocks) {
    if (&b != &page.blocks.front()) out << "|";
    if (b.kind == Block::Kind::feed) {
      out << "feed" << b.height;
    } else if (b.kind == Block::Kind::kick) {
      out << "kick" << b.pin;
    } else {
      out << "lcr"[b.align];
      for (const auto& r : b.runs) {
        out << "[" << (r.style.bold ? "B" : "") << (r.style.underline ? "U" : "") << (r.style.reverse ? "R" : "");
        if (r.style.width != 1 || r.style.height != 1) out << r.style.width << "x" << r.style.height;
        out << ":" << utf8(r.text) << "]";
      }
    }
  }
  return out.str();
}

std::vector<Page> read_all(std::string_view bytes, Limits limits = {}, std::vector<std::uint8_t>* replies = nullptr) {
  std::vector<Page> pages;
  Reader reader([&](Page&& p) { pages.push_back(std::move(p)); },
                [&](std::uint8_t b) {
                  if (replies) replies->push_back(b);
                },
                limits);
  // One byte at a time: a command split across reads must still parse.
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    reader.feed({&b, 1});
  }
  reader.finish();
  return pages;
}

}  // namespace

TEST(VirtualPrinterReader, LaysOutWhatOurReceiptsAndTicketsSend) {
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      // ESC ! sets emphasis too, so it undoes the ESC E before it, as on a real printer.
      {"receipt header", "\x1b@\x1b" "a\x01\x1b" "E\x01\x1b!\x30" "Cafe\n\x1b!\x00\x1b" "E\x00" "Main St\n"s,
       "c[2x2:Cafe]|c[:Main St]"},
      {"bold item row, then an empty line feeds", "\x1b" "E\x01" "2x Latte\x1b" "E\x00\n\n"s, "l[B:2x Latte]|feed30"},
      {"ESC ! bits and GS ! sizes", "\x1b!\x88" "a\x1d!\x22" "b\x1d!\x00\x1b!\x00\x1b-\x01" "c\n"s, "l[BU:a][BU3x3:b][U:c]"},
      {"right alignment in the 48 form, reverse", "\x1b" "a2\x1d" "B\x01" "x\n", "r[R:x]"},
      {"kitchen ticket CR LF", "ORDER #42\r\n====\r\n", "l[:ORDER #42]|l[:====]"},
      {"feeds merge", "\x1b" "d\x04\x1bJ\x10", "feed136"},
      {"drawer kicks: ESC p and DLE DC4", "\x1bp\x01\x19\xfa\x10\x14\x01\x00\x01"s, "kick5|kick2"},
      {"UTF-8 by default, a bad byte shows as a replacement", "caf\xc3\xa9 \xff\n", "l[:café \xef\xbf\xbd]"},
      {"ESC t picks the code page; ESC @ goes back to UTF-8",
       "\x1bt\x10" "caf\xe9\n\x1bt\x00" "caf\x82\n\x1b@" "caf\xc3\xa9\n"s, "l[:café]|l[:café]|l[:café]"},
      {"an unknown table keeps the current one", "\x1bt\x10\x1bt\xc8\xe9\n", "l[:é]"},
      {"parameters of other commands are never printed",
       "A\x1d(k\x04\x00" "1P0Z" "\x1dk\x04" "123\0" "\x1dkE\x03" "456" "\x1dv0\x00\x02\x00\x01\x00" "XY"
       "\x1b*\x00\x02\x00" "QQ" "\x1b" "D\x08\x10\x00" "\x1bQ" "B\n"s,
       "l[:AB]"},
      {"a line wraps at 48 cells", std::string(50, 'x') + "\n", "l[:" + std::string(48, 'x') + "]|l[:xx]"},
      {"double width wraps at 24", "\x1d!\x10" + std::string(25, 'w') + "\n",
       "l[2x1:" + std::string(24, 'w') + "]|l[2x1:w]"},
      {"a tab moves to the next 8-column stop", "ab\tc\n", "l[:ab      c]"},
  };
  for (const auto& c : cases) {
    const auto pages = read_all(c.bytes);
    ASSERT_EQ(pages.size(), 1u) << c.what;
    EXPECT_EQ(dump(pages[0]), c.expected) << c.what;
  }
}

TEST(VirtualPrinterReader, CutsEndReceiptsAndLongOnesGoOnNewPages) {
  // A cut ends a receipt; the connection closing ends the last one; a cut with nothing before it makes nothing.
  auto pages = read_all("A\n\x1dVA\x03\x1dV\x00" "B\n\x1bi"s);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(dump(pages[0]), "l[:A]|feed3");
  EXPECT_TRUE(pages[0].cut && pages[0].last);
  EXPECT_EQ(dump(pages[1]), "l[:B]");
  EXPECT_TRUE(pages[1].cut);
  pages = read_all("C\n");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(pages[0].cut);

  // 100 lines of 30 dots on pages of at most 300 dots: ten to a page, four pages allowed.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line\n";
  pages = read_all(lines + "\x1dV\x00" "after\n"s, {.max_page_height = 300, .max_pages = 4});
  ASSERT_EQ(pages.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages[i].index, i + 1);
    EXPECT_EQ(pages[i].height, 300);
    EXPECT_EQ(pages[i].last, i == 3);
  }
  EXPECT_TRUE(pages[3].truncated);
  EXPECT_EQ(dump(pages[4]), "l[:after]");  // the next receipt starts afresh
}

TEST(VirtualPrinterReader, AnswersStatusRequestsAndSurvivesGarbage) {
  std::vector<std::uint8_t> replies;
  read_all("\x10\x04\x01", {}, &replies);
  EXPECT_EQ(replies, (std::vector<std::uint8_t>{0x12}));

  // Random bytes: whatever they say, a bounded number of bounded pages.
  std::mt19937 random(7);
  std::string garbage(2 << 20, '\0');
  for (auto& c : garbage) c = static_cast<char>(random());
  std::size_t pages = 0;
  Reader reader([&](Page&& p) {
    ++pages;
    EXPECT_LE(p.height, Limits{}.max_page_height);
    EXPECT_LE(p.blocks.size(), Limits{}.max_blocks);
  });
  reader.feed({reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()});
  reader.finish();
  EXPECT_GT(pages, 0u);
}

// ---- the program ----

namespace {

class VirtualPrinter {
 public:
  explicit VirtualPrinter(const fs::path& out, const std::string& idle = "10") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> argv{HALVO_VIRTUAL_PRINTER, "--listen", "127.0.0.1:0", "--out", out.string(),
                                  "--idle-timeout", idle};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
    const std::string first = line();
    const auto colon = first.rfind(':', first.find(','));
    port_ = static_cast<std::uint16_t>(std::stoi(first.substr(colon + 1)));
  }
  ~VirtualPrinter() {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The next line the program prints, waiting at most `wait`.
  std::string line(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return {};
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Sends the bytes on a connection of their own; `close` false leaves it open.
  int send(const Bytes& bytes, bool close = true) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (close) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  long rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "VmRSS:") {
        status >> value;
        return value;
      }
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  std::uint16_t port_ = 0;
  std::string buffer_;
};

struct TempDir {
  fs::path path;
  TempDir() {
    char templ[] = "/tmp/halvo-vp-XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempDir() { fs::remove_all(path); }
};

struct Image {
  cairo_surface_t* s;
  explicit Image(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Image() { cairo_surface_destroy(s); }
  bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s); }
  int height() const { return cairo_image_surface_get_height(s); }
  std::uint32_t at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
};

// Same size, and at most 0.1% of the pixels off by more than a little
// anti-aliasing; HALVO_UPDATE_PICTURES=1 rewrites the expected picture.
void expect_picture(const std::string& got_path, const std::string& name) {
  const std::string expected_path = fixture(name);
  if (std::getenv("HALVO_UPDATE_PICTURES")) fs::copy_file(got_path, expected_path, fs::copy_options::overwrite_existing);
  const Image got(got_path), expected(expected_path);
  ASSERT_TRUE(got.ok() && expected.ok()) << got_path << " / " << expected_path;
  ASSERT_EQ(got.width(), expected.width());
  ASSERT_EQ(got.height(), expected.height());
  long off = 0;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const std::uint32_t a = got.at(x, y), b = expected.at(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++off;
          break;
        }
      }
    }
  }
  EXPECT_LE(off, got.width() * got.height() / 1000) << name << ": " << off << " pixels differ";
}

// The next picture the program reports, or "(...)" when none comes in time.
std::string written(VirtualPrinter& vp, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  for (;;) {
    const std::string l = vp.line(wait);
    if (l.empty()) return "(nothing)";
    if (l.starts_with("wrote ")) return l.substr(6);
  }
}

}  // namespace

TEST(VirtualPrinterProgram, DrawsOurReceiptAndKitchenTicket) {
  TempDir dir;
  VirtualPrinter vp(dir.path);
  // The example receipt with the drawer kicked, then the kitchen ticket: one connection each, in turn.
  Bytes receipt = read_file(fixture("receipt_example.bin"));
  const Bytes kick = {0x1B, 0x70, 0x00, 0x19, 0xFA};
  receipt.insert(receipt.end() - 7, kick.begin(), kick.end());  // where the renderer puts it: before feed and cut
  vp.send(receipt);
  EXPECT_EQ(written(vp), (dir.path / "receipt-0001.png").string());
  vp.send(read_file(fixture("kds_example.txt")));
  EXPECT_EQ(written(vp), (dir.path / "receipt-0002.png").string());
  expect_picture(dir.path / "receipt-0001.png", "receipt_example.png");
  expect_picture(dir.path / "receipt-0002.png", "kds_example.png");
}

TEST(VirtualPrinterProgram, GarbageFloodsAndSilentClientsNeitherStopNorGrowIt) {
  TempDir dir;
  VirtualPrinter vp(dir.path, "1");
  const long rss_before = vp.rss_kib();

  // A client that connects and never says anything or hangs up...
  const int silent = vp.send({}, false);
  // ...does not hold up the others: 10 MB of printable text (one long receipt, cut into pages).
  Bytes flood(10 << 20, 'x');
  for (std::size_t i = 47; i < flood.size(); i += 48) flood[i] = '\n';
  vp.send(flood);
  std::vector<std::string> files;
  for (std::string f = written(vp); f.front() != '('; f = written(vp)) {
    files.push_back(f);
    if (f.ends_with("-8.png")) break;
  }
  ASSERT_EQ(files.size(), 8u);
  EXPECT_EQ(files.front(), (dir.path / "receipt-0001.png").string());

  // Random bytes, then a receipt that must still come out right.
  std::mt19937 random(11);
  Bytes garbage(1 << 20);
  for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
  vp.send(garbage);
  vp.send(bytes_of("\x1b@after\n\x1dV\x00"s));
  std::string last;
  for (std::string f = written(vp); f.front() != '('; f = written(vp, std::chrono::seconds(5))) {
    last = f;
    if (Image(f).height() < 200) break;
  }
  ASSERT_FALSE(last.empty());
  EXPECT_LT(Image(last).height(), 200);

  // The silent client was dropped at its idle time-out.
  pollfd p{silent, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 3000), 1);
  char b;
  EXPECT_EQ(::read(silent, &b, 1), 0);
  ::close(silent);

#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine keeps freed memory on purpose
  EXPECT_LT(vp.rss_kib() - rss_before, 64 * 1024) << "kB grown";
#else
  (void)rss_before;
#endif
}
