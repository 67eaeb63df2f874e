// serial/transport/transport.h: the one transport of serial lines and
// sockets: writes, reads under a deadline, hang-up, and waits on descriptors.
//
// These are the only descriptors the library handles itself (platform/ hands
// out the serial device nodes; the descriptors are real in both back ends).
// Every wait sleeps in poll() for the time that is left on the monotonic
// clock, so nothing spins and an interrupted wait resumes against the same
// deadline.
//
// Reads never depend on the VMIN/VTIME a tty was left with (they belong to
// the tty, so another process may change them at any time): a read waits in
// poll under its own deadline and then takes only what the line holds.
// read_to takes what is there in one block; what its caller did not want
// stays in the descriptor's read-ahead for the next read, until
// drop_input() or forget(). read_some never takes more than it is asked
// for, so sockets, which only it reads, never hold read-ahead.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

#include "platform/result.h"

namespace ctlio::serial::transport {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_after(std::chrono::milliseconds ms) { return Clock::now() + ms; }

// A wait per character, renewed by each character that comes; kForever
// never ends.
constexpr Clock::duration kForever = Clock::duration::max();
inline Deadline deadline_in(Clock::duration gap) { return gap == kForever ? Deadline::max() : Clock::now() + gap; }

// The time to `deadline` as poll and epoll_wait take it: milliseconds
// rounded up, so a wait never ends just before its deadline and loops; 0
// once it has passed.
inline int wait_ms(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// The one poll loop: sleeps until `events` or a hang-up/error is signalled on
// `fd`, or `deadline` has passed; EINTR is retried against the same deadline.
// The events signalled, 0 when the deadline passed, -1 when poll failed.
int poll_until(int fd, short events, Deadline deadline);

// 1 when `events` are ready (or the descriptor hung up / failed: the caller's
// read or write then reports it), 0 when the deadline passed, -1 on error.
int wait_for(int fd, short events, Deadline deadline);

// What a descriptor is: a COM port is a line, a connection of the socket
// table a socket.
enum class Kind { Line, Socket };

// Writes every byte before `deadline`, completing short writes and waiting
// in poll while the descriptor is full; sockets never raise SIGPIPE.
// Timeout, HangUp or Io.
Result<void> write_all(int fd, std::span<const uint8_t> bytes, Deadline deadline, Kind kind);

// Waits for input until `deadline`, then takes what is there (at most
// `into.size()` bytes, at least 1), the read-ahead first. The same on a
// socket and on a tty left with any VMIN/VTIME: Timeout when nothing came,
// HangUp when the far end is gone (end of file on a socket, POLLHUP or EIO
// on a line), Io otherwise. An empty `into` gives 0 at once.
Result<size_t> read_some(int fd, std::span<uint8_t> into, Deadline deadline);

// Reads until `stop` has been stored or `into` is full; each wait ends `gap`
// after the call began or the last bytes came. The count stored (with the
// stop byte) when it ends so; Timeout, HangUp or Io otherwise. `stored`
// always receives the count stored, so a partial text can be kept.
Result<size_t> read_to(int fd, std::span<uint8_t> into, uint8_t stop, Clock::duration gap, size_t& stored);

// Puts bytes just taken by read_some back in front of the read-ahead, for
// the next read (a reader that took more than its frame).
void unread(int fd, std::span<const uint8_t> bytes);

// Discards pending input: the line's (tcflush) and the read-ahead.
void drop_input(int fd);

// Drops the read-ahead of a descriptor being closed or seen for the first
// time (a reused number must not inherit bytes).
void forget(int fd);

// The elapsed-time cells of the exchanges, all from one start.
class Stopwatch {
 public:
  Stopwatch() : start_(Clock::now()) {}
  Deadline start() const { return start_; }
  int64_t us() const;
  // Milliseconds, modulo 65536.
  uint16_t ms16() const { return static_cast<uint16_t>(us() / 1000); }
  // The low 16 bits of the microseconds.
  uint16_t us16() const { return static_cast<uint16_t>(us()); }

 private:
  Deadline start_;
};

// ---- Reads of a known least length, for framed requests and replies on
// sockets (the Modbus/TCP client and server) ----

// Reads at least `least` and at most `into.size()` bytes before `deadline`.
// It takes what is already there before it waits, so a frame that has
// arrived costs one read, and a deadline in the past only takes what is
// there. The count read: `least` or more, or fewer when the deadline passed
// first (0 when nothing came). HangUp when the far end closed, even
// part-way; Io otherwise.
Result<size_t> read_at_least(int fd, std::span<uint8_t> into, size_t least, Deadline deadline);

}  // namespace ctlio::serial::transport
