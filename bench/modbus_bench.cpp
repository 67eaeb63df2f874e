// modbus_bench: Modbus/TCP on the loopback interface.
//
// Client: read-holding-registers round trips per second, this library's
// client against libmodbus's client, both talking to the same libmodbus
// server.
//
// Server: 10, 100 and 1000 concurrent libmodbus clients (threads of this
// process, each a blocking request loop that checks every reply) against
// this library's modbusReadE/modbusReplyE loop and against a poll-based
// libmodbus server, each in a child process, in interleaved blocks.
// Requests per second, p99 latency and requests that failed.
//
// RTU: this library's client against libmodbus's, in interleaved blocks,
// both against one libmodbus RTU server on a socat pseudo-terminal pair.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ctlio.h"

namespace {

using namespace std::chrono;
// Both clients do this many requests: ours() loops on it, and theirs() passes it to the peer
// program as text.
constexpr long kRoundTrips = 20000;

// Runs `argv` with its standard output on a pipe; the pid and the pipe.
pid_t spawn(std::initializer_list<const char*> args, int& out) {
  // The child writes its standard output into p[1] and the parent keeps p[0]. The caller then owns
  // both results: it has to close the descriptor and wait for the pid.
  int p[2];
  if (::pipe(p) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::close(p[0]);
    // execv wants a null-terminated array of non-const pointers. The strings belong to the
    // caller's argument list, which lives until spawn returns, so the child's copy of them is
    // intact here.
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
  // Reading one byte at a time leaves whatever follows the newline in the pipe. The line also ends
  // at end of file, on an error or after 30 s without a byte, so callers judge success by the text
  // they get.
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 30000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') s += c;
  return s;
}

// Returns 0 when the connection or one request fails, which main takes as no result. 20000 round
// trips in 2 s give 10000 per second.
double ours(uint16_t port) {
  const int32_t h = Open_Socket(0, 0, 0);
  if (h <= 0 || Connect_TCP(h, "127.0.0.1", port) != 0) return 0;
  // Ten registers of two bytes each fill this buffer exactly.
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
  // The peer's first line is the rate. atof turns an empty or non-numeric line into 0, so a peer
  // that failed to start looks like a failed run.
  const double rate = std::atof(read_line(out).c_str());
  ::waitpid(pid, nullptr, 0);
  ::close(out);
  return rate;
}

// ---- The server under many clients ----

constexpr int kRegisters = 10;
// Requests in this stretch after the start signal load the server but stay out of the rate and the
// latencies.
constexpr auto kWarmUp = milliseconds(300);
constexpr auto kWindow = milliseconds(1500);
constexpr int kBlocks = 3;

// The value both servers hold in register i and the clients check against: register 0 holds 1,
// register 10 holds 71. From register 37 (260) on, the high byte is in use too, so swapped bytes
// would be noticed.
uint16_t holding(int i) { return static_cast<uint16_t>(i * 7 + 1); }

// Sends the child's port up `out` as one line.
void tell_port(int out, int port) {
  // The newline is what ends read_line in the parent. On failure _exit skips the stdio buffers
  // inherited over fork, which would otherwise be printed twice.
  const std::string line = "port " + std::to_string(port) + "\n";
  if (::write(out, line.data(), line.size()) < 0) ::_exit(3);
}

// This library's server: one modbusReadE/modbusReplyE loop.
[[noreturn]] void serve_ctlio(int out) {
  int32_t listener = -1;
  int port = 0;
  // Starts between 20000 and 39999, depending on the process id, and moves up until a port opens.
  // The increment also runs after the successful try: if 32345 opens, the loop leaves port at
  // 32346, hence the port - 1 below.
  for (port = 20000 + ::getpid() % 20000; listener <= 0; ++port) {
    listener = Open_Socket(static_cast<uint16_t>(port), 0, 0);
    if (listener <= 0 && port > 60000) ::_exit(2);
  }
  if (Listen_Socket(listener) != 0) ::_exit(2);
  // Reported only once the socket is listening, so a client that knows the port can connect at
  // once.
  tell_port(out, port - 1);
  // The registers in wire order, high byte first, so a reply can send a slice starting at 2 *
  // start without converting. Register 40 holds 281 and is stored as 0x01, 0x19.
  uint8_t regs[2 * 125];
  for (int i = 0; i < 125; ++i) {
    regs[2 * i] = static_cast<uint8_t>(holding(i) >> 8);
    regs[2 * i + 1] = static_cast<uint8_t>(holding(i));
  }
  for (;;) {
    uint32_t tid = 0, fc = 0, start = 0, qty = 0;
    int32_t client = 0;
    uint8_t data[256];
    // A negative result gives nothing to answer, so the loop just reads again. The tid and client
    // filled in here go back into the reply to match it to its request and connection.
    if (modbusReadE(listener, 0, &tid, &client, &fc, data, sizeof data, &start, &qty, 1000) < 0) continue;
    if (fc == 3 && start + qty <= 125)
      modbusReplyE(listener, 1, tid, client, 3, regs + 2 * start, static_cast<uint16_t>(2 * qty), 0);
    else {
      // An exception reply sets the top bit of the function code, so 3 becomes 0x83, and carries
      // one byte of exception code.
      const uint8_t code = 2;
      modbusReplyE(listener, 1, tid, client, static_cast<uint8_t>(fc | 0x80), &code, 1, 0);
    }
  }
}

// libmodbus's server: the listener and every client in one poll() loop.
[[noreturn]] void serve_libmodbus(int out) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, 125, 0);
  if (ctx == nullptr || map == nullptr) ::_exit(2);
  for (int i = 0; i < 125; ++i) map->tab_registers[i] = holding(i);
  const int listener = modbus_tcp_listen(ctx, SOMAXCONN);
  if (listener < 0) ::_exit(2);
  // The context was created with port 0, which lets the kernel choose a free one; getsockname
  // finds out which.
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &len);
  tell_port(out, ntohs(sin.sin_port));
  // Entry 0 stays the listener for good and clients follow from index 1, which is why the scan and
  // the erase below both skip the first entry.
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
    if (fds[0].revents != 0) {
      const int s = ::accept(listener, nullptr, nullptr);
      // The new entry has revents 0, so the scan below passes over it until the next poll reports
      // on it.
      if (s >= 0) fds.push_back({s, POLLIN, 0});
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // One context serves every connection, so it has to point at this client's socket before
      // both the receive and the reply.
      modbus_set_socket(ctx, fds[i].fd);
      const int n = modbus_receive(ctx, query);
      if (n > 0) {
        modbus_reply(ctx, query, n, map);
      } else if (n < 0) {
        ::close(fds[i].fd);
        // Only marked here, because erasing inside the scan would shift the entries still to be
        // visited. The erase after the scan removes the marked ones.
        fds[i].fd = -1;
      }
    }
    fds.erase(std::remove_if(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.fd < 0; }), fds.end());
  }
}

