// Receipt e-mail through a real SMTP relay on loopback (aiosmtpd writing a
// Maildir), including a relay that is down when the mail is asked for.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.hpp"

namespace halvo_test {
namespace {

namespace fs = std::filesystem;

// The zeroed port makes the kernel pick a free loopback port; getsockname reads it back and the
// socket is closed so the SMTP sink can take it.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool port_open(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A successful connect means something already listens on the port.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// aiosmtpd's Mailbox handler: every message it accepts becomes a file in DIR/new.
class SmtpSink {
 public:
  SmtpSink(uint16_t port, std::string maildir) : maildir_(std::move(maildir)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child silences stdout and stderr, then becomes aiosmtpd listening on the given
      // loopback port with the Mailbox handler writing to maildir_; 127 is the exit status when
      // exec fails.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string listen = "127.0.0.1:" + std::to_string(port);
      ::execl("/usr/bin/python3", "python3", "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c",
              "aiosmtpd.handlers.Mailbox", maildir_.c_str(), nullptr);
      ::_exit(127);
    }
    // The parent waits up to 100 × 50 ms = 5 s for the port to accept connections; if it never
    // does, the constructor still returns and later waits simply find no mail.
    for (int i = 0; i < 100 && !port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stops the relay and reaps the child so no process outlives the test.
  ~SmtpSink() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // The messages received so far.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Before the first message new/ may not exist yet, which counts as no messages.
    if (!fs::exists(maildir_ + "/new")) return out;
    for (const auto& e : fs::directory_iterator(maildir_ + "/new")) {
      std::ifstream in(e.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }
  std::vector<std::string> wait_for(std::size_t n, int seconds) const {
    // Polls ten times a second for up to the given seconds and returns what exists at the end even
    // when fewer than n, leaving the size check to the caller.
    for (int i = 0; i < seconds * 10; ++i) {
      auto m = messages();
      if (m.size() >= n) return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return messages();
  }

 private:
  std::string maildir_;
  pid_t pid_ = -1;
};

// The outbox row of the newest mail: status and attempts so far.
std::pair<std::string, int> outbox(const std::string& data_dir) {
  sqlite3* db = nullptr;
  // Reads the database file directly while the server runs; with no outbox row the result stays
  // ("", 0).
  sqlite3_open_v2((data_dir + "/halvo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT status, attempts FROM mail_outbox ORDER BY id DESC LIMIT 1", -1, &s, nullptr);
  std::pair<std::string, int> out{"", 0};
  if (sqlite3_step(s) == SQLITE_ROW)
    out = {reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int(s, 1)};
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

class ReceiptMail : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra = {}) {
    // A 1-second retry interval keeps the retry cycle short enough for these waits; extra
    // arguments go last.
    std::vector<std::string> args = {"--seed", "demo", "--demo-password", kOwnerPassword, "--smtp-url",
                                      "smtp://127.0.0.1:" + std::to_string(smtp_port), "--smtp-from", "till@shop.test",
                                      "--smtp-retry-seconds", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<Server>(dir.path(), args);
    token = server->login(kOwnerEmail, kOwnerPassword);
    // The manager at the till, who may change the menu.
    auto pin = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, token);
    server->use_staff_session(token, pin.js().value("staff_session", ""));
  }
  // A paid sale with its receipt; returns the receipt id.
  int64_t sale() {
    // The menu's prices: a Flat White at 3.80, a Brownie at 2.95 taxed at 10 %.
    EXPECT_EQ(server->send("PUT", "/pos/menu-items/4", json{{"price", 3.8}}, token).status, 200);
    EXPECT_EQ(server->send("PUT", "/pos/menu-items/2", json{{"name", "Brownie"}, {"price", 2.95}, {"tax_rate", 10}}, token).status, 200);
    json order = {{"location_id", 1},
                  {"customer_name", "Zoë"},
                  {"items", json::array({{{"menu_item_id", 4}, {"name", "Flat White"}, {"quantity", 2}},
                                         {{"menu_item_id", 2}, {"quantity", 1}}})}};
    // Two Flat Whites at 3.80 and a Brownie at 2.95 plus 10 % tax: 7.60 + 2.95 + 0.295 = 10.845,
    // matching the 10.85 paid and listed.
    int64_t id = server->send("POST", "/pos/orders", order, token).js()["id"];
    auto paid = server->send("POST", "/pos/orders/" + std::to_string(id) + "/payment",
                             json{{"payment_method", "card"}, {"amount_paid", 10.85}}, token);
    EXPECT_EQ(paid.status, 200) << paid.body;
    // The Idempotency-Key is derived from the order id.
    auto r = server->send("POST", "/pos/receipts",
                          json{{"order_id", id}, {"payments", json::array({{{"method", "card"}, {"amount", 10.85}}})}}, token,
                          {{"Idempotency-Key", "receipt-" + std::to_string(id)}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.js()["id"];
  }
  Response email(int64_t receipt, const json& body) {
    return server->send("POST", "/pos/receipts/" + std::to_string(receipt) + "/email", body, token);
  }

  TempDir dir, maildir;
  // Chosen when the fixture is built, so the server's --smtp-url and a sink started before or
  // after the server agree on the port.
  uint16_t smtp_port = free_port();
  std::unique_ptr<Server> server;
  std::string token;
};

TEST_F(ReceiptMail, TheRelayReceivesTheReceipt) {
  SmtpSink sink(smtp_port, maildir.path() + "/box");
  start();
  int64_t id = sale();
  auto listed = server->get("/pos/receipts", token).js()["receipts"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["order_number"], 1);
  EXPECT_EQ(listed[0]["total"], 10.85);
  EXPECT_EQ(listed[0]["payments"][0]["method"], "card");
  EXPECT_FALSE(listed[0]["emailed"].get<bool>());

  // Empty, no @, a CRLF carrying a Bcc header, two recipients and an angle-bracketed address are
  // each refused; only one message reaches the relay below.
  for (const char* bad : {"", "not-an-address", "a@b.test\r\nBcc: spy@evil.test", "a@b.test, c@d.test", "<a@b.test>"})
    EXPECT_EQ(email(id, json{{"email", bad}}).status, 422) << bad;
  // 9999 names no receipt.
  EXPECT_EQ(email(9999, json{{"email", "guest@example.test"}}).status, 404);
  auto queued = email(id, json{{"email", "guest@example.test"}});
  ASSERT_EQ(queued.status, 202) << queued.body;

  auto got = sink.wait_for(1, 15);
  ASSERT_EQ(got.size(), 1u);
  const auto& m = got[0];
  EXPECT_NE(m.find("To: <guest@example.test>"), std::string::npos) << m;
  EXPECT_NE(m.find("till@shop.test"), std::string::npos);
  EXPECT_NE(m.find("order #1"), std::string::npos);
  EXPECT_NE(m.find("2 x Flat White"), std::string::npos);
  EXPECT_NE(m.find("10.85"), std::string::npos);
  EXPECT_NE(m.find("Zo\xc3\xab"), std::string::npos);  // UTF-8 body intact
  // No Bcc anywhere shows the CRLF address never reached the headers.
  EXPECT_EQ(m.find("Bcc"), std::string::npos);
  // The emailed flag can lag delivery, so the receipt is polled up to 50 × 100 ms before
  // email_status is checked.
  for (int i = 0; i < 50 && !server->get("/pos/receipts/" + std::to_string(id), token).js()["emailed"].get<bool>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server->get("/pos/receipts/" + std::to_string(id), token).js()["email_status"], "sent");
}

TEST_F(ReceiptMail, MailWaitsForARelayThatIsDownAndSurvivesARestart) {
  // No sink is started, so nothing listens on smtp_port and every send attempt fails.
  start();
  int64_t id = sale();
  ASSERT_EQ(email(id, json{{"email", "guest@example.test"}}).status, 202);
  // The relay refuses connections: the mail is tried, kept and tried again.
  for (int i = 0; i < 100 && outbox(dir.path()).second < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto [status, attempts] = outbox(dir.path());
  EXPECT_EQ(status, "queued");
  EXPECT_GE(attempts, 2);
  EXPECT_EQ(server->get("/pos/receipts/" + std::to_string(id), token).js()["email_status"], "queued");

  // Even a hard stop loses nothing: the next run sends it once the relay is up.
  server->kill9();
  SmtpSink sink(smtp_port, maildir.path() + "/box");
  start();
  auto got = sink.wait_for(1, 20);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("order #1"), std::string::npos);
  for (int i = 0; i < 50 && outbox(dir.path()).first != "sent"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(outbox(dir.path()).first, "sent");
  // 1.5 s exceeds the 1 s retry interval, so a repeated send would appear as a second file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sink.messages().size(), 1u);  // sent once, not again
}

TEST(ReceiptMailOff, WithoutARelayEmailIsRefusedPlainly) {
  TempDir dir;
  // No --smtp-url is given, so mail is not configured.
  Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword});
  auto token = server.login(kOwnerEmail, kOwnerPassword);
  // An order with only an item, and a receipt without payments, are enough to reach the e-mail
  // route.
  auto order = server.send("POST", "/pos/orders", json{{"items", json::array({{{"menu_item_id", 1}, {"quantity", 1}}})}},
                           token);
  auto receipt = server.send("POST", "/pos/receipts", json{{"order_id", order.js()["id"]}}, token);
  ASSERT_EQ(receipt.status, 201) << receipt.body;
  auto r = server.send("POST", "/pos/receipts/" + std::to_string(receipt.js()["id"].get<int64_t>()) + "/email",
                       json{{"email", "guest@example.test"}}, token);
  // The refusal is a 503 with a fixed message and code, not a queued 202.
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.js()["message"], "E-mail is not set up on this server.");
  EXPECT_EQ(r.js()["code"], "MAIL_NOT_CONFIGURED");
}

}  // namespace
}  // namespace halvo_test
