/*
 * Checks that uploaded bytes begin the way the declared image type requires. The binary formats
 * must start with fixed signatures; for SVG, the text that may precede the first element is
 * skipped before looking for it.
 */
#include "domains/images/sniff.hpp"

#include <cctype>
#include <string>

namespace halvo_server {

namespace {

bool starts(std::string_view b, std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; }

// An SVG is text: after an optional byte-order mark, white space, an XML
// declaration, comments and a doctype, the first element is <svg.
bool svg(std::string_view b) {
  // A NUL byte means binary data, which is not SVG text.
  if (b.find('\0') != std::string_view::npos) return false;
  if (starts(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
  // The guard bounds the skipping to 64 constructs, so a file of endless comments leaves the loop
  // and then fails the <svg test.
  for (int guard = 0; guard < 64; ++guard) {
    while (!b.empty() && std::isspace(static_cast<unsigned char>(b.front()))) b.remove_prefix(1);
    std::string_view end;
    if (starts(b, "<?")) end = "?>";
    else if (starts(b, "<!--")) end = "-->";
    else if (b.size() >= 9 && (b[1] == '!') && starts(b, "<!")) end = ">";
    else break;
    auto at = b.find(end);
    if (at == std::string_view::npos) return false;
    b.remove_prefix(at + end.size());
  }
  // The element name must end after four characters, so <svgx is refused while <svg>, <svg/ and
  // <svg followed by white space pass.
  return starts(b, "<svg") && b.size() > 4 && (std::isspace(static_cast<unsigned char>(b[4])) || b[4] == '>' || b[4] == '/');
}

}  // namespace

bool image_matches_type(std::string_view type, std::string_view b) {
  if (type == "image/png") return starts(b, "\x89PNG\r\n\x1A\n");
  if (type == "image/jpeg") return starts(b, "\xFF\xD8\xFF");
  if (type == "image/gif") return starts(b, "GIF87a") || starts(b, "GIF89a");
  // RIFF keeps a four-byte size at offsets 4 to 7, so the WEBP tag sits at offset 8.
  if (type == "image/webp") return b.size() >= 12 && starts(b, "RIFF") && b.substr(8, 4) == "WEBP";
  if (type == "image/svg+xml") return svg(b);
  return false;
}

}  // namespace halvo_server