pid_t start_server(bool ctlio, uint16_t& port) {
  int p[2];
  if (::pipe(p) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    // Neither server function returns, so the child cannot fall through to the second call or into
    // the parent's code.
    if (ctlio) serve_ctlio(p[1]);
    serve_libmodbus(p[1]);
  }
  ::close(p[1]);
  // The parent has closed its write end, so a child that dies before reporting gives end of file
  // and an empty line instead of a full 30 s wait.
  const std::string line = read_line(p[0]);
  ::close(p[0]);
  if (line.rfind("port ", 0) != 0) {
    std::fprintf(stderr, "the %s server did not start\n", ctlio ? "ctlio" : "libmodbus");
    std::exit(1);
  }
  port = static_cast<uint16_t>(std::stoi(line.substr(5)));
  return pid;
}

// The rate and p99 come from the measuring window alone, while the counts include the warm-up.
// load() fills in everything but cpu_us, which measure() adds after the server has ended.
struct Load {
  double rate = 0;      // requests per second in the window
  double p99_us = 0;    // latency of the 99th percentile, microseconds
  long failed = 0;      // requests without a correct reply (whole run)
  long connect_failed = 0;
  long answered = 0;    // correct replies (whole run)
  double cpu_us = 0;    // the server's processor time per answered request
};

