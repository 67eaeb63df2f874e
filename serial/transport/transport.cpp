// serial/transport/transport.cpp: poll-based waits with EINTR retried against
// one deadline, and the line reads with their read-ahead.
#include "serial/transport/transport.h"

#include <algorithm>
#include <optional>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/state_hooks.h"

namespace ctlio::serial::transport {

int poll_until(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, wait_ms(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r > 0) return p.revents;
    if (Clock::now() >= deadline) return 0;
    // woke before the deadline (rounding): wait out the rest
  }
}

namespace {

// What a line read took beyond what its caller wanted. Fixed entries, so a
// read never allocates; an empty entry is free for any descriptor.
constexpr size_t kBlock = 256;
struct ReadAhead {
  int fd = -1;
  uint16_t head = 0, tail = 0;
  std::array<uint8_t, kBlock> bytes{};
  size_t size() const { return tail - head; }
};
std::array<ReadAhead, 64> g_ahead;

ReadAhead* holding(int fd) {
  for (auto& e : g_ahead)
    if (e.fd == fd && e.size() > 0) return &e;
  return nullptr;
}

// The entry of `fd`, or a free one; none when every entry holds bytes of
// other descriptors.
ReadAhead* claim(int fd) {
  ReadAhead* free = nullptr;
  for (auto& e : g_ahead) {
    if (e.fd == fd) return &e;
    if (!free && e.size() == 0) free = &e;
  }
  if (free) *free = ReadAhead{fd};
  return free;
}

void reset_read_ahead() { g_ahead.fill(ReadAhead{}); }
const state_hooks::Reset registered(state_hooks::Stage::Devices, reset_read_ahead);

// How a tty's VMIN and VTIME bear on a read that must not depend on them.
struct LineTimer {
  bool counted = false;  // VMIN above 1: a read may wait for more than is there
  bool hidden = false;   // ... and VTIME 0: poll does not see fewer than VMIN bytes
};

LineTimer line_timer(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0 || (t.c_lflag & ICANON)) return {};  // not a tty, or whole lines
  const bool counted = t.c_cc[VMIN] > 1;
  return {counted, counted && t.c_cc[VTIME] == 0};
}

// While input is hidden from poll, it is looked for this often.
constexpr auto kHiddenInputSlice = std::chrono::milliseconds(10);

// Waits for input, then one read of what the descriptor holds (at most
// `into.size()`). Only what is there is asked for, so VMIN cannot hold the
// read; with VMIN 0 a read of nothing only means no data yet.
Result<size_t> take(int fd, std::span<uint8_t> into, Deadline deadline) {
  const LineTimer timer = line_timer(fd);
  for (;;) {
    int avail = 0;
    int ev;
    if (timer.hidden) {
      ev = poll_until(fd, POLLIN | POLLRDHUP, std::min(deadline, Clock::now() + kHiddenInputSlice));
      if (ev == 0 && ::ioctl(fd, FIONREAD, &avail) == 0 && avail > 0) ev = POLLIN;
      if (ev == 0 && Clock::now() < deadline) continue;
    } else {
      ev = poll_until(fd, POLLIN | POLLRDHUP, deadline);
    }
    if (ev == 0) return Failure{Fault::Timeout};
    if (ev < 0) return from_errno(Fault::Io);
    const bool hung_up = (ev & (POLLHUP | POLLRDHUP)) != 0;
    if ((ev & POLLIN) == 0) return Failure{hung_up ? Fault::HangUp : Fault::Io};
    size_t want = into.size();
    if (timer.counted && (avail > 0 || ::ioctl(fd, FIONREAD, &avail) == 0)) {
      if (avail == 0 && hung_up) return Failure{Fault::HangUp};
      if (avail == 0) continue;  // signalled, but gone (another reader)
      want = std::min(want, static_cast<size_t>(avail));
    }
    const ssize_t n = ::read(fd, into.data(), want);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      // A socket's end of file comes with POLLRDHUP; a line's hang-up with POLLHUP.
      if (hung_up) return Failure{Fault::HangUp};
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == EIO || errno == ECONNRESET) return from_errno(Fault::HangUp);
    return from_errno(Fault::Io);
  }
}

}  // namespace

namespace {

// A line is opened blocking, and a blocking write to a line nobody drains
// would sit in the kernel past any deadline: the write runs non-blocking
// and waits in poll instead; the descriptor's own mode comes back after.
class NonBlockingWrite {
 public:
  explicit NonBlockingWrite(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlockingWrite() {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingWrite(const NonBlockingWrite&) = delete;
  NonBlockingWrite& operator=(const NonBlockingWrite&) = delete;

 private:
  int fd_;
  int flags_;
};

}  // namespace

Result<void> write_all(int fd, std::span<const uint8_t> bytes, Deadline deadline, Kind kind) {
  const bool sock = kind == Kind::Socket;
  std::optional<NonBlockingWrite> line_mode;
  if (!sock && !bytes.empty()) line_mode.emplace(fd);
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
  if (ReadAhead* e = holding(fd)) {
    const size_t n = std::min(into.size(), e->size());
    std::memcpy(into.data(), e->bytes.data() + e->head, n);
    e->head = static_cast<uint16_t>(e->head + n);
    return n;
  }
  // Straight into the caller's buffer: nothing is taken beyond what it wants.
  return take(fd, into, deadline);
}

Result<size_t> read_to(int fd, std::span<uint8_t> into, uint8_t stop, Clock::duration gap, size_t& stored) {
  stored = 0;
  if (into.empty()) return size_t{0};
  Deadline deadline = deadline_in(gap);
  ReadAhead* e = claim(fd);
  for (;;) {
    if (e) {
      while (e->head < e->tail) {
        const uint8_t c = e->bytes[e->head++];
        into[stored++] = c;
        if (c == stop || stored == into.size()) return stored;
      }
    }
    // Every entry busy with other descriptors: one byte at a time, so
    // nothing is taken that would have to be kept.
    const auto r = e ? take(fd, e->bytes, deadline) : take(fd, into.subspan(stored, 1), deadline);
    if (!r) return r.failure();
    if (e) {
      e->head = 0;
      e->tail = static_cast<uint16_t>(*r);
    } else if (into[stored++] == stop || stored == into.size()) {
      return stored;
    }
    deadline = deadline_in(gap);
  }
}

void unread(int fd, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  ReadAhead* e = claim(fd);
  if (!e) return;
  const size_t keep = std::min(bytes.size(), kBlock - e->size());
  if (e->head < keep) {
    std::memmove(e->bytes.data() + keep, e->bytes.data() + e->head, e->size());
    e->tail = static_cast<uint16_t>(keep + e->size());
    e->head = static_cast<uint16_t>(keep);
  }
  e->head = static_cast<uint16_t>(e->head - keep);
  std::memcpy(e->bytes.data() + e->head, bytes.data(), keep);
}

void drop_input(int fd) {
  forget(fd);
  ::tcflush(fd, TCIFLUSH);
}

void forget(int fd) {
  for (auto& e : g_ahead)
    if (e.fd == fd) e = ReadAhead{};
}

int wait_for(int fd, short events, Deadline deadline) {
  const int ev = poll_until(fd, events, deadline);
  return ev > 0 ? 1 : ev;
}

int64_t Stopwatch::us() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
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
