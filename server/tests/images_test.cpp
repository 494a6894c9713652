/*
 * Exercises the server's image upload and data-file routes end to end against a running server
 * process from the DemoShop fixture. The Images fixture adds an upload helper that posts raw bytes
 * to /upload with an optional content type and bearer token, so each test controls exactly which
 * credentials and type reach the server. The tests check byte-exact round trips and caching
 * headers, the refusals for bad ids, types, sizes and methods, and that /files and /images never
 * serve anything that resolves outside their own directories, whether through dot segments,
 * encodings or symlinks.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include "fixture.hpp"

namespace halvo_test {
namespace {

namespace fs = std::filesystem;

// Lower-case hex only, with version digit 4 and variant digit 8, 9, a or b; an id issued in upper
// case would fail this match, while the test below still expects an upper-case request to find the
// image.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Casting to unsigned char first keeps std::toupper defined for bytes above 127.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Images : public DemoShop {
 protected:
  // An empty type or bearer leaves that header out entirely, which the refusal cases rely on to
  // test a missing Content-Type and missing credentials.
  Response upload(const std::string& bytes, const std::string& type, const std::string& bearer, const Headers& extra = {}) {
    Headers h = extra;
    if (!type.empty()) h.emplace_back("Content-Type", type);
    if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
    // The staff session header goes only with the fixture's own token, so a forged or absent token
    // is sent without it.
    if (bearer == token) h.emplace_back("X-Staff-Session", staff);
    return http(server->port(), "POST", "/upload", bytes, h);
  }
  // The origin the server is expected to put in front of /upload?id= in the url field of an upload
  // answer.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(Images, UploadedBytesComeBackExactlyWithLongLivedHeaders) {
  // Every byte value, NUL included, so nothing on the way treats it as text.
  std::string png = "\x89PNG\r\n\x1a\n";
  // The body is the 8-byte PNG signature followed by all 256 byte values, 264 bytes in all,
  // compared byte for byte on return.
  for (int i = 0; i < 256; ++i) png.push_back(static_cast<char>(i));
  auto up = upload(png, "image/png", token);
  ASSERT_EQ(up.status, 201) << up.body;
  std::string id = up.js()["id"];
  EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
  EXPECT_EQ(up.js()["url"], base() + "/upload?id=" + id);

  // No sign-in: an <img> sends no Authorization header. Any letter case of the id.
  for (const auto& asked : {id, upper(id)}) {
    // No token is passed, matching how an image tag fetches the picture.
    auto got = server->get("/upload?id=" + asked);
    ASSERT_EQ(got.status, 200) << asked;
    EXPECT_EQ(got.body, png);
    EXPECT_EQ(got.header("content-type"), "image/png");
    EXPECT_EQ(got.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(got.header("x-content-type-options"), "nosniff");
    // The ETag is the quoted id, so the If-None-Match request below reuses it to get a 304 with an
    // empty body.
    EXPECT_EQ(got.header("etag"), "\"" + id + "\"");
    EXPECT_FALSE(got.has_header("content-security-policy"));
  }
  auto again = server->get("/upload?id=" + id, "", {{"If-None-Match", "\"" + id + "\""}});
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());

  // A stored SVG is shown, but can never run script.
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>";
  // A mixed-case type with a parameter must come back as the bare lower-case type.
  auto up_svg = upload(svg, "Image/SVG+XML; charset=utf-8", token);
  ASSERT_EQ(up_svg.status, 201) << up_svg.body;
  auto got_svg = server->get("/upload?id=" + up_svg.js()["id"].get<std::string>());
  EXPECT_EQ(got_svg.body, svg);
  EXPECT_EQ(got_svg.header("content-type"), "image/svg+xml");
  EXPECT_EQ(got_svg.header("content-security-policy"), "default-src 'none'; style-src 'unsafe-inline'; sandbox");

  // The desktop host's page uploads across origins; any page may show the picture.
  auto cross = upload("GIF89a", "image/gif", token, {{"Origin", "halvo://localhost"}});
  EXPECT_EQ(cross.status, 201);
  EXPECT_EQ(cross.header("access-control-allow-origin"), "halvo://localhost");
  // A GET carrying a foreign Origin is still answered with 200.
  EXPECT_EQ(server->get("/upload?id=" + id, "", {{"Origin", "http://elsewhere.test"}}).status, 200);
}

TEST_F(Images, RefusedUploadsAndUnknownImages) {
  const std::string unknown = "3f2b8c1e-9d4a-4c6b-8e7f-1a2b3c4d5e6f";
  // Each target must give 404: an unknown but well-formed id, malformed ids (too short, braced,
  // version 6, no hyphens), an empty or missing id, a traversal attempt and a url parameter.
  for (const std::string& target :
       {"/upload?id=" + unknown, std::string("/upload?id=not-a-uuid"), std::string("/upload?id="), std::string("/upload"),
        "/upload?id=" + unknown.substr(1), "/upload?id={" + unknown + "}", std::string("/upload?id=3f2b8c1e-9d4a-6c6b-8e7f-1a2b3c4d5e6f"),
        std::string("/upload?id=3f2b8c1e9d4a4c6b8e7f1a2b3c4d5e6f"), std::string("/upload?id=..%2F..%2Fhalvo.db"),
        // Never fetched: that would make the service an open proxy.
        std::string("/upload?url=http%3A%2F%2F127.0.0.1%3A1%2Fpicture.png")}) {
    auto r = server->get(target);
    EXPECT_EQ(r.status, 404) << target;
    // A miss must not carry the year-long immutable cache header, so it is not cached as if final.
    EXPECT_NE(r.header("cache-control"), "public, max-age=31536000, immutable") << target;
  }

  // The length argument of 16 keeps the embedded NUL byte; resize then pads with 'x' to 5 << 20 =
  // 5,242,880 bytes.
  std::string five_mib = std::string("RIFF\xF4\xFF\x4F\0WEBPVP8 ", 16);
  five_mib.resize(5 << 20, 'x');
  struct Case {
    const char* what;
    std::string body, type, bearer;
    int status;
  };
  // image/jpeg2000 shows the type must match as a whole, not by prefix; the last two rows put the
  // limit at exactly 5 MiB, with one byte more refused.
  const std::vector<Case> cases = {
      {"not signed in", "GIF89a", "image/gif", "", 401},
      {"bad token", "GIF89a", "image/gif", "not-a-token", 401},
      {"not an image type", "hello", "text/plain", token, 415},
      {"html", "<script>1</script>", "text/html", token, 415},
      {"no type", "GIF89a", "", token, 415},
      {"jpeg family lookalike", "GIF89a", "image/jpeg2000", token, 415},
      {"empty", "", "image/png", token, 422},
      {"one byte over 5 MiB", five_mib + "x", "image/webp", token, 413},
      {"exactly 5 MiB", five_mib, "image/webp", token, 201},
  };
  for (const auto& c : cases) {
    auto r = upload(c.body, c.type, c.bearer);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    // Every refusal must carry a non-empty JSON message.
    if (c.status >= 400) {
      EXPECT_FALSE(r.js().value("message", "").empty()) << c.what;
    }
  }
  // The limit's answer is readable by the terminal's page like any other.
  auto big = upload(five_mib + "x", "image/png", token, {{"Origin", "halvo://localhost"}});
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.header("access-control-allow-origin"), "halvo://localhost");
  EXPECT_EQ(http(server->port(), "PUT", "/upload", "GIF89a", {{"Authorization", "Bearer " + token}}).status, 405);
  // Other routes keep their 1 MiB limit.
  EXPECT_EQ(http(server->port(), "PUT", "/pos/settings", std::string(2 << 20, ' '), {{"Authorization", "Bearer " + token}}).status, 413);
}

TEST_F(Images, DataFilesAreServedOnlyFromInsideTheirDirectories) {
  const fs::path data = dir.path();
  // Builds a menu image, a logo, a secret outside files/, and three symlinks: one staying inside,
  // one pointing at ../secret.txt and one at the outside directory.
  fs::create_directories(data / "files/menu");
  fs::create_directories(data / "images");
  fs::create_directories(data / "outside");
  std::ofstream(data / "files/menu/cake.png", std::ios::binary) << std::string("\x89PNG\0cake", 9);
  std::ofstream(data / "images/logo.svg") << "<svg/>";
  std::ofstream(data / "secret.txt") << "token-secret-ish";
  std::ofstream(data / "outside/secret.png") << "outside";
  fs::create_symlink("menu/cake.png", data / "files/alias.png");
  fs::create_symlink("../secret.txt", data / "files/escape.png");
  fs::create_symlink(data / "outside", data / "files/elsewhere");

  auto cake = server->get("/files/menu/cake.png");
  ASSERT_EQ(cake.status, 200);
  EXPECT_EQ(cake.body, std::string("\x89PNG\0cake", 9));
  EXPECT_EQ(cake.header("content-type"), "image/png");
  EXPECT_EQ(cake.header("x-content-type-options"), "nosniff");
  // A link resolving inside files/ serves the same bytes.
  EXPECT_EQ(server->get("/files/alias.png").body, cake.body);  // a link that stays inside is fine
  auto logo = server->get("/images/logo.svg");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.header("content-type"), "image/svg+xml");
  EXPECT_NE(logo.header("content-security-policy").find("sandbox"), std::string::npos);
  // Reuses whatever ETag the server sent; its format is not assumed here.
  auto same = server->get("/files/menu/cake.png", "", {{"If-None-Match", cake.header("etag")}});
  EXPECT_EQ(same.status, 304);

  // Covers plain and percent-encoded dot segments in either case, encoded slash and backslash, a
  // doubled slash, an encoded NUL, both escaping symlinks, directories, a missing file and a
  // hidden name.
  for (const char* target :
       {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/menu/%2E%2E/%2e%2e/secret.txt", "/images/../files/menu/cake.png",
        "/files/..%2fsecret.txt", "/files/..%5csecret.txt", "/files//etc/passwd", "/files/%2fetc%2fpasswd",
        "/files/menu/cake.png%00.txt", "/files/escape.png", "/files/elsewhere/secret.png",
        "/files/menu", "/files/", "/files/missing.png", "/images/.hidden.png"}) {
    auto r = server->get(target);
    EXPECT_EQ(r.status, 404) << target;
    // The body is checked too, so a 404 that echoed the file contents would still fail.
    EXPECT_EQ(r.body.find("token-secret-ish"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << target;
  }
}

}  // namespace
}  // namespace halvo_test
