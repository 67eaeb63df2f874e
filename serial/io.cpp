// serial/io.cpp: poll-based waits with EINTR retried against one deadline.
#include "serial/io.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <termios.h>
#include <unistd.h>


namespace ctlio::serial {

int poll_until(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so a wait never ends just before its deadline and loops.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r > 0) return p.revents;
    if (Clock::now() >= deadline) return 0;
    // woke before the deadline (rounding): wait out the rest
  }
}

Ready wait_input(int fd, Clock::time_point deadline) {
  const int ev = poll_until(fd, POLLIN, deadline);
  if (ev < 0) return Ready::Error;
  if (ev == 0) return Ready::Timeout;
  if (ev & POLLIN) return Ready::Data;
  if (ev & POLLHUP) return Ready::HangUp;
  return Ready::Error;  // POLLERR, POLLNVAL
}

ssize_t write_all(int fd, const void* buf, size_t len) {
  const auto* p = static_cast<const unsigned char*>(buf);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd, p + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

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

}  // namespace ctlio::serial
