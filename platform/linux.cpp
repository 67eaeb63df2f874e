// platform/linux.cpp: the controller back end. Each call is the system call
// it names, with descriptor 0 kept free and EINTR retried.
#include "platform/platform.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <algorithm>
#include <csignal>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif

// Wraps Linux device, file, process, port and clock calls behind plain functions that keep no
// state between calls. A descriptor from open_device() passes through the ioctl, read and write
// wrappers until close_device() ends it, and failures there come back as -1 with errno.
// run_board_command() is the long path: it spawns a child, drains its output through a pipe, then
// reaps it, all against one deadline. On x86 the port functions need a successful port_privilege()
// first; elsewhere they are stubs.
extern char** environ;

namespace ctlio::platform {

int open_device(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd == 0) {
    // Descriptor 0 means "not opened" in the library's tables.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    // close() may overwrite errno, so the fcntl() result is kept. If the duplication failed, the
    // caller gets -1 with the reason for that failure.
    int saved = errno;
    ::close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

// Not retried on EINTR: Linux has already released the number, and a second close could hit a
// descriptor another thread has just opened.
int close_device(int fd) { return ::close(fd); }

int device_ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t device_read(int fd, void* buf, size_t len) {
  ssize_t r;
  do {
    r = ::read(fd, buf, len);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Only an interrupted call is repeated. A short count is returned as it is, so the caller must
// compare it with len.
ssize_t device_write(int fd, const void* buf, size_t len) {
  ssize_t r;
  do {
    r = ::write(fd, buf, len);
  } while (r < 0 && errno == EINTR);
  return r;
}

bool read_text(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit on s, not on in; the result is then an empty string and still
  // true.
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool write_text(const std::string& path, std::string_view text) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  if (!o) return false;
  o.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing here brings a failed write into the return value; the destructor would lose it.
  return static_cast<bool>(o.flush());
}

bool list_dir(const std::string& path, std::vector<std::string>& names) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  // Cleared only once the directory is open, so a failed call leaves the caller's list untouched.
  names.clear();
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return true;
}

int run_board_command(std::span<const char* const> argv, std::string* output,
                      std::chrono::milliseconds timeout) {
  if (argv.empty() || argv[0] == nullptr) return -1;
  std::vector<char*> args;
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  // posix_spawnp() needs a null-terminated array; argv may come with or without its own
  // terminator.
  if (args.back() != nullptr) args.push_back(nullptr);

  // The command's output always comes through a pipe: its end of file, with
  // the exit, bounds the wait, and a hung command is killed at the deadline.
  int pipefd[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child except the copy made on descriptor 1. The
  // parent must also close its write end after the spawn, or read() would never report end of
  // file.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 60000)) : 0;
  };
  if (output) output->clear();
  bool expired = false;
  for (;;) {
    pollfd p{pipefd[0], POLLIN, 0};
    int r = ::poll(&p, 1, remaining_ms());
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      expired = true;
      break;
    }
    char buf[512];
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the draining; the exit status is then collected below.
    if (n <= 0) break;
    if (output) output->append(buf, static_cast<size_t>(n));
    else (void)!::write(1, buf, static_cast<size_t>(n));  // the caller's stdout, as before
  }
  ::close(pipefd[0]);

  int status = 0;
  for (;;) {
    // After an expired read the child is not polled again: w stays 0 and control falls through to
    // the kill.
    pid_t w = expired ? 0 : ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return -1;
    if (expired || remaining_ms() == 0) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it reaps the child, which would
      // otherwise remain a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    // It closed its output but has not exited yet: look again shortly.
    timespec nap{0, 1000000};
    ::nanosleep(&nap, nullptr);
  }
  // An exit code of 3 returns 3; death by a signal has no exit code and returns -1.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

#if defined(__i386__) || defined(__x86_64__)
int port_privilege(int level) { return ::iopl(level) == 0 ? 0 : -1; }
uint8_t port_in8(uint16_t port) { return ::inb(port); }
uint16_t port_in16(uint16_t port) { return ::inw(port); }
uint32_t port_in32(uint16_t port) { return ::inl(port); }
// The C library's out functions take the value first and the port second, the reverse of these
// wrappers.
void port_out8(uint16_t port, uint8_t value) { ::outb(value, port); }
void port_out16(uint16_t port, uint16_t value) { ::outw(value, port); }
void port_out32(uint16_t port, uint32_t value) { ::outl(value, port); }
#else
int port_privilege(int) {
  errno = ENOSYS;
  return -1;
}
uint8_t port_in8(uint16_t) { return 0xFF; }
uint16_t port_in16(uint16_t) { return 0xFFFF; }
uint32_t port_in32(uint16_t) { return 0xFFFFFFFFu; }
void port_out8(uint16_t, uint8_t) {}
void port_out16(uint16_t, uint16_t) {}
void port_out32(uint16_t, uint32_t) {}
#endif

void flush_storage() { ::sync(); }

int set_scheduler(int policy, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return ::sched_setscheduler(0, policy, &p);
}

int lowest_priority(int policy) { return ::sched_get_priority_min(policy); }

int get_scheduler(int* policy, int* priority) {
  int p = ::sched_getscheduler(0);
  sched_param param{};
  if (p < 0 || ::sched_getparam(0, &param) != 0) return -1;
  *policy = p;
  *priority = param.sched_priority;
  return 0;
}

int change_signal_mask(int how, const sigset_t& set, sigset_t* old) {
  int r = ::pthread_sigmask(how, &set, old);
  if (r != 0) {
    errno = r;
    return -1;
  }
  return 0;
}

int set_signal_action(int signo, const struct sigaction& action, struct sigaction* old) {
  return ::sigaction(signo, &action, old);
}

pid_t process_id() { return ::getpid(); }

void sleep_for(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  // Splits the duration so tv_nsec stays below one second. With tv_nsec at 700000000 and 2500000
  // microseconds, ns is 1200000000: tv_sec grows by 2 + 1 and tv_nsec becomes 200000000.
  long long ns = deadline.tv_nsec + (duration.count() % 1000000) * 1000LL;
  deadline.tv_sec += static_cast<time_t>(duration.count() / 1000000 + ns / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  // The deadline is absolute, so resuming after a signal does not lengthen the sleep.
  // clock_nanosleep() returns the error number itself and does not set errno.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
std::chrono::system_clock::time_point wall_now() { return std::chrono::system_clock::now(); }

}  // namespace ctlio::platform
