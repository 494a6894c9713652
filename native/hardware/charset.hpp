#pragma once
// Printer character sets: which ESC/POS code page a printer is told to use and
// how the client's UTF-8 text becomes that page's bytes.
#include <iconv.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::hardware::charset {

struct CodePage {
  std::string_view name;      // the setting's value
  std::uint8_t escpos_table;  // n of ESC t n
  const char* iconv_name;     // as glibc's iconv knows it
  std::string_view languages;
};

// The setting's default: UTF-8 bytes as sent, and no page selected.
inline constexpr std::string_view kUtf8 = "utf8";

// Table numbers as in Epson's ESC t list, which most ESC/POS printers follow.
inline constexpr std::array<CodePage, 9> kCodePages = {{
    {"pc437", 0, "CP437", "English, the usual printer default"},
    {"pc850", 2, "CP850", "Western European"},
    {"pc858", 19, "CP858", "Western European with the euro sign"},
    {"pc852", 18, "CP852", "Central European"},
    {"pc866", 17, "CP866", "Cyrillic"},
    {"wpc1252", 16, "CP1252", "Western European, Windows"},
    {"pc737", 14, "CP737", "Greek"},
    {"iso8859_7", 15, "ISO-8859-7", "Greek, ISO"},
    {"pc857", 13, "CP857", "Turkish"},
}};

// Null for an unknown name (and for "utf8", which is no code page).
const CodePage* find(std::string_view name);

// "utf8, pc437, ..." : every accepted value, the default first.
std::string names();

// Turns UTF-8 text into the bytes the printer prints. Without a code page the
// text passes untouched. With one, every character gives one or more bytes of
// that page: itself, a transliteration ("€" as "EUR" where the page has no
// euro) or "?"; combining marks and invisible format characters give nothing
// after composition. All the pages are single-byte, so the size of the result
// is the number of columns it prints in.
class Encoder {
 public:
  Encoder() = default;
  // Null gives the pass-through encoder; fails only when iconv lacks the page.
  static Result<Encoder> open(const CodePage* page);

  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&& other) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  const CodePage* page() const { return page_; }
  std::string encode(std::string_view utf8) const;

 private:
  const CodePage* page_ = nullptr;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace halvo_pos::hardware::charset
