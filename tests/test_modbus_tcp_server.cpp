// Modbus/TCP server: request parsing, several clients, clients that close or
// break their framing, and real clients (libmodbus, mbpoll).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <thread>

#include "ctlio.h"
#include "fake_tcp_peer.h"
#include "loopback.h"
#include "model_server.h"
#include "peer_process.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using namespace std::chrono;
using namespace std::chrono_literals;
using namespace ctlio::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test plays the client side with plain sockets and the server side with ctlio: client()
// connects, send_bytes writes a frame, read() takes the next request through modbusReadE, and
// modbusReplyE answers using the transaction and client handle from that Got. The listener is
// already listening when a test starts, so clients can connect before the first read accepts them.
class TcpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::world().reset();
    port = free_port();
    listener = Open_Socket(port, 0, 0);
    ASSERT_GT(listener, 0);
    ASSERT_EQ(Listen_Socket(listener), 0);
  }
  // Closes every descriptor still in raw, so a test that closes one itself has to remove it from
  // the list or connect without client().
  void TearDown() override {
    for (int fd : raw) ::close(fd);
  }
  int client() {
    const int fd = raw_connect(port);
    raw.push_back(fd);
    return fd;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on. MSG_NOSIGNAL turns a write
  // to a closed connection into an error instead of SIGPIPE.
  static void send_bytes(int fd, const Bytes& b) { ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
  // Returns what a single recv delivers. An empty result stands for a time-out, an error or a
  // closed connection alike.
  static Bytes recv_bytes(int fd, int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    uint8_t buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  }
  // Waits up to 2 s for the end of the connection. Unread data makes it return false, so it suits
  // only clients that expect no reply.
  static bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    uint8_t b;
    return ::recv(fd, &b, 1, 0) <= 0;  // FIN, or RST when input was left unread
  }
  struct Got {
    int32_t result = 0;
    uint32_t tid = 0, fc = 0, start = 0, qty = 0;
    int32_t client = -1;
    uint8_t data[64] = {};
  };
  // Unit 0 accepts requests for any unit. The result is negative when no request was delivered,
  // and otherwise the number of data bytes, which is 0 for reads.
  Got read(uint8_t own = 0, uint16_t timeout = 1000, uint16_t size = 64) {
    Got g;
    g.result = modbusReadE(listener, own, &g.tid, &g.client, &g.fc, g.data, size, &g.start, &g.qty, timeout);
    return g;
  }
  static int64_t ms_since(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
  }

  uint16_t port = 0;
  int32_t listener = -1;
  std::vector<int> raw;
};

TEST_F(TcpServer, NoClientsTimesOutAndBadListenersAreRefused) {
  const auto t0 = steady_clock::now();
  EXPECT_EQ(read(0, 100).result, -15);
  // 5 ms of tolerance below the 100 ms time-out.
  EXPECT_GE(ms_since(t0), 95);
  EXPECT_LT(ms_since(t0), 1100);
  uint32_t x;
  int32_t c;
  uint8_t d[4];
  EXPECT_EQ(modbusReadE(0, 0, &x, &c, &x, d, 4, &x, &x, 10), -1);
  EXPECT_EQ(modbusReadE(1024, 0, &x, &c, &x, d, 4, &x, &x, 10), -1);
  // The handle after the listener has not been opened. The two replies below fail in the same way,
  // because neither 0 nor 77 is a connected client.
  EXPECT_EQ(modbusReadE(listener + 1, 0, &x, &c, &x, d, 4, &x, &x, 10), -1);
  EXPECT_EQ(modbusReplyE(listener, 1, 0, 0, 3, d, 2, 0), -1);
  EXPECT_EQ(modbusReplyE(listener, 1, 0, 77, 3, d, 2, 0), -1);
}

// When result is negative, the fields after it are not compared.
struct RequestCase {
  const char* name;
  uint8_t own;
  Bytes frame;
  int result;
  uint32_t fc, start, qty;
  Bytes data;
};

