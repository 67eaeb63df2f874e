// Modbus/TCP client: every function against scripted and real servers,
// framing faults, time-outs and the limits checked before sending.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "ctlio.h"
#include "fake_tcp_peer.h"
#include "modbus_cases.h"
#include "peer_process.h"
#include "peers/model.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using namespace std::chrono;
using namespace std::chrono_literals;
using namespace ctlio::test;
using Bytes = std::vector<uint8_t>;

namespace {

// The fake-peer tests share one path: the handler given to FakeTcpPeer receives each request and
// returns an Answer with the segments to send, connect_to opens a ctlio socket to the peer's port,
// and modbusRequestE runs one exchange whose status and buffer are checked. The world is reset
// before each test, so handles do not carry over.
class TcpClient : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The handle is
  // therefore returned even when connecting failed, and the caller's own checks then fail too.
  int32_t connect_to(uint16_t port, const char* host = "127.0.0.1", int32_t v6 = 0) {
    const int32_t h = Open_Socket(0, 0, v6);
    EXPECT_GT(h, 0);
    EXPECT_EQ(Connect_TCP(h, host, port), 0);
    return h;
  }
  int64_t ms_since(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
  }
};

TEST_F(TcpClient, EveryFunctionAndReplyCheck) {
  for (const auto& c : kClientCases) {
    SCOPED_TRACE(c.name);
    Bytes seen;
    FakeTcpPeer peer([&](const Bytes& req, int) {
      // Drops the first six header bytes (transaction, protocol, length), so that seen starts at
      // the unit id. The case's reply is computed from that body and sent back under the request's
      // own transaction number.
      seen = Bytes(req.begin() + 6, req.end());
      return Answer{{{mbap(transaction_of(req), c.reply(seen))}}};
    });
    const int32_t h = connect_to(peer.port());
    uint8_t data[64] = {};
    // The same buffer carries the data to write and receives the data read, so it is loaded before
    // every call.
    std::copy(c.request_data.begin(), c.request_data.end(), data);
    EXPECT_EQ(modbusRequestE(h, 17, c.fc, c.start, c.qty, data, sizeof data, 2000, 0), c.status);
    EXPECT_EQ(seen, c.expect_request);
    EXPECT_EQ(Bytes(data, data + c.expect_data.size()), c.expect_data);
    Close_Socket(h);
  }
}

// The frame is built by a function because the transaction number is known only when the request
// arrives.
struct FrameCase {
  const char* name;
  std::function<Bytes(uint16_t tid)> frame;
  int status;
};

TEST_F(TcpClient, HeaderFaultsAreErrors) {
  const Bytes body = {17, 3, 2, 0x12, 0x34};
  // The optional arguments of mbap set the protocol and length fields. A length of 1 covers the
  // unit id alone and leaves no function code. The length 2043 is announced without that many
  // bytes following, yet status 11 is expected and not a time-out, so the limit has to be judged
  // from the header.
  const FrameCase cases[] = {
      {"good", [&](uint16_t t) { return mbap(t, body); }, 0},
      {"other transaction", [&](uint16_t t) { return mbap(static_cast<uint16_t>(t + 1), body); }, 12},
      {"protocol 1", [&](uint16_t t) { return mbap(t, body, 1); }, 12},
      {"length 1", [&](uint16_t t) { return mbap(t, {17}, 0, 1); }, 12},
      {"length above the frame limit", [&](uint16_t t) { return mbap(t, body, 0, 2043); }, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTcpPeer peer([&](const Bytes& req, int) { return Answer{{{c.frame(transaction_of(req))}}}; });
    const int32_t h = connect_to(peer.port());
    uint8_t data[8] = {};
    EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, sizeof data, 300, 0), c.status);
    Close_Socket(h);
  }
}

