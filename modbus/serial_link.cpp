// modbus/serial_link.cpp: COM port descriptors, waits and transfers for the
// Modbus serial transports.
#include "modbus/serial_link.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "ctlio/serial.h"

namespace ctlio::modbus::link {

int port_fd(int port) {
  if (port < 1 || port > 50) return -1;
  return _fd[port - 1] > 0 ? _fd[port - 1] : -1;
}

NonBlocking::NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
}

NonBlocking::~NonBlocking() {
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_);
}

void drop_input(int fd) { ::tcflush(fd, TCIFLUSH); }

bool write_all(int fd, std::span<const uint8_t> bytes, transport::Deadline deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (transport::wait_for(fd, POLLOUT, deadline) != 1) return false;
      continue;
    }
    return false;
  }
  return true;
}

int read_some(int fd, uint8_t* buffer, size_t length, transport::Deadline deadline) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, length);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kHangUp;
    if (errno == EINTR) continue;
    if (errno == EIO) return kHangUp;  // a pty whose other side closed
    if (errno != EAGAIN) return -1;
    const int w = transport::wait_for(fd, POLLIN, deadline);
    if (w <= 0) return w;
  }
}

}  // namespace ctlio::modbus::link