TEST_F(TcpServer, ParsesEveryRequest) {
  // A single-coil or single-register write has no quantity field and reports 1. Function 70
  // reports its first four data bytes also as start and quantity, 5, 1, 2, 3 giving 0x0501 and
  // 0x0203. In the byte count case, 3 registers would need 6 bytes but the frame says 4. Such
  // malformed or foreign requests end in -15, as if nothing had come, while an unsupported
  // function gives -1.
  const RequestCase cases[] = {
      {"read coils", 17, mbap(7, {17, 1, 0, 10, 0, 20}), 0, 1, 10, 20, {}},
      {"read discrete", 17, mbap(7, {17, 2, 0, 3, 0, 13}), 0, 2, 3, 13, {}},
      {"read holding", 17, mbap(7, {17, 3, 0xFF, 0xFE, 0, 125}), 0, 3, 0xFFFE, 125, {}},
      {"read input", 17, mbap(7, {17, 4, 0, 1, 0, 2}), 0, 4, 1, 2, {}},
      {"write coil", 17, mbap(7, {17, 5, 0, 7, 0xFF, 0}), 2, 5, 7, 1, {0xFF, 0}},
      {"write register", 17, mbap(7, {17, 6, 0, 8, 0xBE, 0xEF}), 2, 6, 8, 1, {0xBE, 0xEF}},
      {"write coils", 17, mbap(7, {17, 15, 0, 20, 0, 10, 2, 0x55, 0x01}), 2, 15, 20, 10, {0x55, 0x01}},
      {"write registers", 17, mbap(7, {17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}), 4, 16, 30, 2, {1, 2, 3, 4}},
      {"70", 17, mbap(7, {17, 70, 5, 1, 2, 3}), 4, 70, 0x0501, 0x0203, {5, 1, 2, 3}},
      {"any unit", 0, mbap(7, {99, 3, 0, 0, 0, 1}), 0, 3, 0, 1, {}},
      {"other unit", 17, mbap(7, {18, 3, 0, 0, 0, 1}), -15, 0, 0, 0, {}},
      {"protocol 1", 17, mbap(7, {17, 3, 0, 0, 0, 1}, 1), -15, 0, 0, 0, {}},
      {"unsupported function", 17, mbap(7, {17, 7, 0, 0, 0, 1}), -1, 0, 0, 0, {}},
      {"byte count against quantity", 17, mbap(7, {17, 16, 0, 30, 0, 3, 4, 1, 2, 3, 4}), -15, 0, 0, 0, {}},
      {"length against function", 17, mbap(7, {17, 3, 0, 0, 0, 1, 9}), -15, 0, 0, 0, {}},
  };
  // All cases share this connection, so a request that is ignored or refused must neither close it
  // nor leave bytes behind that would spoil the next case.
  const int fd = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_bytes(fd, c.frame);
    const Got g = read(c.own);
    EXPECT_EQ(g.result, c.result);
    if (c.result >= 0) {
      EXPECT_EQ(g.tid, 7u);
      EXPECT_GT(g.client, 0);
      EXPECT_EQ(g.fc, c.fc);
      EXPECT_EQ(g.start, c.start);
      EXPECT_EQ(g.qty, c.qty);
      EXPECT_EQ(Bytes(g.data, g.data + c.data.size()), c.data);
    }
  }
  send_bytes(fd, mbap(7, {17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}));
  EXPECT_EQ(read(17, 1000, 4).result, -12);  // the data do not fit the buffer
}

