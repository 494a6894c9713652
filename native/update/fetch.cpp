/*
 * Downloads update data over HTTPS with libcurl's blocking easy interface: fetch_text gathers a
 * small body in memory, and download streams a package into a file. Each call makes its own Easy
 * handle, applies the options in common, and installs a write callback. That callback's sink
 * struct carries state between chunks and is read again once curl_easy_perform returns. The sink's
 * flags are checked before the curl code, so a size limit or a disk error gets its own message
 * rather than libcurl's generic write error.
 */
#include "update/fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace halvo_pos::update {
namespace {

// Owns the easy handle for one transfer. The handle is null when curl_easy_init fails, and callers
// check for that. call_once makes curl_global_init run once per process, before the first handle.
struct Easy {
  CURL* handle;
  Easy() : handle([] {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
  }()) {}
  ~Easy() { curl_easy_cleanup(handle); }
};

// Only https is allowed for the first request and for every redirect, with at most 5 redirects.
// HTTP error statuses become failures, and NOSIGNAL keeps libcurl from using signals for its
// time-outs. An empty ca_file leaves libcurl's default trust store.
void common(CURL* c, const std::string& url, const FetchOptions& o) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o.timeout_ms);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "halvo-pos-updater");
  if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
}

// For example, ("update manifest") gives "The update manifest could not be downloaded: " followed
// by libcurl's text for the code.
std::string describe(CURLcode code, const char* what) {
  return std::string("The ") + what + " could not be downloaded: " + curl_easy_strerror(code);
}

// too_big separates a refusal by size from other failures, since both end the transfer as a curl
// write error.
struct TextSink {
  std::string body;
  std::size_t max;
  bool too_big = false;
};

// Returning fewer bytes than offered makes libcurl abort. The limit applies to the running total:
// with max at 1 MiB and 1,048,000 bytes held, a 1,000-byte chunk is refused whole.
size_t to_text(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  if (sink->body.size() + size * n > sink->max) {
    sink->too_big = true;
    return 0;
  }
  sink->body.append(data, size * n);
  return size * n;
}

// started makes the length report happen once, and failed marks a disk write error. written counts
// every byte offered, including a refused chunk.
struct FileSink {
  int fd;
  const DownloadEvents* events;
  CURL* handle;
  bool started = false;
  bool failed = false;
  std::uint64_t written = 0;
};

constexpr std::uint64_t kMaxPackage = std::uint64_t{1} << 30;  // no release is near 1 GiB

size_t to_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  if (!sink->started) {
    sink->started = true;
    curl_off_t length = -1;
    // The value stays -1 when the server announced no length, and that is passed on as nullopt.
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (sink->events->started) {
      sink->events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
  }
  const size_t total = size * n;
  sink->written += total;
  // The count is raised before writing, so a chunk that crosses 1 GiB is refused and none of it is
  // written. failed stays false, so the result reports the curl code.
  if (sink->written > kMaxPackage) return 0;
  // write may store less than asked, so the loop repeats until the whole chunk is on disk.
  for (size_t done = 0; done < total;) {
    const ssize_t w = ::write(sink->fd, data + done, total - done);
    if (w < 0) {
      sink->failed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  if (sink->events->progress) sink->events->progress(total);
  return total;
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, const FetchOptions& options, std::size_t max_bytes) {
  Easy easy;
  if (!easy.handle) return fail("The update check cannot start");
  TextSink sink{{}, max_bytes};
  common(easy.handle, url, options);
  // Here timeout_ms bounds the whole transfer as well as the connect.
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, to_text);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy.handle);
  if (sink.too_big) return fail("The update manifest is too large");
  if (code != CURLE_OK) return fail(describe(code, "update manifest"));
  return std::move(sink.body);
}

Status download(const std::string& url, const std::string& path, const FetchOptions& options,
                const DownloadEvents& events) {
  Easy easy;
  if (!easy.handle) return fail("The update download cannot start");
  // The file is created or truncated, readable only by its owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("The update package cannot be stored");
  FileSink sink{fd, &events, easy.handle};
  common(easy.handle, url, options);
  // A stalled transfer fails; a slow but moving one may take as long as it needs.
  curl_easy_setopt(easy.handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPackage));
  curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // A transfer slower than 1 byte/s for timeout_ms/1000 seconds aborts. For example, 10000 gives
  // 10 seconds, and 500 gives 0, which max raises to 1.
  curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, options.timeout_ms / 1000));
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy.handle);
  // An empty body never calls to_file, so a successful transfer still reports started, with length
  // 0.
  if (code == CURLE_OK && !sink.started && events.started) events.started(std::uint64_t{0});
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // failed is checked first because curl reports the refused chunk as its own write error. A
  // failed sync only matters when the transfer succeeded.
  if (sink.failed || (code == CURLE_OK && !synced)) return fail("The update package cannot be stored");
  if (code != CURLE_OK) return fail(describe(code, "update package"));
  return {};
}

}  // namespace halvo_pos::update
