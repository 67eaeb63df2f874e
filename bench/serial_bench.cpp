// serial_bench: command exchanges through Send_Receive_Cmd against a bare
// write-poll-read-to-CR loop, side by side over the same pseudo-terminal and
// the same immediate responder (the simulated line's own thread), in
// interleaved blocks within one run. Reports exchanges per second and the
// CPU microseconds per exchange of the calling thread (the responder's CPU
// is its own thread's and not counted). Then the CPU share of Send_Receive
// waiting on a silent peer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "ctlio.h"
#include "sim/serial/serial_line.h"

namespace {

using namespace std::chrono;
constexpr uint8_t kPort = 2;
constexpr int kBlocks = 8;                 // per side
constexpr auto kBlock = milliseconds(250);

// The loop an application would write by hand: no flush, no timer change,
// one write and reads to the CR.
bool bare_loop(int fd, const std::string& framed, char* reply) {
  if (::write(fd, framed.data(), framed.size()) != static_cast<ssize_t>(framed.size())) return false;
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

int64_t thread_cpu_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Tally {
  long exchanges = 0;
  double seconds = 0;
  double cpu_us = 0;
  double rate() const { return seconds > 0 ? exchanges / seconds : 0; }
  double cpu_per_exchange() const { return exchanges > 0 ? cpu_us / exchanges : 0; }
};

// One block of exchanges, added to `tally`; false when an exchange failed.
template <class F>
bool block(Tally& tally, F exchange) {
  long count = 0;
  const int64_t c0 = thread_cpu_ns();
  const auto t0 = steady_clock::now();
  while (steady_clock::now() - t0 < kBlock) {
    if (!exchange()) return false;
    ++count;
  }
  tally.seconds += duration<double>(steady_clock::now() - t0).count();
  tally.cpu_us += static_cast<double>(thread_cpu_ns() - c0) / 1000.0;
  tally.exchanges += count;
  return true;
}

long long process_cpu_us() {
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
  const int fd = _fd[kPort - 1];
  // The echo module answers with the command: a 23-character reply.
  const std::string command = "$01" + std::string(20, 'A');
  const std::string framed = command + "\r";
  char reply[251];

  Tally library, bare;
  auto ours = [&] { return Send_Receive_Cmd(kPort, command.c_str(), reply, 10, 0, nullptr) == 0; };
  auto by_hand = [&] { return bare_loop(fd, framed, reply); };
  // A warm-up of each, then the blocks in turn.
  Tally warm;
  if (!block(warm, ours) || !block(warm, by_hand)) {
    std::fprintf(stderr, "serial_bench: an exchange failed\n");
    return 1;
  }
  for (int i = 0; i < kBlocks; ++i) {
    const bool ok = (i % 2 == 0) ? block(library, ours) && block(bare, by_hand)
                                 : block(bare, by_hand) && block(library, ours);
    if (!ok) {
      std::fprintf(stderr, "serial_bench: an exchange failed\n");
      return 1;
    }
  }
  std::printf("23-character reply, immediate responder, %d interleaved blocks of %lld ms each:\n", kBlocks,
              static_cast<long long>(kBlock.count()));
  std::printf("  Send_Receive_Cmd   %10.0f exchanges/s  %8.1f CPU us/exchange\n", library.rate(),
              library.cpu_per_exchange());
  std::printf("  bare loop          %10.0f exchanges/s  %8.1f CPU us/exchange\n", bare.rate(), bare.cpu_per_exchange());
  std::printf("  ratio ctlio/bare   %10.2f rate         %8.2f CPU\n", bare.rate() > 0 ? library.rate() / bare.rate() : 0.0,
              bare.cpu_per_exchange() > 0 ? library.cpu_per_exchange() / bare.cpu_per_exchange() : 0.0);

  line->detach_all();
  const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  uint8_t back[16];
  const long long c0 = process_cpu_us();
  const auto t0 = steady_clock::now();
  for (int i = 0; i < 4; ++i) Send_Receive(kPort, request, sizeof request, back, sizeof back, 250, nullptr);
  const double wall = static_cast<double>(duration_cast<microseconds>(steady_clock::now() - t0).count());
  std::printf("Send_Receive, silent peer: CPU %.2f%% of %.0f ms waiting\n", 100.0 * (process_cpu_us() - c0) / wall,
              wall / 1000);
  Close_Com(kPort);
  return 0;
}
