// modbus/tcp.cpp: Modbus/TCP client and polling server over the connection
// table.
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

#include "ctlio/modbus.h"
#include "ctlio/socket.h"
#include "modbus/socket/connections.h"
#include "modbus/pdu.h"

namespace ctlio::modbus {
namespace {

using namespace std::chrono_literals;
using socket::Connection;

constexpr size_t kMbap = 6;  // transaction, protocol, length; the unit byte belongs to the body
constexpr auto kReplyWriteBound = 5000ms;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

using Frame = std::array<uint8_t, kFrameLimit>;

size_t wrap(const std::array<uint8_t, kFrameLimit>& body, size_t n, uint16_t transaction, Frame& out) {
  put16(out.data(), transaction);
  put16(out.data() + 2, 0);
  put16(out.data() + 4, static_cast<uint32_t>(n));
  std::copy_n(body.begin(), n, out.begin() + kMbap);
  return kMbap + n;
}

int client_exchange(Connection& c, uint8_t unit, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* data,
                    uint16_t size, uint16_t timeout_ms) {
  Request req;
  if (const int s = build_request(kTcpOverhead, unit, function, start, quantity, data, size, req); s != kOk) return s;
  const auto transaction = static_cast<uint16_t>(c.transaction);
  // A fresh identifier per request, so that a late answer to an earlier
  // request can never pass for this one.
  c.transaction = (c.transaction + 1) & 0xFFFF;
  Frame frame;
  const size_t n = wrap(req.body, req.length, transaction, frame);
  const transport::Deadline deadline = transport::deadline_after(std::chrono::milliseconds(timeout_ms));
  if (!socket::drop_pending(c.socket)) return -1;
  if (!socket::write_all(c.socket, {frame.data(), n}, transport::deadline_after(std::max<std::chrono::milliseconds>(
                                                        std::chrono::milliseconds(timeout_ms), kReplyWriteBound))))
    return -1;

  Frame reply;
  size_t have = 0, total = kMbap + 1;
  while (have < total) {
    const int r = socket::read_some(c.socket, reply.data() + have, reply.size() - have, deadline);
    if (r < 0) return -1;
    if (r == 0) return kTimeout;  // nothing, or a frame shorter than its header says
    have += static_cast<size_t>(r);
    if (have >= kMbap) {
      const size_t length = get16(reply.data() + 4);
      if (kMbap + length > kFrameLimit) return kTooLong;
      if (length < 2) return kBadReply;
      total = kMbap + length;
    }
  }
  if (get16(reply.data()) != transaction || get16(reply.data() + 2) != 0) return kBadReply;
  const size_t body = total - kMbap;
  return parse_reply(req, {reply.data() + kMbap, body}, body, data, size);
}

// Drops a client whose connection closed or whose framing broke.
void drop_client(int32_t handle) { Close_Socket(handle); }

// Reads one request frame from a client that has data. 1 read, 0 the client
// was dropped, negative a status for the caller.
int read_request(int32_t handle, Frame& frame, size_t& body, transport::Deadline deadline) {
  const int fd = socket::record(handle).socket;
  int r = socket::read_exact(fd, frame.data(), kMbap + 1, deadline);
  if (r != static_cast<int>(kMbap + 1)) {
    drop_client(handle);
    return 0;
  }
  const size_t length = get16(frame.data() + 4);
  if (length < 2 || kMbap + length > kFrameLimit) {
    drop_client(handle);
    return length < 2 ? 0 : -11;
  }
  r = socket::read_exact(fd, frame.data() + kMbap + 1, length - 1, deadline);
  if (r != static_cast<int>(length - 1)) {
    drop_client(handle);
    return 0;
  }
  body = length;
  return 1;
}

}  // namespace
}  // namespace ctlio::modbus

using namespace ctlio::modbus;
namespace socket = ctlio::modbus::socket;

