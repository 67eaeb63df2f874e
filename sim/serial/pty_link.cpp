// sim/serial/pty_link.cpp: a COM port bridged to an outside pseudo-terminal.
#include "sim/serial/pty_link.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/serial/serial_line.h"

namespace ctlio::sim {
namespace {

void raw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// One exposed port. Both slaves stay open here as well, so that neither
// master sees a hang-up while its user is away.
struct Bridge {
  int outside_master = -1, outside_slave = -1;
  int inside_master = -1, inside_slave = -1;
  std::string link;
  std::mutex m;
  std::atomic<unsigned> generation{0};
  std::atomic<bool> busy{false};  // a pump holds bytes it has not passed on yet
};

// Bridges never end before the process does (their threads are detached):
// the list is never destroyed.
std::vector<std::unique_ptr<Bridge>>& bridges() {
  union Immortal {
    std::vector<std::unique_ptr<Bridge>> list;
    Immortal() : list() {}
    ~Immortal() {}
  };
  static Immortal holder;
  return holder.list;
}

// At exit the program's last words (a reply, say) are passed on and read by
// the outside program before the bridge goes (closing a master discards
// what its slave has not read), for at most a second.
void remove_links() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (const auto& b : bridges()) {
    for (;;) {
      int pending = 0;
      std::unique_lock lock(b->m);
      if (b->inside_master >= 0 && ::ioctl(b->inside_master, FIONREAD, &pending) != 0) pending = 0;
      lock.unlock();
      int unread = 0;
      if (::ioctl(b->outside_slave, FIONREAD, &unread) == 0) pending += unread;
      if ((pending == 0 && !b->busy) || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!b->link.empty()) ::unlink(b->link.c_str());
  }
}

// Copies what one side sends to the other until a newer open replaces it.
void pump(Bridge* b, unsigned generation, int inside, int outside) {
  char buf[512];
  while (b->generation == generation) {
    pollfd fds[2] = {{inside, POLLIN, 0}, {outside, POLLIN, 0}};
    int n = ::poll(fds, 2, 100);
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      b->busy = true;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      const int to = i == 0 ? outside : inside;
      for (ssize_t done = 0; got > 0 && done < got && b->generation == generation;) {
        ssize_t w = ::write(to, buf + done, static_cast<size_t>(got - done));
        if (w > 0) done += w;
        else if (w < 0 && errno == EAGAIN) {
          // A full side: wait for room instead of spinning on the write.
          pollfd room{to, POLLOUT, 0};
          ::poll(&room, 1, 100);
        } else if (w < 0 && errno != EINTR) {
          break;
        }
      }
      b->busy = false;
    }
  }
  ::close(inside);
}

}  // namespace

std::string expose_com_port(World& world, int port, const std::string& link_path) {
  std::string device = com_device(port);
  if (device.empty()) return "COM port must be 1 to 37";
  struct stat st {};
  if (::lstat(link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return "'" + link_path + "' exists and is not a symbolic link";
  auto owned = std::make_unique<Bridge>();
  Bridge* b = owned.get();
  if (::openpty(&b->outside_master, &b->outside_slave, nullptr, nullptr, nullptr) != 0)
    return std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
  ::fcntl(b->outside_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(b->outside_slave, F_SETFD, FD_CLOEXEC);
  raw(b->outside_master);
  raw(b->outside_slave);
  const char* name = ::ttyname(b->outside_slave);
  ::unlink(link_path.c_str());
  if (!name || ::symlink(name, link_path.c_str()) != 0) {
    std::string err = "cannot link '" + link_path + "': " + std::strerror(errno);
    ::close(b->outside_master);
    ::close(b->outside_slave);
    return err;
  }
  b->link = link_path;
  if (bridges().empty()) std::atexit(remove_links);
  bridges().push_back(std::move(owned));
  world.add_node(device, [b](const std::string&, int) {
    Opened o;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      o.error = errno;
      return o;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    raw(master);
    std::lock_guard lock(b->m);
    unsigned generation = ++b->generation;  // the previous pump stops
    if (b->inside_slave >= 0) ::close(b->inside_slave);
    b->inside_master = master;  // each pump closes its own master when it ends
    b->inside_slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
    std::thread(pump, b, generation, master, b->outside_master).detach();
    o.fd = slave;
    return o;
  });
  return {};
}

}  // namespace ctlio::sim
