// Modbus ASCII: the frame codec, and client and server on a simulated line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// A frame is a colon, two digits per byte, two LRC digits and CR LF, so n bytes give 2n + 5
// characters. The LRC is the negated byte sum: 0x01 + 0x03 = 0x04 gives 0xFC.
TEST(AsciiCodec, FramesAndLrc) {
  char out[32] = {};
  const uint8_t two[] = {0x01, 0x03};
  EXPECT_EQ(BinToAsc(out, two, 2), 9);
  EXPECT_EQ(std::string(out, 9), ":0103FC\r\n");
  uint8_t bin[8] = {};
  EXPECT_EQ(AscToBin(bin, out, 9), 2);
  EXPECT_EQ(bin[0], 1);
  EXPECT_EQ(bin[1], 3);
  // An empty body is still framed: the sum is 0, the LRC is 00 and the length is 5, the shortest
  // frame there is.
  EXPECT_EQ(BinToAsc(out, two, 0), 5);
  EXPECT_EQ(std::string(out, 5), ":00\r\n");
  const uint8_t wrap[] = {0xFF, 0xFF, 0x02};  // sum 0x200: LRC 0x00
  EXPECT_EQ(BinToAsc(out, wrap, 3), 11);
  EXPECT_EQ(std::string(out, 11), ":FFFF0200\r\n");
}

TEST(AsciiCodec, RefusesBadFrames) {
  uint8_t bin[16];
  struct Case {
    const char* name;
    const char* text;
    int result;
  };
  // The length is right wherever another check is meant: "no colon" has nine characters like the
  // good frame. ":00\r" has four, one below the minimum. The semicolon lies between '9' and 'A' in
  // the character set, so it catches a digit test with loose ranges.
  const Case cases[] = {
      {"good", ":0103FC\r\n", 2},
      {"lower-case digits", ":0103fc\r\n", 2},
      {"no colon", "0103FC\r\n\r", -1},
      {"too short", ":00\r", -1},
      {"wrong LRC", ":0103FD\r\n", -1},
      {"not a digit", ":01G3FC\r\n", -1},
      {"punctuation", ":01;3FC\r\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AscToBin(bin, c.text, static_cast<int32_t>(std::strlen(c.text))), c.result);
  }
  EXPECT_EQ(AscToBin(nullptr, ":0103FC\r\n", 9), -1);
  EXPECT_EQ(AscToBin(bin, nullptr, 9), -1);
}

// Opens port 2 on the simulated line /dev/ttyS0 and lets each test script the far end as text.
class Ascii : public ::testing::Test {
 protected:
  static constexpr uint8_t kPort = 2;
  void SetUp() override {
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
    settle(*line, kPort);
  }
  void TearDown() override { sim::world().reset(); }
  void answer(std::function<std::string(const std::string&)> reply) {
    line->set_raw([reply](std::string_view in) -> std::optional<std::string> {
      std::string r = reply(std::string(in));
      // An empty reply stands for a silent device, so the client runs into its timeout.
      if (r.empty()) return std::nullopt;
      return r;
    });
  }
  static int64_t ms_since(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
  }
  std::shared_ptr<sim::SerialLine> line;
};

TEST_F(Ascii, EveryFunctionAndReplyCheck) {
  for (const auto& c : kClientCases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    answer([&](const std::string& req) {
      seen = req;
      // Decode the request independently: pairs of digits between ':' and the LRC.
      Bytes body;
      // The loop starts behind the colon and stops before the two LRC digits and CR LF. In
      // ":0103FC\r\n", nine characters long, it takes the pairs at 1 and 3; at 5 the test 5 + 4 <
      // 9 fails.
      for (size_t i = 1; i + 4 < req.size(); i += 2) body.push_back(static_cast<uint8_t>(std::stoi(req.substr(i, 2), nullptr, 16)));
      return ascii(c.reply(body));
    });
    uint8_t data[64] = {};
    std::copy(c.request_data.begin(), c.request_data.end(), data);
    EXPECT_EQ(modbusRequestA(kPort, 17, c.fc, c.start, c.qty, data, sizeof data, 1000, nullptr), c.status);
    EXPECT_EQ(seen, ascii(c.expect_request));
    EXPECT_EQ(Bytes(data, data + c.expect_data.size()), c.expect_data);
  }
}

TEST_F(Ascii, EveryPrefixOfAReplyTimesOut) {
  const std::string good = ascii({17, 3, 4, 1, 2, 3, 4});
  // The prefixes run from nothing at all to a frame that lacks just its line feed. Each must end
  // as a timeout, 15, and leave the caller's buffer alone.
  for (size_t k = 0; k < good.size(); ++k) {
    SCOPED_TRACE(k);
    answer([&](const std::string&) { return good.substr(0, k); });
    uint8_t data[4] = {};
    const auto t0 = steady_clock::now();
    EXPECT_EQ(modbusRequestA(kPort, 17, 3, 0, 2, data, 4, 60, nullptr), 15);
    // The extra second above the 60 ms timeout is room for a busy host.
    EXPECT_LT(ms_since(t0), 1060);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 0, 0, 0}));
  }
}