CTLIO_API int32_t modbusRequestE(int32_t connection, uint8_t unit, uint8_t function, uint16_t start, uint16_t quantity,
                                 uint8_t* data, uint16_t size, uint16_t timeout_ms, uint32_t) {
  socket::Connection* c = socket::open_connection(connection);
  if (c == nullptr || c->udp != 0) return -1;
  return client_exchange(*c, unit, function, start, quantity, data, size, timeout_ms);
}

CTLIO_API int32_t modbusReadE(int32_t listener, uint8_t own_unit, uint32_t* transaction, int32_t* client,
                              uint32_t* function, uint8_t* data, uint16_t size, uint32_t* start, uint32_t* quantity,
                              uint16_t timeout_ms) {
  if (socket::open_connection(listener) == nullptr) return -1;
  const transport::Deadline deadline = transport::deadline_after(std::chrono::milliseconds(timeout_ms));
  std::vector<pollfd> fds;
  std::vector<uint32_t> slots;
  bool accepting = true;
  for (;;) {
    socket::Connection& l = socket::record(listener);
    if (l.socket < 0) return -1;
    // poll() skips a negative descriptor: a listener that cannot take its
    // client now (no descriptors) is not polled again in this call.
    fds.assign(1, pollfd{accepting ? l.socket : -1, POLLIN, 0});
    slots.assign(1, 0);
    for (uint32_t i = 0; i < socket::kConnections; ++i) {
      const int32_t h = l.clients[i];
      if (h == socket::kFreeSlot) continue;
      const socket::Connection* c = socket::open_connection(h);
      if (c == nullptr) {
        l.clients[i] = socket::kFreeSlot;
        continue;
      }
      fds.push_back(pollfd{c->socket, POLLIN, 0});
      slots.push_back(i);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - transport::Clock::now());
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) {
      if (transport::Clock::now() >= deadline) return -15;
      continue;
    }
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return -1;
    if (fds[0].revents != 0) {
      const size_t before = fds.size() - 1;
      Accept_Socket(listener);
      size_t now = 0;
      for (int32_t h : l.clients) now += h != socket::kFreeSlot;
      accepting = now > before;
      continue;
    }
    // Serve the first ready client at or after the cursor, so that a busy
    // client cannot starve the others.
    size_t pick = 0;
    for (size_t k = 1; k < fds.size() && pick == 0; ++k)
      if (fds[k].revents != 0 && slots[k] >= l.poll_cursor) pick = k;
    for (size_t k = 1; k < fds.size() && pick == 0; ++k)
      if (fds[k].revents != 0) pick = k;
    if (pick == 0) continue;
    const int32_t handle = l.clients[slots[pick]];
    l.poll_cursor = (slots[pick] + 1) % socket::kConnections;

    Frame frame;
    size_t body = 0;
    const int r = read_request(handle, frame, body, transport::deadline_after(frame_time(timeout_ms)));
    if (r < 0) return r;
    if (r == 0) continue;
    if (get16(frame.data() + 2) != 0) return -15;
    Received rcv;
    const int count = parse_request({frame.data() + kMbap, body}, body, 0, own_unit, data, size, rcv);
    if (count < 0) return count;
    if (transaction != nullptr) *transaction = get16(frame.data());
    if (client != nullptr) *client = handle;
    if (function != nullptr) *function = rcv.function;
    if (start != nullptr) *start = rcv.start;
    if (quantity != nullptr) *quantity = rcv.quantity;
    return count;
  }
}

CTLIO_API int32_t modbusReplyE(int32_t, uint8_t unit, uint32_t transaction, int32_t client, uint8_t function,
                               const uint8_t* data, uint16_t length, uint16_t start) {
  socket::Connection* c = socket::open_connection(client);
  if (c == nullptr || client == 0) return -1;
  std::array<uint8_t, kFrameLimit> body;
  size_t n = 0;
  if (const int s = build_reply(kTcpOverhead, unit, function, data, length, start, body, n); s != kOk) return s;
  Frame frame;
  const size_t total = wrap(body, n, static_cast<uint16_t>(transaction), frame);
  return socket::write_all(c->socket, {frame.data(), total}, transport::deadline_after(kReplyWriteBound)) ? 0 : -1;
}
