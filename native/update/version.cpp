/*
 * Parses and orders semantic versions, and checks whether a version string can name a single
 * directory. parse_version drops a leading 'v' and any build metadata. It then splits the core
 * into three numbers without leading zeros, and the pre-release into dot-separated identifiers.
 * compare orders the core numbers, places a pre-release below its release, then compares
 * identifiers field by field.
 */
#include "update/version.hpp"

#include <charconv>

namespace halvo_pos::update {
namespace {

std::optional<unsigned long long> number(std::string_view s) {
  // Leading zeros are rejected ("01" fails), but "0" itself is accepted.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole string must be digits; from_chars also fails on values too large for unsigned long
  // long.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Empty pieces are kept, so "1..2" gives {"1", "", "2"}, which callers then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text, pre;
  // The first '-' ends the core, so later dashes belong to the pre-release: "1.2.3-rc-1" has
  // pre-release "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  const auto parts = split(core, '.');
  // Exactly three numbers are required, so "1.2" fails.
  if (parts.size() != 3) return std::nullopt;
  Version v;
  const auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      for (char ch : id) {
        if (!identifier_char(ch)) return std::nullopt;
      }
      v.pre.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    // Identifiers that read as numbers compare numerically: "rc.2" < "rc.10".
    const auto na = number(a.pre[i]), nb = number(b.pre[i]);
    if (na && nb) {
      if (auto c = *na <=> *nb; c != 0) return c;
    } else if (na || nb) {
      // A numeric identifier ranks below an alphanumeric one: "1.0.0-1" < "1.0.0-alpha".
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.pre[i] <=> b.pre[i]; c != 0) {
      return c;
    }
  }
  // When every shared field is equal, the longer list is greater: "1.0.0-rc" < "1.0.0-rc.1".
  return a.pre.size() <=> b.pre.size();
}

bool safe_for_path(std::string_view version) {
  // Length is capped at 64, and a leading '.' or '-' is rejected. Together with the ".." check
  // below, the name can never be "." or "..".
  if (version.empty() || version.size() > 64 || version[0] == '.' || version[0] == '-') return false;
  for (char c : version) {
    if (!(identifier_char(c) || c == '.')) return false;
  }
  return version.find("..") == std::string_view::npos;
}

}  // namespace halvo_pos::update
