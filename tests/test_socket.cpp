// Socket helpers: the connection table, bounded waits and address handling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "ctlio.h"
#include "loopback.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using namespace std::chrono;
using ctlio::test::free_port;

namespace {

class SocketTest : public ::testing::Test {
 protected:
  // Empties the connection table, so handles start again from 1 in each test.
  void SetUp() override { sim::world().reset(); }

  // A listener and a connected client; the accepted handle in `server`.
  void connect_pair(const char* host = "127.0.0.1", int32_t ipv6 = 0) {
    // The port has to be free in the same address family that the listener will use.
    const uint16_t port = free_port(ipv6 ? AF_INET6 : AF_INET);
    listener = Open_Socket(port, 0, ipv6);
    ASSERT_GT(listener, 0);
    ASSERT_EQ(Listen_Socket(listener), 0);
    client = Open_Socket(0, 0, ipv6);
    ASSERT_GT(client, 0);
    ASSERT_EQ(Connect_TCP(client, host, port), 0);
    // Accept_Socket returns 0 rather than the new handle. The connection goes into the lowest free
    // record, which is client + 1 only while no lower handle has been closed, so call this helper
    // on a freshly reset table.
    ASSERT_EQ(Accept_Socket(listener), 0);
    server = client + 1;  // the next free record
  }

