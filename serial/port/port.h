// serial/port/port.h: what the port layer's units share: the port records'
// settings and the character waits of the reads.
#pragma once

#include <cstdint>

#include "serial/transport/transport.h"

namespace ctlio::serial::port {

using transport::Clock;

// A per-character wait of `tenths` tenths of a second (0: only what is there).
inline Clock::duration tenths(uint8_t t) { return std::chrono::milliseconds(100 * t); }

// How long a write may wait while the line's output queue is full.
constexpr std::chrono::seconds kWriteBound{5};

// Writes all of `len` bytes under kWriteBound: 0, or -1.
int32_t write_line(int fd, const void* bytes, size_t len);

// The per-character wait of a read that takes no time-out of its own, as the
// line's VMIN and VTIME give it now: for ever with VMIN above 0, else VTIME.
// Not a terminal: no wait.
Clock::duration line_gap(int fd);

// The start of every exchange: pending input is stale, and the exchange sets
// VMIN 0 and VTIME `vtime` on the line (applied only when the port's record
// holds other values, so a run of exchanges costs one tcflush each).
void begin_exchange(int fd, uint8_t vtime);

// Clears every COM table entry that holds `fd` (the descriptor was closed
// underneath the table).
void forget_descriptor(int fd);

// Closes every port opened through sio_open and drops all records.
void reset_ports();

}  // namespace ctlio::serial::port
