// tests/fake_tcp_peer.h: a scripted Modbus/TCP server on the loopback
// interface, for the traffic no real server sends: split, late, truncated
// and malformed replies. It runs in a thread of the test and answers each
// request with what the script returns for it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <thread>
#include <vector>

#include "loopback.h"

namespace ctlio::test {

struct Segment {
  std::vector<uint8_t> bytes;
  std::chrono::milliseconds delay_before{0};
};
struct Answer {
  std::vector<Segment> segments;
  bool close_after = false;
};
using Script = std::function<Answer(const std::vector<uint8_t>& request, int index)>;

class FakeTcpPeer {
 public:
  explicit FakeTcpPeer(Script script) : script_(std::move(script)) {
    listen_fd_ = raw_listen(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeTcpPeer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return count_; }

 private:
  bool wait_in(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  void run() {
    int conn = -1;
    while (!stop_) {
      if (conn < 0) {
        if (!wait_in(listen_fd_, 20)) continue;
        conn = ::accept(listen_fd_, nullptr, nullptr);
        continue;
      }
      if (!wait_in(conn, 20)) continue;
      uint8_t buf[4096];
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(conn);
        conn = -1;
        continue;
      }
      const Answer a = script_(std::vector<uint8_t>(buf, buf + n), count_++);
      for (const Segment& s : a.segments) {
        std::this_thread::sleep_for(s.delay_before);
        if (!s.bytes.empty()) ::send(conn, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
      }
      if (a.close_after) {
        ::close(conn);
        conn = -1;
      }
    }
    if (conn >= 0) ::close(conn);
  }

  Script script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// A Modbus/TCP frame: MBAP header with `transaction` and the body.
inline std::vector<uint8_t> mbap(uint16_t transaction, const std::vector<uint8_t>& body, uint16_t protocol = 0,
                                 int length = -1) {
  const uint16_t len = length < 0 ? static_cast<uint16_t>(body.size()) : static_cast<uint16_t>(length);
  std::vector<uint8_t> f = {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction),
                            static_cast<uint8_t>(protocol >> 8),    static_cast<uint8_t>(protocol),
                            static_cast<uint8_t>(len >> 8),         static_cast<uint8_t>(len)};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
inline uint16_t transaction_of(const std::vector<uint8_t>& request) {
  return static_cast<uint16_t>(request[0] << 8 | request[1]);
}

}  // namespace ctlio::test