  // -1 is a handle the socket calls refuse, so an unset one cannot reach a real connection.
  int32_t listener = -1, client = -1, server = -1;
};

TEST_F(SocketTest, FirstHandleIsOneAndFreeHandlesAreIgnored) {
  EXPECT_EQ(Open_Socket(0, 0, 0), 1);
  // None of these four handles is open. Closing them must not release handle 1, which the next
  // Open_Socket proves by returning 2.
  Close_Socket(0);
  Close_Socket(5);
  Close_Socket(-3);
  Close_Socket(4096);
  EXPECT_EQ(Open_Socket(0, 0, 0), 2);
  // A closed handle is handed out again before any higher one.
  Close_Socket(1);
  EXPECT_EQ(Open_Socket(0, 0, 0), 1);
}

TEST_F(SocketTest, BadHandlesAreRefused) {
  char buf[8];
  // Covers negative, zero, unopened and very large handles; nothing has been opened since the
  // reset.
  for (int32_t h : {-1, 0, 3, 1024, 70000}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(Listen_Socket(h), -1);
    EXPECT_EQ(Accept_Socket(h), -1);
    EXPECT_EQ(Connect_TCP(h, "127.0.0.1", 502), -1);
    EXPECT_EQ(sock_read(h, buf, 8), -1);
    EXPECT_EQ(Receive_socket(h, buf, 8, 10), -1);
    EXPECT_EQ(Send_Receive_Socket(h, "x", 1, buf, 8, 10), -1);
    // No result is checked here; the call just has to return without harm.
    sock_write(h, "x", 1);
  }
}

TEST_F(SocketTest, ExchangeOverIpv4AndIpv6) {
  for (auto [host, v6] : {std::pair{"127.0.0.1", 0}, std::pair{"::1", 1}, std::pair{"localhost", 0}}) {
    SCOPED_TRACE(host);
    // Each round needs an empty table again, or connect_pair would work out the wrong server
    // handle.
    sim::world().reset();
    connect_pair(host, v6);
    char buf[16] = {};
    EXPECT_EQ(Send_Receive_Socket(client, "ping", 4, nullptr, 0, 100), 0);  // capacity 0: send only
    EXPECT_EQ(Receive_socket(server, buf, sizeof buf, 1000), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    sock_write(server, "pong", 4);
    EXPECT_EQ(Receive_socket(client, buf, sizeof buf, 1000), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
  }
}

TEST_F(SocketTest, ReceiveWithNothingToReadTimesOut) {
  connect_pair();
  char buf[8];
  const auto t0 = steady_clock::now();
  EXPECT_EQ(Receive_socket(client, buf, sizeof buf, 150), 0);
  const auto ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  // Leaves 10 ms of tolerance below the requested 150 ms. The upper bound is loose, to allow for a
  // busy machine.
  EXPECT_GE(ms, 140);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(Accept_Socket(listener), 0);  // nobody waiting: nothing changes
  // If the idle accept had taken a record, this handle would be server + 2.
  EXPECT_EQ(Open_Socket(0, 0, 0), server + 1);
}

TEST_F(SocketTest, PeerClosedIsAnError) {
  connect_pair();
  Close_Socket(server);
  char buf[8];
  EXPECT_EQ(Receive_socket(client, buf, sizeof buf, 1000), -1);
  // Writing to the closed peer fails instead of raising SIGPIPE.
  std::vector<char> big(1 << 20, 'x');
  // The first write can still succeed, since the kernel may accept data before it learns that the
  // peer is gone. Repeating it gives the reset time to arrive, so the send below must fail.
  for (int i = 0; i < 4; ++i) sock_write(client, big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(Send_Receive_Socket(client, big.data(), 60000, buf, 8, 10), -1);
}

// Both reading calls give the same result for each way a read can end.
TEST_F(SocketTest, ReadResultsForEveryOutcome) {
  struct Case {
    const char* name;
    // Runs before the read, so the data or the close is already on its way when the wait starts.
    std::function<void(int32_t server)> peer;
    int32_t result;
  };
  const Case cases[] = {
      {"data", [](int32_t s) { sock_write(s, "abc", 3); }, 3},
      {"nothing", [](int32_t) {}, 0},
      {"peer closed", [](int32_t s) { Close_Socket(s); }, -1},
  };
  for (bool with_send : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_send ? ", Send_Receive_Socket" : ", Receive_socket"));
      sim::world().reset();
      connect_pair();
      c.peer(server);
      char buf[8];
      // With no data and length 0 nothing is sent, which makes this a plain read comparable with
      // Receive_socket.
      const int32_t got = with_send ? Send_Receive_Socket(client, nullptr, 0, buf, sizeof buf, 50)
                                    : Receive_socket(client, buf, sizeof buf, 50);
      EXPECT_EQ(got, c.result);
    }
  }
}

TEST_F(SocketTest, AddressTextThatIsNoAddressIsRefused) {
  const int32_t h = Open_Socket(0, 0, 0);
  // "::1" is a valid IPv6 address, but the socket was opened for IPv4.
  for (const char* bad : {"garbage", "255.255.255.256", "1.2.3.4.5", "", "::1"}) {
    SCOPED_TRACE(bad);
    const auto t0 = steady_clock::now();
    EXPECT_EQ(Connect_TCP(h, bad, 502), -1);
    // Text that is not a numeric address may go to a name lookup, so the limit is generous but
    // still finite.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 6000);
  }
  EXPECT_EQ(Connect_TCP(h, nullptr, 502), -1);
  EXPECT_EQ(Connect_TCP(h, "127.0.0.1", 70000), -1);
  EXPECT_EQ(Connect_TCP(h, "127.0.0.1", free_port()), -1);  // nobody listens
}

TEST_F(SocketTest, DescriptorsAbove1023Work) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 1200) {
    // A process may raise its soft limit up to the hard limit without privileges; if that is still
    // too low, the test is skipped.
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit below 1200";
  // dup returns the lowest free descriptor, so filling up to 1100 forces the sockets opened next
  // above 1023. A select() with the usual 1024-bit fd_set could not watch those.
  std::vector<int> filler;
  while (filler.empty() || filler.back() < 1100) filler.push_back(::dup(2));
  connect_pair();
  char buf[8];
  EXPECT_EQ(Receive_socket(client, buf, sizeof buf, 50), 0);
  sock_write(server, "abc", 3);
  EXPECT_EQ(Receive_socket(client, buf, sizeof buf, 1000), 3);
  for (int fd : filler) ::close(fd);
}

TEST_F(SocketTest, DatagramsGoToTheConnectedDestination) {
  const uint16_t port = free_port();
  const int32_t rx = Open_Socket(port, 1, 0);
  const int32_t tx = Open_Socket(0, 1, 0);
  ASSERT_GT(rx, 0);
  ASSERT_GT(tx, 0);
  // On a datagram socket this only fixes the destination; there is no handshake and nobody has to
  // accept.
  ASSERT_EQ(Connect_TCP(tx, "127.0.0.1", port), 0);
  std::vector<char> big(1500, 'u');
  sock_write(tx, big.data(), static_cast<int32_t>(big.size()));
  // Larger than the datagram, so a result of 1024 cannot come from a short receive buffer.
  char buf[2048];
  EXPECT_EQ(Receive_socket(rx, buf, sizeof buf, 1000), 1024);  // datagrams are cut at 1024 bytes
}

}  // namespace
