// modbus/socket/connections.cpp: the connection table and the socket calls.
#include "ctlio/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "modbus/socket/connections.h"
#include "platform/state_hooks.h"

namespace ctlio::modbus::socket {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectBound = 5000ms;
constexpr auto kWriteBound = 5000ms;
// write_record sends at most this much of a buffer as one datagram.
constexpr size_t kMaxDatagram = 1024;

// A handle is an index into this table, and a negative `socket` marks a free record. Handle 0 is
// never given out, which lets 0 in `listener` mean that there is none.
std::array<Connection, kConnections> g_table;
bool g_ready = false;  // the table has been initialised

// Closes nothing: a descriptor still in the record would be lost, so the caller closes it first. A
// wait set held by the record is destroyed.
void clear_record(Connection& c) {
  c.remote_host.fill(0);
  c.local_port = c.remote_port = c.udp = c.family = 0;
  c.socket = -1;
  c.poll_cursor = 0;
  c.clients.fill(kFreeSlot);
  c.transaction = 0;
  c.listener = 0;
  c.waits.reset();
  c.accept_paused = false;
}

// Runs before the table is searched or looked up, because free records are known by the -1 that
// clear_record stores.
void ensure_ready() {
  if (g_ready) return;
  for (auto& c : g_table) clear_record(c);
  g_ready = true;
}

// Does not reserve the record: it stays free until a descriptor is stored, so a failure in between
// needs no undoing.
int first_free() {
  ensure_ready();
  for (int h = 1; h < kConnections; ++h)
    if (g_table[h].socket < 0) return h;
  return -1;
}

bool valid_handle(int32_t h) { return h >= 0 && h < kConnections; }

void set_nonblocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Sends small requests at once instead of holding them back to be joined with later data.
void set_nodelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Resolves `host` for `family` without guessing: names and address texts go
// through the resolver; anything it refuses is an error.
bool resolve(const char* host, uint32_t port, uint32_t family, bool udp, sockaddr_storage& out, socklen_t& len) {
  // Checked here because `port` is 32 bits wide and the IPv4 path below narrows it to 16.
  if (host == nullptr || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = static_cast<int>(family);
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  char service[8];
  std::snprintf(service, sizeof service, "%u", port);
  addrinfo* raw = nullptr;
  if (::getaddrinfo(host, service, &hints, &raw) == 0 && raw != nullptr) {
    // Owns the list from here on, so each return below frees it.
    AddrList list(raw);
    for (addrinfo* a = raw; a != nullptr; a = a->ai_next) {
      // The first address of the socket's own family that fits is taken; an address of another
      // family could not be used with it.
      if (a->ai_family != static_cast<int>(family) || a->ai_addrlen > sizeof out) continue;
      std::memcpy(&out, a->ai_addr, a->ai_addrlen);
      len = a->ai_addrlen;
      return true;
    }
    return false;
  }
  // When the resolver fails, a numeric IPv4 address is still converted directly. IPv6 has no such
  // second way.
  if (family != AF_INET) return false;
  sockaddr_in sin{};
  if (::inet_pton(AF_INET, host, &sin.sin_addr) != 1) return false;
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  std::memcpy(&out, &sin, sizeof sin);
  len = sizeof sin;
  return true;
}

bool has_ipv6_loopback() {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // The text is parsed as an address, with no name lookup. If that fails, Open_Socket uses IPv4.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* raw = nullptr;
  if (::getaddrinfo("::1", nullptr, &hints, &raw) != 0 || raw == nullptr) return false;
  AddrList list(raw);
  return raw->ai_family == AF_INET6;
}

// Takes a client out of its listener's wait set and slot list. It needs the client's descriptor
// still open and in the record, since the set is told which one to remove.
void unlist_client(int32_t h) {
  Connection& c = g_table[h];
  if (c.listener <= 0) return;
  Connection& l = g_table[c.listener];
  for (size_t slot = 0; slot < l.clients.size(); ++slot) {
    if (l.clients[slot] != h) continue;
    if (l.waits) l.waits->remove(c.socket, client_key(slot));
    l.clients[slot] = kFreeSlot;
  }
  c.listener = 0;
}

}  // namespace

// Does not check the range, so the caller must pass a valid handle. The record may be a free one.
Connection& record(int32_t handle) {
  ensure_ready();
  return g_table[handle];
}

// The usual way from a public handle to its record: null for a handle out of range or not open.
// The table never moves, so the pointer stays valid, but closing the handle clears what it points
// to.
Connection* open_connection(int32_t handle) {
  if (!valid_handle(handle)) return nullptr;
  ensure_ready();
  Connection& c = g_table[handle];
  return c.socket >= 0 ? &c : nullptr;
}

// Builds the listener's wait set on first use and returns the same one afterwards. The record owns
// it: Close_Socket, a failed pause_accept or a failed add in Accept_Socket destroys it, so callers
// should fetch it anew and not keep the pointer.
Result<transport::WaitSet*> client_waits(int32_t listener) {
  Connection* l = open_connection(listener);
  if (l == nullptr) return Failure{Fault::BadArgument};
  if (l->waits) return l->waits.get();
  // Room to report the listener and every client at once.
  Result<transport::WaitSet> made = transport::WaitSet::create(kConnections + 1);
  if (!made) return made.failure();
  auto waits = std::make_unique<transport::WaitSet>(std::move(*made));
  // On a failure the new set is simply destroyed and the record stays without one, so the next
  // call tries again.
  if (Result<void> r = waits->add(l->socket, kListenerKey); !r) return r.failure();
  for (size_t slot = 0; slot < l->clients.size(); ++slot) {
    const int32_t h = l->clients[slot];
    if (h == kFreeSlot) continue;
    const Connection* c = open_connection(h);
    // The handle may have been closed, or reopened for something else, since it was listed. The
    // slot is kept only if the record still names this listener.
    if (c == nullptr || c->listener != listener) {
      l->clients[slot] = kFreeSlot;
      continue;
    }
    // A descriptor the kernel will not watch (closed behind the table's
    // back) leaves that client unserved, not the others.
    (void)waits->add(c->socket, client_key(slot));
  }
  l->waits = std::move(waits);
  // The new set watches the listener, so an earlier pause no longer holds.
  l->accept_paused = false;
  return l->waits.get();
}

void pause_accept(Connection& listener, bool paused) {
  // Without a set there is nothing to pause, and the test for an unchanged state saves a call to
  // the kernel.
  if (!listener.waits || listener.accept_paused == paused) return;
  // A set the kernel will not change is rebuilt on the next use.
  if (!listener.waits->watch(listener.socket, kListenerKey, !paused)) listener.waits.reset();
  listener.accept_paused = paused;
}

// Reads and discards until the socket has nothing more, without waiting. An empty socket is the
// success case; a peer that has closed or reset the connection gives HangUp.
Result<void> drop_pending(int fd) {
  uint8_t junk[512];
  for (;;) {
    const ssize_t n = ::recv(fd, junk, sizeof junk, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return Failure{Fault::HangUp};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    return from_errno(errno == ECONNRESET ? Fault::HangUp : Fault::Io);
  }
}

}  // namespace ctlio::modbus::socket

namespace ctlio::state_hooks {
namespace {
// Closes the open sockets and puts the table back to its initial state.
void reset_sockets() {
  using namespace ctlio::modbus::socket;
  // If the table was never set up, its `socket` fields do not yet tell open from free.
  if (!g_ready) return;
  for (int h = 1; h < kConnections; ++h)
    if (g_table[h].socket >= 0) ::close(g_table[h].socket);
  // Makes ensure_ready clear the records again, which also destroys their wait sets.
  g_ready = false;
  ensure_ready();
}
const Reset registered_sockets(Stage::Devices, reset_sockets);
}  // namespace
}  // namespace ctlio::state_hooks

using namespace ctlio::modbus::socket;
using ctlio::Failure;
using ctlio::Fault;
using ctlio::Result;
using ctlio::from_errno;
namespace transport = ctlio::serial::transport;

// Returns the new handle, 1 or above. A negative result tells the stage: -1 for no free record or
// no socket, -2 for the address option, -3 for the bind, for example a port already in use.
CTLIO_API int32_t Open_Socket(uint16_t port, int32_t udp, int32_t ipv6) {
  const int h = first_free();
  if (h < 0) return -1;
  // IPv6 is a wish: where it is not available the socket is IPv4. The family really used is kept
  // in the record, and later addresses are resolved for it.
  const int family = (ipv6 != 0 && has_ipv6_loopback()) ? AF_INET6 : AF_INET;
  // Close-on-exec keeps the descriptor out of programs the process starts; non-blocking lets the
  // calls below set their own time limits.
  const int type = (udp != 0 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK;
  const int fd = ::socket(family, type, udp != 0 ? IPPROTO_UDP : IPPROTO_TCP);
  if (fd < 0) return fd;
  int one = 1;
  // Lets a server bind its port again while connections from an earlier run are still in
  // TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    ::close(fd);
    return -2;
  }
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&addr);
    s6->sin6_family = AF_INET6;
    s6->sin6_addr = in6addr_any;
    s6->sin6_port = htons(port);
    len = sizeof *s6;
  } else {
    auto* s4 = reinterpret_cast<sockaddr_in*>(&addr);
    s4->sin_family = AF_INET;
    s4->sin_addr.s_addr = htonl(INADDR_ANY);
    s4->sin_port = htons(port);
    len = sizeof *s4;
  }
  // Clients are bound as well as servers. With port 0 the kernel chooses a free local port.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -3;
  }
  // The record is filled only once the bind has succeeded, so the error returns above leave it
  // free.
  Connection& c = g_table[h];
  clear_record(c);
  c.socket = fd;
  c.local_port = port;
  c.family = static_cast<uint32_t>(family);
  c.udp = udp != 0 ? 1 : 0;
  return h;
}

