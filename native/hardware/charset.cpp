#include "hardware/charset.hpp"

#include <glib.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/fmt.hpp"

namespace halvo_pos::hardware::charset {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// glibc transliterates by the thread's LC_CTYPE: in plain "C" it knows next to
// nothing ("Ł" becomes "?"), and a shop's own locale would make the same
// receipt print differently on two tills. C.UTF-8 gives one answer everywhere.
locale_t transliteration_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

class LocaleScope {
 public:
  explicit LocaleScope(locale_t locale) : previous_(locale ? uselocale(locale) : nullptr) {}
  ~LocaleScope() {
    if (previous_) uselocale(previous_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t previous_;
};

// Characters with no column of their own, which may rightly convert to nothing.
bool zero_width(gunichar c) { return g_unichar_ismark(c) || g_unichar_type(c) == G_UNICODE_FORMAT; }

// A converted byte that a printer would read as a command rather than a glyph.
bool control_byte(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x20 || u == 0x7F;
}

}  // namespace

const CodePage* find(std::string_view name) {
  const auto it = std::find_if(kCodePages.begin(), kCodePages.end(), [&](const CodePage& p) { return p.name == name; });
  return it == kCodePages.end() ? nullptr : &*it;
}

std::string names() {
  std::string out(kUtf8);
  for (const auto& page : kCodePages) {
    out += ", ";
    out += page.name;
  }
  return out;
}

Result<Encoder> Encoder::open(const CodePage* page) {
  Encoder encoder;
  if (!page) return encoder;
  const std::string target = std::string(page->iconv_name) + "//TRANSLIT";
  encoder.cd_ = iconv_open(target.c_str(), "UTF-8");
  if (encoder.cd_ == kNoConverter) {
    return fail(util::fmt::format("Character set {} is not available: {}", page->name, std::strerror(errno)));
  }
  encoder.page_ = page;
  return encoder;
}

Encoder::Encoder(Encoder&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)), cd_(std::exchange(other.cd_, kNoConverter)) {}

Encoder& Encoder::operator=(Encoder&& other) noexcept {
  std::swap(page_, other.page_);
  std::swap(cd_, other.cd_);
  return *this;
}

Encoder::~Encoder() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

std::string Encoder::encode(std::string_view utf8) const {
  if (!page_) return std::string(utf8);
  if (utf8.empty()) return {};

  // A stray invalid byte becomes U+FFFD (printed as "?") instead of ending the
  // text; composing lets "e" plus a combining acute print as the page's "é".
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  gchar* composed = g_utf8_normalize(valid, -1, G_NORMALIZE_NFC);
  g_free(valid);
  if (!composed) return std::string(utf8.size(), '?');

  std::string out;
  out.reserve(utf8.size());
  const LocaleScope scope(transliteration_locale());
  // One character at a time: a character the page lacks costs only itself.
  for (const gchar* p = composed; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c < 0x80) {  // every page here keeps ASCII where it is
      out.push_back(static_cast<char>(c));
      continue;
    }
    char* in = const_cast<char*>(p);
    std::size_t in_left = static_cast<std::size_t>(g_utf8_next_char(p) - p);
    char buf[64];
    char* o = buf;
    std::size_t o_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
    const std::string_view got(buf, static_cast<std::size_t>(o - buf));
    if (r == static_cast<std::size_t>(-1) || std::any_of(got.begin(), got.end(), control_byte)) {
      out.push_back('?');
    } else if (got.empty()) {
      if (!zero_width(c)) out.push_back('?');
    } else {
      out.append(got);
    }
  }
  g_free(composed);
  return out;
}

}  // namespace halvo_pos::hardware::charset