TEST_F(TcpClient, EachRequestCarriesANewTransaction) {
  // Filled by the peer's handler, one entry for each request, so it shows the numbers as they went
  // over the wire. Numbering starts at 0 and goes up by one.
  std::vector<uint16_t> tids;
  FakeTcpPeer peer([&](const Bytes& req, int) {
    tids.push_back(transaction_of(req));
    return Answer{{{mbap(transaction_of(req), {17, 3, 2, 0, 1})}}};
  });
  const int32_t h = connect_to(peer.port());
  uint8_t data[2];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, 2, 1000, 0), 0);
  EXPECT_EQ(tids, (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(TcpClient, SegmentedReplyIsReassembled) {
  FakeTcpPeer peer([](const Bytes& req, int) {
    Answer a;
    // Puts each of the 13 frame bytes in a segment of its own, 3 ms apart. The whole reply takes
    // about 40 ms, far below the 2000 ms time-out, and even the header arrives in pieces.
    for (uint8_t b : mbap(transaction_of(req), {17, 3, 4, 1, 2, 3, 4})) a.segments.push_back({{b}, 3ms});
    return a;
  });
  const int32_t h = connect_to(peer.port());
  uint8_t data[4] = {};
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 2, data, 4, 2000, 0), 0);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(TcpClient, ExceptionIsRecognisedAtOnce) {
  // 0x83 is function 3 with the top bit set, followed by exception code 4. This frame has 9 bytes,
  // while the normal answer for two registers has 13, so a client waiting for the normal length
  // would run into its time-out.
  FakeTcpPeer peer([](const Bytes& req, int) { return Answer{{{mbap(transaction_of(req), {17, 0x83, 4})}}}; });
  const int32_t h = connect_to(peer.port());
  uint8_t data[4] = {};
  const auto t0 = steady_clock::now();
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 2, data, 4, 5000, 0), 13);
  // Half of the 5000 ms time-out: passing shows that the client did not wait it out.
  EXPECT_LT(ms_since(t0), 2500);
  EXPECT_EQ(data[0], 4);
}

TEST_F(TcpClient, EveryPrefixOfAReplyTimesOut) {
  // Used only for its length of 13, which gives the prefixes 0 to 12. The handler builds the frame
  // again with the transaction number of the actual request.
  const Bytes good = mbap(0, {17, 3, 4, 1, 2, 3, 4});
  for (size_t k = 0; k < good.size(); ++k) {
    SCOPED_TRACE(k);
    FakeTcpPeer peer([&](const Bytes& req, int) {
      Bytes f = mbap(transaction_of(req), {17, 3, 4, 1, 2, 3, 4});
      return Answer{{{Bytes(f.begin(), f.begin() + static_cast<long>(k))}}};
    });
    const int32_t h = connect_to(peer.port());
    uint8_t data[4] = {};
    const auto t0 = steady_clock::now();
    EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 2, data, 4, 60, 0), 15);
    // The 60 ms time-out plus one second of slack for a loaded machine.
    EXPECT_LT(ms_since(t0), 1060);
    // The buffer has to stay untouched even for k = 12, when all but the last data byte has
    // arrived: an incomplete reply delivers nothing.
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 0, 0, 0}));
    Close_Socket(h);
  }
}

TEST_F(TcpClient, PeerClosingMidFrameIsALinkError) {
  FakeTcpPeer peer([](const Bytes& req, int) {
    Bytes f = mbap(transaction_of(req), {17, 3, 4, 1, 2, 3, 4});
    // Eight bytes are the six header bytes, the unit id and the function code. The trailing true
    // makes the peer close after sending them.
    return Answer{{{Bytes(f.begin(), f.begin() + 8)}}, true};
  });
  const int32_t h = connect_to(peer.port());
  uint8_t data[4] = {};
  const auto t0 = steady_clock::now();
  // A close is told apart from silence: -1 and not 15, and well before the 3000 ms time-out.
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 2, data, 4, 3000, 0), -1);
  EXPECT_LT(ms_since(t0), 2000);
}

TEST_F(TcpClient, SilentPeerTimesOut) {
  FakeTcpPeer peer([](const Bytes&, int) { return Answer{}; });
  const int32_t h = connect_to(peer.port());
  uint8_t data[4] = {};
  const auto t0 = steady_clock::now();
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 2, data, 4, 200, 0), 15);
  // 10 ms of tolerance below the 200 ms time-out; the upper bound leaves a second of slack.
  EXPECT_GE(ms_since(t0), 190);
  EXPECT_LT(ms_since(t0), 1200);
}

