// serial/port/sio.cpp: serial port records, raw mode and the clock helpers.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <string>
#include <sys/time.h>
#include <termios.h>

#include "ctlio/serial.h"
#include "platform/platform.h"
#include "serial/port/port.h"
#include "platform/state_hooks.h"

extern "C" {
CTLIO_API struct sio_port* sio_list = nullptr;
}

namespace ctlio::serial::port {
namespace {

// The list keeps its nodes in place, so the public records can point to
// each other and to their settings.
struct Record {
  sio_port pub{};
  termios current{};
  termios saved{};
  std::string device;
  bool owned = false;  // opened by sio_open, so ours to close at a reset
};
// Never destroyed: an application may still close its ports from an exit
// handler or a global destructor.
std::list<Record>& records() {
  union Holder {
    std::list<Record> list;
    Holder() : list() {}
    ~Holder() {}
  };
  static Holder holder;
  return holder.list;
}

void relink() {
  sio_port* next = nullptr;
  for (auto it = records().rbegin(); it != records().rend(); ++it) {
    it->pub.next = next;
    next = &it->pub;
  }
  sio_list = next;
}

Record* find(int fd) {
  for (auto& r : records())
    if (r.pub.fd == fd) return &r;
  return nullptr;
}

Record& append(int fd) {
  Record& r = records().emplace_back();
  r.pub.fd = fd;
  r.pub.current = &r.current;
  r.pub.saved = &r.saved;
  // A record made for a descriptor nobody opened here starts from what the
  // device holds, so a setter changes one field and not the rest.
  if (::tcgetattr(fd, &r.current) == 0) r.saved = r.current;
  relink();
  return r;
}

bool trim(int fd) {
  for (auto it = records().begin(); it != records().end(); ++it)
    if (it->pub.fd == fd) {
      records().erase(it);
      relink();
      return true;
    }
  return false;
}

// The record a setter edits; none for a descriptor that is not a terminal.
Record* record_for_setter(int fd) {
  if (fd <= 0) return nullptr;  // 0 is "not open", never a port
  if (Record* r = find(fd)) return r;
  termios probe{};
  if (::tcgetattr(fd, &probe) != 0) return nullptr;
  return &append(fd);
}

bool speed_valid(uint32_t speed) {
  termios probe{};
  return ::cfsetispeed(&probe, speed) == 0 && ::cfsetospeed(&probe, speed) == 0;
}

void make_raw(termios& t, uint32_t csize, int parity, int stop) {
  t.c_cflag = (t.c_cflag & ~CSIZE) | csize;
  if (parity == 0) t.c_cflag &= ~(PARENB | PARODD);
  else if (parity == 1) t.c_cflag |= PARENB | PARODD;
  else t.c_cflag = (t.c_cflag | PARENB) & ~PARODD;
  if (stop == 2) t.c_cflag |= CSTOPB;
  else t.c_cflag &= ~CSTOPB;
  // IGNCR would drop the reply terminator, ISTRIP/INPCK/PARMRK alter or
  // insert bytes: none belongs on a raw line.
  t.c_iflag &= ~(INLCR | ICRNL | IXON | IXOFF | IGNCR | ISTRIP | INPCK | PARMRK);
  t.c_oflag &= ~(OPOST | OLCUC | ONLCR | OCRNL | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY);
  t.c_lflag &= ~(ISIG | ICANON | ECHO);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~CRTSCTS;
  for (int i = 0; i <= 16 && i < NCCS; ++i) t.c_cc[i] = 0;
  t.c_cc[VEOF] = 4;
  t.c_cc[VTIME] = 0;
  t.c_cc[VMIN] = 1;
}

int apply(int fd, int when, const termios& t) {
  int r;
  do {
    r = ::tcsetattr(fd, when, &t);
  } while (r < 0 && errno == EINTR);
  return r;
}

int set_line_mode(int fd, bool canon) {
  Record* r = record_for_setter(fd);
  if (!r) return -1;
  if (canon) {
    r->current.c_iflag |= ICRNL;
    r->current.c_lflag |= ICANON;
  } else {
    r->current.c_iflag &= ~ICRNL;
    r->current.c_lflag &= ~ICANON;
  }
  transport::drop_input(fd);
  return apply(fd, TCSANOW, r->current);
}

}  // namespace

Clock::duration line_gap(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Clock::duration::zero();
  return t.c_cc[VMIN] > 0 ? transport::kForever : tenths(t.c_cc[VTIME]);
}

void begin_exchange(int fd, uint8_t vtime) {
  transport::drop_input(fd);
  Record* r = record_for_setter(fd);
  if (r == nullptr || (r->current.c_cc[VMIN] == 0 && r->current.c_cc[VTIME] == vtime)) return;
  r->current.c_cc[VMIN] = 0;
  r->current.c_cc[VTIME] = vtime;
  apply(fd, TCSANOW, r->current);
}

void reset_ports() {
  for (auto& r : records())
    if (r.owned) platform::close_device(r.pub.fd);
  records().clear();
  relink();
}

}  // namespace ctlio::serial::port

