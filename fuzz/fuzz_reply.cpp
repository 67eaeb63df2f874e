// Fuzz target: replies of any content read through the timed read loop on a
// real pseudo-terminal, with and without the checksum check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "ctlio/framing.h"
#include "ctlio/serial.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    if (sio_set_timer(slave, 0, 0) != 0) std::abort();  // no waiting once the input is used up
  }
};

// Waits until all `n` bytes have reached the slave's input.
void settle(int fd, size_t n) {
  for (int i = 0; i < 200; ++i) {
    int avail = 0;
    ::ioctl(fd, FIONREAD, &avail);
    if (static_cast<size_t>(avail) >= n) return;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pty pty;
  if (size < 1 || size > 1024) return 0;
  const bool checksum = data[0] & 1;
  const int32_t max = 1 + data[0] % 250;
  ++data;
  --size;
  if (size && ::write(pty.master, data, size) != static_cast<ssize_t>(size)) std::abort();
  settle(pty.slave, size);

  char buf[252];
  std::memset(buf, '\xAA', sizeof buf);
  int64_t elapsed = -1;
  int32_t n = checksum ? q3k_readt_cs(pty.slave, buf, max, &elapsed) : q3k_readt(pty.slave, buf, max, &elapsed);
  if (n < -1 || n > max) std::abort();
  if (std::memchr(buf, '\0', static_cast<size_t>(max) + 1) == nullptr) std::abort();  // always terminated
  if (elapsed < 0) std::abort();
  if (n > 0) {
    if (!checksum && buf[n] != '\0') std::abort();
    if (n < max && buf[n - 1] != '\r') std::abort();  // a short read ends at its CR
  }
  ::tcflush(pty.slave, TCIFLUSH);
  return 0;
}
