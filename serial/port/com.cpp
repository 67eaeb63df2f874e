// serial/port/com.cpp: the COM port table and the exchange primitives on it.
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <termios.h>

#include "ctlio/framing.h"
#include "ctlio/serial.h"
#include "serial/port/command_framing.h"
#include "serial/port/port.h"
#include "platform/state_hooks.h"

extern "C" {
CTLIO_API int32_t _fd[50] = {};
}

namespace ctlio::serial::port {
namespace {

using namespace std::chrono;

constexpr int kPorts = 50;
constexpr int kDevicePorts = 37;
constexpr size_t kMaxCommand = 250;
constexpr int32_t kMaxReply = 250;

// The descriptor of an open port, or 0 for a bad or unopened one.
int port_fd(uint8_t port) {
  unsigned index = static_cast<uint8_t>(port - 1);
  if (index >= kPorts) return 0;
  return _fd[index] > 0 ? _fd[index] : 0;
}

std::string device_of(uint8_t port) {
  if (port == 1) return "/dev/ttySA0";
  if (port == 37) return "/dev/ttySA1";
  char digits[4];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port - 2);
  return "/dev/ttyS" + std::string(digits, end);
}

bool baud_speed(uint32_t baud, speed_t& speed) {
  constexpr std::pair<uint32_t, speed_t> kRates[] = {
      {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
  };
  for (auto [rate, s] : kRates)
    if (rate == baud) {
      speed = s;
      return true;
    }
  return false;
}

bool size_flag(uint8_t data, tcflag_t& flag) {
  switch (data) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
  }
}

bool command_fits(const char* command) {
  return command != nullptr && strnlen(command, kMaxCommand + 1) <= kMaxCommand;
}

// Sends `command` with its CR, checksummed when asked: 0, or -1.
int32_t send_command(int fd, const char* command, uint16_t checksum) {
  char framed[kMaxCommand + 2];
  _q3k_gum_cr(framed, command);
  return checksum ? send_checksummed(fd, framed) : send_text(fd, framed);
}

uint16_t status_of(int32_t n) { return n > 0 ? 0 : n == 0 ? 15 : 1; }

// A reply read up to the limit without its CR: it ends there only when the
// next character is the CR; anything else makes it too long to keep.
int32_t finish_full_reply(int fd, const char* reply, int32_t n, Clock::duration gap) {
  if (n != kMaxReply || reply[n - 1] == '\r') return n;
  char next[2];
  const int32_t r = read_once(fd, next, 1, gap);
  if (r == 0) return 0;
  return r == 1 && next[0] == '\r' ? n : -1;
}

}  // namespace

void forget_descriptor(int fd) {
  if (fd <= 0) return;
  transport::forget(fd);
  for (auto& e : _fd)
    if (e == fd) e = 0;
}

}  // namespace ctlio::serial::port

namespace ctlio::state_hooks {
namespace {
void reset_serial() {
  serial::port::reset_ports();
  std::memset(_fd, 0, sizeof _fd);
}
const Reset registered_serial(Stage::Devices, reset_serial);
}  // namespace
}  // namespace ctlio::state_hooks

using namespace ctlio::serial::port;
namespace transport = ctlio::serial::transport;

CTLIO_API uint16_t Open_Com(uint8_t port, uint32_t baud, uint8_t data, uint8_t parity, uint8_t stop) {
  if (port == 0 || port > kDevicePorts) return 2;
  speed_t speed;
  if (!baud_speed(baud, speed)) return 3;
  tcflag_t csize;
  if (!size_flag(data, csize) || parity > 2 || (stop != 0 && stop != 2)) return 1;
  int fd = sio_open(device_of(port).c_str(), speed, csize, parity, stop);
  if (fd <= 0) return 2;  // -1 (speed refused) is no descriptor either
  _fd[port - 1] = fd;
  return 0;
}

