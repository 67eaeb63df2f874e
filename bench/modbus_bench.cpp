// modbus_bench: Modbus/TCP read-holding-registers round trips per second,
// this library's client against libmodbus's client, both talking to the
// same libmodbus server on the loopback interface.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <algorithm>
#include <unistd.h>

#include "ctlio.h"

namespace {

using namespace std::chrono;
constexpr long kRoundTrips = 20000;

// Runs `argv` with its standard output on a pipe; the pid and the pipe.
pid_t spawn(std::initializer_list<const char*> args, int& out) {
  int p[2];
  if (::pipe(p) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::close(p[0]);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(p[1]);
  out = p[0];
  return pid;
}

std::string read_line(int fd) {
  std::string s;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 30000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') s += c;
  return s;
}

double ours(uint16_t port) {
  const int32_t h = Open_Socket(0, 0, 0);
  if (h <= 0 || Connect_TCP(h, "127.0.0.1", port) != 0) return 0;
  uint8_t data[20];
  const auto t0 = steady_clock::now();
  for (long i = 0; i < kRoundTrips; ++i)
    if (modbusRequestE(h, 1, 3, 0, 10, data, sizeof data, 1000, 0) != 0) return 0;
  const double s = duration<double>(steady_clock::now() - t0).count();
  Close_Socket(h);
  return kRoundTrips / s;
}

double theirs(uint16_t port) {
  int out;
  const std::string p = std::to_string(port), n = std::to_string(kRoundTrips);
  const pid_t pid = spawn({MODBUS_BENCH_PEER, "bench", "127.0.0.1", p.c_str(), n.c_str()}, out);
  const double rate = std::atof(read_line(out).c_str());
  ::waitpid(pid, nullptr, 0);
  ::close(out);
  return rate;
}

}  // namespace

int main() {
  int out;
  const pid_t server = spawn({MODBUS_BENCH_PEER, "server", "tcp", "127.0.0.1"}, out);
  const std::string line = read_line(out);
  if (line.rfind("port ", 0) != 0) {
    std::fprintf(stderr, "the libmodbus server did not start\n");
    return 1;
  }
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(5)));
  double best_ours = 0, best_theirs = 0;
  for (int round = 0; round < 3; ++round) {
    best_ours = std::max(best_ours, ours(port));
    best_theirs = std::max(best_theirs, theirs(port));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::printf("Modbus/TCP read of 10 holding registers, %ld round trips, best of 3, against libmodbus's server:\n",
              kRoundTrips);
  std::printf("  ctlio modbusRequestE      %10.0f per second\n", best_ours);
  std::printf("  libmodbus client          %10.0f per second\n", best_theirs);
  std::printf("  ratio                     %10.2f\n", best_theirs > 0 ? best_ours / best_theirs : 0.0);
  return best_ours > 0 && best_theirs > 0 ? 0 : 1;
}