TEST_F(TcpServer, RepliesCarryTheTransaction) {
  const int fd = client();
  send_bytes(fd, mbap(0x1234, {17, 3, 0, 0, 0, 2}));
  const Got g = read();
  ASSERT_EQ(g.result, 0);
  const uint8_t regs[4] = {1, 2, 3, 4};
  // The byte count 4 is added by the reply call; the caller passes only the register bytes.
  EXPECT_EQ(modbusReplyE(listener, 17, g.tid, g.client, 3, regs, 4, 0), 0);
  EXPECT_EQ(recv_bytes(fd), mbap(0x1234, {17, 3, 4, 1, 2, 3, 4}));
  const uint8_t code = 2;
  // An exception reply has the code directly after the function, without a byte count. The
  // transaction is the one passed in, 9, and not that of the last request.
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 0x83, &code, 1, 0), 0);
  EXPECT_EQ(recv_bytes(fd), mbap(9, {17, 0x83, 2}));
  const uint8_t echo[2] = {0, 10};
  // For function 15 the start address 0x0102 goes ahead of the data, which here is the quantity
  // 10.
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 15, echo, 2, 0x0102), 0);
  EXPECT_EQ(recv_bytes(fd), mbap(9, {17, 15, 1, 2, 0, 10}));
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 7, echo, 2, 0), 1);
  std::vector<uint8_t> big(2048);
  // Unit id, function and 2040 bytes make a length of 2042, the largest accepted. One byte more is
  // refused, and so are 2040 bytes with function 3, whose byte count also takes a place.
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 70, big.data(), 2040, 0), 0);
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 70, big.data(), 2041, 0), 20);
  EXPECT_EQ(modbusReplyE(listener, 17, 9, g.client, 3, big.data(), 2040, 0), 20);
}

TEST_F(TcpServer, KeepsServingWhenAClientCloses) {
  const int a = client();
  const int b = client();
  send_bytes(a, mbap(1, {17, 3, 0, 0, 0, 1}));
  Got g = read();
  ASSERT_EQ(g.result, 0);
  // Kept to check below that this handle stops working and is then given out again.
  const int32_t handle_a = g.client;
  ::close(a);
  // a was the first one connected. Its descriptor number may be reused after the close, so
  // TearDown must not close it a second time.
  raw.erase(raw.begin());
  send_bytes(b, mbap(2, {17, 4, 0, 0, 0, 1}));
  g = read();
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.fc, 4u);
  EXPECT_NE(g.client, handle_a);
  EXPECT_EQ(read(0, 100).result, -1);  // the closed client is closed here
  // The closed client's handle is free again and no longer polled.
  const uint8_t v[2] = {0, 1};
  EXPECT_EQ(modbusReplyE(listener, 17, 1, handle_a, 3, v, 2, 0), -1);
  const int32_t reused = Open_Socket(0, 0, 0);
  EXPECT_EQ(reused, handle_a);
  // The reused handle now belongs to an unconnected socket. Were it still in the wait set, this
  // read could report an error instead of a time-out.
  EXPECT_EQ(read(0, 100).result, -15);
  send_bytes(b, mbap(3, {17, 4, 0, 0, 0, 1}));
  EXPECT_EQ(read().tid, 3u);
}

TEST_F(TcpServer, DropsClientsThatBreakTheirFraming) {
  // One healthy client and four broken ones share the listener; the healthy one has to survive the
  // others being dropped.
  const int good = client();
  const int quits = client();
  const int stalls = client();
  const int huge = client();
  const int tiny = client();
  for (int i = 0; i < 5; ++i) read(0, 20);  // accept them all
  const Bytes frame = mbap(3, {17, 3, 0, 0, 0, 1});
  // Five bytes do not even complete the six-byte header. Shutting down the sending side then tells
  // the server that the rest will not come.
  send_bytes(quits, Bytes(frame.begin(), frame.begin() + 5));
  ::shutdown(quits, SHUT_WR);
  // Nine of twelve bytes: the header is complete but the body is not, and the connection stays
  // open, so only waiting can reveal the fault.
  send_bytes(stalls, Bytes(frame.begin(), frame.begin() + 9));
  // The length field claims 3000 bytes, above the frame limit, which is the one fault here
  // reported as -11.
  send_bytes(huge, mbap(3, {17, 3}, 0, 3000));
  // A length of 1 has room for the unit id but for no function code.
  send_bytes(tiny, mbap(3, {17}, 0, 1));
  int too_long = 0;
  // The order in which the broken clients are found is not fixed, so the -11 results are counted
  // over several reads.
  for (int i = 0; i < 6; ++i) {
    const int r = read(0, 100).result;
    too_long += r == -11;
  }
  EXPECT_EQ(too_long, 1);
  EXPECT_TRUE(closed_by_peer(quits));
  EXPECT_TRUE(closed_by_peer(stalls));
  EXPECT_TRUE(closed_by_peer(huge));
  EXPECT_TRUE(closed_by_peer(tiny));
  send_bytes(good, frame);
  const Got g = read();
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.tid, 3u);
}

