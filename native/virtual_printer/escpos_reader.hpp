#pragma once
// Reads the ESC/POS stream a receipt printer receives and lays it out as pages
// of print: lines of styled text, paper feeds and drawer kicks. It knows what
// our receipts and kitchen tickets send and steps over other commands without
// printing their parameters. Everything it keeps is bounded, whatever arrives.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace halvo_pos::virtual_printer {

inline constexpr int kPaperDots = 576;  // 80 mm at 203 dpi
inline constexpr int kCellWidth = 12;   // font A
inline constexpr int kCellHeight = 24;

struct Style {
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  int width = 1;   // 1..8 cells across
  int height = 1;  // 1..8 cells down
  bool operator==(const Style&) const = default;
};

struct Run {
  Style style;
  std::u32string text;
};

struct Block {
  enum class Kind { line, feed, kick };
  Kind kind = Kind::feed;
  int height = 0;             // dots of paper this block takes
  int align = 0;              // lines: 0 left, 1 centre, 2 right
  std::vector<Run> runs;      // lines
  int pin = 0;                // kicks: drawer connector pin (2 or 5)
};

struct Page {
  std::vector<Block> blocks;
  int height = 0;         // sum of the blocks' heights
  int index = 1;          // page of its receipt, from 1
  bool last = true;       // the receipt ends with this page
  bool truncated = false; // the receipt went on past the page limit; the rest was dropped
  bool cut = false;       // ended by a cut rather than the connection closing
};

struct Limits {
  int max_page_height = 8192;   // dots (about 1 m); a longer receipt goes on a new page
  int max_pages = 8;            // per receipt; more is read and dropped
  std::size_t max_blocks = 4096;  // per page, so zero-height lines cannot pile up
};

class Reader {
 public:
  using PageSink = std::function<void(Page&&)>;
  using Reply = std::function<void(std::uint8_t)>;  // answers to status requests

  explicit Reader(PageSink sink, Reply reply = {}, Limits limits = {});
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void feed(std::span<const std::uint8_t> bytes);
  // The connection ended: whatever was printed since the last cut is a receipt.
  void finish();

 private:
  enum class State { text, esc, gs, dle, fs, params, skip, skip_nul };

  void byte(std::uint8_t b);
  void command(std::uint8_t prefix, std::uint8_t cmd);
  void run_params();
  void want(int count);

  void flush_text();
  void put_char(char32_t c);
  void print_line(bool force_empty);
  void add_block(Block&& block);
  void feed_dots(int dots);
  void kick(int pin);
  void cut();
  void end_page(bool last, bool cut);
  void reset();
  void set_code_page(int n);
  void decode(bool final);

  PageSink sink_;
  Reply reply_;
  Limits limits_;

  State state_ = State::text;
  std::uint8_t prefix_ = 0, cmd_ = 0;
  std::uint8_t params_[8] = {};
  int have_ = 0, need_ = 0;
  std::uint64_t skip_ = 0;

  Style style_;
  int align_ = 0;
  int line_spacing_ = 30;
  std::string code_page_;  // iconv name; empty means UTF-8
  void* iconv_ = nullptr;  // open converter for code_page_
  std::string pending_;    // text bytes not yet decoded
  Block line_;             // the line being filled
  int line_width_ = 0;

  Page page_;
  int pages_in_receipt_ = 0;
  bool dropping_ = false;  // past the page limit until the next cut
};

// The iconv name for an ESC t table number, or empty when we do not know it.
std::string code_page_name(int n);

}  // namespace halvo_pos::virtual_printer
