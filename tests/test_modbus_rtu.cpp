// Modbus RTU client and server on a simulated serial line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ctlio.h"
#include "modbus_cases.h"
#include "modbus_wire.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using namespace std::chrono;
using namespace std::chrono_literals;
using namespace ctlio::test;

namespace {

// Same setup as for ASCII, with replies given as raw bytes. The line delivers exactly what a test
// returns, so a reply needs its CRC from rtu() or the client refuses it.
class Rtu : public ::testing::Test {
 protected:
  static constexpr uint8_t kPort = 2;
  void SetUp() override {
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
    settle(*line, kPort);
  }
  void TearDown() override { sim::world().reset(); }
  // Answers every request with `reply(request)` as raw bytes.
  void answer(std::function<Bytes(const Bytes&)> reply) {
    line->set_raw([reply](std::string_view in) -> std::optional<std::string> {
      Bytes r = reply(bytes(in));
      // No bytes means no answer, which the client sees as a silent line.
      if (r.empty()) return std::nullopt;
      return text(r);
    });
  }
  static int64_t ms_since(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
  }
  std::shared_ptr<sim::SerialLine> line;
};

TEST_F(Rtu, RequestFrameHasItsCrcLowByteFirst) {
  answer([](const Bytes&) { return rtu({1, 3, 4, 0, 5, 0, 6}); });
  uint8_t data[4];
  // Starts at the largest value, so the check below fails if the call does not fill it in.
  uint16_t elapsed = 0xFFFF;
  EXPECT_EQ(modbusRequest(kPort, 1, 3, 0, 2, data, 4, 1000, &elapsed), 0);
  // The CRC of the first six bytes is 0x0BC4 and goes out as C4 0B, while the address and quantity
  // fields are sent high byte first.
  EXPECT_EQ(line->wire(), text({1, 3, 0, 0, 0, 2, 0xC4, 0x0B}));
  EXPECT_LT(elapsed, 1000);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 5, 0, 6}));
}

TEST_F(Rtu, EveryFunctionAndReplyCheck) {
  for (const auto& c : kClientCases) {
    SCOPED_TRACE(c.name);
    line->clear_log();
    Bytes seen;
    Bytes reply;
    answer([&](const Bytes& req) {
      seen = req;
      // The two CRC bytes are cut from the request because the shared cases work on bare bodies;
      // rtu() adds a new CRC to the answer.
      reply = rtu(c.reply(Bytes(req.begin(), req.end() - 2)));
      return reply;
    });
    uint8_t data[64] = {};
    std::copy(c.request_data.begin(), c.request_data.end(), data);
    // A reply shorter than its header says is still awaited on a serial line.
    const int status = std::string(c.name).find("short") != std::string::npos ? 15 : c.status;
    // The buffer is both input and output: write requests take their data from it and replies are
    // stored in it.
    EXPECT_EQ(modbusRequest(kPort, 17, c.fc, c.start, c.qty, data, sizeof data, 300, nullptr), status);
    EXPECT_EQ(seen, rtu(c.expect_request));
    Bytes expect = c.expect_data;
    // Function 70 hands the device's answer over as it came, CRC included.
    if (c.fc == 70 && c.status == 0)
      expect = Bytes(reply.begin() + 3, reply.begin() + 3 + static_cast<long>(std::min(expect.size(), reply.size() - 3)));
    EXPECT_EQ(Bytes(data, data + expect.size()), expect);
  }
}

TEST_F(Rtu, EveryPrefixOfAReplyTimesOut) {
  const Bytes good = rtu({17, 3, 4, 1, 2, 3, 4});
  // The whole frame has nine bytes, so the longest prefix lacks just the last CRC byte. It must
  // not be taken for a complete reply.
  for (size_t k = 0; k < good.size(); ++k) {
    SCOPED_TRACE(k);
    answer([&](const Bytes&) { return Bytes(good.begin(), good.begin() + static_cast<long>(k)); });
    uint8_t data[4] = {};
    const auto t0 = steady_clock::now();
    EXPECT_EQ(modbusRequest(kPort, 17, 3, 0, 2, data, 4, 60, nullptr), 15);
    EXPECT_LT(ms_since(t0), 1060);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 0, 0, 0}));
  }
}

TEST_F(Rtu, EveryBitFlipIsRefused) {
  const Bytes good = rtu({17, 3, 4, 1, 2, 3, 4});
  // Nine bytes give 72 single-bit errors. Bit 15 turns function 3 into 0x83, which looks like an
  // exception, so the CRC has to be checked before an exception is reported.
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    SCOPED_TRACE(bit);
    Bytes bad = good;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    answer([&](const Bytes&) { return bad; });
    uint8_t data[4] = {};
    // If the byte count 4 becomes 5, the client waits for ten bytes, gets nine and returns 15.
    // Where the expected length is unchanged, the CRC fails and gives 12.
    const int r = modbusRequest(kPort, 17, 3, 0, 2, data, 4, 60, nullptr);
    // A flip in the byte count makes the frame look longer: then it is incomplete.
    EXPECT_TRUE(r == 12 || r == 15) << r;
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 0, 0, 0}));
  }
}

