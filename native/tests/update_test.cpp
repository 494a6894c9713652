// Self-update: manifests, signatures, the versioned install and the launcher,
// against a real HTTPS server (openssl s_server) with a CA made here.
#include <gtest/gtest.h>
#include <sodium.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "update/layout.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/signing.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

// environ is passed to posix_spawn so that the launcher and openssl inherit the test's
// environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace halvo_pos::update;

namespace {

void sh(const std::string& command) {
  // With -e, -u and pipefail, any failing step, unset variable or failing stage of a pipe gives a
  // non-zero status. The command sits inside single quotes, so it must contain none itself; the
  // commands below use double quotes.
  ASSERT_EQ(std::system(("bash -euo pipefail -c '" + command + "'").c_str()), 0) << command;
}

std::string slurp(const fs::path& path) {
  // The whole file is returned as raw bytes; a missing file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  // Parent directories are created first, so a file can be placed deep in a fresh tree in one
  // call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // Permissions are set after writing, so a script can be made executable with kExec and the
  // default leaves a private read-write file.
  fs::permissions(path, perms);
}

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/halvo-update-XXXXXX";
    // mkdtemp replaces the Xs with a unique suffix and creates the directory, which the destructor
    // removes with everything in it.
    path = ::mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Owner gets all rights and group gets read and execute, enough for the launcher and tar to run
// the scripts.
constexpr auto kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// ROOT/versions/<v>/bin/halvo-pos running `body`, "current" at `current`.
void add_release(const fs::path& root, const std::string& version, const std::string& body) {
  // Every release is a bash script that runs body and is placed at versions/<version>/ under the
  // layout's program path.
  spit(root / "versions" / version / layout::kProgram, "#!/bin/bash\n" + body + "\n", kExec);
}

void make_root(const fs::path& root) {
  add_release(root, "0.1.0", "exit 0");
  // The link is relative, so it still resolves when the root is moved; layout::current reads the
  // version name from it.
  fs::create_directory_symlink("versions/0.1.0", root / "current");
}

// A release package: a gzip tar whose top holds bin/halvo-pos.
fs::path make_package(const fs::path& dir, const std::string& version, const std::string& body) {
  const fs::path tree = dir / ("tree-" + version);
  // The tree holds only the program, and tar with -C packs it relative to the tree's top, so
  // extraction yields the program path directly below the install directory.
  spit(tree / layout::kProgram, "#!/bin/bash\n" + body + "\n", kExec);
  const fs::path package = dir / ("halvo-pos-" + version + ".tar.gz");
  // The path goes into the shell unquoted, which works because the temp directory names contain no
  // spaces.
  sh("tar -czf " + package.string() + " -C " + tree.string() + " .");
  return package;
}

// ---- versions and manifests ----

TEST(UpdateVersion, OrdersBySemanticVersion) {
  // order is the expected sign: 1 when a is newer, 0 when equal, -1 when older.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.2.0", "0.1.0", 1},       {"0.1.0", "0.1.0", 0},      {"0.10.0", "0.9.9", 1},   {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1}, {"1.0.0-alpha", "1.0.0-1", 1}, {"v1.2.3+build.7", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    // The cases show numeric rather than text order (0.10.0 after 0.9.9), a pre-release before its
    // release, numeric pre-release parts compared as numbers (rc.2 before rc.10), a word part
    // after a number part, and a leading v plus build metadata ignored.
    const auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto order = compare(*a, *b);
    // compare is only relied on for its sign, so its result is folded to -1, 0 or 1 before
    // comparing.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
  }
  // These cover missing and extra parts, a leading zero, a letter in a number, an empty
  // pre-release and an empty pre-release part.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // A version holding a path step such as ../ is unfit to name a directory, while a dotted
  // pre-release is fine.
  EXPECT_FALSE(safe_for_path("../0.2.0"));
  EXPECT_TRUE(safe_for_path("0.2.0-rc.1"));
}

