#pragma once
// The installed releases of one till:
//   ROOT/versions/<version>/bin/halvo-pos   each release in its own directory
//   ROOT/current -> versions/<version>      switched by one atomic rename
//   ROOT/state/trial                        "<new>\n<previous>\n" until the new one is healthy
//   ROOT/state/rejected                     versions that failed their trial, one a line
// Every file is written whole and renamed into place, and the directory synced,
// so a power cut leaves either the old or the new release runnable.
#include <optional>
#include <string>

#include "util/result.hpp"

namespace halvo_pos::update::layout {

constexpr const char* kProgram = "bin/halvo-pos";

struct Trial {
  std::string version;
  std::string previous;
};

// The version "current" points at, if any.
std::optional<std::string> current(const std::string& root);

// Unpacks the (verified) tar package into versions/<version>, marks the trial
// and switches "current" to it. Any failure leaves "current" as it was.
Status install(const std::string& root, const std::string& package, const std::string& version);

// Points "current" at versions/<version> (which must hold the program).
Status switch_to(const std::string& root, const std::string& version);

std::optional<Trial> trial(const std::string& root);
// The new release showed itself healthy.
Status confirm(const std::string& root);
// The new release failed: back to the previous one, never to be offered again.
Status roll_back(const std::string& root, const Trial& trial);

bool is_rejected(const std::string& root, const std::string& version);

// Writes `content` to `path` through a synced temporary file and a rename.
Status write_file_atomically(const std::string& path, const std::string& content);

}  // namespace halvo_pos::update::layout
