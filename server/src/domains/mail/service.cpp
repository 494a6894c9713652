/*
 * Delivers queued outgoing mail through one SMTP relay using libcurl, on a background thread. run
 * asks the store for mail that has fallen due and hands each message to deliver. deliver sends it
 * and marks it sent, failed or due again later. run then sleeps until the next due time, a wake
 * call or shutdown. The mutex and condition variable guard woken_ and stopping_, which that thread
 * shares with callers of wake and with the destructor.
 */
#include "domains/mail/service.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <iostream>

#include "common/time.hpp"

namespace halvo_server {

namespace {

struct Upload {
  const std::string* text;
  std::size_t pos = 0;
};

// libcurl calls this repeatedly for the message body; it copies at most size*n bytes from the
// saved position, and returning 0 once the text is used up ends the upload.
std::size_t read_chunk(char* buf, std::size_t size, std::size_t n, void* user) {
  auto* u = static_cast<Upload*>(user);
  std::size_t len = std::min(size * n, u->text->size() - u->pos);
  std::copy_n(u->text->data() + u->pos, len, buf);
  u->pos += len;
  return len;
}

struct Outcome {
  bool sent = false;
  bool permanent = false;  // the relay refused the mail itself; retrying will not help
  std::string error;
};

Outcome smtp_send(const SmtpOptions& o, const OutgoingMail& m) {
  CURL* c = curl_easy_init();
  if (!c) return {false, false, "cannot start libcurl"};
  Upload up{&m.message};
  std::string from = "<" + o.from + ">";
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + m.recipient + ">").c_str());
  curl_easy_setopt(c, CURLOPT_URL, o.url.c_str());
  // Limits the URL to SMTP, so the configured address cannot make libcurl use another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_chunk);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // Keeps libcurl from using signals for its timeouts, since this runs on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  if (o.tls == "require") curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  else if (o.tls == "try") curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (!o.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, o.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, o.password.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // The response code is read before cleanup frees the handle; the recipient list must outlive the
  // transfer, so it is freed only afterwards.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(c);
  if (rc == CURLE_OK) return {true, false, ""};
  std::string err = curl_easy_strerror(rc);
  if (code) err += " (SMTP " + std::to_string(code) + ")";
  // 5xx refuses this mail for good; anything else (no connection, 4xx) may pass later.
  return {false, code >= 500 && code < 600, err};
}

}  // namespace

Mailer::Mailer(MailStore& store, SmtpOptions options) : store_(store), opts_(std::move(options)) {
  // libcurl's global setup runs when the Mailer is built, before any send on its thread.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Mailer::~Mailer() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Mailer::start() {
  // Without a relay URL no thread starts and queued mail stays queued; a second call does nothing
  // while the thread exists.
  if (configured() && !thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void Mailer::wake() {
  {
    std::lock_guard lk(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

void Mailer::deliver(const OutgoingMail& m) {
  auto out = smtp_send(opts_, m);
  int attempts = m.attempts + 1;
  if (out.sent) return store_.mark_sent(m.id);
  // Mail older than give_up_hours (72 hours is 259200 seconds) is failed instead of retried.
  bool too_old = now_seconds() - m.created_at > int64_t{opts_.give_up_hours} * 3600;
  if (out.permanent || too_old) {
    std::cerr << "mail " << m.id << " to " << m.recipient << " failed: " << out.error << std::endl;
    return store_.mark_failed(m.id, attempts, out.error);
  }
  // Doubles from retry_seconds: with 30, attempts 1, 2 and 3 wait 30, 60 and 120 seconds. From
  // attempt 8 on, the 3840 seconds are capped at one hour.
  int64_t delay = int64_t{opts_.retry_seconds} * 1000 << std::min(attempts - 1, 12);
  store_.mark_retry(m.id, attempts, now_millis() + std::min<int64_t>(delay, 3'600'000), out.error);
}

void Mailer::run() {
  for (;;) {
    try {
      // At most 20 per pass; stopping_ is checked between sends, so shutdown waits for at most one
      // send.
      for (const auto& m : store_.due(now_millis(), 20)) {
        {
          std::lock_guard lk(mu_);
          if (stopping_) return;
        }
        deliver(m);
      }
      auto next = store_.next_due();
      std::unique_lock lk(mu_);
      if (stopping_) return;
      // Also look again now and then, in case the clock or the database moved.
      auto wait_ms = std::clamp<int64_t>(next ? *next - now_millis() : 60'000, 0, 60'000);
      cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return woken_ || stopping_; });
      // Cleared after waking, so one wake causes one extra pass.
      woken_ = false;
      if (stopping_) return;
    } catch (const std::exception& e) {
      std::cerr << "error: mail outbox: " << e.what() << std::endl;
      std::unique_lock lk(mu_);
      // A store error is logged, and the pass is retried after five seconds unless the Mailer is
      // stopping.
      cv_.wait_for(lk, std::chrono::seconds(5), [this] { return stopping_; });
      if (stopping_) return;
    }
  }
}

}  // namespace halvo_server