TEST(UpdateManifest, ReadsBothFormsAndRefusesBadOnes) {
  // The key list is in preference order: the refined key wins even though the manifest lists it
  // second.
  const std::vector<std::string> keys = {"linux-x86_64-tar", "linux-x86_64"};
  struct Case {
    const char* name;
    const char* text;
    const char* error;       // part of the error, or nullptr
    const char* url;         // the chosen package, or nullptr for "no update"
  } cases[] = {
      {"platforms, refined key first",
       R"({"version":"0.2.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{
          "linux-x86_64":{"url":"https://h/plain","signature":"s"},"linux-x86_64-tar":{"url":"https://h/tar","signature":"s"}}})",
       nullptr, "https://h/tar"},
      {"single platform, version as name", R"({"name":"v0.3.0","url":"https://h/one","signature":"s"})", nullptr,
       "https://h/one"},
      {"missing platform", R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "no release for this platform", nullptr},
      {"entry without signature", R"({"version":"0.2.0","url":"https://h/one"})", "no package URL and signature", nullptr},
      {"garbage", "<html>not json", "not a JSON object", nullptr},
      {"no version", R"({"url":"https://h/one","signature":"s"})", "no valid version", nullptr},
      {"same version", R"({"version":"0.1.0","url":"https://h/one","signature":"s"})", nullptr, nullptr},
      {"older version", R"({"version":"0.0.9","platforms":{}})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is either an error, or success holding an optional release that is empty when
    // there is nothing newer to offer.
    const auto got = read_manifest(c.text, "0.1.0", keys);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    } else if (!c.url) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_TRUE(got && got->has_value()) << (got ? "no update" : got.error());
      EXPECT_EQ((*got)->url, c.url);
    }
  }
  const auto full = read_manifest(cases[0].text, "0.1.0", keys);
  EXPECT_EQ((*full)->notes, "n");
  // Notes and publication date are carried from the platforms form unchanged.
  EXPECT_EQ((*full)->pub_date, "2026-01-01T00:00:00Z");
}

// ---- signatures: one base of good ones, and what goes wrong with them ----

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoding never yields more bytes than the text has, so the input length is a large enough
  // buffer; newlines in the text are skipped.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n",
                              &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

// Rewrites the binary signature line of a manifest signature.
std::string edit_signature(const std::string& manifest_signature, const std::function<void(std::string&)>& edit) {
  // A manifest signature is Base64 of a text file whose second line is itself Base64 of the binary
  // signature. Both layers are decoded, that line is edited, then both are encoded again, with a
  // newline after every line.
  auto parts = lines_of(unbase64(manifest_signature));
  std::string sig = unbase64(parts[1]);
  edit(sig);
  parts[1] = to_base64(sig);
  std::string file;
  for (const auto& p : parts) file += p + "\n";
  return to_base64(file);
}

struct SignatureCase {
  std::string name;
  std::string signature;
  // tamper_package alters the package after signing; installs is the expected outcome, false
  // unless a case sets it.
  bool tamper_package = false;
  bool installs = false;
};

// A signed 0.2.0 package with the good and the bad signatures for it.
struct SignedPackage {
  TempDir dir;
  // Members are built in declaration order, so dir exists before package is written into it, and a
  // second key pair is at hand for wrong-key cases.
  KeyFiles keys = generate_keys();
  KeyFiles other = generate_keys();
  fs::path package = make_package(dir.path, "0.2.0", "exit 0");

  std::string sign(const KeyFiles& k, bool prehashed, const std::string& comment = "halvo-pos 0.2.0") {
    // prehashed picks between signing the file itself and signing its hash; comment becomes the
    // trusted comment.
    auto s = sign_file(k.secret, package.string(), prehashed, comment);
    EXPECT_TRUE(s) << s.error();
    return to_base64(*s);
  }

