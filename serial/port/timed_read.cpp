// serial/port/timed_read.cpp: reads under the line's character timer.
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "serial/port/port.h"

namespace ctlio::serial::port {

using namespace transport;

CharTimer char_timer(int fd) {
  CharTimer t;
  const termios* tio = applied_settings(fd);
  termios read_back{};
  if (!tio && ::tcgetattr(fd, &read_back) == 0) tio = &read_back;
  // Not a terminal: nothing tells how long to wait, so don't.
  if (!tio) return t;
  t.blocking = tio->c_cc[VMIN] > 0;
  t.per_char = std::chrono::milliseconds(100 * tio->c_cc[VTIME]);
  return t;
}

ssize_t timed_read(int fd, void* buf, size_t len, const CharTimer& timer) {
  if (timer.blocking) {
    for (;;) {
      ssize_t n = ::read(fd, buf, len);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  const auto deadline = Clock::now() + timer.per_char;
  for (;;) {
    switch (wait_input(fd, deadline)) {
      case Ready::Timeout:
      case Ready::HangUp: return 0;
      case Ready::Error: return -1;
      case Ready::Data: break;
    }
    ssize_t n = ::read(fd, buf, len);
    // 0 with input signalled: end of file, the far end hung up.
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == EIO) return 0;  // the far end of a pseudo-terminal is gone
    return -1;
  }
}

}  // namespace ctlio::serial::port
