// serial/io.h: waits and transfers on serial descriptors, shared by the
// framing primitives and the COM port manager.
#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

struct termios;

namespace ctlio::serial {

using Clock = std::chrono::steady_clock;

enum class Ready { Data, Timeout, HangUp, Error };

// The one poll loop of the library's descriptor waits (serial lines and
// sockets): sleeps until `events` or a hang-up/error is signalled on `fd`, or
// `deadline` has passed; EINTR is retried against the same deadline. The
// events signalled, 0 when the deadline passed, -1 when poll failed.
int poll_until(int fd, short events, Clock::time_point deadline);

// Sleeps in poll until `fd` has input or `deadline` has passed.
Ready wait_input(int fd, Clock::time_point deadline);

// Writes all of `len` bytes, completing short writes. The count, or -1.
ssize_t write_all(int fd, const void* buf, size_t len);

// The descriptor's character timer as its VMIN/VTIME give it.
struct CharTimer {
  bool blocking = false;              // VMIN > 0: a read waits for data
  Clock::duration per_char{};         // VTIME, when not blocking
};
CharTimer char_timer(int fd);

// One read of up to `len` bytes under the character timer, as the kernel's
// VTIME timer would give it, but with the wait in poll so that a signal
// cannot restart it. The count; 0 when nothing came in time (or the line
// hung up); -1 on error.
ssize_t timed_read(int fd, void* buf, size_t len, const CharTimer& timer);

// Clears every COM table entry that holds `fd` (the descriptor was closed
// underneath the table).
void forget_descriptor(int fd);

// The settings last applied to `fd` through the port layer, or null.
const struct ::termios* applied_settings(int fd);

// Closes every port opened through sio_open and drops all records.
void reset_ports();

}  // namespace ctlio::serial
