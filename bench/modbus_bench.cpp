// modbus_bench: Modbus/TCP read-holding-registers round trips per second,
// this library's client against libmodbus's client, both talking to the
// same libmodbus server on the loopback interface; then the same over RTU,
// both clients in interleaved blocks against one libmodbus RTU server on a
// socat pseudo-terminal pair.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <termios.h>
#include <thread>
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

// ---------------------------------------------------------------- RTU
constexpr long kRtuBlock = 2000;  // round trips per block
constexpr int kRtuBlocks = 4;     // per client

// COM port 3 on our end of the pair for one block; round trips per second.
double ours_rtu(const std::string& device) {
  const int fd = sio_open(device.c_str(), B9600, CS8, 0, 0);
  if (fd <= 0) return 0;
  _fd[2] = fd;
  uint8_t data[20];
  int first = -1;  // the far end may still be settling: retry the first request
  for (int i = 0; i < 20 && first != 0; ++i) first = modbusRequest(3, 17, 3, 0, 10, data, sizeof data, 500, nullptr);
  double rate = 0;
  if (first == 0) {
    const auto t0 = steady_clock::now();
    long i = 0;
    while (i < kRtuBlock && modbusRequest(3, 17, 3, 0, 10, data, sizeof data, 1000, nullptr) == 0) ++i;
    if (i == kRtuBlock) rate = kRtuBlock / duration<double>(steady_clock::now() - t0).count();
  }
  _fd[2] = 0;
  sio_close(fd);
  return rate;
}

double theirs_rtu(const std::string& device) {
  int out;
  const std::string n = std::to_string(kRtuBlock);
  const pid_t pid = spawn({MODBUS_BENCH_PEER, "bench", "rtu", device.c_str(), "17", n.c_str()}, out);
  const double rate = std::atof(read_line(out).c_str());
  ::waitpid(pid, nullptr, 0);
  ::close(out);
  return rate;
}

// 0 when the RTU comparison could not run (no socat), 1 when it failed.
int rtu_comparison() {
  if (::access("/usr/bin/socat", X_OK) != 0) {
    std::printf("Modbus RTU: socat is not installed, skipped\n");
    return 0;
  }
  char tmpl[] = "/tmp/ctlio-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl, ours = dir + "/ours", theirs = dir + "/theirs";
  int socat_out;
  const pid_t socat = spawn({"/usr/bin/socat", ("pty,raw,echo=0,link=" + ours).c_str(),
                             ("pty,raw,echo=0,link=" + theirs).c_str()}, socat_out);
  for (int i = 0; i < 500 && !(std::filesystem::exists(ours) && std::filesystem::exists(theirs)); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  int server_out;
  const pid_t server = spawn({MODBUS_BENCH_PEER, "server", "rtu", theirs.c_str(), "17"}, server_out);
  int status = 1;
  double our_sum = 0, their_sum = 0;
  if (read_line(server_out) == "ready") {
    status = 0;
    for (int b = 0; b < kRtuBlocks && status == 0; ++b) {
      const double a = b % 2 == 0 ? ours_rtu(ours) : theirs_rtu(ours);
      const double c = b % 2 == 0 ? theirs_rtu(ours) : ours_rtu(ours);
      const double mine = b % 2 == 0 ? a : c, other = b % 2 == 0 ? c : a;
      if (mine <= 0 || other <= 0) status = 1;
      our_sum += mine;
      their_sum += other;
    }
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ::kill(socat, SIGTERM);
  ::waitpid(socat, nullptr, 0);
  ::close(server_out);
  ::close(socat_out);
  std::filesystem::remove_all(dir);
  std::printf("Modbus RTU read of 10 holding registers, %d interleaved blocks of %ld per client, socat pty pair:\n",
              kRtuBlocks, kRtuBlock);
  std::printf("  ctlio modbusRequest       %10.0f per second\n", our_sum / kRtuBlocks);
  std::printf("  libmodbus client          %10.0f per second\n", their_sum / kRtuBlocks);
  std::printf("  ratio                     %10.2f\n", their_sum > 0 ? our_sum / their_sum : 0.0);
  return status;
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
  const int rtu = rtu_comparison();
  return best_ours > 0 && best_theirs > 0 && rtu == 0 ? 0 : 1;
}