// One client thread's inputs and results. The three pointers lead to flags shared by all threads
// of a run; the results are written by the one thread and read only after it is joined, so they
// need no lock.
struct ClientRun {
  uint16_t port = 0;
  std::atomic<int>* connected = nullptr;
  std::atomic<bool>* go = nullptr;
  std::atomic<bool>* stop = nullptr;
  steady_clock::time_point from, to;  // the measuring window (set before go)
  std::vector<uint32_t> latencies_us;
  long failed = 0, answered = 0;
  bool connect_failed = false;
};

void client_loop(ClientRun& run) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", run.port);
  bool up = false;
  // Up to 200 tries with 10 ms pauses, about 2 s of waiting, give a busy server time to accept
  // many clients arriving at once.
  for (int tries = 0; ctx != nullptr && !up && tries < 200; ++tries) {
    up = modbus_connect(ctx) == 0;
    if (!up) std::this_thread::sleep_for(milliseconds(10));
  }
  run.connect_failed = !up;
  // Counted even when the connection failed, since load() waits for every client to report and
  // would otherwise never give the start signal.
  ++*run.connected;
  while (!run.go->load()) std::this_thread::sleep_for(milliseconds(1));
  if (up) {
    modbus_set_response_timeout(ctx, 5, 0);
    modbus_set_slave(ctx, 1);
    uint16_t regs[kRegisters];
    for (int i = 0; !run.stop->load(std::memory_order_relaxed); ++i) {
      // The first register cycles through 0 to 99, so the highest one read is 99 + 9 = 108, within
      // the 125 that both servers hold.
      const int first = i % 100;
      const auto t0 = steady_clock::now();
      bool ok = modbus_read_registers(ctx, first, kRegisters, regs) == kRegisters;
      const auto t1 = steady_clock::now();
      // The expected values depend on the first register, so a reply meant for another request
      // fails too: a read from 5 must begin with 36 and 43.
      for (int k = 0; ok && k < kRegisters; ++k) ok = regs[k] == holding(first + k);
      if (!ok) ++run.failed;
      else ++run.answered;
      // A request that straddles either edge of the window counts as answered but adds no latency
      // sample.
      if (ok && t0 >= run.from && t1 <= run.to)
        run.latencies_us.push_back(static_cast<uint32_t>(duration_cast<microseconds>(t1 - t0).count()));
    }
    modbus_close(ctx);
  }
  if (ctx != nullptr) modbus_free(ctx);
}

Load load(uint16_t port, int clients) {
  std::atomic<int> connected{0};
  std::atomic<bool> go{false}, stop{false};
  // Sized once and never grown, because each thread keeps a pointer to its element.
  std::vector<ClientRun> runs(static_cast<size_t>(clients));
  std::vector<pthread_t> threads(runs.size());
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread offers no way to set the stack size, hence pthreads here. At 256 KiB each, 1000
  // clients reserve 250 MiB of stack.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].port = port;
    runs[i].connected = &connected;
    runs[i].go = &go;
    runs[i].stop = &stop;
    runs[i].latencies_us.reserve(1 << 12);
    auto entry = [](void* arg) -> void* {
      client_loop(*static_cast<ClientRun*>(arg));
      return nullptr;
    };
    if (pthread_create(&threads[i], &attr, entry, &runs[i]) != 0) std::exit(1);
  }
  pthread_attr_destroy(&attr);
  while (connected.load() < clients) std::this_thread::sleep_for(milliseconds(5));
  const auto from = steady_clock::now() + kWarmUp;
  for (auto& r : runs) {
    r.from = from;
    r.to = from + kWindow;
  }
  // from and to are plain fields. Storing go after they are written, and loading it in each client
  // before they are read, is what makes them visible to the threads.
  go = true;
  std::this_thread::sleep_until(from + kWindow);
  stop = true;
  // A client notices stop only between requests, so a join can take as long as its last request
  // does.
  for (pthread_t t : threads) pthread_join(t, nullptr);
  Load out;
  std::vector<uint32_t> all;
  for (const auto& r : runs) {
    all.insert(all.end(), r.latencies_us.begin(), r.latencies_us.end());
    out.failed += r.failed;
    out.answered += r.answered;
    out.connect_failed += r.connect_failed;
  }
  // Every sample is one request completed in the window: 30000 samples in 1.5 s are 20000 requests
  // per second.
  out.rate = static_cast<double>(all.size()) / duration<double>(kWindow).count();
  if (!all.empty()) {
    // With 1000 samples this is index 990, and with a single one it is 0, so it stays in range.
    // nth_element puts the right value there without sorting everything.
    const size_t k = all.size() * 99 / 100;
    std::nth_element(all.begin(), all.begin() + static_cast<long>(k), all.end());
    out.p99_us = all[k];
  }
  return out;
}