// An exception frame has five bytes and a normal reply to function 16 has eight. The client must
// tell from the bit 0x80 in 0x90 that no more will come, or it would wait out the full five
// seconds.
TEST_F(Rtu, ExceptionIsRecognisedAtOnce) {
  answer([](const Bytes&) { return rtu({17, 0x90, 3}); });
  uint8_t data[4] = {1, 2};
  const auto t0 = steady_clock::now();
  EXPECT_EQ(modbusRequest(kPort, 17, 16, 0, 1, data, 4, 5000, nullptr), 13);
  EXPECT_LT(ms_since(t0), 2500);
  // The exception code replaces the request data at the start of the buffer.
  EXPECT_EQ(data[0], 3);
}

TEST_F(Rtu, SilentLineTimesOutWithElapsedTime) {
  uint8_t data[4];
  uint16_t elapsed = 0;
  EXPECT_EQ(modbusRequest(kPort, 17, 3, 0, 2, data, 4, 150, &elapsed), 15);
  // The bound is one below the timeout to allow for rounding to whole milliseconds.
  EXPECT_GE(elapsed, 149);
  EXPECT_LT(elapsed, 1150);
}

// Stale input before a request: StaleInput.EveryExchangeDropsIt.

TEST_F(Rtu, BroadcastWriteAwaitsNoReply) {
  answer([](const Bytes&) { return Bytes{}; });
  uint8_t data[2] = {0x12, 0x34};
  const auto t0 = steady_clock::now();
  // Address 0 speaks to all devices at once and none may answer, so the call succeeds after
  // sending and does not use its three seconds.
  EXPECT_EQ(modbusRequest(kPort, 0, 6, 9, 1, data, 2, 3000, nullptr), 0);
  EXPECT_LT(ms_since(t0), 1500);
  // The call can return before the simulated device has taken the bytes, so the test waits for
  // them before it reads the wire log.
  ASSERT_TRUE(line->wait_commands(1));
  EXPECT_EQ(line->wire(), text(rtu({0, 6, 0, 9, 0x12, 0x34})));
}

TEST_F(Rtu, FrameLimitsCountTheCrc) {
  struct Case {
    const char* name;
    uint8_t fc;
    uint16_t qty;
    int status;  // 15: sent, the line stays silent
  };
  // The frame limit is 2048 bytes. A read reply takes 5 bytes besides its data: 1021 registers
  // make 2047 and 1022 make 2049. In coils, 16344 fill 2043 bytes and reach 2048 exactly, and one
  // more coil needs another byte. A register write takes 9 extra bytes: 1019 make 2047 and 1020
  // make 2049.
  const Case cases[] = {
      {"read 1021 registers", 3, 1021, 15}, {"read 1022 registers", 3, 1022, 20},
      {"read 16344 coils", 1, 16344, 15},   {"read 16345 coils", 2, 16345, 20},
      {"write 1019 registers", 16, 1019, 15}, {"write 1020 registers", 16, 1020, 20},
      {"70 with 2043 bytes", 70, 2043, 15}, {"70 with 2044 bytes", 70, 2044, 20},
  };
  // The buffer is larger than any of the frames, so a status of 20 comes from the frame limit and
  // not from the buffer size.
  std::vector<uint8_t> data(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modbusRequest(kPort, 17, c.fc, 0, c.qty, data.data(), 4096, 20, nullptr), c.status);
    // ASCII has to stop at the same quantities, although its frames end in an LRC and are longer
    // on the wire.
    EXPECT_EQ(modbusRequestA(kPort, 17, c.fc, 0, c.qty, data.data(), 4096, 20, nullptr), c.status);
  }
}

TEST_F(Rtu, BadPortsAreRefused) {
  uint8_t data[4];
  // The fixture opens port 2 alone, so 3 stands for a port that is not open; the other values are
  // outside the usable range.
  for (uint8_t port : {0, 3, 51, 255}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(modbusRequest(port, 17, 3, 0, 2, data, 4, 10, nullptr), -1);
    EXPECT_EQ(modbusRequestA(port, 17, 3, 0, 2, data, 4, 10, nullptr), -1);
  }
  uint32_t fc, start, qty;
  for (int8_t port : {-1, 0, 3, 51}) {
    EXPECT_EQ(modbusRead(port, 0, &fc, data, 4, &start, &qty, 10), -1);
    EXPECT_EQ(modbusReadA(port, 0, &fc, data, 4, &start, &qty, 10), -1);
    EXPECT_EQ(modbusReply(port, 1, 3, data, 2, 0), -1);
    EXPECT_EQ(modbusReplyA(port, 1, 3, data, 2, 0), -1);
  }
}