TEST_F(TcpServer, PollingServerTakesSplitRequests) {
  const int fd = client();
  read(0, 20);  // accepts the client
  const Bytes f = mbap(4, {17, 3, 0, 0, 0, 1});
  // The rest of the frame follows 20 ms later from another thread. Since each read below has a
  // time-out of 0, the part already received must be kept from one call to the next.
  send_bytes(fd, Bytes(f.begin(), f.begin() + 5));
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    ::send(fd, f.data() + 5, f.size() - 5, MSG_NOSIGNAL);
  });
  Got g;
  // Got starts with result 0, which would end the loop before its first read.
  g.result = -15;
  for (int i = 0; i < 200 && g.result < 0; ++i) g = read(0, 0);
  // The thread uses f and fd of this test, so it has to finish before they go out of scope.
  later.join();
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.tid, 4u);
}

TEST_F(TcpServer, ServesClientsInTurn) {
  const int a = client();
  const int b = client();
  for (int i = 0; i < 2; ++i) read(0, 20);
  std::vector<uint32_t> order;
  for (int round = 0; round < 3; ++round) {
    send_bytes(a, mbap(1, {17, 3, 0, 0, 0, 1}));
    send_bytes(b, mbap(2, {17, 3, 0, 0, 0, 1}));
    // Lets both requests arrive, so that each pair of reads has a real choice between the two
    // clients.
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 2; ++i) order.push_back(read().tid);
  }
  // Looks at the rounds one by one, entries 0 and 1, then 2 and 3, then 4 and 5. Within a round
  // both clients must appear, in either order.
  for (size_t i = 0; i + 1 < order.size(); i += 2) EXPECT_NE(order[i], order[i + 1]);
}

// A client that goes away is closed and freed by the read that finds out,
// and that read reports it as the link error -1.
TEST_F(TcpServer, ClientThatGoesAwayIsALinkError) {
  struct Case {
    const char* name;
    // Ends the connection in its own way and closes the descriptor itself.
    std::function<void(int fd)> leave;
  };
  const Bytes frame = mbap(5, {17, 3, 0, 0, 0, 1});
  const Case cases[] = {
      {"closes", [](int fd) { ::close(fd); }},
      {"resets",
       [](int fd) {
         // Lingering switched on with a time of zero makes close send a reset instead of the
         // normal end of the connection.
         const linger hard{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
         ::close(fd);
       }},
      {"closes mid-frame",
       [&](int fd) {
         ::send(fd, frame.data(), 5, MSG_NOSIGNAL);
         ::close(fd);
       }},
  };
  // Stays connected through all cases and is served after each one, which shows that a lost client
  // does not disturb its neighbour.
  const int other = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Connected without client(), because leave closes the descriptor and TearDown would otherwise
    // close the number again.
    const int fd = raw_connect(port);
    ASSERT_GE(fd, 0);
    // A complete exchange comes first, so that the server has accepted the client and its handle
    // is known for the check after it has gone.
    send_bytes(fd, frame);
    const Got g = read();
    ASSERT_EQ(g.result, 0);
    c.leave(fd);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read(0, 200).result, -1);
    const uint8_t v[2] = {0, 1};
    EXPECT_EQ(modbusReplyE(listener, 17, 5, g.client, 3, v, 2, 0), -1);  // its handle is free
    EXPECT_EQ(read(0, 50).result, -15);                                  // and no longer polled
    send_bytes(other, mbap(6, {17, 4, 0, 0, 0, 1}));
    EXPECT_EQ(read().tid, 6u);
  }
}

