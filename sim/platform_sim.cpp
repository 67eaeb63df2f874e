// sim/platform_sim.cpp: the platform boundary, answered by the virtual
// controller.
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <set>
#include <unistd.h>

#include "platform/platform.h"
#include "sim/board_services.h"
#include "sim/sim.h"

namespace ctlio::platform {

using sim::World;

// Answers platform calls from the World that World::get() returns instead of from hardware. Device
// calls go straight to that World, with a null path turned down first as EFAULT. Files, commands,
// port privilege and scheduler requests work on its Board, which holds the prepared answers and
// records what was asked. Waiting and both time readings go through the World's clock, while
// signals, the process id and the lowest priority come from the host. Port reads give all ones,
// and port writes vanish, until port_privilege has succeeded.
int open_device(const char* path, int flags) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  return World::get().open(path, flags);
}

int close_device(int fd) { return World::get().close(fd); }

int device_ioctl(int fd, unsigned long request, void* arg) { return World::get().ioctl(fd, request, arg); }

ssize_t device_read(int fd, void* buf, size_t len) { return World::get().read(fd, buf, len); }

ssize_t device_write(int fd, const void* buf, size_t len) { return World::get().write(fd, buf, len); }

// The first match decides: a path marked unreadable fails even when it has stored text, and stored
// text hides the live file of the same name. On the failures decided here, out keeps its old
// content.
bool read_text(const std::string& path, std::string& out) {
  sim::Board& b = World::get().board();
  if (path == "/proc/cpuinfo") {
    // Counted before the failure test, so a refused read still shows in the count.
    ++b.cpuinfo_reads;
    if (b.fail_cpuinfo) return false;
  }
  if (b.unreadable.count(path)) return false;
  auto it = b.files.find(path);
  if (it != b.files.end()) {
    out = it->second;
    return true;
  }
  return sim::live_file(path, out);
}

// Replaces the whole stored text, or creates the file, so a later read_text of the path sees it
// before the live file.
bool write_text(const std::string& path, std::string_view text) {
  sim::Board& b = World::get().board();
  if (b.unwritable.count(path)) return false;
  b.files[path] = std::string(text);
  return true;
}

// Directories exist here just as leading parts of stored file names. With /a/b/x and /a/b/y
// stored, listing /a gives the single name b, because the set drops the repeat. With no match the
// result is false and names is untouched.
bool list_dir(const std::string& path, std::vector<std::string>& names) {
  std::string prefix = path;
  // Without the closing slash, /a would also match /ab/x.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::set<std::string> found;
  for (const auto& [file, content] : World::get().board().files) {
    if (file.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = file.substr(prefix.size());
    found.insert(rest.substr(0, rest.find('/')));
  }
  if (found.empty()) return false;
  names.assign(found.begin(), found.end());
  return true;
}

int run_board_command(std::span<const char* const> argv, std::string* output, std::chrono::milliseconds) {
  sim::Board& b = World::get().board();
  std::vector<std::string> args;
  for (const char* a : argv)
    if (a) args.emplace_back(a);
  if (args.empty()) return -1;
  // Recorded before the handler runs, so the call is kept whatever status comes back. With no
  // handler the command succeeds with empty output.
  b.commands.push_back(args);
  std::string out;
  int status = b.command_handler ? b.command_handler(args, out) : 0;
  if (output) *output = out;
  return status;
}

int port_privilege(int) {
  sim::Board& b = World::get().board();
  if (b.port_privilege_refused) {
    errno = EPERM;
    return -1;
  }
  b.port_privilege_granted = true;
  return 0;
}

namespace {
uint32_t port_read(uint16_t port, int width) {
  sim::Board& b = World::get().board();
  if (!b.port_privilege_granted) return 0xFFFFFFFFu;  // the real access would fault
  return b.port_read ? b.port_read(port, width) : 0xFFFFFFFFu;
}
void port_write(uint16_t port, int width, uint32_t value) {
  sim::Board& b = World::get().board();
  if (b.port_privilege_granted && b.port_write) b.port_write(port, width, value);
}
}  // namespace

uint8_t port_in8(uint16_t port) { return static_cast<uint8_t>(port_read(port, 8)); }
uint16_t port_in16(uint16_t port) { return static_cast<uint16_t>(port_read(port, 16)); }
uint32_t port_in32(uint16_t port) { return port_read(port, 32); }
void port_out8(uint16_t port, uint8_t value) { port_write(port, 8, value); }
void port_out16(uint16_t port, uint16_t value) { port_write(port, 16, value); }
void port_out32(uint16_t port, uint32_t value) { port_write(port, 32, value); }

void flush_storage() {}  // the virtual board has nothing to lose

int set_scheduler(int policy, int priority) {
  World::get().board().scheduler_calls.emplace_back(policy, priority);
  return 0;
}

int lowest_priority(int policy) { return ::sched_get_priority_min(policy); }

// The virtual process starts under the normal policy; it is what the last
// set_scheduler call made it.
int get_scheduler(int* policy, int* priority) {
  const auto& calls = World::get().board().scheduler_calls;
  *policy = calls.empty() ? SCHED_OTHER : calls.back().first;
  *priority = calls.empty() ? 0 : calls.back().second;
  return 0;
}

// Real signals reach the test process, so its mask is real too.
int change_signal_mask(int how, const sigset_t& set, sigset_t* old) {
  int r = ::pthread_sigmask(how, &set, old);
  if (r != 0) {
    errno = r;
    return -1;
  }
  return 0;
}

// The virtual controller raises real signals at the test process.
int set_signal_action(int signo, const struct sigaction& action, struct sigaction* old) {
  if (World::get().board().refused_signal_actions.count(signo)) {
    errno = EINVAL;
    return -1;
  }
  return ::sigaction(signo, &action, old);
}

pid_t process_id() { return ::getpid(); }

void sleep_for(std::chrono::microseconds duration) { World::get().clock().advance(duration); }

std::chrono::steady_clock::time_point now() {
  // Fixed at the first call; after that, results differ by nothing but the movement of the World's
  // clock.
  static const auto epoch = std::chrono::steady_clock::now();
  return epoch + World::get().clock().now();
}

std::chrono::system_clock::time_point wall_now() {
  static const auto epoch = std::chrono::system_clock::now();
  return epoch + World::get().clock().now();
}

}  // namespace ctlio::platform
