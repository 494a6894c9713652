/*
 * Keeps the till's installed releases on disk and moves between them. install unpacks a package
 * with tar into a hidden partial directory, syncs it, and renames it into versions. It then writes
 * state/trial and swaps "current" by renaming a fresh symlink over it. trial, confirm and
 * roll_back read or remove that state file, and rejected grows by one line for each failed
 * version. Each change is a rename of a complete file or link followed by an fsync of its
 * directory.
 */
#include "update/layout.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "update/version.hpp"

extern char** environ;

namespace halvo_pos::update::layout {
namespace fs = std::filesystem;
namespace {

// Works on directories too, which is how renames and new entries are made durable.
bool sync_path(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Symlinks are skipped because open would follow them to their target. Subdirectories are synced
// as entries, and dir itself last. Any iteration error or failed sync gives false.
bool sync_tree(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    if (!sync_path(it->path())) return false;
  }
  return !ec && sync_path(dir);
}

// posix_spawnp finds tar on PATH, and --no-same-owner leaves the files owned by the updating user.
// A non-zero exit or a death by signal fails.
Status run_tar(const std::string& package, const std::string& into) {
  const char* argv[] = {"tar", "-x", "-z", "--no-same-owner", "-f", package.c_str(), "-C", into.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return fail("The update package cannot be unpacked: tar is missing");
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("The update package cannot be unpacked");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("The update package cannot be unpacked");
  return {};
}

// A missing file reads as "", so an absent state file yields no lines.
std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Empty lines are dropped, so "a\n\nb\n" gives {a, b}, and a trailing newline adds nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool runnable(const fs::path& dir) { return ::access((dir / kProgram).c_str(), X_OK) == 0; }

}  // namespace

// A write that stores nothing ends the loop as a failure. On any failure the temporary file is
// unlinked and path keeps its old content. The result of the parent sync is ignored.
Status write_file_atomically(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("Cannot write " + path);
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    ok = w > 0;
    if (ok) done += static_cast<std::size_t>(w);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return fail("Cannot write " + path);
  }
  sync_path(fs::path(path).parent_path());
  return {};
}

// Only the target's last component is kept, so "versions/1.2.0" gives "1.2.0". Any read error,
// including "current" not being a symlink, gives nullopt.
std::optional<std::string> current(const std::string& root) {
  std::error_code ec;
  const auto target = fs::read_symlink(fs::path(root) / "current", ec);
  if (ec) return std::nullopt;
  return target.filename().string();
}

Status switch_to(const std::string& root, const std::string& version) {
  if (!safe_for_path(version)) return fail("Not a version: " + version);
  const fs::path base(root);
  if (!runnable(base / "versions" / version)) return fail("Version " + version + " is not installed");
  // The pid in the name keeps two processes from sharing a temporary link. The rename then
  // replaces "current" in one step.
  const fs::path link = base / ("current.new." + std::to_string(::getpid()));
  ::unlink(link.c_str());
  if (::symlink(("versions/" + version).c_str(), link.c_str()) != 0) return fail("Cannot switch to version " + version);
  if (::rename(link.c_str(), (base / "current").c_str()) != 0) {
    ::unlink(link.c_str());
    return fail("Cannot switch to version " + version);
  }
  sync_path(base);
  return {};
}

Status install(const std::string& root, const std::string& package, const std::string& version) {
  if (!safe_for_path(version)) return fail("Not a version: " + version);
  const fs::path base(root);
  const auto running = current(root);
  if (!running) return fail("This installation has no current version to update");
  // A request for the running version is refused, so the directory it runs from is never removed.
  if (*running == version) return fail("Version " + version + " is already installed");
  std::error_code ec;
  fs::create_directories(base / "versions", ec);
  fs::create_directories(base / "state", ec);
  const fs::path partial = base / "versions" / (".partial-" + version);
  const fs::path final_dir = base / "versions" / version;
  fs::remove_all(partial, ec);
  // The partial directory is emptied first, so create_directory fails only on a real error.
  if (!fs::create_directory(partial, ec)) return fail("Cannot unpack the update");
  auto cleanup = [&] { fs::remove_all(partial, ec); };
  if (auto unpacked = run_tar(package, partial.string()); !unpacked) {
    cleanup();
    return unpacked;
  }
  if (!runnable(partial)) {
    cleanup();
    return fail("The update package holds no program");
  }
  // The tree is synced before the rename, so the version directory never appears with unsynced
  // contents.
  if (!sync_tree(partial)) {
    cleanup();
    return fail("Cannot store the update");
  }
  // A directory left by an earlier attempt that never became current.
  fs::remove_all(final_dir, ec);
  if (::rename(partial.c_str(), final_dir.c_str()) != 0) {
    cleanup();
    return fail("Cannot store the update");
  }
  sync_path(base / "versions");
  // The trial is marked before the switch: a power cut between the two leaves a
  // trial naming a version that is not current, which the launcher drops.
  TRY(write_file_atomically((base / "state" / "trial").string(), version + "\n" + *running + "\n"));
  // If the switch fails, the trial file is removed, so the launcher runs the unchanged "current"
  // with no trial.
  if (auto switched = switch_to(root, version); !switched) {
    ::unlink((base / "state" / "trial").c_str());
    return switched;
  }
  return {};
}

// Exactly two non-empty path-safe lines are required; a torn or edited file means no trial.
std::optional<Trial> trial(const std::string& root) {
  const auto parts = lines_of(read_all(fs::path(root) / "state" / "trial"));
  if (parts.size() != 2 || !safe_for_path(parts[0]) || !safe_for_path(parts[1])) return std::nullopt;
  return Trial{parts[0], parts[1]};
}

// A missing file counts as success, so confirm can be repeated.
Status confirm(const std::string& root) {
  const fs::path path = fs::path(root) / "state" / "trial";
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("Cannot record the healthy update");
  sync_path(path.parent_path());
  return {};
}

Status roll_back(const std::string& root, const Trial& t) {
  const fs::path state = fs::path(root) / "state";
  std::error_code ec;
  fs::create_directories(state, ec);
  if (!is_rejected(root, t.version)) {
    // The version is rejected before switching back, so a failed switch still keeps it rejected.
    // For example, trial {1.3.0, 1.2.0} appends "1.3.0" and then points "current" at
    // versions/1.2.0.
    TRY(write_file_atomically((state / "rejected").string(), read_all(state / "rejected") + t.version + "\n"));
  }
  if (current(root) != t.previous) TRY(switch_to(root, t.previous));
  return confirm(root);
}

// Whole lines must match exactly, so "1.3" does not reject "1.3.0".
bool is_rejected(const std::string& root, const std::string& version) {
  for (const auto& line : lines_of(read_all(fs::path(root) / "state" / "rejected"))) {
    if (line == version) return true;
  }
  return false;
}

}  // namespace halvo_pos::update::layout