CTLIO_API uint16_t Close_Com(uint8_t port) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  _fd[port - 1] = 0;
  // The descriptor is released even when close reports an error, so the
  // entry never keeps a number that may be reused.
  return sio_close(fd) == 0 ? 0 : 1;
}

CTLIO_API uint16_t Send_Cmd(uint8_t port, const char* command, uint16_t checksum) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if (!command_fits(command)) return 1;
  return send_command(fd, command, checksum) == 0 ? 0 : 65535;
}

CTLIO_API uint16_t Receive_Cmd(uint8_t port, char* reply, uint16_t timeout, uint16_t checksum) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if (reply == nullptr) return 1;
  const auto vtime = static_cast<uint8_t>(timeout);
  begin_exchange(fd, vtime);
  const int32_t read = read_to_cr(fd, reply, kMaxReply, tenths(vtime), nullptr);
  const int32_t n = checksum ? checked(read, reply) : read;
  return status_of(n > 0 ? finish_full_reply(fd, reply, n, tenths(vtime)) : n);
}

CTLIO_API uint16_t Send_Receive_Cmd(uint8_t port, const char* command, char* reply, uint16_t timeout,
                                    uint16_t checksum, uint16_t* elapsed) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if (!command_fits(command) || reply == nullptr) return 1;
  const auto vtime = static_cast<uint8_t>(timeout);
  begin_exchange(fd, vtime);
  uint16_t us16 = 0;  // the reply's wait; none when the send failed
  int32_t n = -1;
  if (send_command(fd, command, checksum) == 0) {
    const transport::Stopwatch watch;
    const int32_t read = read_to_cr(fd, reply, kMaxReply, tenths(vtime), nullptr);
    us16 = watch.us16();
    n = checksum ? checked(read, reply) : read;
  } else {
    // A send that fails reads nothing: the reply must still be a text. Set
    // only now, as the reply may be the command's own buffer.
    reply[0] = '\0';
  }
  if (n > 0) n = finish_full_reply(fd, reply, n, tenths(vtime));
  if (size_t len = std::strlen(reply); len > 0 && reply[len - 1] == '\r') reply[len - 1] = '\0';
  if (elapsed) *elapsed = us16;
  return status_of(n);
}

CTLIO_API int32_t Send_Binary(uint8_t port, const uint8_t* data, int32_t count) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if (data == nullptr || count < 0) return -1;
  return write_line(fd, data, static_cast<size_t>(count)) == 0 ? count : -1;
}

CTLIO_API uint16_t Receive_Binary(uint8_t port, uint8_t* buf, uint16_t timeout, uint16_t count) {
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if (buf == nullptr) return 1;
  const auto vtime = static_cast<uint8_t>(timeout);
  begin_exchange(fd, vtime);
  return status_of(read_once(fd, reinterpret_cast<char*>(buf), count, tenths(vtime)));
}

CTLIO_API int32_t Send_Receive(uint8_t port, const uint8_t* data, uint16_t count, uint8_t* reply, uint16_t capacity,
                               uint16_t timeout_ms, uint16_t* elapsed) {
  const transport::Stopwatch watch;
  const auto result = [&](int32_t r) {
    if (elapsed) *elapsed = watch.ms16();
    return r;
  };
  int fd = port_fd(port);
  if (fd == 0) return 2;
  if ((data == nullptr && count > 0) || (reply == nullptr && capacity > 0)) return result(-1);
  begin_exchange(fd, 0);
  if (write_line(fd, data, count) != 0) return result(-1);
  // The exchange ends once more than timeout_ms milliseconds have passed.
  const auto deadline = watch.start() + milliseconds(timeout_ms + 1);
  size_t stored = 0;
  while (stored < capacity) {
    const auto r = transport::read_some(fd, {reply + stored, capacity - stored}, deadline);
    if (!r) break;  // the time-out, a hang-up or an error
    stored += *r;
  }
  return result(static_cast<int32_t>(stored));
}
