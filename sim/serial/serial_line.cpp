// sim/serial/serial_line.cpp: pseudo-terminal lines and the thread that answers
// on their master side.
#include "sim/serial/serial_line.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace ctlio::sim {

// Plays the far end of simulated serial ports. Opening a device node hands the host the slave of a
// fresh pseudo-terminal and leaves the master for the line's thread, which polls it, collects
// bytes into frames ending in CR, asks the attached modules and writes their replies, bent by
// faults if any are set. Callers and the thread share one State under its mutex; no module or
// responder is called with it held. A pipe wakes the poll for a new open or a stop. A registry
// keeps one line per device path, and a stopped line is never restarted but replaced by a new one.
LineModule::~LineModule() = default;

ReplyFault ReplyFault::silence() {
  ReplyFault f;
  f.silent = true;
  return f;
}
ReplyFault ReplyFault::no_cr() {
  ReplyFault f;
  f.drop_cr = true;
  return f;
}
// Zero leaves the text alone. With 8, "!01" goes out as "!0100000"; with 2, as "!0".
ReplyFault ReplyFault::sized(size_t characters) {
  ReplyFault f;
  f.length = characters;
  return f;
}
ReplyFault ReplyFault::wrong_checksum() {
  ReplyFault f;
  f.checksum = Checksum::Wrong;
  return f;
}
ReplyFault ReplyFault::lower_case_checksum() {
  ReplyFault f;
  f.checksum = Checksum::LowerCase;
  return f;
}
// The delay comes on top of the line's turnaround time and does not replace it.
ReplyFault ReplyFault::late(std::chrono::milliseconds by) {
  ReplyFault f;
  f.delay = by;
  return f;
}
ReplyFault ReplyFault::noisy(std::string bytes) {
  ReplyFault f;
  f.noise = std::move(bytes);
  return f;
}
ReplyFault ReplyFault::split(int parts, std::chrono::milliseconds gap) {
  ReplyFault f;
  f.pieces = parts;
  f.gap = gap;
  return f;
}

namespace {

// Two upper-case hex digits of the byte sum modulo 256.
std::string sum_digits(std::string_view text) {
  unsigned sum = 0;
  for (unsigned char c : text) sum = (sum + c) & 0xFF;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[sum >> 4], kDigits[sum & 15]};
}

// Lower case counts too, so "$1f2" and "$1F2" reach the same module.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Moves a descriptor that landed on 0 to the lowest free number from 1 up; others pass unchanged.
// The duplicate shares the status flags, so O_NONBLOCK survives, while close-on-exec belongs to
// the descriptor and is set anew.
int off_zero(int fd) {
  if (fd != 0) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
  ::close(fd);
  return moved;
}

}  // namespace

struct SerialLine::State {
  std::string path;
  mutable std::mutex m;
  // Serves two kinds of waiters, pause() for a stop and wait_commands() for new log entries, so
  // signals must use notify_all.
  mutable std::condition_variable cv;
  std::map<int, std::shared_ptr<LineModule>> modules;
  std::shared_ptr<LineModule> any;
  bool checksum = false;
  std::chrono::microseconds turnaround{0}, pacing{0};
  RawResponder raw;
  std::vector<std::pair<std::function<bool()>, RawResponder>> routes;
  // Used up one per answered command, and before every_fault is looked at.
  std::deque<ReplyFault> next_faults;
  std::optional<ReplyFault> every_fault;
  std::vector<std::string> commands;
  std::string wire;
  size_t replies = 0;
  int opens = 0;

  int master = -1;          // changed only under the lock, by the thread
  int pending_master = -1;  // a new open waiting to be taken over
  bool stopping = false, stopped = false;
  // Read end, then write end; made by the first open. Both are non-blocking, so draining ends when
  // the pipe is empty and a poke on a full pipe cannot hang.
  int wake[2] = {-1, -1};
  std::thread thread;
  std::string frame;  // the command being received (thread only)

  void poke() {
    char b = 1;
    if (wake[1] >= 0) (void)!::write(wake[1], &b, 1);
  }

  // Sleeps unless the line stops first; false when it stops.
  bool pause(std::chrono::microseconds d) {
    if (d.count() <= 0) return true;
    std::unique_lock lock(m);
    // The wait releases the lock, so setters and opens go on during a long delay, and stop() ends
    // it at once.
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }

  // Writes everything or gives up when the line stops, has no open end or meets a real error. The
  // lock is taken anew for each write, so the descriptor is chosen again after every wait.
  void send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int fd;
      ssize_t n;
      {
        // The master is non-blocking; the lock keeps it from being closed
        // under the write.
        std::lock_guard lock(m);
        // A new open not yet taken over by the thread is the line already.
        fd = pending_master >= 0 ? pending_master : master;
        if (stopping || fd < 0) return;
        n = ::write(fd, bytes.data() + done, bytes.size() - done);
      }
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // The host does not read: wait for room, a little at a time.
        if (!pause(std::chrono::milliseconds(5))) return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }

  void send_paced(std::string_view bytes) {
    std::chrono::microseconds per_char;
    {
      std::lock_guard lock(m);
      per_char = pacing;
    }
    // Without pacing the whole text goes out in as few writes as the terminal takes.
    if (per_char.count() <= 0) return send(bytes);
    for (char c : bytes) {
      if (!pause(per_char)) return;
      send(std::string_view(&c, 1));
    }
  }

  // Runs on the line's thread, so its waits also hold up the next command, which stays in the
  // terminal until the reply is done.
  void reply(std::string text, const ReplyFault& f, bool with_sum) {
    if (f.silent) return;
    // Must come before the checksum is made: a cut or padded text still carries a sum that fits
    // it. Noise is left out of the sum.
    if (f.length) text.resize(f.length, '0');
    std::string out = f.noise + text;
    if (with_sum) {
      std::string digits = sum_digits(text);
      // One extra byte of value 1 raises the sum by one modulo 256, so the digits always differ:
      // "!01" gives 82 and goes out with 83.
      if (f.checksum == ReplyFault::Checksum::Wrong) digits = sum_digits(text + '\x01');
      if (f.checksum == ReplyFault::Checksum::LowerCase)
        for (char& c : digits)
          if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      out += digits;
    }
    if (!f.drop_cr) out += '\r';
    std::chrono::microseconds wait;
    {
      std::lock_guard lock(m);
      wait = turnaround;
    }
    if (!pause(wait + f.delay)) return;
    int pieces = f.pieces < 1 ? 1 : f.pieces;
    // Rounded up, so that no more than the asked number of parts results: 10 bytes in 3 pieces go
    // as 4, 4 and 2. The CR and the checksum are split along with the text.
    size_t part = (out.size() + static_cast<size_t>(pieces) - 1) / static_cast<size_t>(pieces);
    for (size_t at = 0; at < out.size(); at += part) {
      if (at > 0 && !pause(f.gap)) return;
      send_paced(std::string_view(out).substr(at, part));
    }
    std::lock_guard lock(m);
    // Silent replies and those cut off by a stop during a pause return earlier and are not
    // counted.
    ++replies;
  }

  void command(const std::string& framed) {
    std::string text = framed.substr(0, framed.size() - 1);  // without the CR
    std::vector<std::shared_ptr<LineModule>> targets;
    bool broadcast = false, with_sum;
    ReplyFault fault;
    {
      std::lock_guard lock(m);
      // Logged before the checksum test, so wait_commands() also sees frames that the modules then
      // ignore.
      commands.push_back(framed);
      cv.notify_all();
      // Read once here, so that switching the mode while a module works cannot give a reply that
      // mismatches its command.
      with_sum = checksum;
      if (with_sum) {
        if (text.size() < 2 || sum_digits(std::string_view(text).substr(0, text.size() - 2)) != text.substr(text.size() - 2))
          return;  // a module ignores a command whose checksum is wrong
        text.resize(text.size() - 2);
      }
      if (text.size() >= 3 && text[1] == '*' && text[2] == '*') {
        broadcast = true;
        for (auto& [a, mod] : modules) targets.push_back(mod);
        if (any) targets.push_back(any);
      } else {
        // "$1F2" gives 1 and 15, hence address 31. A text under three characters or without hex
        // digits there can only go to the catch-all.
        int hi = text.size() >= 3 ? hex_value(text[1]) : -1, lo = text.size() >= 3 ? hex_value(text[2]) : -1;
        auto it = hi >= 0 && lo >= 0 ? modules.find(hi * 16 + lo) : modules.end();
        if (it != modules.end()) targets.push_back(it->second);
        else if (any) targets.push_back(any);
      }
    }
    // The lock is free here, so a module may take its time or use the line's setters. The copied
    // pointers keep a module alive if it is detached meanwhile.
    for (auto& mod : targets) {
      std::optional<std::string> answer = mod->answer(text);
      // A broadcast still calls answer() for its effect on the module. Leaving before the faults
      // are read keeps a queued fault for the next command that is really answered.
      if (broadcast || !answer) continue;
      {
        std::lock_guard lock(m);
        if (!next_faults.empty()) {
          fault = next_faults.front();
          next_faults.pop_front();
        } else if (every_fault) {
          fault = *every_fault;
        }
      }
      reply(std::move(*answer), fault, with_sum);
    }
  }

  void received(std::string_view bytes) {
    RawResponder responder;
    {
      std::lock_guard lock(m);
      wire.append(bytes);
      // Copied to be called after the lock is released. The raw responder goes before every route.
      responder = raw;
      for (auto& [active, route] : routes)
        if (!responder && active()) responder = route;
      if (responder) {
        commands.emplace_back(bytes);
        cv.notify_all();
      }
    }
    if (responder) {
      // Sent as given: no CR, no checksum, and queued faults are neither applied nor used up.
      // Turnaround and pacing still count.
      if (auto answer = responder(bytes)) reply(*answer, ReplyFault::no_cr(), false);
      return;
    }
    // One read may hold part of a command or several; `frame` keeps the unfinished rest for the
    // next read.
    for (char c : bytes) {
      frame += c;
      if (c == '\r') {
        command(frame);
        frame.clear();
      }
    }
  }

  void close_master() {
    std::lock_guard lock(m);
    if (master >= 0) ::close(master);
    master = -1;
    // Half a command from the old open must not be joined to the first bytes of the next one.
    frame.clear();
  }

  void run() {
    for (;;) {
      int fd;
      {
        std::lock_guard lock(m);
        if (stopping) break;
        // The thread itself swaps the masters, so the descriptor it polls and reads without the
        // lock cannot be closed under it.
        if (pending_master >= 0) {
          if (master >= 0) ::close(master);
          master = pending_master;
          pending_master = -1;
          frame.clear();
        }
        fd = master;
      }
      pollfd p[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
      // No time-out: new opens and stops are noticed only through the wake pipe. Without a master
      // the second entry is left out and its revents stay 0.
      int r = ::poll(p, fd >= 0 ? 2 : 1, -1);
      if (r < 0) continue;  // EINTR
      if (p[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (fd < 0 || p[1].revents == 0) continue;
      char buf[512];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) received(std::string_view(buf, static_cast<size_t>(n)));
      else if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      else close_master();  // the host closed its end
    }
  }
};

SerialLine::SerialLine(std::string path) : s_(std::make_unique<State>()) { s_->path = std::move(path); }

// The thread works on a bare pointer to State, so it must be joined before State goes.
SerialLine::~SerialLine() { stop(); }

const std::string& SerialLine::path() const { return s_->path; }

void SerialLine::attach(int address, std::shared_ptr<LineModule> module) {
  std::lock_guard lock(s_->m);
  // Only the low eight bits count: 256 lands on address 0. A module already there is replaced.
  s_->modules[address & 0xFF] = std::move(module);
}
void SerialLine::attach_any(std::shared_ptr<LineModule> module) {
  std::lock_guard lock(s_->m);
  s_->any = std::move(module);
}
// Leaves the raw responder, checksum mode, timing and faults as they are.
void SerialLine::detach_all() {
  std::lock_guard lock(s_->m);
  s_->modules.clear();
  s_->any.reset();
  s_->routes.clear();
}
void SerialLine::set_checksum(bool on) {
  std::lock_guard lock(s_->m);
  s_->checksum = on;
}
void SerialLine::set_turnaround(std::chrono::microseconds t) {
  std::lock_guard lock(s_->m);
  s_->turnaround = t;
}
void SerialLine::set_pacing(std::chrono::microseconds per_char) {
  std::lock_guard lock(s_->m);
  s_->pacing = per_char;
}
void SerialLine::set_raw(RawResponder responder) {
  std::lock_guard lock(s_->m);
  s_->raw = std::move(responder);
}
void SerialLine::add_route(std::function<bool()> active, RawResponder responder) {
  std::lock_guard lock(s_->m);
  s_->routes.emplace_back(std::move(active), std::move(responder));
}
void SerialLine::fault_next(ReplyFault fault) {
  std::lock_guard lock(s_->m);
  s_->next_faults.push_back(std::move(fault));
}
void SerialLine::fault_every(ReplyFault fault) {
  std::lock_guard lock(s_->m);
  s_->every_fault = std::move(fault);
}
void SerialLine::clear_faults() {
  std::lock_guard lock(s_->m);
  s_->next_faults.clear();
  s_->every_fault.reset();
}

// Written by the caller's thread, without turnaround, pacing or faults, and not counted as a
// reply.
void SerialLine::inject(std::string_view bytes) { s_->send(bytes); }

std::vector<std::string> SerialLine::commands() const {
  std::lock_guard lock(s_->m);
  return s_->commands;
}
std::string SerialLine::wire() const {
  std::lock_guard lock(s_->m);
  return s_->wire;
}
size_t SerialLine::replies() const {
  std::lock_guard lock(s_->m);
  return s_->replies;
}
int SerialLine::opens() const {
  std::lock_guard lock(s_->m);
  return s_->opens;
}
void SerialLine::clear_log() {
  std::lock_guard lock(s_->m);
  s_->commands.clear();
  s_->wire.clear();
  s_->replies = 0;
}

// Counts from the last clear_log(), not from the call: if `n` entries are already logged it
// returns true at once.
bool SerialLine::wait_commands(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(s_->m);
  return s_->cv.wait_for(lock, timeout, [&] { return s_->commands.size() >= n; });
}

Opened SerialLine::open_slave() {
  Opened o;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    o.error = errno;
    return o;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  master = off_zero(master);
  slave = off_zero(slave);
  std::lock_guard lock(s_->m);
  // Checked under the same lock that stop() sets it under, so no thread can start once stop() has
  // looked for one to join.
  if (s_->stopped) {
    ::close(master);
    ::close(slave);
    o.error = ENXIO;
    return o;
  }
  if (s_->wake[0] < 0) {
    if (::pipe2(s_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(master);
      ::close(slave);
      o.error = errno;
      return o;
    }
    // Descriptor 0 may belong to someone who replaces it later.
    s_->wake[0] = off_zero(s_->wake[0]);
    s_->wake[1] = off_zero(s_->wake[1]);
  }
  // An earlier open that the thread has not yet taken over is dropped; the latest open wins.
  if (s_->pending_master >= 0) ::close(s_->pending_master);
  s_->pending_master = master;
  ++s_->opens;
  // Started by the first open only, so a line nobody opens costs no thread. It waits for the lock
  // until this call returns.
  if (!s_->thread.joinable()) s_->thread = std::thread([st = s_.get()] { st->run(); });
  s_->poke();
  o.fd = slave;
  return o;
}

// Must not be called from the line's own thread, as from a module's answer(), since it joins that
// thread. A second caller returns at once, even if the first is still joining.
void SerialLine::stop() {
  {
    std::lock_guard lock(s_->m);
    if (s_->stopped) return;
    s_->stopping = s_->stopped = true;
    s_->cv.notify_all();
    s_->poke();
  }
  // Joined without the lock, which the thread needs to see `stopping`. Only after that may the
  // descriptors be closed.
  if (s_->thread.joinable()) s_->thread.join();
  std::lock_guard lock(s_->m);
  for (int* fd : {&s_->master, &s_->pending_master, &s_->wake[0], &s_->wake[1]})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// ---------------------------------------------------------------- registry
namespace {

// The lines by device path. Its destructor stops every thread at exit.
struct Registry {
  std::mutex m;
  std::map<std::string, std::shared_ptr<SerialLine>> lines;
  ~Registry() { stop_all(); }
  void stop_all() {
    std::map<std::string, std::shared_ptr<SerialLine>> old;
    {
      std::lock_guard lock(m);
      // Taken out under the lock but stopped outside it: a line's thread that asks for a line
      // would otherwise wait for this lock while stop() waits for the thread.
      old.swap(lines);
    }
    for (auto& [path, line] : old) line->stop();
  }
  std::shared_ptr<SerialLine> find_or_make(const std::string& path, bool& made) {
    std::lock_guard lock(m);
    // Makes an empty entry for an unknown path, which is how a new line is told from an existing
    // one.
    auto& line = lines[path];
    made = !line;
    if (made) line = std::make_shared<SerialLine>(path);
    return line;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

void add_opener(World& world, const std::string& path) {
  world.add_node(path, [path](const std::string&, int) {
    bool made = false;
    // Looked up at each open instead of capturing the line, so after stop_all() the same node
    // leads to a fresh line and not to a stopped one.
    return registry().find_or_make(path, made)->open_slave();
  });
}

}  // namespace

std::shared_ptr<SerialLine> serial_line(World& world, const std::string& path) {
  bool made = false;
  auto line = registry().find_or_make(path, made);
  if (made) add_opener(world, path);
  return line;
}

std::shared_ptr<SerialLine> serial_line(const std::string& path) { return serial_line(World::get(), path); }

// Ports 1 and 37 are the special names; the rest shift by two, so port 2 is /dev/ttyS0 and port 36
// is /dev/ttyS34.
std::string com_device(int port) {
  if (port == 1) return "/dev/ttySA0";
  if (port == 37) return "/dev/ttySA1";
  if (port >= 2 && port <= 36) return "/dev/ttyS" + std::to_string(port - 2);
  return {};
}

void install_serial_lines(World& world) {
  // Empties the registry first, so pointers kept from before refer to stopped lines. New lines
  // appear only when a node is opened or serial_line() asks for one.
  registry().stop_all();
  for (int port = 1; port <= 37; ++port) add_opener(world, com_device(port));
}

}  // namespace ctlio::sim
