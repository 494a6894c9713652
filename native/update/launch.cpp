/*
 * Handles the program's side of the launcher handshake. install_root accepts the root from the
 * environment only when it is absolute. adopt_health_pipe takes the inherited descriptor (above 2)
 * into health_fd, and report_healthy writes one byte there and then closes it.
 */
#include "update/launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace halvo_pos::update::launch {
namespace {
int health_fd = -1;
}

std::string install_root() {
  const char* root = std::getenv(kRootEnv);
  return root && *root == '/' ? root : "";
}

void adopt_health_pipe() {
  const char* text = std::getenv(kHealthEnv);
  if (!text) return;
  const int fd = std::atoi(text);
  unsetenv(kHealthEnv);
  if (fd > 2 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) health_fd = fd;
}

void report_healthy() {
  if (health_fd < 0) return;
  const char ok = '1';
  (void)!::write(health_fd, &ok, 1);
  ::close(health_fd);
  health_fd = -1;
}

}  // namespace halvo_pos::update::launch
