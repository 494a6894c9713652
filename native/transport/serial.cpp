#include "transport/serial.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "util/fmt.hpp"

namespace halvo_pos::transport::serial {
namespace {
using util::fmt::format;

std::string sys_error(int err) { return std::strerror(err); }

bool speed_for(std::uint32_t baud, speed_t& speed) {
  struct Entry {
    std::uint32_t baud;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      speed = e.speed;
      return true;
    }
  }
  return false;
}

// An open port; gives up its exclusive claim and closes on destruction.
class Port {
 public:
  explicit Port(int fd) : fd_(fd) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens raw 8N1 without flow control. On failure gives the system's description.
std::expected<std::unique_ptr<Port>, std::string> open_port(const std::string& name, std::uint32_t baud) {
  // Non-blocking so that neither a missing carrier nor a full buffer can hang us.
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error(errno));
  // TIOCEXCL keeps other programs out (root bypasses it); the lock also keeps
  // out a second open from this or another privileged process.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return std::unexpected(sys_error(err));
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(sys_error(err));
  }
  auto port = std::make_unique<Port>(fd);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return std::unexpected(sys_error(errno));
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t speed{};
  if (!speed_for(baud, speed)) return std::unexpected(sys_error(EINVAL));
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return std::unexpected(sys_error(errno));
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(sys_error(errno));
  return port;
}

// Writes everything; each wait for the port to take more data is bounded.
Status write_bytes(int fd, std::span<const std::uint8_t> bytes, int timeout_ms) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return fail("failed to write whole buffer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return fail(sys_error(errno));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Rounded up, so that the wait never ends before the time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("Operation timed out");
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) break;
      if (r == 0) return fail("Operation timed out");
      if (errno != EINTR) return fail(sys_error(errno));
    }
  }
  return {};
}

}  // namespace

Status probe_open(const std::string& port_name, std::uint32_t baud_rate, int /*timeout_ms*/) {
  auto port = open_port(port_name, baud_rate);
  if (!port) return fail(format("Cannot open {}: {}", port_name, port.error()));
  return {};
}

Status write_all(const std::string& port_name, std::uint32_t baud_rate, int timeout_ms,
                 std::span<const std::uint8_t> bytes) {
  auto port = open_port(port_name, baud_rate);
  if (!port) return fail(format("Cannot open serial port '{}': {}", port_name, port.error()));
  if (auto written = write_bytes((*port)->fd(), bytes, timeout_ms); !written) {
    // Drop what cannot be sent so closing does not wait for it to drain.
    tcflush((*port)->fd(), TCOFLUSH);
    return fail(format("Serial write to '{}' failed: {}", port_name, written.error()));
  }
  return {};
}

}  // namespace halvo_pos::transport::serial
