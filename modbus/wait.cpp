// modbus/wait.cpp: the Modbus and socket waits on the library's one poll loop.
#include "modbus/wait.h"

#include <algorithm>

#include "serial/io.h"

namespace ctlio::io {

int wait_for(int fd, short events, Deadline deadline) {
  const int ev = serial::poll_until(fd, events, deadline);
  return ev > 0 ? 1 : ev;
}

uint16_t elapsed_ms16(Deadline start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<uint16_t>(std::clamp<int64_t>(ms, 0, 65535));
}

}  // namespace ctlio::io
