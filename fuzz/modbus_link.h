// fuzz/modbus_link.h: the links the Modbus fuzz targets drive: a COM port on
// a pseudo-terminal and a loopback TCP connection, each with a peer thread
// that answers every request with the current fuzz input.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ctlio.h"

namespace fuzz {

constexpr uint8_t kComPort = 1;

// The peer's answer to the next request.
struct Answer {
  std::mutex m;
  std::vector<uint8_t> bytes;
  void set(const uint8_t* d, size_t n) {
    std::lock_guard l(m);
    bytes.assign(d, d + n);
  }
  std::vector<uint8_t> get() {
    std::lock_guard l(m);
    return bytes;
  }
};

// Reads requests from `fd` and writes the current answer after each.
inline void answer_loop(int fd, Answer* a) {
  uint8_t buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      ::usleep(1000);
      continue;
    }
    const auto out = a->get();
    if (!out.empty() && ::write(fd, out.data(), out.size()) < 0) {}
  }
}

struct PtyLink {
  int master = -1, slave = -1;
  PtyLink() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    _fd[kComPort - 1] = slave;
  }
};

struct TcpLink {
  int32_t listener = -1;  // our server's listening handle
  int32_t client = -1;    // our client's connection handle
  int peer = -1;          // the raw far end of `client`
  uint16_t port = 0;
  TcpLink() {
    // A raw listener for our client's far end.
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(l, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0 || ::listen(l, 1) != 0) std::abort();
    socklen_t len = sizeof s;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&s), &len);
    client = Open_Socket(0, 0, 0);
    if (client <= 0 || Connect_TCP(client, "127.0.0.1", ntohs(s.sin_port)) != 0) std::abort();
    peer = ::accept(l, nullptr, nullptr);
    ::close(l);
    // Our server's listener on another free port.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    s.sin_port = 0;
    ::bind(probe, reinterpret_cast<sockaddr*>(&s), sizeof s);
    len = sizeof s;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&s), &len);
    port = ntohs(s.sin_port);
    ::close(probe);
    listener = Open_Socket(port, 0, 0);
    if (listener <= 0 || Listen_Socket(listener) != 0) std::abort();
  }
  // A fresh raw client of our server.
  int connect_client() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) std::abort();
    return fd;
  }
};

// The Modbus RTU CRC, computed bit by bit here so that a frame can be made
// right without the library's table.
inline uint16_t crc16(const uint8_t* b, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

}  // namespace fuzz
