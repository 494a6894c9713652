/*
 * Escapes &, <, >, double and single quotes to entities, one character at a time; every other
 * byte, UTF-8 included, is copied unchanged.
 */
#include "common/html.hpp"

namespace halvo_server {

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace halvo_server