// Many clients at once: every request is answered exactly once, to the
// client that sent it, round after round.
TEST_F(TcpServer, ManyClientsAreEachAnsweredOnce) {
  constexpr int kClients = 300;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) fds.push_back(client());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kClients; ++i)
      send_bytes(fds[i], mbap(static_cast<uint16_t>(round * 1000 + i), {17, 3, 0, static_cast<uint8_t>(i), 0, 1}));
    std::set<uint32_t> served;
    // Allows four reads for each client, because a read may end without a request; the bound keeps
    // a lost request from looping forever.
    for (int n = 0; n < 4 * kClients && served.size() < kClients; ++n) {
      const Got g = read(0, 2000);
      if (g.result < 0) continue;
      // The start address has only the low byte of the client's index. In round 2, client 299
      // sends transaction 2299 and start 43; 2299 % 1000 % 256 is 43 as well.
      ASSERT_EQ(g.start, g.tid % 1000 % 256);
      EXPECT_TRUE(served.insert(g.tid).second) << "served twice: " << g.tid;
      // The reply value repeats the transaction number, so an answer sent to the wrong client
      // shows up in the comparison below.
      const uint8_t v[2] = {static_cast<uint8_t>(g.tid >> 8), static_cast<uint8_t>(g.tid)};
      ASSERT_EQ(modbusReplyE(listener, 17, g.tid, g.client, 3, v, 2, 0), 0);
    }
    EXPECT_EQ(served.size(), static_cast<size_t>(kClients));
    for (int i = 0; i < kClients; ++i) {
      const uint16_t tid = static_cast<uint16_t>(round * 1000 + i);
      EXPECT_EQ(recv_bytes(fds[i]), mbap(tid, {17, 3, 2, static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid)}));
    }
  }
}

// A client that pipelines many requests is served once for each turn of
// the others.
TEST_F(TcpServer, BusyClientCannotStarveTheOthers) {
  constexpr int kOthers = 20;
  const int busy = client();
  std::vector<int> others;
  for (int i = 0; i < kOthers; ++i) others.push_back(client());
  // Accepts the busy client and all 20 others beforehand, so that the reads below measure only the
  // order of serving.
  for (int i = 0; i <= kOthers; ++i) ASSERT_EQ(Accept_Socket(listener), 0);
  Bytes burst;
  // 100 frames of 12 bytes go out in one send. Their transaction numbers start at 1000, clear of
  // the others' 0 to 19.
  for (int k = 0; k < 100; ++k) {
    const Bytes f = mbap(static_cast<uint16_t>(1000 + k), {17, 3, 0, 0, 0, 1});
    burst.insert(burst.end(), f.begin(), f.end());
  }
  send_bytes(busy, burst);
  for (int i = 0; i < kOthers; ++i) send_bytes(others[i], mbap(static_cast<uint16_t>(i), {17, 3, 0, 0, 0, 1}));
  std::this_thread::sleep_for(20ms);
  int busy_served = 0;
  std::set<uint32_t> others_served;
  // Two full turns of all 21 clients are the most that serving everybody may take.
  for (int n = 0; n < 2 * (kOthers + 1) && others_served.size() < kOthers; ++n) {
    const Got g = read();
    ASSERT_EQ(g.result, 0);
    if (g.tid >= 1000) ++busy_served;
    else others_served.insert(g.tid);
  }
  EXPECT_EQ(others_served.size(), static_cast<size_t>(kOthers));
  EXPECT_LE(busy_served, 2);
  // The remaining requests were received long ago, probably several at a time, so they must be
  // kept and handed out one by one in the order sent.
  for (int k = busy_served; k < 100; ++k) EXPECT_EQ(read().tid, 1000u + k);  // in order, none lost
}