// ---------------------------------------------------------------- server

struct ServerCase {
  const char* name;
  uint8_t own;
  Bytes request;  // body
  // The number of data bytes on success, which is 0 for read requests, or a negative refusal code.
  int result;
  uint32_t fc, start, qty;
  Bytes data;
  // The buffer size told to the server; the last two cases lower it to provoke -12.
  uint16_t size = 64;
};

// Code -15 means no usable request, be it for another address or inconsistent. Three registers
// need 6 bytes but the frame says 4; nine coils need 2 but it says 1. The quantity 0x07D0 is 2000
// registers or 4000 bytes, and 4000 is 0x0FA0, so its low byte matches the count 0xA0. A check on
// one byte would pass it, hence the separate -11.
const ServerCase kServerCases[] = {
    {"read coils", 17, {17, 1, 0, 10, 0, 20}, 0, 1, 10, 20, {}},
    {"read discrete", 17, {17, 2, 0, 3, 0, 13}, 0, 2, 3, 13, {}},
    {"read holding", 17, {17, 3, 0xFF, 0xFE, 0, 125}, 0, 3, 0xFFFE, 125, {}},
    {"read input", 17, {17, 4, 0, 1, 0, 2}, 0, 4, 1, 2, {}},
    {"write coil", 17, {17, 5, 0, 7, 0xFF, 0}, 2, 5, 7, 1, {0xFF, 0}},
    {"write register", 17, {17, 6, 0, 8, 0xBE, 0xEF}, 2, 6, 8, 1, {0xBE, 0xEF}},
    {"write coils", 17, {17, 15, 0, 20, 0, 10, 2, 0x55, 0x01}, 2, 15, 20, 10, {0x55, 0x01}},
    {"write registers", 17, {17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}, 4, 16, 30, 2, {1, 2, 3, 4}},
    {"any address", 0, {42, 3, 0, 0, 0, 1}, 0, 3, 0, 1, {}},
    {"other address", 5, {6, 3, 0, 0, 0, 1}, -15, 0, 0, 0, {}},
    {"broadcast to an addressed server", 5, {0, 6, 0, 0, 0, 1}, -15, 0, 0, 0, {}},
    {"unsupported function", 17, {17, 7, 0, 0, 0, 1}, -1, 0, 0, 0, {}},
    {"byte count against quantity", 17, {17, 16, 0, 30, 0, 3, 4, 1, 2, 3, 4}, -15, 0, 0, 0, {}},
    {"coil count against quantity", 17, {17, 15, 0, 30, 0, 9, 1, 1, 2}, -15, 0, 0, 0, {}},
    {"quantity beyond any frame", 17, {17, 16, 0, 0, 0x07, 0xD0, 0xA0}, -11, 0, 0, 0, {}},
    {"data beyond the buffer", 17, {17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}, -12, 0, 0, 0, {}, 4},
    {"single write, 1-byte buffer", 17, {17, 6, 0, 8, 1, 2}, -12, 0, 0, 0, {}, 1},
};

TEST_F(Rtu, ServerReadsEveryFunction) {
  // All cases run on one line without a reset, so a refused request must not leave bytes that
  // spoil the next one.
  for (const auto& c : kServerCases) {
    SCOPED_TRACE(c.name);
    line->inject(text(rtu(c.request)));
    uint8_t data[64] = {};
    uint32_t fc = 0, start = 0, qty = 0;
    const auto t0 = steady_clock::now();
    // The timeout is twice the limit checked below, so a server that waited for silence after a
    // complete frame would fail.
    EXPECT_EQ(modbusRead(kPort, c.own, &fc, data, c.size, &start, &qty, 3000), c.result);
    if (c.result >= 0) {
      EXPECT_LT(ms_since(t0), 1500);  // complete frames are taken at once
      EXPECT_EQ(fc, c.fc);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(qty, c.qty);
      EXPECT_EQ(Bytes(data, data + c.data.size()), c.data);
    }
  }
}

TEST_F(Rtu, ServerReadsFunction70AfterTheLineFallsSilent) {
  const Bytes frame = rtu({17, 70, 5, 1, 2, 3});
  line->inject(text(frame));
  uint8_t data[16] = {};
  uint32_t fc = 0, start = 0, qty = 0;
  // Function 70 carries no length the server could use, so the end of the frame is the silence
  // after it. The result 6 is four data bytes plus the two CRC bytes, which are handed over too.
  EXPECT_EQ(modbusRead(kPort, 17, &fc, data, sizeof data, &start, &qty, 1000), 6);
  EXPECT_EQ(fc, 70u);
  EXPECT_EQ(Bytes(data, data + 6), Bytes(frame.begin() + 2, frame.end()));
}