TEST_F(Ascii, CorruptRepliesAreRefused) {
  const std::string good = ascii({17, 3, 4, 1, 2, 3, 4});
  for (size_t i = 1; i + 2 < good.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bad = good;
    // The digit is swapped for another valid one, so the frame keeps its form and the byte sum is
    // off. That makes the result 12, a bad reply, and not a timeout.
    bad[i] = bad[i] == '0' ? '1' : '0';
    answer([&](const std::string&) { return bad; });
    uint8_t data[4] = {};
    EXPECT_EQ(modbusRequestA(kPort, 17, 3, 0, 2, data, 4, 200, nullptr), 12);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0, 0, 0, 0}));
  }
}

TEST_F(Ascii, ExceptionAndNoise) {
  // The bytes before the colon must be skipped. 0x83 is function 3 with the exception bit 0x80,
  // and the code 2 behind it ends up in data[0].
  answer([](const std::string&) { return "\x01junk" + ascii({17, 0x83, 2}); });
  uint8_t data[4] = {};
  const auto t0 = steady_clock::now();
  EXPECT_EQ(modbusRequestA(kPort, 17, 3, 0, 2, data, 4, 5000, nullptr), 13);
  EXPECT_LT(ms_since(t0), 2500);
  EXPECT_EQ(data[0], 2);
}

TEST_F(Ascii, ServerReadsRequests) {
  struct Case {
    const char* name;
    uint8_t own;
    std::string frame;
    int result;
    uint32_t fc, start, qty;
    Bytes data;
  };
  // A result of 0 or more is the number of data bytes delivered. An own address of 0 takes
  // requests for any address, here 9. Function 70 has no start or quantity of its own, so its
  // first four bytes 5, 1, 2, 3 are also read as 0x0501 and 0x0203. In "wrong LRC" the sum is 0x11
  // + 0x03 + 0x05 = 0x19, which calls for E7.
  const Case cases[] = {
      {"read holding", 17, ascii({17, 3, 0, 5, 0, 10}), 0, 3, 5, 10, {}},
      {"write registers", 17, ascii({17, 16, 0, 30, 0, 2, 4, 1, 2, 3, 4}), 4, 16, 30, 2, {1, 2, 3, 4}},
      {"write coil", 0, ascii({9, 5, 0, 7, 0xFF, 0}), 2, 5, 7, 1, {0xFF, 0}},
      {"70", 17, ascii({17, 70, 5, 1, 2, 3}), 4, 70, 0x0501, 0x0203, {5, 1, 2, 3}},
      {"noise first", 17, "zz\r\n" + ascii({17, 4, 0, 1, 0, 2}), 0, 4, 1, 2, {}},
      {"other address", 17, ascii({18, 3, 0, 5, 0, 10}), -15, 0, 0, 0, {}},
      {"wrong LRC", 17, ":110300050000E4\r\n", -15, 0, 0, 0, {}},
      {"short request", 17, ascii({17, 3, 0, 5, 0}), -15, 0, 0, 0, {}},
      {"unsupported", 17, ascii({17, 8, 0, 0, 0, 0}), -1, 0, 0, 0, {}},
      {"no terminator", 17, ":11030005000AD3", -15, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line->inject(c.frame);
    uint8_t data[64] = {};
    uint32_t fc = 0, start = 0, qty = 0;
    EXPECT_EQ(modbusReadA(kPort, c.own, &fc, data, sizeof data, &start, &qty, 200), c.result);
    // After a refusal the output arguments carry no result to compare.
    if (c.result >= 0) {
      EXPECT_EQ(fc, c.fc);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(qty, c.qty);
      EXPECT_EQ(Bytes(data, data + c.data.size()), c.data);
    }
  }
}

TEST_F(Ascii, ServerReplies) {
  answer([](const std::string&) { return std::string(); });
  const uint8_t regs[4] = {1, 2, 3, 4};
  EXPECT_EQ(modbusReplyA(kPort, 17, 3, regs, 4, 0), 0);
  ASSERT_TRUE(line->wait_commands(1));
  // The byte count 4 is put in by the reply function; the caller passes just the data and its
  // length.
  EXPECT_EQ(line->wire(), ascii({17, 3, 4, 1, 2, 3, 4}));
  line->clear_log();
  const uint8_t echo[2] = {0, 10};
  // A write reply has no byte count. The start address 0x0102 goes out high byte first, followed
  // by the quantity from the caller's data.
  EXPECT_EQ(modbusReplyA(kPort, 17, 15, echo, 2, 0x0102), 0);
  ASSERT_TRUE(line->wait_commands(1));
  EXPECT_EQ(line->wire(), ascii({17, 15, 1, 2, 0, 10}));
  EXPECT_EQ(modbusReplyA(kPort, 17, 9, echo, 2, 0), 1);
}

}  // namespace