  std::vector<SignatureCase> cases() {
    const auto good = sign(keys, false);
    const auto good_prehashed = sign(keys, true);
    // Bytes 2 to 9 of our binary signature are copied so that a signature made with the other key
    // can carry them in the same place.
    const auto id_of_ours = unbase64(lines_of(unbase64(good))[1]).substr(2, 8);
    auto truncated = unbase64(good);
    // Halving the decoded file cuts it off partway, so the result is an incomplete signature file.
    truncated.resize(truncated.size() / 2);
    auto comment_forged = lines_of(unbase64(good));
    // The third line is replaced while every signature line is kept, so verification must cover
    // that line for this case to fail.
    comment_forged[2] = "trusted comment: halvo-pos 9.9.9";
    std::string forged;
    for (const auto& l : comment_forged) forged += l + "\n";
    // Only the first two cases, good signatures from our key over the untouched package, are
    // expected to install.
    return {
        {"good", good, false, true},
        {"good, pre-hashed", good_prehashed, false, true},
        {"other key", sign(other, false)},
        {"other key posing as ours", edit_signature(sign(other, false), [&](std::string& s) { s.replace(2, 8, id_of_ours); })},
        {"tampered package", good, true},
        {"truncated signature", to_base64(truncated)},
        {"unknown algorithm tag", edit_signature(good, [](std::string& s) { s[1] = 'X'; })},
        {"pre-hashed signature tagged plain", edit_signature(good_prehashed, [](std::string& s) { s[1] = 'd'; })},
        {"forged trusted comment", to_base64(forged)},
        {"not Base64", "%%%"},
    };
  }
};

TEST(UpdateSignature, OnlyAGoodSignatureWithOurKeyVerifies) {
  SignedPackage sig;
  const auto& keys = sig.keys;
  const auto& package = sig.package;
  const auto key = read_public_key(public_key_setting(keys.public_key));
  ASSERT_TRUE(key) << key.error();
  // The setting is pinned at 152 characters, the form the updater settings take.
  EXPECT_EQ(public_key_setting(keys.public_key).size(), 152u);
  const auto original = slurp(package);
  for (const auto& c : sig.cases()) {
    SCOPED_TRACE(c.name);
    // The package is rewritten from the saved bytes on every pass, so the tampered case changes
    // only its own run.
    spit(package, c.tamper_package ? original + "x" : original);
    // verify_file takes the Base64 manifest form directly and must fail on every case but the two
    // good ones.
    EXPECT_EQ(bool(verify_file(*key, package.string(), c.signature)), c.installs);
  }
  EXPECT_FALSE(read_public_key("bm90IGEga2V5"));  // "not a key"
}

// ---- the versioned install ----

TEST(UpdateLayout, InstallSwitchesCurrentAndRollBackRestoresIt) {
  TempDir dir;
  const fs::path root = dir.path / "root";
  make_root(root);
  const auto package = make_package(dir.path, "0.2.0", "exit 0");
  // Install unpacks the package into versions/0.2.0, points current at it and records a trial
  // naming the release before it.
  ASSERT_TRUE(layout::install(root.string(), package.string(), "0.2.0"));
  EXPECT_EQ(layout::current(root.string()), "0.2.0");
  EXPECT_TRUE(fs::exists(root / "versions/0.1.0" / layout::kProgram)) << "the previous release stays";
  const auto trial = layout::trial(root.string());
  ASSERT_TRUE(trial);
  EXPECT_EQ(trial->version, "0.2.0");
  EXPECT_EQ(trial->previous, "0.1.0");

  // Rolling back points current at the previous release again, marks 0.2.0 as rejected and clears
  // the trial, so the trial reads as empty afterwards.
  ASSERT_TRUE(layout::roll_back(root.string(), *trial));
  EXPECT_EQ(layout::current(root.string()), "0.1.0");
  EXPECT_TRUE(layout::is_rejected(root.string(), "0.2.0"));
  EXPECT_FALSE(layout::trial(root.string()));
}

