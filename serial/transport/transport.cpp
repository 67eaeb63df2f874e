// serial/transport/transport.cpp: poll-based waits with EINTR retried against one deadline.
#include "serial/transport/transport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

namespace {

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

Result<void> write_all(int fd, std::span<const uint8_t> bytes, Deadline deadline) {
  const bool sock = is_socket(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sock ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                           : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ev = poll_until(fd, POLLOUT, deadline);
      if (ev == 0) return Failure{Fault::Timeout};
      if (ev < 0) return from_errno(Fault::Io);
      if (ev & (POLLHUP | POLLERR)) return Failure{Fault::HangUp};
      continue;
    }
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO)) return from_errno(Fault::HangUp);
    return from_errno(Fault::Io);
  }
  return {};
}

Result<size_t> read_some(int fd, std::span<uint8_t> into, Deadline deadline) {
  if (into.empty()) return size_t{0};
  const bool sock = is_socket(fd);
  for (;;) {
    const int ev = poll_until(fd, POLLIN, deadline);
    if (ev == 0) return Failure{Fault::Timeout};
    if (ev < 0) return from_errno(Fault::Io);
    if ((ev & POLLIN) == 0) return Failure{(ev & POLLHUP) ? Fault::HangUp : Fault::Io};
    size_t want = into.size();
    if (!sock) {
      // Only what is there: a blocking read never waits for more than it
      // asks, so VMIN cannot hold it.
      int avail = 0;
      if (::ioctl(fd, FIONREAD, &avail) == 0 && avail > 0) want = std::min(want, static_cast<size_t>(avail));
    }
    const ssize_t n = sock ? ::recv(fd, into.data(), want, MSG_DONTWAIT) : ::read(fd, into.data(), want);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      // A socket's end of file is the peer closing; a line says nothing
      // yet with VMIN 0 unless poll also reports the hang-up.
      if (sock || (ev & POLLHUP)) return Failure{Fault::HangUp};
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == EIO || errno == ECONNRESET) return from_errno(Fault::HangUp);
    return from_errno(Fault::Io);
  }
}

int wait_for(int fd, short events, Deadline deadline) {
  const int ev = poll_until(fd, events, deadline);
  return ev > 0 ? 1 : ev;
}

uint16_t elapsed_ms16(Deadline start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<uint16_t>(std::clamp<int64_t>(ms, 0, 65535));
}

// ---- Reads of a known least length ----

Result<size_t> read_at_least(int fd, std::span<uint8_t> into, size_t least, Deadline deadline) {
  least = std::min(least, into.size());
  size_t have = 0;
  while (have < least) {
    const ssize_t n = ::recv(fd, into.data() + have, into.size() - have, MSG_DONTWAIT);
    if (n > 0) {
      have += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return Failure{Fault::HangUp};
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return from_errno(Fault::HangUp);
    if (errno == ENOTSOCK) {
      // A line: its reads go through read_some.
      const Result<size_t> got = read_some(fd, into.subspan(have), deadline);
      if (!got) {
        if (got.fault() == Fault::Timeout) return have;
        return got.failure();
      }
      have += *got;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return from_errno(Fault::Io);
    // Nothing there yet: sleep until there is (a hang-up or error is then
    // reported by the read).
    const int ev = poll_until(fd, POLLIN, deadline);
    if (ev == 0) return have;
    if (ev < 0) return from_errno(Fault::Io);
  }
  return have;
}

}  // namespace ctlio::serial::transport