using namespace ctlio::serial::port;
namespace transport = ctlio::serial::transport;

CTLIO_API int sio_open(const char* device, uint32_t speed, uint32_t csize, int parity, int stop) {
  if (device == nullptr || (csize & ~static_cast<uint32_t>(CSIZE)) != 0) return 0;
  // Codes are checked before anything is opened, so a bad call never
  // touches a port that is already in use.
  if (parity < 0 || parity > 2 || (stop != 0 && stop != 2)) return 0;
  if (!speed_valid(speed)) return -1;

  int fd = _sio_device(device);
  Record* r = fd > 0 ? find(fd) : nullptr;
  bool fresh = r == nullptr;
  if (fresh) {
    fd = ctlio::platform::open_device(device, O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    termios found{};
    if (::tcgetattr(fd, &found) != 0) {
      ctlio::platform::close_device(fd);
      return 0;
    }
    trim(fd);  // a stale record of a descriptor number that was reused
    r = &append(fd);
    r->saved = found;
    r->device = device;
    r->pub.device = r->device.c_str();
    r->owned = true;
  }
  // The saved settings stay those of the first open, for sio_close.
  if (::tcgetattr(fd, &r->current) != 0) r->current = r->saved;
  ::cfsetispeed(&r->current, speed);
  ::cfsetospeed(&r->current, speed);
  make_raw(r->current, csize, parity, stop);
  transport::forget(fd);  // the flush below discards the line's input; a reused number's too
  if (apply(fd, TCSAFLUSH, r->current) != 0) {
    if (fresh) {
      trim(fd);
      ctlio::platform::close_device(fd);
    }
    return 0;
  }
  return fd;
}

CTLIO_API int sio_close(int fd) {
  if (fd <= 0) return -1;  // an unopened table entry: not ours to close
  if (Record* r = find(fd)) {
    apply(fd, TCSANOW, r->saved);
    trim(fd);
  }
  transport::forget(fd);
  forget_descriptor(fd);
  return ctlio::platform::close_device(fd) == 0 ? 0 : -1;
}

CTLIO_API int sio_set_baud(int fd, uint32_t speed) {
  if (fd <= 0) return -1;
  if (!speed_valid(speed)) {
    // The handle is dead after a bad speed; forget it everywhere so that its
    // number, once reused, is not taken for this port.
    trim(fd);
    transport::forget(fd);
    forget_descriptor(fd);
    ctlio::platform::close_device(fd);
    return -1;
  }
  Record* r = record_for_setter(fd);
  if (r == nullptr) return -1;
  ::cfsetispeed(&r->current, speed);
  ::cfsetospeed(&r->current, speed);
  transport::forget(fd);
  ::tcflush(fd, TCIOFLUSH);
  apply(fd, TCSAFLUSH, r->current);
  const char cr = '\r';
  return write_line(fd, &cr, 1);
}

CTLIO_API int sio_set_canon(int fd) { return set_line_mode(fd, true); }
CTLIO_API int sio_set_noncan(int fd) { return set_line_mode(fd, false); }

CTLIO_API int sio_set_timer(int fd, uint8_t vmin, uint8_t vtime) {
  Record* r = record_for_setter(fd);
  if (!r) return -1;
  r->current.c_cc[VMIN] = vmin;
  r->current.c_cc[VTIME] = vtime;
  transport::drop_input(fd);
  return apply(fd, TCSANOW, r->current);
}

CTLIO_API int _sio_device(const char* device) {
  if (device == nullptr) return 0;
  for (const auto& r : records())
    if (r.pub.device && std::strcmp(r.pub.device, device) == 0) return r.pub.fd;
  return 0;
}

CTLIO_API struct sio_port* _sio_follow(int fd) {
  if (Record* r = find(fd)) return &r->pub;
  return &append(fd).pub;
}

CTLIO_API int _sio_trim(int fd) { return trim(fd) ? 0 : -1; }

CTLIO_API int64_t _time_get_tod(void) {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

CTLIO_API int64_t _time_get_todMS(void) { return _time_get_tod() / 1000; }

namespace {
std::chrono::microseconds monotonic_now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
}
}  // namespace

CTLIO_API void _time_set_deadline(uint32_t us, struct timeval* d) {
  if (d == nullptr) return;
  long long now = monotonic_now().count();
  long long sec = now / 1000000, usec = now % 1000000;
  long long s = us % 1000000 + usec;
  long long carry = s / 1000000;
  d->tv_sec = static_cast<time_t>(sec + us / 1000000 + carry);
  d->tv_usec = static_cast<suseconds_t>(s - carry * 1000000);
}

CTLIO_API int _time_out(const struct timeval* d) {
  if (d == nullptr) return -1;
  long long now = monotonic_now().count();
  long long sec = now / 1000000, usec = now % 1000000;
  if (sec != d->tv_sec) return sec > d->tv_sec ? -1 : 0;
  return usec >= d->tv_usec ? -1 : 0;
}