TEST(UpdateLayout, AFailedInstallLeavesTheRunningVersion) {
  TempDir dir;
  const fs::path root = dir.path / "root";
  make_root(root);
  const fs::path cut = dir.path / "cut.tar.gz";
  {
    const auto whole = slurp(make_package(dir.path, "0.2.0", "exit 0"));
    // Half of a gzip archive stands in for an interrupted download.
    spit(cut, whole.substr(0, whole.size() / 2));  // a download cut short
  }
  const fs::path empty_tree = dir.path / "empty";
  fs::create_directories(empty_tree / "share");
  const fs::path no_program = dir.path / "no-program.tar.gz";
  sh("tar -czf " + no_program.string() + " -C " + empty_tree.string() + " .");
  // For each bad package the checks after install show it left no trace: current unchanged, no
  // versions/0.2.0 directory and no trial recorded.
  for (const auto& package : {cut, no_program, dir.path / "missing.tar.gz"}) {
    SCOPED_TRACE(package.string());
    EXPECT_FALSE(layout::install(root.string(), package.string(), "0.2.0"));
    EXPECT_EQ(layout::current(root.string()), "0.1.0");
    EXPECT_FALSE(fs::exists(root / "versions/0.2.0"));
    EXPECT_FALSE(layout::trial(root.string()));
  }
  // A version that would place the release outside versions/ is refused.
  EXPECT_FALSE(layout::install(root.string(), no_program.string(), "../escape"));
}

// ---- the updater against an HTTPS release server ----