// The wait set follows the clients: one closed by the application while its
// request is waiting is never served, and a client that then gets the same
// handle (and descriptor) is served as itself.
TEST_F(TcpServer, ClosedAndReusedHandlesAreFollowed) {
  const int a = client();
  const int b = client();
  std::map<int, int32_t> handle;  // raw client -> server handle
  for (int fd : {a, b}) {
    // The descriptor number serves as the transaction number, so the request read back tells which
    // raw client owns the reported handle.
    send_bytes(fd, mbap(static_cast<uint16_t>(fd), {17, 3, 0, 0, 0, 1}));
    const Got g = read();
    ASSERT_EQ(g.result, 0);
    handle[static_cast<int>(g.tid)] = g.client;
  }
  send_bytes(a, mbap(1, {17, 3, 0, 0, 0, 1}));
  send_bytes(b, mbap(2, {17, 3, 0, 0, 0, 1}));
  std::this_thread::sleep_for(20ms);
  const Got first = read();
  ASSERT_EQ(first.result, 0);
  // Either client may be served first; the one closed is the other, whose request is still
  // waiting.
  const int32_t gone = first.client == handle[a] ? handle[b] : handle[a];
  Close_Socket(gone);
  EXPECT_EQ(read(0, 50).result, -15);  // the closed client's request is dropped with it
  const int c = client();
  send_bytes(c, mbap(3, {17, 3, 0, 0, 0, 1}));
  const Got g = read();
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.tid, 3u);
  EXPECT_EQ(g.client, gone);  // the first free record again
  const uint8_t v[2] = {0, 9};
  ASSERT_EQ(modbusReplyE(listener, 17, g.tid, g.client, 3, v, 2, 0), 0);
  EXPECT_EQ(recv_bytes(c), mbap(3, {17, 3, 2, 0, 9}));
}

TEST_F(TcpServer, ServesClientsOnDescriptorsAbove1023) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 1200) {
    // Raises the soft limit to 1200, or to the hard limit if that is lower, in which case the test
    // is skipped.
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit below 1200";
  // dup returns the lowest free number, so copying until 1100 leaves only higher ones for the
  // client and for the server's end. Numbers above 1023 do not fit the fd_set used by select.
  std::vector<int> filler;
  while (filler.empty() || filler.back() < 1100) filler.push_back(::dup(2));
  const int fd = client();
  ASSERT_GT(fd, 1023);
  send_bytes(fd, mbap(8, {17, 3, 0, 0, 0, 1}));
  EXPECT_EQ(read().tid, 8u);
  for (int f : filler) ::close(f);
}

#ifdef MODBUS_PEER
TEST_F(TcpServer, ServesLibmodbusClient) {
  for (auto [host, v6] : {std::pair{"127.0.0.1", 0}, std::pair{"::1", 1}}) {
    SCOPED_TRACE(host);
    // Drops the listener made by SetUp; each pass opens its own on a free port of the right
    // address family.
    sim::world().reset();
    const uint16_t p = free_port(v6 ? AF_INET6 : AF_INET);
    listener = Open_Socket(p, 0, v6);
    ASSERT_EQ(Listen_Socket(listener), 0);
    // Started only after the socket listens, so that its connection attempt is not refused.
    PeerProcess peer({MODBUS_PEER, "client", "tcp", host, std::to_string(p), "17"});
    ModelMap map;
    const auto deadline = steady_clock::now() + 20s;
    // Returns when the client has exited, or after 20 s if it hangs. The exit status and the
    // single line "ok" then carry the client's own verdict.
    serve_tcp(listener, map, [&] { return peer.exited() || steady_clock::now() > deadline; });
    EXPECT_EQ(peer.exit_status(), 0);
    std::string out;
    while (auto line = peer.read_line(100ms)) out += *line + "\n";
    EXPECT_EQ(out, "ok\n");
  }
}
#endif

TEST_F(TcpServer, ServesMbpoll) {
  if (::access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
  // Asks unit 17 once for four holding registers starting at reference 3.
  PeerProcess peer({"/usr/bin/mbpoll", "-m", "tcp", "-a", "17", "-t", "4", "-r", "3", "-c", "4", "-1", "-p",
                    std::to_string(port), "127.0.0.1"});
  ModelMap map;
  const auto deadline = steady_clock::now() + 20s;
  std::thread([] {}).join();
  serve_tcp(listener, map, [&] { return peer.exited() || steady_clock::now() > deadline; });
  EXPECT_EQ(peer.exit_status(), 0);
  // The output also holds other text, so each value is searched for together with its reference,
  // for example "[3]: ", a tab and model_holding(2).
  std::string out;
  while (auto line = peer.read_line(100ms)) out += *line + "\n";
  // mbpoll counts references from 1: reference 3 is register 2.
  for (int ref = 3; ref < 7; ++ref)
    EXPECT_NE(out.find("[" + std::to_string(ref) + "]: \t" + std::to_string(model_holding(ref - 1))), std::string::npos)
        << out;
}

}  // namespace
