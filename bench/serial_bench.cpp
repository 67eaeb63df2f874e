// serial_bench: command exchanges per second through Send_Receive_Cmd and
// through a minimal hand-written write-then-read-to-CR loop, side by side
// over the same pseudo-terminal with an immediate responder; then the CPU
// share of Send_Receive waiting on a silent peer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ctlio.h"
#include "sim/serial/serial_line.h"

namespace {

using namespace std::chrono;
constexpr uint8_t kPort = 2;
constexpr auto kRun = milliseconds(1500);

// The loop an application would write by hand: no flush, no timer change,
// one write and reads to the CR.
bool hand_written(int fd, const char* framed, size_t len, char* reply) {
  if (::write(fd, framed, len) != static_cast<ssize_t>(len)) return false;
  size_t got = 0;
  while (got < 250) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return false;
    ssize_t n = ::read(fd, reply + got, 250 - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
    if (reply[got - 1] == '\r') return true;
  }
  return false;
}

template <class F>
double rate(F exchange) {
  long count = 0;
  auto t0 = steady_clock::now();
  while (steady_clock::now() - t0 < kRun) {
    if (!exchange()) {
      std::fprintf(stderr, "serial_bench: an exchange failed\n");
      return 0;
    }
    ++count;
  }
  return count / duration<double>(steady_clock::now() - t0).count();
}

long long cpu_us() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

}  // namespace

int main() {
  auto line = ctlio::sim::serial_line("/dev/ttyS0");
  line->attach(1, ctlio::sim::echo_module());
  if (Open_Com(kPort, 115200, 8, 0, 0) != 0) {
    std::fprintf(stderr, "serial_bench: cannot open COM%d\n", kPort);
    return 1;
  }
  int fd = _fd[kPort - 1];
  char reply[251];

  double library = rate([&] { return Send_Receive_Cmd(kPort, "$01M", reply, 10, 0, nullptr) == 0; });
  sio_set_timer(fd, 0, 10);
  double by_hand = rate([&] { return hand_written(fd, "$01M\r", 5, reply); });
  std::printf("Send_Receive_Cmd      %10.0f exchanges/s\n", library);
  std::printf("hand-written loop     %10.0f exchanges/s\n", by_hand);
  std::printf("ratio library/hand    %10.2f\n", by_hand > 0 ? library / by_hand : 0.0);

  line->detach_all();
  const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  uint8_t back[16];
  long long c0 = cpu_us();
  auto t0 = steady_clock::now();
  for (int i = 0; i < 4; ++i) Send_Receive(kPort, request, sizeof request, back, sizeof back, 250, nullptr);
  double wall = static_cast<double>(duration_cast<microseconds>(steady_clock::now() - t0).count());
  std::printf("Send_Receive, silent peer: CPU %.2f%% of %.0f ms waiting\n", 100.0 * (cpu_us() - c0) / wall,
              wall / 1000);
  Close_Com(kPort);
  return 0;
}
