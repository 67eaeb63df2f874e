// serial/transport/transport.h: the one transport of serial lines and
// sockets: writes, reads under a deadline, hang-up, and waits on descriptors.
//
// These are the only descriptors the library handles itself (platform/ hands
// out the serial device nodes; the descriptors are real in both back ends).
// Every wait sleeps in poll() for the time that is left on the monotonic
// clock, so nothing spins and an interrupted wait resumes against the same
// deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

#include "platform/result.h"

namespace ctlio::serial::transport {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_after(std::chrono::milliseconds ms) { return Clock::now() + ms; }

enum class Ready { Data, Timeout, HangUp, Error };

// The one poll loop: sleeps until `events` or a hang-up/error is signalled on
// `fd`, or `deadline` has passed; EINTR is retried against the same deadline.
// The events signalled, 0 when the deadline passed, -1 when poll failed.
int poll_until(int fd, short events, Deadline deadline);

// Sleeps in poll until `fd` has input or `deadline` has passed.
Ready wait_input(int fd, Deadline deadline);

// 1 when `events` are ready (or the descriptor hung up / failed: the caller's
// read or write then reports it), 0 when the deadline passed, -1 on error.
int wait_for(int fd, short events, Deadline deadline);

// Writes all of `len` bytes, completing short writes. The count, or -1.
ssize_t write_all(int fd, const void* buf, size_t len);

// Writes every byte before `deadline`, completing short writes and waiting
// in poll while the descriptor is full; sockets never raise SIGPIPE.
// Timeout, HangUp or Io.
Result<void> write_all(int fd, std::span<const uint8_t> bytes, Deadline deadline);

// Waits for input until `deadline`, then takes what is there (at most
// `into.size()` bytes, at least 1). The same on a socket and on a tty left
// with any VMIN/VTIME: Timeout when nothing came, HangUp when the far end is
// gone (end of file on a socket, POLLHUP or EIO on a line), Io otherwise.
Result<size_t> read_some(int fd, std::span<uint8_t> into, Deadline deadline);

// Milliseconds since `start`, saturated at 65535 for 16-bit elapsed cells.
uint16_t elapsed_ms16(Deadline start);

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