TEST_F(Rtu, ServerRefusesBrokenFrames) {
  const Bytes good = rtu({17, 3, 0, 1, 0, 2});
  for (size_t k = 1; k < good.size(); ++k) {
    SCOPED_TRACE(k);
    line->inject(text(Bytes(good.begin(), good.begin() + static_cast<long>(k))));
    uint8_t data[8];
    // The 99 is a marker: it must still be there after a refusal, which shows that a partial
    // request does not reach the outputs.
    uint32_t fc = 99, start = 0, qty = 0;
    const auto t0 = steady_clock::now();
    // Each prefix has to be discarded on timeout. If its bytes stayed, the next prefix would be
    // appended to them and the frames would run together.
    EXPECT_EQ(modbusRead(kPort, 17, &fc, data, 8, &start, &qty, 80), -15);
    EXPECT_LT(ms_since(t0), 1200);
    EXPECT_EQ(fc, 99u);
  }
  Bytes bad = good;
  // Byte 7 is the last one, the high half of the CRC, so the request itself is intact and just the
  // check fails.
  bad[7] ^= 0x40;
  line->inject(text(bad));
  uint8_t data[8];
  uint32_t fc, start, qty;
  EXPECT_EQ(modbusRead(kPort, 17, &fc, data, 8, &start, &qty, 200), -15);
  // The server is back in step for the next frame.
  line->inject(text(good));
  EXPECT_EQ(modbusRead(kPort, 17, &fc, data, 8, &start, &qty, 1000), 0);
  EXPECT_EQ(qty, 2u);
}

TEST_F(Rtu, PollingServerTakesSplitRequests) {
  const Bytes f = rtu({17, 3, 0, 0, 0, 1});
  // Three of the eight bytes arrive first, and the rest follows from another thread while the
  // server is already polling.
  line->inject(text(Bytes(f.begin(), f.begin() + 3)));
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    line->inject(text(Bytes(f.begin() + 3, f.end())));
  });
  uint8_t data[8];
  uint32_t fc = 0, start = 0, qty = 0;
  int r = -15;
  // With a timeout of 0 a call cannot wait for the rest. The bytes seen so far must survive from
  // one call to the next, or the request would never be complete.
  for (int i = 0; i < 200 && r < 0; ++i) r = modbusRead(kPort, 17, &fc, data, 8, &start, &qty, 0);
  // The thread uses the local frame by reference, so it has to end before the test does, and
  // before the checks.
  later.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(fc, 3u);
}

struct ReplyCase {
  const char* name;
  uint8_t fc;
  Bytes data;
  // The length is passed on its own and may be smaller than the data, as in the two cases that are
  // too long.
  uint16_t length, start;
  // 0 when the reply was sent, 1 for an unsupported function and 20 for a frame over the limit.
  int result;
  Bytes wire;  // body, empty when nothing is sent
};

TEST_F(Rtu, ServerRepliesForEveryFunction) {
  // Read replies get a byte count and write replies the start address, while 70 and exceptions get
  // neither. 0x87 is refused because 7 itself is unsupported. The two long cases are one byte over
  // 2048: 3 + 2044 + 2 and 2 + 2045 + 2 both make 2049.
  const ReplyCase cases[] = {
      {"read coils", 1, {0xAA, 0x01}, 2, 0, 0, {17, 1, 2, 0xAA, 0x01}},
      {"read holding", 3, {1, 2, 3, 4}, 4, 0, 0, {17, 3, 4, 1, 2, 3, 4}},
      {"write coil", 5, {0xFF, 0}, 2, 7, 0, {17, 5, 0, 7, 0xFF, 0}},
      {"write registers", 16, {0, 2}, 2, 0x1234, 0, {17, 16, 0x12, 0x34, 0, 2}},
      {"70", 70, {5, 1, 2}, 3, 0, 0, {17, 70, 5, 1, 2}},
      {"exception", 0x83, {2}, 1, 0, 0, {17, 0x83, 2}},
      {"unsupported", 7, {0}, 1, 0, 1, {}},
      {"unsupported exception", 0x87, {1}, 1, 0, 1, {}},
      {"read too long", 3, Bytes(2048), 2044, 0, 20, {}},
      {"70 too long", 70, Bytes(2048), 2045, 0, 20, {}},
  };
  answer([](const Bytes&) { return Bytes{}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line->clear_log();
    EXPECT_EQ(modbusReply(kPort, 17, c.fc, c.data.data(), c.length, c.start), c.result);
    if (c.wire.empty()) {
      // There is no event to wait for when nothing should be sent, so the line gets a short time
      // in which a wrong frame would show up.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(line->wire(), "");
    } else {
      ASSERT_TRUE(line->wait_commands(1));
      EXPECT_EQ(line->wire(), text(rtu(c.wire)));
    }
  }
}

}  // namespace