CTLIO_API void Close_Socket(int32_t handle) {
  if (handle <= 0) return;
  Connection* c = open_connection(handle);
  if (c == nullptr) return;
  unlist_client(handle);  // before the descriptor goes: it leaves the wait set
  ::close(c->socket);
  // Clients of a closing listener stay open (their handles are the
  // application's) but no longer belong to it.
  for (int32_t client : c->clients)
    if (client > 0 && client < kConnections && g_table[client].listener == handle) g_table[client].listener = 0;
  // Comes last, because the loop above still needs the client list.
  clear_record(*c);
}

CTLIO_API int32_t Listen_Socket(int32_t handle) {
  Connection* c = open_connection(handle);
  if (c == nullptr) return -1;
  c->remote_port = 0;
  // A backlog of 0 would leave concurrent clients retrying their handshake.
  return ::listen(c->socket, SOMAXCONN);
}

// Returns 0 both when a client was taken and when none was waiting; -1 means a bad handle or no
// room. The new handle is not returned but entered in the listener's client list.
CTLIO_API int32_t Accept_Socket(int32_t handle) {
  Connection* l = open_connection(handle);
  if (l == nullptr) return -1;
  pollfd p{l->socket, POLLIN, 0};
  // 10,000 ns, that is 10 microseconds: in effect a look at the queue, shorter than the
  // milliseconds of poll could express.
  const timespec wait{0, 10'000};
  if (::ppoll(&p, 1, &wait, nullptr) <= 0 || (p.revents & POLLIN) == 0) return 0;
  // Both places are found before the client is accepted, so an accepted descriptor always has a
  // record and a slot to go to.
  const int h = first_free();
  auto slot = std::find(l->clients.begin(), l->clients.end(), kFreeSlot);
  if (h < 0 || slot == l->clients.end()) {
    // Refuse the client rather than leave it waiting in the queue.
    const int fd = ::accept4(l->socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int fd = ::accept4(l->socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return 0;  // the client gave up before we took it
  set_nodelay(fd);
  Connection& c = g_table[h];
  clear_record(c);
  c.socket = fd;
  c.local_port = l->local_port;
  c.udp = l->udp;
  c.family = l->family;
  // The link runs both ways, from the client to its listener and from the slot to the client.
  // unlist_client and client_waits depend on both sides agreeing.
  c.listener = handle;
  *slot = h;
  // A set that cannot take the client is rebuilt, with it, on the next use.
  if (l->waits && !l->waits->add(fd, client_key(static_cast<size_t>(slot - l->clients.begin())))) l->waits.reset();
  return 0;
}

// Connects a stream socket, waiting up to kConnectBound, or stores the destination of a datagram
// socket. After a failure the handle is still open and the caller has to close it.
CTLIO_API int32_t Connect_TCP(int32_t handle, const char* host, int32_t port) {
  Connection* c = open_connection(handle);
  if (c == nullptr || host == nullptr || port < 0 || port > 65535) return -1;
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (!resolve(host, static_cast<uint32_t>(port), c->family, c->udp != 0, addr, len)) return -1;
  // The address resolved above serves only as a check here; the host text is stored, and
  // write_record resolves it again for each datagram.
  if (c->udp != 0) {
    // A datagram socket keeps the destination for sock_write.
    if (std::strlen(host) >= c->remote_host.size()) return -1;
    // Clearing first leaves a NUL behind the copied text, for which the length check has kept
    // room.
    c->remote_host.fill(0);
    std::memcpy(c->remote_host.data(), host, std::strlen(host));
    c->remote_port = static_cast<uint32_t>(port);
    return 0;
  }
  set_nonblocking(c->socket);
  int r = ::connect(c->socket, reinterpret_cast<sockaddr*>(&addr), len);
  // After a signal the kernel carries on with the connection, and a second connect call would
  // fail. It is therefore awaited like one in progress.
  if (r != 0 && errno == EINTR) errno = EINPROGRESS;  // the connect goes on
  if (r != 0 && errno == EINPROGRESS) {
    if (transport::wait_for(c->socket, POLLOUT, transport::deadline_after(kConnectBound)) != 1) return -1;
    // A socket becomes writable when the connect has failed as well as when it has succeeded;
    // SO_ERROR tells which.
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(c->socket, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0) return -1;
    r = 0;
  }
  if (r != 0) return -1;
  set_nodelay(c->socket);
  return 0;
}

// Never waits. Unlike Receive_socket, it gives -1 with EAGAIN in errno when nothing has arrived,
// and 0 when a TCP peer has closed the connection.
CTLIO_API int32_t sock_read(int32_t handle, void* buffer, int32_t length) {
  Connection* c = open_connection(handle);
  if (c == nullptr || buffer == nullptr || length < 0) return -1;
  for (;;) {
    const ssize_t n = c->udp != 0 ? ::recvfrom(c->socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT, nullptr, nullptr)
                                  : ::recv(c->socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int32_t>(n);
  }
}

namespace {

// A stream goes through the transport's write_all. A datagram is sent to the destination that
// Connect_TCP stored, so that call has to come first.
Result<void> write_record(Connection& c, const void* buffer, size_t length, transport::Deadline deadline) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (c.udp == 0) return transport::write_all(c.socket, {bytes, length}, deadline, transport::Kind::Socket);
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (!resolve(c.remote_host.data(), c.remote_port, c.family, true, addr, len)) return Failure{Fault::BadArgument};
  // One call sends one datagram: of 1500 bytes the first 1024 go out.
  const size_t n = std::min(length, kMaxDatagram);
  for (;;) {
    // MSG_NOSIGNAL turns a broken connection into an error code instead of a SIGPIPE, which would
    // end the process by default.
    const ssize_t r = ::sendto(c.socket, bytes, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The send buffer is full: wait for room under the deadline, then send the same datagram
      // again.
      const int w = transport::wait_for(c.socket, POLLOUT, deadline);
      if (w == 0) return Failure{Fault::Timeout};
      if (w < 0) return from_errno(Fault::Io);
      continue;
    }
    if (r < 0) return from_errno(Fault::Io);
    if (r != static_cast<ssize_t>(n)) return Failure{Fault::Io};
    return {};
  }
}

// Waits for data, then one read; a datagram's sender is not kept.
Result<size_t> receive(Connection& c, void* buffer, uint16_t length, uint16_t timeout_ms) {
  // Answers without touching the socket, which is why Receive_socket may accept a null buffer with
  // length 0.
  if (length == 0) return size_t{0};
  return transport::read_some(c.socket, {static_cast<uint8_t*>(buffer), length},
                              transport::deadline_after(std::chrono::milliseconds(timeout_ms)));
}

// The one mapping to the public results of the reading calls: the byte
// count, 0 when the time-out passed, -1 for every failure.
int32_t read_result(const Result<size_t>& r) {
  if (r) return static_cast<int32_t>(*r);
  return r.fault() == Fault::Timeout ? 0 : -1;
}

}  // namespace

// May block for up to kWriteBound when the peer does not take the data.
CTLIO_API void sock_write(int32_t handle, const void* buffer, int32_t length) {
  Connection* c = open_connection(handle);
  if (c == nullptr || buffer == nullptr || length <= 0) return;
  // Write errors are not reported here; the next read sees a dead peer.
  (void)write_record(*c, buffer, static_cast<size_t>(length), transport::deadline_after(kWriteBound));
}

// Returns after the first read that brings data, which may be less than `length`; a caller
// expecting more has to call again.
CTLIO_API int32_t Receive_socket(int32_t handle, void* buffer, uint16_t length, uint16_t timeout_ms) {
  Connection* c = open_connection(handle);
  if (c == nullptr || (buffer == nullptr && length != 0)) return -1;
  return read_result(receive(*c, buffer, length, timeout_ms));
}

CTLIO_API int32_t Send_Receive_Socket(int32_t handle, const void* data, uint16_t length, void* reply,
                                      uint16_t capacity, uint16_t timeout_ms) {
  Connection* c = open_connection(handle);
  if (c == nullptr) return -1;
  // Either half can be left out: a length of 0 only receives, and a capacity of 0 only sends.
  if (length != 0) {
    if (data == nullptr || !write_record(*c, data, length, transport::deadline_after(kWriteBound))) return -1;
  }
  if (capacity == 0) return 0;
  if (reply == nullptr) return -1;
  // The time-out starts after the write has finished, so the write's own limit comes on top of it.
  return read_result(receive(*c, reply, capacity, timeout_ms));
}