Load measure(bool ctlio, int clients) {
  uint16_t port = 0;
  // Each block gets a new server process, so its processor time covers this block alone.
  const pid_t server = start_server(ctlio, port);
  Load l = load(port, clients);
  ::kill(server, SIGKILL);
  rusage use{};
  ::wait4(server, nullptr, 0, &use);
  // User and system time over the server's whole life, so it is divided by the answers of the
  // whole run, not by the window's samples. 2 s spent on 100000 answers is 20 us each.
  const double cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e6 +
                     static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  l.cpu_us = l.answered > 0 ? cpu / static_cast<double>(l.answered) : 0;
  return l;
}

// Takes a copy, so sorting leaves the caller's order alone. Three values give the middle one; an
// even number gives the upper of the two middle ones.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// 0 when every request of every block was answered correctly.
int server_bench() {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  // Every client needs a descriptor here and another in the server, which inherits this limit over
  // fork. The hard limit caps the value because an ordinary process cannot go beyond it.
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &lim);
  std::printf("\nModbus/TCP server, read of %d holding registers, libmodbus clients, median of %d interleaved "
              "blocks of %lld ms:\n", kRegisters, kBlocks, static_cast<long long>(kWindow.count()));
  std::printf("  %7s  %-10s %12s %10s %14s %8s\n", "clients", "server", "requests/s", "p99 us", "server us/req",
              "failed");
  int status = 0;
  for (int clients : {10, 100, 1000}) {
    std::vector<double> rate[2], p99[2], cpu[2];
    long failed[2] = {0, 0};
    for (int block = 0; block < kBlocks; ++block) {
      for (int k = 0; k < 2; ++k) {
        // Block 0 runs ctlio first, block 1 libmodbus first, and so on. In the arrays, index 0 is
        // ctlio and index 1 libmodbus whichever ran first.
        const bool ctlio = ((block + k) % 2) == 0;  // alternate which goes first
        const Load l = measure(ctlio, clients);
        rate[ctlio ? 0 : 1].push_back(l.rate);
        p99[ctlio ? 0 : 1].push_back(l.p99_us);
        cpu[ctlio ? 0 : 1].push_back(l.cpu_us);
        failed[ctlio ? 0 : 1] += l.failed + l.connect_failed;
      }
    }
    const char* names[2] = {"ctlio", "libmodbus"};
    for (int s = 0; s < 2; ++s)
      std::printf("  %7d  %-10s %12.0f %10.0f %14.2f %8ld\n", clients, names[s], median(rate[s]), median(p99[s]),
                  median(cpu[s]), failed[s]);
    const double theirs = median(rate[1]);
    std::printf("  %7d  %-10s %12.2f\n", clients, "ratio", theirs > 0 ? median(rate[0]) / theirs : 0.0);
    // Only this library's results decide the status; failures of the libmodbus server are just
    // printed.
    if (failed[0] != 0 || median(rate[0]) <= 0) status = 1;
  }
  return status;
}

}  // namespace

// No argument: both parts; "client" or "server": that part only.
// ---------------------------------------------------------------- RTU
constexpr long kRtuBlock = 2000;  // round trips per block
constexpr int kRtuBlocks = 4;     // per client

