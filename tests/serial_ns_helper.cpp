// serial_ns_helper: runs the controller build of the library (Linux back
// end) at the real serial device paths. Started by a test under
// `unshare -m`: it mounts its own /dev (tmpfs and a new devpts instance),
// links pseudo-terminal slaves at "/dev/ttySA0", "/dev/ttyS0", "/dev/ttyS34"
// and "/dev/ttySA1", answers on the masters and drives the COM ports.
// Exit 0 when every check passed, 77 when the mounts were refused, 1 else.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ctlio.h"

namespace {

std::atomic<bool> g_stop{false};
int g_failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

std::string sum_digits(const std::string& s) {
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  char d[3];
  std::snprintf(d, sizeof d, "%02X", sum & 0xFF);
  return d;
}

// The far end: "!AA" for each command, checksummed when the command was.
void answer(int master) {
  std::string frame;
  while (!g_stop) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\r') {
        frame += buf[i];
        continue;
      }
      std::string reply = "!" + frame.substr(1, 2);
      if (frame.size() > 2 && sum_digits(frame.substr(0, frame.size() - 2)) == frame.substr(frame.size() - 2))
        reply += sum_digits(reply);
      reply += '\r';
      (void)!::write(master, reply.data(), reply.size());
      frame.clear();
    }
  }
}

bool private_dev() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
  if (::mkdir("/dev/pts", 0755) != 0) return false;
  if (::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) return false;
  return ::symlink("pts/ptmx", "/dev/ptmx") == 0;
}

}  // namespace

int main() {
  if (!private_dev()) {
    std::printf("cannot mount a private /dev: %s\n", std::strerror(errno));
    return 77;
  }
  const char* names[] = {"/dev/ttySA0", "/dev/ttyS0", "/dev/ttyS34", "/dev/ttySA1"};
  std::vector<int> masters;
  std::vector<std::thread> far_ends;
  for (const char* name : names) {
    int m = -1, s = -1;
    char slave_path[64];
    if (::openpty(&m, &s, slave_path, nullptr, nullptr) != 0 || ::symlink(slave_path, name) != 0) {
      std::printf("cannot place a pseudo-terminal at %s: %s\n", name, std::strerror(errno));
      return 77;
    }
    ::close(s);
    masters.push_back(m);
    far_ends.emplace_back(answer, m);
  }

  struct Port {
    uint8_t number;
    uint16_t checksum;
    const char* command;
    const char* reply;
  };
  const Port ports[] = {
      {1, 0, "$01M", "!01"}, {2, 1, "$02M", "!0283"}, {36, 0, "$24M", "!24"}, {37, 1, "$7FM", "!7F9E"},
  };
  for (const Port& p : ports) {
    std::string what = "COM" + std::to_string(p.number);
    check(Open_Com(p.number, 9600, 8, 0, 0) == 0, (what + " opens").c_str());
    termios t{};
    check(::tcgetattr(_fd[p.number - 1], &t) == 0 && !(t.c_lflag & (ICANON | ECHO)) && !(t.c_iflag & ICRNL),
          (what + " is raw").c_str());
    char reply[251] = {0};
    uint16_t elapsed = 0;
    uint16_t status = Send_Receive_Cmd(p.number, p.command, reply, 10, p.checksum, &elapsed);
    check(status == 0 && std::strcmp(reply, p.reply) == 0, (what + " answers " + p.reply + ", got " + reply).c_str());
  }
  check(Open_Com(3, 9600, 8, 0, 0) == 2, "COM3 (/dev/ttyS1) has no device");
  const uint8_t raw[] = {'a', 'b', 'c'};
  uint8_t back[8];
  uint16_t elapsed = 0;
  check(Send_Receive(1, raw, 3, back, 8, 50, &elapsed) == 0 && elapsed > 50, "a silent raw exchange times out");
  for (const Port& p : ports) check(Close_Com(p.number) == 0, "close");

  g_stop = true;
  for (auto& t : far_ends) t.join();
  for (int m : masters) ::close(m);
  std::printf("%s\n", g_failures == 0 ? "all ports answered" : "some checks failed");
  return g_failures == 0 ? 0 : 1;
}
