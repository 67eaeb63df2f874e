// serial/transport/transport.cpp: poll-based waits with EINTR retried against one deadline.
#include "serial/transport/transport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <termios.h>
#include <unistd.h>


namespace ctlio::serial::transport {

int poll_until(int fd, short events, Deadline deadline) {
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

Ready wait_input(int fd, Deadline deadline) {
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

int wait_for(int fd, short events, Deadline deadline) {
  const int ev = poll_until(fd, events, deadline);
  return ev > 0 ? 1 : ev;
}

uint16_t elapsed_ms16(Deadline start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<uint16_t>(std::clamp<int64_t>(ms, 0, 65535));
}

}  // namespace ctlio::serial::transport
