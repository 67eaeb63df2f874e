// modbus/tcp.cpp: Modbus/TCP client and polling server over the connection
// table.
#include <algorithm>

#include "ctlio/modbus.h"
#include "ctlio/socket.h"
#include "modbus/socket/connections.h"
#include "modbus/pdu.h"

namespace ctlio::modbus {
namespace {

using namespace std::chrono_literals;
using socket::Connection;

constexpr size_t kMbap = 6;            // transaction, protocol, length; the unit byte belongs to the body
constexpr size_t kHead = kMbap + 1;    // bytes read before the length is known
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

// The one mapping from a link failure to the public results of the TCP
// calls: a client status word, or a server read result.
enum class Side { Client, Server };
int32_t public_status(Side side, const Failure& f) {
  const bool client = side == Side::Client;
  switch (f.fault) {
    case Fault::Timeout: return client ? kTimeout : -15;
    case Fault::Overflow: return client ? kTooLong : -11;
    case Fault::BadReply: return client ? kBadReply : -15;
    default: return -1;  // the connection failed or closed
  }
}

// Sends `request` and collects one whole reply frame: its length.
Result<size_t> exchange(Connection& c, std::span<const uint8_t> request, Frame& reply, uint16_t timeout_ms) {
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  const transport::Deadline deadline = transport::deadline_after(timeout);
  if (Result<void> r = socket::drop_pending(c.socket); !r) return r.failure();
  const auto write_bound = std::max<std::chrono::milliseconds>(timeout, kReplyWriteBound);
  const Result<void> sent = transport::write_all(c.socket, request, transport::deadline_after(write_bound), transport::Kind::Socket);
  // A request that cannot be written is a link error, never a time-out.
  if (!sent) return Failure{Fault::Io, sent.failure().err};
  size_t have = 0, total = kHead;
  while (have < total) {
    const Result<size_t> r =
        transport::read_at_least(c.socket, {reply.data() + have, reply.size() - have}, total - have, deadline);
    if (!r) return r.failure();
    have += *r;
    if (have < total) return Failure{Fault::Timeout};  // nothing, or a frame shorter than its header says
    if (have >= kMbap) {
      const size_t length = get16(reply.data() + 4);
      if (kMbap + length > kFrameLimit) return Failure{Fault::Overflow};
      if (length < 2) return Failure{Fault::BadReply};
      total = kMbap + length;
    }
  }
  return total;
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
  Frame reply;
  const Result<size_t> got = exchange(c, {frame.data(), n}, reply, timeout_ms);
  if (!got) return public_status(Side::Client, got.failure());
  if (get16(reply.data()) != transaction || get16(reply.data() + 2) != 0) return kBadReply;
  const size_t body = *got - kMbap;
  return parse_reply(req, {reply.data() + kMbap, body}, body, data, size);
}

// Exactly `into.size()` bytes, never more: a client's next request stays in
// its socket, where the wait set sees it.
Result<size_t> read_exact(int fd, std::span<uint8_t> into, transport::Deadline deadline) {
  return transport::read_at_least(fd, into, into.size(), deadline);
}

// Reads one request of a client the wait set reported: its body length, or
// 0 when nothing is there after all (the report is older than the last
// read). Once a request has begun it gets the frame time to arrive whole:
// Timeout when it stalls, Overflow or BadReply when its header is broken,
// HangUp or Io when the client is gone.
Result<size_t> take_request(int fd, Frame& frame, uint16_t timeout_ms) {
  const Result<size_t> head = read_exact(fd, {frame.data(), kHead}, transport::Deadline{});
  if (!head) return head.failure();
  if (*head == 0) return size_t{0};
  const transport::Deadline deadline = transport::deadline_after(frame_time(timeout_ms));
  if (*head < kHead) {
    const Result<size_t> more = read_exact(fd, {frame.data() + *head, kHead - *head}, deadline);
    if (!more) return more.failure();
    if (*head + *more < kHead) return Failure{Fault::Timeout};
  }
  const size_t length = get16(frame.data() + 4);
  if (kMbap + length > kFrameLimit) return Failure{Fault::Overflow};
  if (length < 2) return Failure{Fault::BadReply};
  const Result<size_t> rest = read_exact(fd, {frame.data() + kHead, length - 1}, deadline);
  if (!rest) return rest.failure();
  if (*rest < length - 1) return Failure{Fault::Timeout};
  return length;
}

size_t client_count(const Connection& l) {
  return static_cast<size_t>(
      std::count_if(l.clients.begin(), l.clients.end(), [](int32_t h) { return h != socket::kFreeSlot; }));
}

}  // namespace
}  // namespace ctlio::modbus

using namespace ctlio::modbus;
using ctlio::Failure;
using ctlio::Fault;
using ctlio::Result;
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
  socket::Connection* l = socket::open_connection(listener);
  if (l == nullptr) return -1;
  const transport::Deadline deadline = transport::deadline_after(std::chrono::milliseconds(timeout_ms));
  // A listener left out in the last call gets another try.
  socket::pause_accept(*l, false);
  for (;;) {
    const Result<transport::WaitSet*> waits = socket::client_waits(listener);
    if (!waits) return -1;
    // A new round of ready clients starts at the poll cursor.
    const Result<uint64_t> key = (*waits)->next(deadline, socket::client_key(l->poll_cursor));
    if (!key) return key.fault() == Fault::Timeout ? -15 : -1;
    if (*key == socket::kListenerKey) {
      const size_t before = client_count(*l);
      Accept_Socket(listener);
      // A client that cannot be taken now (no descriptor) would keep the
      // listener ready: leave it out for the rest of this call.
      if (client_count(*l) <= before) socket::pause_accept(*l, true);
      continue;
    }
    const auto slot = static_cast<uint32_t>(*key - socket::client_key(0));
    if (slot >= socket::kConnections) continue;
    const int32_t handle = l->clients[slot];
    const socket::Connection* c = socket::open_connection(handle);
    if (c == nullptr || c->listener != listener) continue;  // closed since it was reported
    l->poll_cursor = (slot + 1) % socket::kConnections;

    Frame frame;
    const Result<size_t> got = take_request(c->socket, frame, timeout_ms);
    if (got && *got == 0) continue;
    if (!got) {
      // A client that closed, broke its framing or stalled is dropped; a
      // stalled or malformed one lets the call go on with the others.
      Close_Socket(handle);
      if (got.fault() == Fault::Timeout || got.fault() == Fault::BadReply) continue;
      return public_status(Side::Server, got.failure());
    }
    const size_t body = *got;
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
  return transport::write_all(c->socket, {frame.data(), total}, transport::deadline_after(kReplyWriteBound),
                               transport::Kind::Socket) ? 0 : -1;
}
