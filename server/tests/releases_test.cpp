// The shop's terminal releases: the manifest and the package files of one
// directory, to anyone, and nothing beside them.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace halvo_test {
namespace {

namespace fs = std::filesystem;

// Writes in binary mode so the bytes reach the file unchanged, the embedded NUL included.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Releases, ServesTheManifestAndPackagesOfItsDirectoryOnly) {
  TempDir data, releases;
  const fs::path dir = releases.path();
  const std::string manifest = R"({"version":"0.2.0","platforms":{}})";
  // The package holds non-text bytes plus a NUL appended next, which a literal alone could not
  // carry, so the served body must match byte for byte.
  std::string package = "\x1f\x8b package";
  package.push_back('\0');
  write(dir / "latest.json", manifest);
  write(dir / "halvo-pos-0.2.0-linux-x86_64-tar.tar.gz", package);
  // A hidden file, a secret outside the directory, and a package-named symlink pointing at that
  // secret are each set up here to be refused below.
  write(dir / ".hidden", "no");
  write(fs::path(data.path()) / "secret", "token");
  fs::create_symlink(fs::path(data.path()) / "secret", dir / "link.tar.gz");
  Server server(data.path(), {"--releases-dir", dir.string()});

  const auto got = server.get("/latest.json");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, manifest);
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.header("cache-control"), "no-cache");
  const auto file = server.get("/releases/halvo-pos-0.2.0-linux-x86_64-tar.tar.gz");
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body, package);

  // The refused paths are the hidden file, the symlink, a missing file, a percent-encoded step to
  // the parent, the parent itself and a nested path. Each must answer 404 without the secret's
  // text in its body.
  for (const char* path : {"/releases/.hidden", "/releases/link.tar.gz", "/releases/missing.tar.gz", "/releases/%2e%2e%2fsecret",
                           "/releases/..", "/releases/a/b"}) {
    const auto refused = server.get(path);
    EXPECT_EQ(refused.status, 404) << path;
    EXPECT_EQ(refused.body.find("token"), std::string::npos) << path;
  }
}

TEST(Releases, WithoutADirectoryTheManifestIsNotFound) {
  TempDir data;
  // Started without --releases-dir.
  Server server(data.path());
  const auto got = server.get("/latest.json");
  EXPECT_EQ(got.status, 404);
  EXPECT_EQ(got.body.find("<html"), std::string::npos) << "not the client's page";
}

}  // namespace
}  // namespace halvo_test