int free_port() {
  // The kernel picks a free loopback port for the bind; the socket is closed right away so the
  // release server can take that port.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A connect succeeds only once something is listening, which is how the setup tells that the
  // server is ready.
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

class ReleaseServer : public ::testing::Test {
 protected:
  // These members are shared by every test in the suite: one temporary directory with the CA,
  // certificate and web root, the server's process id and its port.
  static inline TempDir* pki = nullptr;
  static inline pid_t server = -1;
  static inline int port = 0;

  static fs::path www() { return pki->path / "www"; }
  static std::string base() { return "https://127.0.0.1:" + std::to_string(port); }

  static void SetUpTestSuite() {
    pki = new TempDir;
    const auto d = pki->path.string();
    fs::create_directories(www());
    sh("cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
       "-days 2 -subj /CN=halvo-test-ca 2>/dev/null && "
       "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out req.csr -subj /CN=127.0.0.1 "
       "2>/dev/null && printf \"subjectAltName=IP:127.0.0.1\" > ext && "
       "openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cert.pem -days 2 -extfile ext "
       "2>/dev/null");
    port = free_port();
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    const std::string cert = d + "/cert.pem", key = d + "/key.pem";
    // With -WWW, s_server answers GET requests with files relative to its working directory, hence
    // the change into www below; its output goes to /dev/null.
    const char* argv[] = {"openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                          key.c_str(), "-WWW", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, www().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&server, "openssl", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Polling continues until the port accepts; waitpid with WNOHANG returns 0 while the server
    // still runs, so a server that died fails the setup instead of looping forever.
    while (!accepts(port)) {
      ASSERT_EQ(::waitpid(server, nullptr, WNOHANG), 0) << "the release server ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static void TearDownTestSuite() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    delete pki;
  }

  Settings settings_for(const KeyFiles& keys) {
    // The settings point at latest.json on this server and name our CA file, so the client can
    // trust the certificate created in setup.
    return {base() + "/latest.json", public_key_setting(keys.public_key), (pki->path / "ca.pem").string(), 60};
  }

  void publish(const std::string& version, const fs::path& package, const std::string& signature) {
    // Each publish overwrites both the package and latest.json, so one test can publish several
    // times in a row.
    fs::copy_file(package, www() / package.filename(), fs::copy_options::overwrite_existing);
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Faster receipts"},
        {"platforms", {{platform_keys()[0], {{"url", base() + "/" + package.filename().string()}, {"signature", signature}}}}}};
    spit(www() / "latest.json", manifest.dump());
  }
};

class UpdaterOverHttps : public ReleaseServer {};

TEST_F(UpdaterOverHttps, OnlyTheGoodSignatureInstalls) {
  SignedPackage sig;
  const auto original = slurp(sig.package);
  for (const auto& c : sig.cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path / "root";
    make_root(root);
    const fs::path package = dir.path / "halvo-pos-0.2.0.tar.gz";
    // Here tampering replaces the last byte instead of appending one, so the download keeps the
    // original length and the progress total below still matches.
    spit(package, c.tamper_package ? original.substr(0, original.size() - 1) + "\x01" : original);
    publish("0.2.0", package, c.signature);

    Updater updater(settings_for(sig.keys), "0.1.0", root.string());
    // check gives a JSON object describing the offer; its rid value is what download_and_install
    // takes.
    const auto handle = updater.check(10000);
    ASSERT_TRUE(handle) << handle.error();
    ASSERT_TRUE(handle->is_object());
    EXPECT_EQ((*handle)["version"], "0.2.0");
    EXPECT_EQ((*handle)["currentVersion"], "0.1.0");
    EXPECT_EQ((*handle)["body"], "Faster receipts");

    std::vector<std::string> events;
    std::uint64_t received = 0;
    // Events arrive through the callback as JSON; Progress events carry the size of each chunk
    // under data.
    const auto done = updater.download_and_install((*handle)["rid"].get<int>(), [&](Json e) {
      events.push_back(e["event"].get<std::string>());
      if (events.back() == "Progress") received += e["data"]["chunkLength"].get<std::uint64_t>();
    });
    EXPECT_EQ(bool(done), c.installs) << (done ? "" : done.error());
    // Started and Finished bracket the events whether or not the signature verifies, so a refused
    // package is still fully downloaded first.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events.back(), "Finished");
    EXPECT_EQ(received, original.size());
    EXPECT_EQ(layout::current(root.string()), c.installs ? "0.2.0" : "0.1.0");
    EXPECT_EQ(fs::exists(root / "versions/0.2.0"), c.installs);
    EXPECT_TRUE(fs::exists(root / "versions/0.1.0" / layout::kProgram));
    // The downloaded file under downloads/ is removed on both success and refusal.
    EXPECT_FALSE(fs::exists(root / "downloads/0.2.0.pkg")) << "the download is not left behind";
  }
}

TEST_F(UpdaterOverHttps, CheckGivesNothingOrFailsWithoutChangingAnything) {
  const auto keys = generate_keys();
  TempDir dir;
  const fs::path root = dir.path / "root";
  make_root(root);
  const auto package = make_package(dir.path, "0.2.0", "exit 0");
  const auto signature = to_base64(*sign_file(keys.secret, package.string(), false, "c"));

  publish("0.1.0", package, signature);
  // A manifest offering the running version makes check succeed with a JSON null, meaning no
  // update.
  auto same = Updater(settings_for(keys), "0.1.0", root.string()).check(10000);
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->is_null());

  publish("0.2.0", package, signature);
  // A version listed in state/rejected is skipped even though it is newer.
  spit(root / "state/rejected", "0.2.0\n");
  auto rejected = Updater(settings_for(keys), "0.1.0", root.string()).check(10000);
  ASSERT_TRUE(rejected) << rejected.error();
  EXPECT_TRUE(rejected->is_null()) << "a release that failed its trial is not offered again";
  fs::remove(root / "state/rejected");

  auto untrusted = settings_for(keys);
  // With a CA file that does not exist, the server's certificate cannot be trusted and check
  // fails.
  untrusted.ca_file = (dir.path / "none.pem").string();
  EXPECT_FALSE(Updater(untrusted, "0.1.0", root.string()).check(10000)) << "the server's certificate is checked";
  auto plain_http = settings_for(keys);
  // A plain HTTP endpoint is refused.
  plain_http.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
  EXPECT_FALSE(Updater(plain_http, "0.1.0", root.string()).check(10000));
  auto other_path = settings_for(keys);
  // A manifest path the server does not have makes check fail instead of reporting no update.
  other_path.endpoint = base() + "/releases.json";
  EXPECT_FALSE(Updater(other_path, "0.1.0", root.string()).check(10000));

  // Not started by the launcher: it may look but not install.
  Updater loose(settings_for(keys), "0.1.0", "");
  const auto handle = loose.check(10000);
  ASSERT_TRUE(handle && handle->is_object());
  EXPECT_FALSE(loose.download_and_install((*handle)["rid"].get<int>(), [](Json) {}));
  EXPECT_EQ(layout::current(root.string()), "0.1.0");
}

// ---- the launcher ----

struct Run {
  int code;
};

Run launch(const fs::path& root, int health_seconds = 30) {
  // Both values are kept in strings that live through the spawn, since argv only holds pointers to
  // them.
  const std::string r = root.string(), h = std::to_string(health_seconds);
  const char* argv[] = {HALVO_POS_LAUNCHER, "--root", r.c_str(), "--health-seconds", h.c_str(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The launcher's exit code is returned, or -1 when it ended without exiting normally, for
  // example by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Each program appends its version to ROOT/log.
std::string logs(const std::string& version) { return "echo " + version + " >> \"$HALVO_LAUNCHER_ROOT/log\"\n"; }
// A release reports itself healthy by writing to the descriptor whose number the launcher passes
// in HALVO_LAUNCHER_HEALTH_FD.
const std::string kHealthy = "printf 1 >&\"$HALVO_LAUNCHER_HEALTH_FD\"\n";

TEST(Launcher, RestartsIntoTheNewReleaseAndKeepsItOnceHealthy) {
  TempDir dir;
  const fs::path root = dir.path;
  // 0.1.0 installs 0.2.0 and asks for a restart; 0.2.0 reports healthy and ends.
  add_release(root, "0.1.0", logs("0.1.0") + "printf \"0.2.0\\n0.1.0\\n\" > \"$HALVO_LAUNCHER_ROOT/state/trial\"\n" +
                                 "ln -sfn versions/0.2.0 \"$HALVO_LAUNCHER_ROOT/current\"\nexit 75");
  fs::create_directories(root / "state");
  add_release(root, "0.2.0", logs("0.2.0") + kHealthy + "exit 0");
  fs::create_directory_symlink("versions/0.1.0", root / "current");
  // The launcher runs 0.1.0, sees exit 75, starts the release current now names, and ends with
  // 0.2.0's code once it has reported healthy.
  EXPECT_EQ(launch(root).code, 0);
  EXPECT_EQ(slurp(root / "log"), "0.1.0\n0.2.0\n");
  EXPECT_EQ(layout::current(root.string()), "0.2.0");
  // A healthy report ends the trial without rejecting the release.
  EXPECT_FALSE(layout::trial(root.string()));
  EXPECT_FALSE(layout::is_rejected(root.string(), "0.2.0"));
}

TEST(Launcher, RollsBackAReleaseThatNeverShowsItself) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"crashes at start", "exit 3"},
      {"hangs without a window", "exec sleep 600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path;
    add_release(root, "0.1.0", logs("0.1.0") + "exit 0");
    add_release(root, "0.2.0", logs("0.2.0") + c.body);
    fs::create_directory_symlink("versions/0.2.0", root / "current");
    spit(root / "state/trial", "0.2.0\n0.1.0\n");
    // A health window of one second keeps both cases short; the launcher ends with the code of
    // 0.1.0, run after the rollback.
    EXPECT_EQ(launch(root, 1).code, 0);
    // The log shows 0.2.0 ran first and 0.1.0 was started after it.
    EXPECT_EQ(slurp(root / "log"), "0.2.0\n0.1.0\n");
    EXPECT_EQ(layout::current(root.string()), "0.1.0");
    EXPECT_TRUE(layout::is_rejected(root.string(), "0.2.0"));
    EXPECT_FALSE(layout::trial(root.string()));
  }
}

TEST(Launcher, ATrialWhoseSwitchNeverHappenedIsDropped) {
  // A power cut between marking the trial and switching "current".
  TempDir dir;
  const fs::path root = dir.path;
  // The trial names 0.2.0 while current still points at 0.1.0, the state left if the power fails
  // between those two steps.
  add_release(root, "0.1.0", logs("0.1.0") + "exit 4");
  add_release(root, "0.2.0", logs("0.2.0") + "exit 0");
  fs::create_directory_symlink("versions/0.1.0", root / "current");
  spit(root / "state/trial", "0.2.0\n0.1.0\n");
  // 0.1.0 runs as the normal release, not as a trial, and its code 4 is passed through by the
  // launcher.
  EXPECT_EQ(launch(root).code, 4) << "the program's own exit code";
  EXPECT_EQ(slurp(root / "log"), "0.1.0\n");
  EXPECT_FALSE(layout::trial(root.string()));
  // The stale trial is deleted without marking 0.2.0 as rejected, so it can still be offered
  // later.
  EXPECT_FALSE(layout::is_rejected(root.string(), "0.2.0"));
}

}  // namespace

// ---- the release tool ----

TEST(ReleaseTool, WritesAManifestAndPackageTheUpdaterAccepts) {
  TempDir dir;
  const auto keys = generate_keys();
  // Only the secret key is written out; the public half stays in memory to verify what the tool
  // produces.
  spit(dir.path / "release.key", keys.secret);
  spit(dir.path / "program", "#!/bin/sh\nexit 0\n", kExec);
  const fs::path out = dir.path / "out";
  // The tool runs twice, once signing the package plainly and once with --prehash, and the updater
  // must accept both signatures.
  for (const char* prehash : {"", " --prehash"}) {
    SCOPED_TRACE(prehash);
    // HALVO_SIGN points the script at the signing binary under test; the notes contain escaped
    // double quotes that must come through into the JSON intact.
    sh(std::string("HALVO_SIGN=") + HALVO_POS_SIGN + " " + HALVO_REPO + "/scripts/release.sh --key " +
       (dir.path / "release.key").string() + " --url-base https://127.0.0.1:9/releases/ --out " + out.string() +
       " --version 0.2.0 --program " + (dir.path / "program").string() + " --notes \"Quoted \\\"notes\\\"\"" + prehash +
       " >/dev/null");
    // read_manifest is called here without a key list, so it uses its default platform keys.
    const auto release = read_manifest(slurp(out / "latest.json"), "0.1.0");
    ASSERT_TRUE(release && release->has_value()) << (release ? "no update" : release.error());
    const auto& r = **release;
    EXPECT_EQ(r.notes, "Quoted \"notes\"");
    // The package name includes the first platform key, and the URL base keeps its trailing slash,
    // so the name is appended directly.
    const std::string name = "halvo-pos-0.2.0-" + platform_keys()[0] + ".tar.gz";
    EXPECT_EQ(r.url, "https://127.0.0.1:9/releases/" + name);
    const auto key = read_public_key(public_key_setting(keys.public_key));
    EXPECT_TRUE(verify_file(*key, (out / name).string(), r.signature));

    const fs::path root = dir.path / "root";
    fs::remove_all(root);
    make_root(root);
    // The tool's package is installed into a fresh root each pass, and the program must come out
    // byte for byte as it went in.
    EXPECT_TRUE(layout::install(root.string(), (out / name).string(), "0.2.0"));
    EXPECT_EQ(slurp(root / "versions/0.2.0" / layout::kProgram), "#!/bin/sh\nexit 0\n");
  }
}
