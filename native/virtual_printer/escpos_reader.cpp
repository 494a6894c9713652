/*
 * Turns an ESC/POS byte stream into pages of laid-out print. Each byte goes through a state
 * machine: printable bytes collect in pending_, and prefix bytes lead to command, which either
 * acts at once or asks want for parameter bytes that run_params then applies. Bulk data is stepped
 * over by count or up to a NUL. Pending bytes are decoded as UTF-8 or through an iconv table
 * chosen by ESC t, and put_char packs the characters into styled runs. Lines, feeds and kicks
 * become blocks on a page; full pages go to the sink.
 */
#include "virtual_printer/escpos_reader.hpp"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace halvo_pos::virtual_printer {
namespace {

constexpr std::uint8_t ESC = 0x1B, GS = 0x1D, DLE = 0x10, FS = 0x1C;
constexpr int kKickHeight = 40;
// Text is decoded in batches of this many bytes, so pending_ stays small however long a run of
// text is.
constexpr std::size_t kPendingFlush = 512;
constexpr char32_t kReplacement = 0xFFFD;

iconv_t as_iconv(void* p) { return reinterpret_cast<iconv_t>(p); }

// Length of the UTF-8 sequence that starts with b, 0 for a byte that cannot start one.
int utf8_length(unsigned char b) {
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, 0x80 to 0xBF are continuation bytes, and
  // F5 upward would pass U+10FFFF, so all of these give 0.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string code_page_name(int n) {
  switch (n) {
    case 0: return "CP437";
    case 2: return "CP850";
    case 3: return "CP860";
    case 4: return "CP863";
    case 5: return "CP865";
    case 13: return "CP857";
    case 14: return "CP737";
    case 15: return "ISO-8859-7";
    case 16: return "CP1252";
    case 17: return "CP866";
    case 18: return "CP852";
    case 19: return "CP858";
    case 45: return "CP1250";
    case 46: return "CP1251";
    case 47: return "CP1253";
    case 48: return "CP1254";
    case 49: return "CP1255";
    case 50: return "CP1256";
    case 51: return "CP1257";
    default: return {};
  }
}

Reader::Reader(PageSink sink, Reply reply, Limits limits)
    : sink_(std::move(sink)), reply_(std::move(reply)), limits_(limits) {
  line_.kind = Block::Kind::line;
}

Reader::~Reader() {
  if (iconv_) iconv_close(as_iconv(iconv_));
}

void Reader::feed(std::span<const std::uint8_t> bytes) {
  // A chunk may split a command or a character anywhere, e.g. ESC at the end of one chunk and 'E'
  // at the start of the next; all state carries over between calls.
  for (const std::uint8_t b : bytes) byte(b);
}

void Reader::finish() {
  // A command cut off by the close is dropped rather than left waiting. The remaining text is then
  // printed, and a non-empty page goes out as the last, uncut page.
  state_ = State::text;
  flush_text();
  if (!line_.runs.empty()) print_line(false);
  if (!page_.blocks.empty()) end_page(true, false);
  pages_in_receipt_ = 0;
  dropping_ = false;
}

void Reader::want(int count) {
  need_ = count;
  // When run_params asks for more bytes than it already holds, e.g. GS V holding one byte and
  // wanting two, only the missing bytes are collected, because have_ is not reset here.
  if (have_ >= need_) {
    run_params();
  } else {
    state_ = State::params;
  }
}

void Reader::byte(std::uint8_t b) {
  switch (state_) {
    case State::text:
      if (b >= 0x20 && b != 0x7F) {
        if (dropping_) return;  // past the page limit: only a cut matters now
        pending_.push_back(static_cast<char>(b));
        if (pending_.size() >= kPendingFlush) decode(false);
        return;
      }
      // Text is decoded before any control byte takes effect, because put_char applies whatever
      // style is current at decode time; otherwise a style change would reach back over earlier
      // text.
      flush_text();
      switch (b) {
        case '\n': print_line(true); break;
        case '\f': if (!line_.runs.empty()) print_line(false); break;
        case '\t': {
          const int tab = 8 * kCellWidth;
          // Tab stops fall every 8 font A cells (96 dots). At 36 dots wide, (96 − 36) / 12 = 5
          // single-width spaces reach the stop. At least one space is added even when the division
          // gives 0.
          const int spaces = (tab - line_width_ % tab) / (kCellWidth * style_.width);
          for (int i = 0; i < std::max(spaces, 1); ++i) put_char(U' ');
          break;
        }
        case ESC: state_ = State::esc; break;
        case GS: state_ = State::gs; break;
        case DLE: state_ = State::dle; break;
        case FS: state_ = State::fs; break;
        default: break;  // CR and the other controls move nothing on their own
      }
      return;
    case State::esc:
    case State::gs:
    case State::dle:
    case State::fs:
      prefix_ = state_ == State::esc ? ESC : state_ == State::gs ? GS : state_ == State::dle ? DLE : FS;
      // The state is set to text before command runs, so command can replace it through want or a
      // skip state.
      state_ = State::text;
      command(prefix_, b);
      return;
    case State::params:
      params_[have_++] = b;
      if (have_ >= need_) {
        state_ = State::text;
        run_params();
      }
      return;
    case State::skip:
      // Counts down the bulk data length that run_params measured; skip_ is never 0 here, because
      // a zero length never enters this state.
      if (--skip_ == 0) state_ = State::text;
      return;
    case State::skip_nul:
      if (b == 0) state_ = State::text;
      return;
  }
}

// The command byte after a prefix: either acts at once or says how many
// parameter bytes to collect first.
void Reader::command(std::uint8_t prefix, std::uint8_t cmd) {
  cmd_ = cmd;
  have_ = 0;
  if (prefix == ESC) {
    switch (cmd) {
      case '@': reset(); return;
      case '2': line_spacing_ = 30; return;
      case 'i': case 'm': cut(); return;
      // The tab positions after ESC D run up to a NUL and are stepped over, so tabs keep the fixed
      // 8-cell stops.
      case 'D': state_ = State::skip_nul; return;  // tab stops, NUL-terminated
      case 'p': want(3); return;
      case '$': case '\\': case 'c': want(2); return;
      case '*': want(3); return;
      case 'E': case 'G': case '!': case '-': case 'a': case 'd': case 'J': case 'e': case 't': case '3':
      case 'M': case 'R': case '{': case ' ': case 'V': case 'r': case 'U': case 'T': case '%': case '=':
      case 'u': case 'v': case 'K':
        want(1);
        return;
      case 'W': want(8); return;
      default: return;  // unknown: only its command byte is consumed
    }
  }
  if (prefix == GS) {
    switch (cmd) {
      case '!': case 'V': case 'B': case 'b': case 'H': case 'h': case 'w': case 'f': case 'a': case 'r':
      case 'I': case 'k': case '/': case 'E':
        want(1);
        return;
      case 'L': case 'W': case 'P': case '$': case '\\': case '*': want(2); return;
      case '(': want(3); return;
      case 'v': want(6); return;
      case '8': want(5); return;
      default: return;
    }
  }
  if (prefix == DLE) {
    switch (cmd) {
      case 0x04: case 0x05: case 0x14: want(1); return;
      default: return;
    }
  }
  // FS
  switch (cmd) {
    case 'C': case '!': case '-': want(1); return;
    case 'p': want(2); return;
    case '(': want(3); return;
    default: return;
  }
}

void Reader::run_params() {
  const auto p = [this](int i) { return static_cast<int>(params_[i]); };
  const auto skip = [this](std::uint64_t n) {
    if (n > 0) {
      skip_ = n;
      state_ = State::skip;
    }
  };
  if (prefix_ == ESC) {
    switch (cmd_) {
      case 'E': case 'G': style_.bold = p(0) & 1; return;
      case '!':
        // ESC ! packs the styles into bits: 0x08 bold, 0x10 double height, 0x20 double width, 0x80
        // underline. For example, 0x38 gives bold text two cells wide and two high.
        style_.bold = p(0) & 0x08;
        style_.height = (p(0) & 0x10) ? 2 : 1;
        style_.width = (p(0) & 0x20) ? 2 : 1;
        style_.underline = p(0) & 0x80;
        return;
      case '-': style_.underline = (p(0) & 0x03) != 0; return;
      // Uses the remainder by 48, capped at 2, so 1 and '1' (49) both centre.
      case 'a': align_ = std::min(p(0) % 48, 2); return;
      case 'd': feed_dots(p(0) * line_spacing_); return;
      case 'J': feed_dots(p(0)); return;
      case '3': line_spacing_ = p(0); return;
      case 't': set_code_page(p(0)); return;
      // A value with remainder 1 by 48, such as 1 or '1' (49), kicks pin 5; every other value
      // kicks pin 2.
      case 'p': kick(p(0) % 48 == 1 ? 5 : 2); return;
      // The length is the column count times 1 for modes 0 and 1, or times 3 otherwise: 400
      // columns in mode 33 skip 1200 bytes.
      case '*': skip(static_cast<std::uint64_t>(p(1) + p(2) * 256) * ((p(0) == 0 || p(0) == 1) ? 1 : 3)); return;
      default: return;
    }
  }
  if (prefix_ == GS) {
    switch (cmd_) {
      case '!':
        // Width comes from the high nibble and height from the low one, each 0–7 meaning 1–8
        // cells, so 0x11 doubles both.
        style_.width = ((p(0) >> 4) & 0x07) + 1;
        style_.height = (p(0) & 0x07) + 1;
        return;
      case 'B': style_.reverse = p(0) & 1; return;
      case 'V':
        // A first byte of 65 or more takes one more byte, so the second pass has have_ == 2 and
        // feeds that many dots before cutting.
        if (have_ == 1 && p(0) >= 65) return want(2);  // the function B forms carry a feed amount
        if (have_ == 2) feed_dots(p(1));
        cut();
        return;
      case 'k':
        // Forms 0–6 end their data with a NUL; higher forms give a length byte, which is read on a
        // second pass.
        if (p(0) <= 6) {
          state_ = State::skip_nul;
          return;
        }
        if (have_ == 1) return want(2);
        skip(p(1));
        return;
      case '(': skip(p(1) + p(2) * 256u); return;
      case '*': skip(static_cast<std::uint64_t>(p(0)) * p(1) * 8); return;
      case 'v':
        skip(static_cast<std::uint64_t>(p(2) + p(3) * 256) * static_cast<std::uint64_t>(p(4) + p(5) * 256));
        return;
      case '8':
        skip(static_cast<std::uint64_t>(p(1)) | static_cast<std::uint64_t>(p(2)) << 8 |
             static_cast<std::uint64_t>(p(3)) << 16 | static_cast<std::uint64_t>(p(4)) << 24);
        return;
      default: return;
    }
  }
  if (prefix_ == DLE) {
    switch (cmd_) {
      case 0x04:
        // Real-time status: online, paper present, drawer closed.
        if (reply_) reply_(0x12);
        return;
      case 0x14:
        if (have_ == 1) {
          // Function 8 collects seven more bytes and functions 1–7 collect two more; any other
          // function ends here.
          if (p(0) == 8) return want(8);
          if (p(0) >= 1 && p(0) <= 7) return want(3);
          return;
        }
        if (p(0) == 1) kick(p(1) == 1 ? 5 : 2);
        return;
      default: return;
    }
  }
  if (prefix_ == FS && cmd_ == '(') skip(p(1) + p(2) * 256u);
}

void Reader::reset() {
  flush_text();
  style_ = {};
  align_ = 0;
  line_spacing_ = 30;
  set_code_page(-1);
}

void Reader::set_code_page(int n) {
  // Bytes already received belong to the old table, so they are decoded before the table changes.
  flush_text();
  std::string name = n < 0 ? std::string() : code_page_name(n);
  if (n >= 0 && name.empty()) return;  // a table we do not know: keep the current one
  if (name == code_page_) return;
  if (iconv_) iconv_close(as_iconv(iconv_));
  iconv_ = nullptr;
  code_page_.clear();
  if (name.empty()) return;
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  // If iconv cannot open the table, decoding falls back to UTF-8, and code_page_, already cleared,
  // stays empty to match.
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  iconv_ = reinterpret_cast<void*>(cd);
  code_page_ = std::move(name);
}

void Reader::flush_text() { decode(true); }

void Reader::decode(bool final) {
  if (pending_.empty()) return;
  std::size_t i = 0;
  if (!iconv_) {
    while (i < pending_.size()) {
      const auto b = static_cast<unsigned char>(pending_[i]);
      const int len = utf8_length(b);
      if (len == 0) {
        put_char(kReplacement);
        ++i;
        continue;
      }
      if (i + static_cast<std::size_t>(len) > pending_.size()) {
        if (!final) break;  // the rest of the character is still on its way
        put_char(kReplacement);
        ++i;
        continue;
      }
      // The lead byte keeps its low 7 − len bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three
      // and 0x07 for four.
      char32_t c = len == 1 ? b : b & (0x7F >> len);
      bool ok = true;
      for (int k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(pending_[i + k]);
        if ((cont & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (cont & 0x3F);
      }
      // Overlong forms, values past U+10FFFF and surrogates are rejected. Only the lead byte is
      // consumed, so E0 80 80, which decodes to 0, yields three replacement characters.
      if (!ok || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
          (c >= 0xD800 && c <= 0xDFFF)) {
        put_char(kReplacement);
        ++i;
        continue;
      }
      put_char(c);
      i += static_cast<std::size_t>(len);
    }
  } else {
    // The tables we open are single-byte: one byte in, one character out.
    while (i < pending_.size()) {
      char* in = pending_.data() + i;
      std::size_t in_left = 1;
      char32_t c = 0;
      char* out = reinterpret_cast<char*>(&c);
      std::size_t out_left = sizeof c;
      if (iconv(as_iconv(iconv_), &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
          out_left != 0) {
        iconv(as_iconv(iconv_), nullptr, nullptr, nullptr, nullptr);
        c = kReplacement;
      }
      put_char(c);
      ++i;
    }
  }
  // Only consumed bytes are erased; an unfinished UTF-8 tail left by a non-final pass stays for
  // the next pass.
  pending_.erase(0, i);
}

void Reader::put_char(char32_t c) {
  const int cell = kCellWidth * style_.width;
  // The line wraps before a character would pass 576 dots, so 48 single-width or 24 double-width
  // cells fit. An empty line always takes its first character.
  if (line_width_ + cell > kPaperDots && line_width_ > 0) print_line(false);
  if (line_.runs.empty() || !(line_.runs.back().style == style_)) line_.runs.push_back({style_, {}});
  line_.runs.back().text.push_back(c);
  line_width_ += cell;
}

// A line feed prints the line; an empty one still moves the paper a line.
void Reader::print_line(bool force_empty) {
  if (line_.runs.empty()) {
    if (force_empty) feed_dots(line_spacing_);
    return;
  }
  int tallest = 1;
  for (const auto& run : line_.runs) tallest = std::max(tallest, run.style.height);
  Block block = std::move(line_);
  block.align = align_;
  // The height is the tallest cell plus any spacing beyond one cell: at spacing 30, a
  // double-height line takes 48 + 6 = 54 dots.
  block.height = tallest * kCellHeight + std::max(0, line_spacing_ - kCellHeight);
  line_ = Block{};
  line_.kind = Block::Kind::line;
  line_width_ = 0;
  add_block(std::move(block));
}

void Reader::feed_dots(int dots) {
  flush_text();
  if (!line_.runs.empty()) print_line(false);
  if (dots <= 0) return;
  // Example: with max_page_height 8192 and a page height of 8100, a feed of 200 adds 92 here and
  // carries 108 into a new block, which add_block puts on the next page.
  if (!page_.blocks.empty() && page_.blocks.back().kind == Block::Kind::feed) {
    // Feeds merge, so a stream of them costs no memory.
    const int room = limits_.max_page_height - page_.height;
    const int add = std::min(dots, std::max(room, 0));
    page_.blocks.back().height += add;
    page_.height += add;
    if (add == dots) return;
    dots -= add;
  }
  Block block;
  block.kind = Block::Kind::feed;
  block.height = std::min(dots, limits_.max_page_height);
  add_block(std::move(block));
}

void Reader::kick(int pin) {
  flush_text();
  if (!line_.runs.empty()) print_line(false);
  Block block;
  block.kind = Block::Kind::kick;
  block.height = kKickHeight;
  block.pin = pin;
  add_block(std::move(block));
}

void Reader::add_block(Block&& block) {
  if (dropping_) return;
  // The first block of a page is always taken, so one oversized block cannot be stuck in front of
  // an empty page.
  const bool full = !page_.blocks.empty() && (page_.height + block.height > limits_.max_page_height ||
                                              page_.blocks.size() >= limits_.max_blocks);
  if (full) {
    // With max_pages 8, seven pages have been handed over when the eighth fills. That page is
    // marked truncated and kept, and everything after it is dropped until a cut or finish.
    if (pages_in_receipt_ + 1 >= limits_.max_pages) {
      page_.truncated = true;
      dropping_ = true;
      return;
    }
    end_page(false, false);
  }
  page_.height += block.height;
  page_.blocks.push_back(std::move(block));
}

void Reader::cut() {
  flush_text();
  if (!line_.runs.empty()) print_line(false);
  // A cut with nothing printed since the last cut produces no page.
  if (!page_.blocks.empty()) end_page(true, true);
  pages_in_receipt_ = 0;
  dropping_ = false;
}

void Reader::end_page(bool last, bool by_cut) {
  page_.index = ++pages_in_receipt_;
  page_.last = last;
  page_.cut = by_cut;
  Page done = std::move(page_);
  page_ = Page{};
  if (sink_) sink_(std::move(done));
}

}  // namespace halvo_pos::virtual_printer
