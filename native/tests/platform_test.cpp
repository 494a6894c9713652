/*
 * Tests the platform layer. The pieces are the embedded asset table (lookup fallbacks, Brotli
 * decompression, content typing), the Content-Security-Policy string, permission decisions, the
 * cookie jar with its file persistence, the background worker and the service-origin filter. The
 * Table helper compresses in-memory files into assets::Asset entries so lookup and decompress see
 * the same shape of data as a real table. Most other tests call one function with a case table and
 * stream the input on failure. The Worker tests use promises to make sure chosen jobs have run, or
 * started, before the worker's scope ends, because destruction decides which jobs still run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brotli/encode.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/assets.hpp"
#include "platform/csp.hpp"
#include "platform/cookies.hpp"
#include "platform/permissions.hpp"
#include "platform/service_hint.hpp"
#include "platform/worker.hpp"
#include "support.hpp"

using namespace halvo_pos::platform;
using halvo_pos::test::Bytes;

namespace {

// Owns the compressed blobs and the paths that the Asset entries refer to. A Table must therefore
// outlive any use of its entries.
struct Table {
  std::vector<Bytes> blobs;
  std::vector<std::string> paths;
  std::vector<assets::Asset> entries;

  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, content] : files) {
      // The buffer is sized from BrotliEncoderMaxCompressedSize plus slack. `size` goes in as the
      // capacity, comes back as the compressed length, and the buffer is then trimmed to it.
      Bytes out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
      std::size_t size = out.size();
      // Quality 5 with the default window. Any valid Brotli stream serves, since the tests only
      // need decompress to reverse it.
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
      out.resize(size);
      blobs.push_back(std::move(out));
      paths.push_back(path);
    }
    // Entries are built only after both vectors are complete, so no later push_back can move
    // storage that an entry's pointer or path refers to.
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      // The last field is the uncompressed length, taken from the source text rather than from the
      // blob.
      entries.push_back({paths[i], blobs[i].data(), blobs[i].size(), files[i].second.size()});
    }
  }
};

}  // namespace

// The expected resolutions are: an exact match; one trailing slash dropped; ".html" added;
// "/index.html" added for a directory; otherwise the entry page. The "/_redirects" asset is only a
// file here, so its rule never applies.
TEST(Assets, LookupFallbacks) {
  Table t({{"/index.html", "<!doctype html><p>app"},
           {"/assets/index-1a2b.js", "export {}"},
           {"/about.html", "<p>about"},
           {"/docs/index.html", "<p>docs"},
           {"/version.json", "{\"version\":\"0.1.0\"}"},
           {"/_redirects", "/version /version.json 200"}});
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-1a2b.js", "/assets/index-1a2b.js"},
      {"/assets/index-1a2b.js/", "/assets/index-1a2b.js"},  // one trailing slash removed
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/tables", "/index.html"},  // client routes load the application
      {"/discount/17", "/index.html"},
      {"/version", "/index.html"},  // no rewrite rules: the entry page, not the version record
      {"/version.json", "/version.json"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& [path, expect] : cases) {
    const assets::Asset* a = assets::lookup(t.entries, path);
    ASSERT_NE(a, nullptr) << path;
    EXPECT_EQ(a->path, expect) << path;
  }
  // "/about" resolves to "/about.html", so this checks that decompression reverses what Table
  // compressed.
  const auto bytes = assets::decompress(*assets::lookup(t.entries, "/about"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "<p>about");
}

TEST(Assets, CorruptEntryIsAnErrorNotACrash) {
  const Bytes junk{1, 2, 3, 4};
  // Four junk bytes that claim 100 bytes of output make decompress report failure instead of
  // returning data.
  const assets::Asset bad{"/x.js", junk.data(), junk.size(), 100};
  EXPECT_FALSE(assets::decompress(bad));
}

// Extensions match regardless of case (".CSS"). Without a known extension the leading bytes
// decide: the PNG and JPEG signatures, markup after leading spaces, JSON, SVG. Anything else is
// application/octet-stream.
TEST(Assets, ContentTypes) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-Zsh93ZLq.js", "", "text/javascript"},
      {"/assets/index.CSS", "", "text/css"},
      {"/version.json", "", "application/json"},
      {"/logo.png", "", "image/png"},
      {"/images/a.jpeg", "", "image/jpeg"},
      {"/svg/x.svg", "", "image/svg+xml"},
      {"/favicon.ico", "", "image/vnd.microsoft.icon"},
      {"/fonts/Inter.ttf", "", "font/ttf"},
      {"/videos/clip.mp4", "", "video/mp4"},
      // No telling extension: the content decides.
      {"/_redirects", "/version /version.json 200", "application/octet-stream"},
      {"/favicon/icon", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/photo", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/page", "  <!DOCTYPE html><html>", "text/html"},
      {"/data", "{\"a\":1}", "application/json"},
      {"/art", "<svg xmlns=''/>", "image/svg+xml"},
      {"/.vite/x.v2/manifest", "[]", "application/json"},
  };
  for (const auto& [path, content, type] : cases) {
    const Bytes bytes(content.begin(), content.end());
    EXPECT_EQ(assets::content_type(path, bytes), type) << path;
  }
}

TEST(ContentSecurityPolicy, DirectivesInOrder) {
  // Exact equality pins the directive order, the separators and where the image origins go: after
  // blob: and before the local hosts. With an empty second argument no service origin appears
  // anywhere.
  EXPECT_EQ(content_security_policy("https://img1.example https://img2.example", ""),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: data: blob: https://img1.example https://img2.example http://127.0.0.1:* http://localhost:*; "
            "font-src 'self' data:; "
            "connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*; "
            "frame-src 'none'; object-src 'none'; base-uri 'self'");
  // A service origin is appended at the end of both img-src and connect-src, before each
  // semicolon.
  const std::string with_service = content_security_policy("", "http://192.168.1.10:8080");
  EXPECT_NE(with_service.find("img-src 'self' asset: data: blob: http://127.0.0.1:* http://localhost:* http://192.168.1.10:8080;"), std::string::npos);
  EXPECT_NE(with_service.find("ws://localhost:* http://192.168.1.10:8080;"), std::string::npos);
}

TEST(Permissions, Table) {
  using permissions::Decision;
  // Named app commands are allowed as commands, and a listed set of plugin operations goes to the
  // host. Every other "plugin:" operation is denied, and any other name is unknown. Matching is
  // case-sensitive, so "Print_receipt" is unknown.
  const std::pair<std::string, Decision> cases[] = {
      {"print_receipt", Decision::command},
      {"list_serial_ports", Decision::command},
      {"discover_network_hardware", Decision::command},
      {"plugin:process|restart", Decision::host},
      {"plugin:updater|download_and_install", Decision::host},
      {"plugin:window|title", Decision::host},
      {"plugin:window|is_fullscreen", Decision::host},
      {"plugin:app|version", Decision::host},
      {"plugin:process|exit", Decision::denied},
      {"plugin:window|close", Decision::denied},
      {"plugin:window|set_size", Decision::denied},
      {"plugin:window|hide", Decision::denied},
      {"plugin:fs|read_file", Decision::denied},
      {"plugin:anything|else", Decision::denied},
      {"Print_receipt", Decision::unknown},
      {"rm -rf", Decision::unknown},
  };
  for (const auto& [op, decision] : cases) EXPECT_EQ(permissions::decide(op), decision) << op;
}

TEST(Cookies, JarSetExpireAndPersist) {
  // The directory name includes the process id, so parallel test processes do not share a cookie
  // file.
  const auto dir = std::filesystem::temp_directory_path() / ("halvo-cookies-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cookies.json").string();
  // A fixed millisecond clock keeps every expiry comparison deterministic. All expiries below are
  // offsets from it.
  const std::int64_t now = 1'800'000'000'000;

  cookies::Jar jar;
  jar.set("token", {"a.b.c", now + 60'000}, now);
  jar.set("language", {"ar", now + 86'400'000}, now);
  jar.set("session", {"only-while-running", std::nullopt}, now);
  jar.set("gone", {"x", now - 1}, now);  // an expiry in the past deletes
  EXPECT_EQ(jar.all().size(), 3u);
  // save returns a success flag, and the file it writes must be readable only by its owner (0600).
  ASSERT_TRUE(cookies::save(jar, file));

  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Loading takes a current time and drops both session cookies (no expiry) and cookies already
  // expired at that time.
  const cookies::Jar back = cookies::load(file, now);
  EXPECT_EQ(back.all().size(), 2u);  // the session cookie ends with the program
  EXPECT_EQ(back.all().at("token").value, "a.b.c");
  // At now+120,000 the token, which expires at now+60,000, is gone, while the language cookie,
  // which expires at now+86,400,000, remains: one cookie.
  EXPECT_EQ(cookies::load(file, now + 120'000).all().size(), 1u);  // the token has expired by then

  // An expiry of 0 lies in the past, so this set removes the cookie.
  jar.set("token", {"", 0}, now);  // the page deletes the token
  EXPECT_EQ(jar.all().count("token"), 0u);
  // A missing file yields an empty jar rather than an error.
  EXPECT_TRUE(cookies::load((dir / "missing.json").string(), now).all().empty());
  std::filesystem::remove_all(dir);
}

TEST(Cookies, JsonIsSafeToEmbedInAScript) {
  cookies::Jar jar;
  // The value mixes a closing script tag, U+2028, both quote kinds and a backslash. The JSON must
  // still be one line that contains no raw U+2028.
  jar.set("n", {"</script>\u2028\"'\\", std::nullopt}, 0);
  const std::string json = jar.to_json();
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(json.find("\xe2\x80\xa8"), std::string::npos);  // U+2028 is escaped
}

TEST(Cookies, TokenExpiry) {
  // {"sub":"1","exp":1900000000} in base64url, then a signature part.
  EXPECT_EQ(cookies::token_expiry_ms("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIiwiZXhwIjoxOTAwMDAwMDAwfQ.sig"),
            1'900'000'000'000);
  // A string without the dot-separated parts, or with a middle part that is not base64url, yields
  // no expiry.
  EXPECT_EQ(cookies::token_expiry_ms("not-a-token"), std::nullopt);
  EXPECT_EQ(cookies::token_expiry_ms("a.%%%.c"), std::nullopt);
}

TEST(Worker, RunsJobsInOrderOffTheCallersThreadOneAtATime) {
  std::vector<int> order;
  std::promise<std::thread::id> ran_on;
  std::promise<void> last;
  {
    // One worker thread runs posted jobs first-in first-out.
    Worker worker;
    // The first job is slow; the ones after it wait and keep their order.
    worker.post([&] {
      ran_on.set_value(std::this_thread::get_id());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      order.push_back(0);
    });
    for (int i = 1; i <= 5; ++i) worker.post([&order, i] { order.push_back(i); });
    worker.post([&] { last.set_value(); });
    // Waiting for the last job ensures every job has run before the worker is destroyed.
    // Destruction drops jobs still queued, as the next test shows.
    last.get_future().wait();
  }
  // The first job recorded its thread id, which must differ from the test thread's id.
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Worker, ClosingWaitsForTheRunningJobAndDropsTheRest) {
  std::atomic<int> finished{0};
  std::promise<void> started;
  {
    Worker worker;
    worker.post([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++finished;
    });
    worker.post([&] { finished += 10; });
    // Waiting until the first job has started ensures it is running when the worker is destroyed.
    // Without this wait it could be dropped too, and `finished` would be 0.
    started.get_future().wait();
  }
  // 1 rather than 11: destruction waited for the running job and discarded the queued one.
  EXPECT_EQ(finished, 1);
}

TEST(ServiceHint, OnlyBareOriginsThePageCouldReachAnyway) {
  // A whitespace-separated list of extra plain-http origins the page is allowed to reach. A double
  // space between entries is accepted.
  const std::string_view extra = "http://192.168.1.10:8080  http://pos.shop.lan";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"HTTP://LocalHost:9000", "http://localhost:9000"},
      {"https://pos.example.com", "https://pos.example.com"},
      {"http://192.168.1.10:8080", "http://192.168.1.10:8080"},
      {"http://POS.shop.lan/", "http://pos.shop.lan"},
      // Plain http elsewhere would widen what the page may reach.
      {"http://192.168.1.11:8080", std::nullopt},
      {"http://pos.example.com", std::nullopt},
      {"http://127.0.0.2:8080", std::nullopt},
      // Not a bare origin.
      {"http://127.0.0.1:8080/api", std::nullopt},
      {"http://127.0.0.1:8080/?x=1", std::nullopt},
      {"http://127.0.0.1:8080/#a", std::nullopt},
      {"https://user:pw@pos.example.com", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
      {"https://pos.example.com\"-alert(1)-\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(service_hint::origin(value, extra), expected) << value;
  }
  // script_value produces a script literal: `null` when there is no origin, otherwise the origin
  // in double quotes.
  EXPECT_EQ(service_hint::script_value(std::nullopt), "null");
  EXPECT_EQ(service_hint::script_value("http://127.0.0.1:8080"), "\"http://127.0.0.1:8080\"");
}