TEST_F(TcpClient, LateReplyIsNeverTakenForTheNextOne) {
  // The first answer comes after the client gave up on it.
  FakeTcpPeer peer([](const Bytes& req, int i) {
    // The value tells the answers apart: the first request is answered with 1, 1 and the second
    // with 2, 2.
    const uint8_t v = static_cast<uint8_t>(i + 1);
    return Answer{{{mbap(transaction_of(req), {17, 3, 2, v, v}), i == 0 ? 300ms : 0ms}}};
  });
  const int32_t h = connect_to(peer.port());
  uint8_t data[2] = {};
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, 2, 100, 0), 15);
  std::this_thread::sleep_for(400ms);  // the late answer is now waiting in the socket
  // The stale frame carries the old transaction number, so status 0 with the value 2 means it was
  // discarded and the right answer was still found.
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, 2, 1000, 0), 0);
  EXPECT_EQ(data[0], 2);
  // A late answer that arrives during the next exchange is refused.
  FakeTcpPeer slow([](const Bytes& req, int i) {
    const uint8_t v = static_cast<uint8_t>(i + 1);
    // With 150 ms of delay against a 100 ms time-out, the first answer comes due about 50 ms into
    // the second exchange, too late to be discarded before sending.
    return Answer{{{mbap(transaction_of(req), {17, 3, 2, v, v}), i == 0 ? 150ms : 0ms}}};
  });
  const int32_t s = connect_to(slow.port());
  EXPECT_EQ(modbusRequestE(s, 17, 3, 0, 1, data, 2, 100, 0), 15);
  // Still holds 2 from the first half; cleared so that the last check shows the refused frame
  // stored nothing.
  data[0] = 0;
  EXPECT_EQ(modbusRequestE(s, 17, 3, 0, 1, data, 2, 1000, 0), 12);
  EXPECT_EQ(data[0], 0);
}

// Status 1 is a refused function and 20 a refused size. For function 70, start carries the
// sub-function and qty the number of data bytes.
struct LimitCase {
  const char* name;
  uint8_t fc;
  uint16_t start, qty, size;
  int status;  // 15 = accepted and sent (the peer stays silent)
};

TEST_F(TcpClient, LimitsAreCheckedBeforeSending) {
  // The pairs sit on both sides of a length field of 2042, which counts the unit id and all that
  // follows. A reply of 1019 registers needs 3 + 2038 = 2041, but 1020 needs 2043. Writing 16280
  // coils needs 7 + 2035 = 2042, and one more coil starts another byte. The buffer cases are one
  // byte short: 3 registers need 6 bytes, 17 coils need 3.
  const LimitCase cases[] = {
      {"function 7", 7, 0, 1, 64, 1},
      {"function 0x83", 0x83, 0, 1, 64, 1},
      {"function 71", 71, 0, 1, 64, 1},
      {"70 sub 1", 70, 1, 0, 64, 1},
      {"70 sub 43", 70, 43, 0, 64, 1},
      {"read 1019 registers", 3, 0, 1019, 4096, 15},
      {"read 1020 registers", 4, 0, 1020, 4096, 20},
      {"read 16312 coils", 1, 0, 16312, 4096, 15},
      {"read 16313 coils", 2, 0, 16313, 4096, 20},
      {"write 1017 registers", 16, 0, 1017, 4096, 15},
      {"write 1018 registers", 16, 0, 1018, 4096, 20},
      {"write 16280 coils", 15, 0, 16280, 4096, 15},
      {"write 16281 coils", 15, 0, 16281, 4096, 20},
      {"70 with 2039 bytes", 70, 0, 2039, 4096, 15},
      {"70 with 2040 bytes", 70, 0, 2040, 4096, 20},
      {"registers beyond the buffer", 3, 0, 3, 5, 20},
      {"coils beyond the buffer", 1, 0, 9, 1, 20},
      {"write registers beyond the buffer", 16, 0, 3, 5, 20},
      {"write coils beyond the buffer", 15, 0, 17, 2, 20},
      {"write register, 1-byte buffer", 6, 0, 1, 1, 20},
      {"70 data beyond the buffer", 70, 0, 9, 8, 20},
      {"70 answer beyond the buffer", 70, 5, 0, 9, 20},
  };
  int sent = 0;
  FakeTcpPeer peer([&](const Bytes&, int) {
    ++sent;
    return Answer{};
  });
  // One connection serves all cases, so a request that timed out must leave it usable for the
  // next.
  const int32_t h = connect_to(peer.port());
  std::vector<uint8_t> data(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = peer.requests();
    EXPECT_EQ(modbusRequestE(h, 17, c.fc, c.start, c.qty, data.data(), c.size, 30, 0), c.status);
    if (c.status != 15) {
      // Gives a request sent by mistake time to reach the peer before the counter is compared.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(peer.requests(), before);
    }
  }
}