// COM port 3 on our end of the pair for one block; round trips per second.
double ours_rtu(const std::string& device) {
  const int fd = sio_open(device.c_str(), B9600, CS8, 0, 0);
  if (fd <= 0) return 0;
  // modbusRequest takes a COM port number and not a descriptor, so the open device is entered in
  // the table at index 3 - 1. It is taken out again before the descriptor is closed.
  _fd[2] = fd;
  uint8_t data[20];
  int first = -1;  // the far end may still be settling: retry the first request
  // At most 20 tries of 500 ms each, all before the clock starts, so settling does not lower the
  // rate.
  for (int i = 0; i < 20 && first != 0; ++i) first = modbusRequest(3, 17, 3, 0, 10, data, sizeof data, 500, nullptr);
  double rate = 0;
  if (first == 0) {
    const auto t0 = steady_clock::now();
    long i = 0;
    while (i < kRtuBlock && modbusRequest(3, 17, 3, 0, 10, data, sizeof data, 1000, nullptr) == 0) ++i;
    // A block cut short by a failed request keeps the rate 0, which the caller treats as a
    // failure.
    if (i == kRtuBlock) rate = kRtuBlock / duration<double>(steady_clock::now() - t0).count();
  }
  _fd[2] = 0;
  sio_close(fd);
  return rate;
}

double theirs_rtu(const std::string& device) {
  int out;
  const std::string n = std::to_string(kRtuBlock);
  // The peer opens the device itself, on the same end of the pair that ours_rtu uses, and
  // addresses the same unit 17.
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
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/ctlio-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl, ours = dir + "/ours", theirs = dir + "/theirs";
  int socat_out;
  const pid_t socat = spawn({"/usr/bin/socat", ("pty,raw,echo=0,link=" + ours).c_str(),
                             ("pty,raw,echo=0,link=" + theirs).c_str()}, socat_out);
  // socat creates the two links some time after it starts; this waits up to 500 * 10 ms = 5 s for
  // both.
  for (int i = 0; i < 500 && !(std::filesystem::exists(ours) && std::filesystem::exists(theirs)); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  int server_out;
  const pid_t server = spawn({MODBUS_BENCH_PEER, "server", "rtu", theirs.c_str(), "17"}, server_out);
  int status = 1;
  double our_sum = 0, their_sum = 0;
  // status is still 1 here, so a server that prints anything else, or nothing, counts as a failed
  // comparison.
  if (read_line(server_out) == "ready") {
    status = 0;
    for (int b = 0; b < kRtuBlocks && status == 0; ++b) {
      // Even rounds run this library first and odd rounds libmodbus; mine and other undo the swap.
      // Both clients get the near end, as the server holds the far one.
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
  // Done after both children have been waited for, so neither is still using the links.
  std::filesystem::remove_all(dir);
  std::printf("Modbus RTU read of 10 holding registers, %d interleaved blocks of %ld per client, socat pty pair:\n",
              kRtuBlocks, kRtuBlock);
  std::printf("  ctlio modbusRequest       %10.0f per second\n", our_sum / kRtuBlocks);
  std::printf("  libmodbus client          %10.0f per second\n", their_sum / kRtuBlocks);
  std::printf("  ratio                     %10.2f\n", their_sum > 0 ? our_sum / their_sum : 0.0);
  return status;
}

int main(int argc, char** argv) {
  const std::string part = argc > 1 ? argv[1] : "";
  // "server" and "rtu" run their part alone and return its status, without starting the peer
  // server used below.
  if (part == "server") return server_bench();
  if (part == "rtu") return rtu_comparison();
  int out;
  const pid_t server = spawn({MODBUS_BENCH_PEER, "server", "tcp", "127.0.0.1"}, out);
  const std::string line = read_line(out);
  if (line.rfind("port ", 0) != 0) {
    std::fprintf(stderr, "the libmodbus server did not start\n");
    return 1;
  }
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(5)));
  double best_ours = 0, best_theirs = 0;
  // Both clients take a turn in each round against one server process. Keeping the best drops
  // rounds slowed by other work on the machine.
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
  // With "client" the other two parts are skipped and count as passed in the exit status.
  const int server_status = part == "client" ? 0 : server_bench();
  const int rtu_status = part == "client" ? 0 : rtu_comparison();
  return best_ours > 0 && best_theirs > 0 && server_status == 0 && rtu_status == 0 ? 0 : 1;
}
