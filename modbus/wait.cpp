// modbus/wait.cpp: poll-based waits with a deadline.
#include "modbus/wait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace ctlio::io {

int wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    // Round up so a wait never ends just before its deadline and loops.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(left, Clock::duration::zero()));
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms.count(), 1 << 30)));
    if (r > 0) return 1;
    if (r == 0) {
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

uint16_t elapsed_ms16(Deadline start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<uint16_t>(std::clamp<int64_t>(ms, 0, 65535));
}

}  // namespace ctlio::io
