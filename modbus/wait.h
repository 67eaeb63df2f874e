// modbus/wait.h: deadlines on the monotonic clock and waits on descriptors.
//
// Every wait of the Modbus and socket calls sleeps in poll() for the time
// that is left, so nothing spins, descriptors of any number work, and an
// interrupted wait resumes against the same deadline.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ctlio::io {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_after(std::chrono::milliseconds ms) { return Clock::now() + ms; }

// 1 when `events` are ready (or the descriptor hung up / failed: the caller's
// read or write then reports it), 0 when the deadline passed, -1 on error.
int wait_for(int fd, short events, Deadline deadline);

// Time a server gives a request that has begun to arrive: its time-out, but
// never so little that a request split by the link is lost.
inline std::chrono::milliseconds frame_time(uint16_t timeout_ms) {
  return std::max(std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(50));
}

// Milliseconds since `start`, saturated at 65535 for 16-bit elapsed cells.
uint16_t elapsed_ms16(Deadline start);

}  // namespace ctlio::io