TEST_F(TcpClient, BadConnections) {
  uint8_t data[4];
  // Handles 0, 1024 and a negative one name no socket and have to give -1, as do an unconnected
  // and a closed one below.
  EXPECT_EQ(modbusRequestE(0, 17, 3, 0, 1, data, 4, 10, 0), -1);
  EXPECT_EQ(modbusRequestE(1024, 17, 3, 0, 1, data, 4, 10, 0), -1);
  EXPECT_EQ(modbusRequestE(-5, 17, 3, 0, 1, data, 4, 10, 0), -1);
  const int32_t h = Open_Socket(0, 0, 0);
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, 4, 10, 0), -1);  // never connected
  Close_Socket(h);
  // The number was valid a moment ago; after closing it must be refused again.
  EXPECT_EQ(modbusRequestE(h, 17, 3, 0, 1, data, 4, 10, 0), -1);
}

#ifdef MODBUS_PEER
// The same requests against libmodbus's server, over IPv4 and IPv6.
TEST_F(TcpClient, InteroperatesWithLibmodbusServer) {
  // The flag goes to Open_Socket, so the address family of the socket matches the host.
  for (auto [host, v6] : {std::pair{"127.0.0.1", 0}, std::pair{"::1", 1}}) {
    SCOPED_TRACE(host);
    PeerProcess peer({MODBUS_PEER, "server", "tcp", host});
    auto line = peer.read_line();
    // rfind with position 0 tests for a prefix. The peer reports the port it listens on, so "port
    // 1502" gives 1502 after the first five characters are cut off.
    ASSERT_TRUE(line && line->rfind("port ", 0) == 0);
    const int32_t h = connect_to(static_cast<uint16_t>(std::stoi(line->substr(5))), host, v6);
    uint8_t d[512] = {};
    ASSERT_EQ(modbusRequestE(h, 1, 3, 5, 10, d, sizeof d, 2000, 0), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d[2 * i] << 8 | d[2 * i + 1], model_holding(5 + i));
    ASSERT_EQ(modbusRequestE(h, 1, 4, 100, 4, d, sizeof d, 2000, 0), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[2 * i] << 8 | d[2 * i + 1], model_input(100 + i));
    ASSERT_EQ(modbusRequestE(h, 1, 1, 10, 20, d, sizeof d, 2000, 0), 0);
    // Lowest bit first: i = 19 is coil 29, bit 3 of d[2].
    for (int i = 0; i < 20; ++i) EXPECT_EQ((d[i / 8] >> (i % 8)) & 1, model_coil(10 + i)) << i;
    ASSERT_EQ(modbusRequestE(h, 1, 2, 3, 13, d, sizeof d, 2000, 0), 0);
    for (int i = 0; i < 13; ++i) EXPECT_EQ((d[i / 8] >> (i % 8)) & 1, model_discrete(3 + i)) << i;
    d[0] = 1;
    EXPECT_EQ(modbusRequestE(h, 1, 5, 1, 1, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(modbusRequestE(h, 1, 1, 1, 1, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(d[0], 1);
    // Written high byte first and read back only after the multiple writes below.
    d[0] = 0xBE, d[1] = 0xEF;
    EXPECT_EQ(modbusRequestE(h, 1, 6, 8, 1, d, sizeof d, 2000, 0), 0);
    d[0] = 0x0F, d[1] = 0x01;
    EXPECT_EQ(modbusRequestE(h, 1, 15, 40, 9, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(modbusRequestE(h, 1, 1, 40, 9, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(d[0], 0x0F);
    EXPECT_EQ(d[1] & 1, 1);
    const uint8_t regs[6] = {0, 1, 0x80, 0x02, 0xFF, 0xFF};
    std::memcpy(d, regs, 6);
    EXPECT_EQ(modbusRequestE(h, 1, 16, 50, 3, d, sizeof d, 2000, 0), 0);
    // Without clearing, the bytes just written would still be there and the comparison would prove
    // nothing.
    std::memset(d, 0, 6);
    EXPECT_EQ(modbusRequestE(h, 1, 3, 50, 3, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(Bytes(d, d + 6), Bytes(regs, regs + 6));
    EXPECT_EQ(modbusRequestE(h, 1, 3, 8, 1, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(d[0] << 8 | d[1], 0xBEEF);
    EXPECT_EQ(modbusRequestE(h, 1, 3, 4000, 1, d, sizeof d, 2000, 0), 13);
    EXPECT_EQ(d[0], 2);  // illegal data address
    // 125 registers are the most the Modbus standard allows in one read. They fill 250 bytes, so
    // the last register, 124, lies in d[248] and d[249].
    EXPECT_EQ(modbusRequestE(h, 1, 3, 0, 125, d, sizeof d, 2000, 0), 0);
    EXPECT_EQ(d[248] << 8 | d[249], model_holding(124));
    Close_Socket(h);
  }
}
#endif

}  // namespace
