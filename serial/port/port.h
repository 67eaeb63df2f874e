// serial/port/port.h: what the port layer's units share: the port records'
// settings and the reads under a line's character timer.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "serial/transport/transport.h"

struct termios;

namespace ctlio::serial::port {

using transport::Clock;
using transport::Ready;
using transport::wait_input;
using transport::write_all;

// The descriptor's character timer as its VMIN/VTIME give it.
struct CharTimer {
  bool blocking = false;                   // VMIN > 0: a read waits for data
  transport::Clock::duration per_char{};   // VTIME, when not blocking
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

}  // namespace ctlio::serial::port
