#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "domains/mail/store.hpp"

namespace halvo_server {

struct SmtpOptions {
  std::string url;  // smtp://host:port or smtps://host:port; empty: no e-mail
  std::string from = "receipts@localhost";
  std::string user, password;
  std::string tls = "try";  // none, try, require (STARTTLS on smtp://)
  int retry_seconds = 30;   // the first retry; doubles up to an hour
  int give_up_hours = 72;
};

// Sends the durable outbox through one SMTP relay on its own thread. Mail
// waits in the database until the relay takes it, across restarts.
class Mailer {
 public:
  Mailer(MailStore& store, SmtpOptions options);
  ~Mailer();
  Mailer(const Mailer&) = delete;

  bool configured() const { return !opts_.url.empty(); }
  const SmtpOptions& options() const { return opts_; }
  void start();
  // Something was queued: look now rather than at the next due time.
  void wake();

 private:
  void run();
  void deliver(const OutgoingMail& m);

  MailStore& store_;
  SmtpOptions opts_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace halvo_server
