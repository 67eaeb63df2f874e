// The HART gateway functions against the gateway model at address 00 on COM
// port 1, with the checksum off and on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ctlio.h"
#include "sim/serial/hart_gateway.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace {

namespace sim = ctlio::sim;
using namespace std::chrono_literals;

// The library counts time-outs in tenths of a second, as the time-out test below shows, so 5
// allows 0.5 s for each reply.
constexpr uint16_t kTimeout = 5;

// Adds the bytes modulo 256 and gives two upper-case hex digits. For "!00" the sum is 0x21 + 0x30
// + 0x30 = 0x81, so the reply on the wire becomes "!0081".
std::string sum_digits(std::string_view text) {
  unsigned sum = 0;
  // Reading the text as unsigned char keeps bytes above 0x7F positive, and the mask keeps the sum
  // to the two digits that fit in the buffer.
  for (unsigned char c : text) sum = (sum + c) & 0xFF;
  char b[4];
  std::snprintf(b, sizeof b, "%02X", sum);
  return b;
}

// The parameter is the checksum flag. SetUp gives it to the simulated line and each test passes
// the same flag to the library through cs(), so both ends agree on the framing. Expected texts are
// written without the checksum: wire() adds it to a reply, and last_command() strips it from a
// command.
class HartTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The simulated world is shared by the tests in the process, so it is cleared before the line
    // is fetched and set up, and again in TearDown.
    sim::world().reset();
    line = sim::serial_line("/dev/ttySA0");
    line->set_checksum(cs());
    gateway = std::make_shared<sim::HartGateway>();
    line->attach(0, gateway);
    // A fatal failure here makes gtest skip the test body, so no test runs against a port that did
    // not open.
    ASSERT_EQ(Open_Com(1, 115200, 8, 0, 0), 0);
  }
  void TearDown() override { sim::world().reset(); }

  uint16_t cs() const { return GetParam() ? 1 : 0; }
  // A reply as the library receives it.
  std::string wire(std::string reply) const { return cs() ? reply + sum_digits(reply) : reply; }
  // Gives the newest command as the tables write it. One terminator character comes off first,
  // then the two checksum digits when they are on, so "$005B9" plus its terminator becomes "$005".
  // The order matters because the digits stand before the terminator. The result is empty when
  // nothing has been sent.
  std::string last_command() const {
    auto c = line->commands();
    if (c.empty()) return {};
    std::string s = c.back();
    s.pop_back();
    if (cs() && s.size() >= 2) s.resize(s.size() - 2);
    return s;
  }
  // Runs `f` and gives what it printed, without the checksum unit's own
  // lines.
  template <class F>
  std::string printed(F f) {
    // gtest allows one stdout capture at a time, so calls to printed() must not be nested. Results
    // of the call inside `f` come back through variables it captures by reference.
    testing::internal::CaptureStdout();
    f();
    std::string all = testing::internal::GetCapturedStdout(), out;
    size_t at = 0;
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      // The newline stays with its line, and a last line without one runs to the end of the text,
      // so the loop always moves forward and drops no output.
      nl = nl == std::string::npos ? all.size() : nl + 1;
      std::string_view l(all.data() + at, nl - at);
      if (!l.starts_with("In lib ")) out.append(l);
      at = nl;
    }
    return out;
  }

  std::shared_ptr<sim::SerialLine> line;
  std::shared_ptr<sim::HartGateway> gateway;
};

// ---------------------------------------------------------------- trace lines
struct TraceCase {
  // One library call with what it must send, print and receive. The callables throw away the
  // values they read; the tables check only the status, the command and the trace, and later tests
  // check the values.
  const char* name;
  std::function<uint16_t(uint16_t cs)> call;
  // The command as last_command() gives it, without checksum and terminator.
  const char* command;
  const char* trace;  // with %s for the reply as received
  // The reply without its checksum; wire() adds the digits before the text goes into the trace.
  const char* reply;
};

// The rows run in order against one gateway, so earlier rows set up later ones. SetConfiguration
// stores "0400", which GetConfiguration reads back further down and which leaves the readings in
// decimal form. GetWDTConfig expects the initial "!0000A", so it must stay ahead of SetWDTConfig.
// Note that the trace of SetWDTConfig shows "~003" although the command sent is "~00313C".
const std::vector<TraceCase> kTraces = {
    {"SetConfiguration", [](uint16_t c) { return hart_SetConfiguration("0400", c, kTimeout); }, "%0000070A0400",
     "Lib hart_SetConfiguration(%0000070A0400) respond %s\n", "!00"},
    {"GetModRstSta", [](uint16_t c) { uint8_t v; return hart_GetModRstSta(&v, c, kTimeout); }, "$005",
     "Lib hart_GetModRstSta($005) respond %s\n", "!001"},
    {"GetModDBSta", [](uint16_t c) { uint8_t v; return hart_GetModDBSta(&v, c, kTimeout); }, "@00OD",
     "Lib hart_GetModDBSta(@00OD) respond %s\n", "!000"},
    {"GetWDTStatus", [](uint16_t c) { uint16_t v; return hart_GetWDTStatus(&v, c, kTimeout); }, "~000",
     "Lib hart_GetWDTStatus(~000) respond %s\n", "!000"},
    {"RstWDTStatus", [](uint16_t c) { return hart_RstWDTStatus(c, kTimeout); }, "~001",
     "Lib hart_RstWDTStatus(~001) respond %s\n", "!00"},
    {"GetWDTConfig", [](uint16_t c) { uint8_t e; uint32_t t; return hart_GetWDTConfig(&e, &t, c, kTimeout); }, "~002",
     "Lib hart_GetWDTConfig(~002) respond %s\n", "!0000A"},
    {"SetWDTConfig", [](uint16_t c) { return hart_SetWDTConfig(1, 0x3C, c, kTimeout); }, "~00313C",
     "Lib hart_SetWDTConfig(~003) respond %s\n", "!00"},
    {"EnableCal", [](uint16_t c) { return hart_EnableCal(c, kTimeout); }, "~00E1", "Lib hart_EnableCal(~00E1) respond %s\n", "!00"},
    {"DisableCal", [](uint16_t c) { return hart_DisableCal(c, kTimeout); }, "~00E0", "Lib hart_DisableCal(~00E0) respond %s\n", "!00"},
    {"ClrAllChHLVal high", [](uint16_t c) { return hart_ClrAllChHLVal(1, c, kTimeout); }, "@00CH",
     "Lib hart_ClrAllChHLVal(@00CH) respond %s\n", "!00"},
    {"ClrChHLVal low", [](uint16_t c) { return hart_ClrChHLVal(0, 5, c, kTimeout); }, "@00CL5",
     "Lib hart_ClrChHLVal(@00CL5) respond %s\n", "!00"},
    {"GetModuleName", [](uint16_t c) { char t[251]; return hart_GetModuleName(t, c, kTimeout); }, "$00M",
     "Lib hart_GetModuleName($00M) respond %s\n", "!00H8AI"},
    {"GetConfiguration", [](uint16_t c) { char t[251]; return hart_GetConfiguration(t, c, kTimeout); }, "$002",
     "Lib hart_GetConfiguration($002) respond %s\n", "!00070A0400"},
    {"GetFwVersion prints nothing", [](uint16_t c) { char t[251]; return hart_GetFwVersion(t, c, kTimeout); }, "$00F", "",
     "!00B1.04"},
    {"ReadChfVal", [](uint16_t c) { float v; return hart_ReadChfVal(3, &v, c, kTimeout); }, "#003",
     "Lib hart_ReadChfVal(#003) respond %s\n", ">+04.000"},
    {"ReadChHLfVal", [](uint16_t c) { float v; return hart_ReadChHLfVal(1, 2, &v, c, kTimeout); }, "@00RH2",
     "Lib hart_ReadChHLfVal(@00RH2) respond %s\n", "!+04.000"},
    {"ReadAllfVal keeps its missing parenthesis",
     [](uint16_t c) { float v[8]; return hart_ReadAllfVal(v, c, kTimeout); }, "#00", "Lib hart_ReadAllfVal#00) respond %s\n",
     ">+04.000+04.000+04.000+04.000+04.000+04.000+04.000+04.000"},
    {"ReadAllChHLfVal", [](uint16_t c) { float v[8]; return hart_ReadAllChHLfVal(0, v, c, kTimeout); }, "@00RL",
     "Lib hart_ReadAllChHLfVal(@00RL) respond %s\n", "!+04.000+04.000+04.000+04.000+04.000+04.000+04.000+04.000"},
};

TEST_P(HartTest, CommandsAndTraceLines) {
  for (const auto& c : kTraces) {
    SCOPED_TRACE(c.name);
    // 99 is not a status these tests expect, so a call that never ran cannot pass for a success.
    uint16_t st = 99;
    std::string out = printed([&] { st = c.call(cs()); });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(last_command(), c.command);
    std::string expected = c.trace;
    // The search may find nothing, since the GetFwVersion row has an empty trace; its output must
    // then be empty too.
    if (size_t p = expected.find("%s"); p != std::string::npos) expected.replace(p, 2, wire(c.reply));
    EXPECT_EQ(out, expected);
  }
}

// The hex readers (the module configured for counts) and the calibration
// writers, whose trace lines are not in the table above. The all-channel
// hex reader prints the decimal reader's name, missing parenthesis and all.
const std::vector<TraceCase> kHexTraces = {
    {"ReadChhVal", [](uint16_t c) { uint16_t v; return hart_ReadChhVal(3, &v, c, kTimeout); }, "#003",
     "Lib hart_ReadChhVal(#003) respond %s\n", ">3333"},
    {"ReadChHLhVal", [](uint16_t c) { uint32_t v; return hart_ReadChHLhVal(0, 2, &v, c, kTimeout); }, "@00RL2",
     "Lib hart_ReadChHLhVal(@00RL2) respond %s\n", "!3333"},
    {"ReadAllhVal prints the decimal reader's name",
     [](uint16_t c) { uint16_t v[8]; return hart_ReadAllhVal(v, c, kTimeout); }, "#00",
     "Lib hart_ReadAllfVal#00) respond %s\n", ">33333333333333333333333333333333"},
    {"ReadAllChHLhVal", [](uint16_t c) { uint16_t v[8]; return hart_ReadAllChHLhVal(1, v, c, kTimeout); }, "@00RH",
     "Lib hart_ReadAllChHLhVal(@00RH) respond %s\n", "!33333333333333333333333333333333"},
    {"SetZeroCal", [](uint16_t c) { return hart_SetZeroCal(5, c, kTimeout); }, "$001C5",
     "Lib hart_SetZeroCal($001C5) respond %s\n", "!00"},
    {"SetFullCal", [](uint16_t c) { return hart_SetFullCal(4, c, kTimeout); }, "$000C4",
     "Lib hart_SetFullCal($000C4) respond %s\n", "!00"},
};

// Both setup calls are needed: configuration "02" makes the gateway answer with four hex digits
// per channel, and calibration must be enabled or the two calibration rows would return 12.
TEST_P(HartTest, HexReadersAndCalibrationTraceLines) {
  printed([&] {
    // An ASSERT inside the lambda leaves only the lambda, so after a failure here the test still
    // goes on to the table.
    ASSERT_EQ(hart_SetConfiguration("02", cs(), kTimeout), 0);
    ASSERT_EQ(hart_EnableCal(cs(), kTimeout), 0);
  });
  for (const auto& c : kHexTraces) {
    SCOPED_TRACE(c.name);
    uint16_t st = 99;
    std::string out = printed([&] { st = c.call(cs()); });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(last_command(), c.command);
    std::string expected = c.trace;
    // Unlike the loop over kTraces, this has no guard: every row of kHexTraces must contain %s, or
    // replace() throws std::out_of_range.
    expected.replace(expected.find("%s"), 2, wire(c.reply));
    EXPECT_EQ(out, expected);
  }
}

TEST_P(HartTest, ModuleTextsAndNumbers) {
  std::array<char, 251> text;
  EXPECT_EQ(printed([&] { EXPECT_EQ(hart_SetConfiguration("0A02", cs(), kTimeout), 0); }).empty(), false);
  // The stored text is checked in the model itself before it is read back through the library, so
  // a matching error in writer and reader would still show.
  EXPECT_EQ(gateway->configuration(), "0A02");
  printed([&] { EXPECT_EQ(hart_GetConfiguration(text.data(), cs(), kTimeout), 0); });
  EXPECT_STREQ(text.data(), "0A02");
  printed([&] { EXPECT_EQ(hart_GetModuleName(text.data(), cs(), kTimeout), 0); });
  EXPECT_STREQ(text.data(), "H8AI");
  // Needs no capture, because this function prints no trace line.
  EXPECT_EQ(hart_GetFwVersion(text.data(), cs(), kTimeout), 0);
  EXPECT_STREQ(text.data(), "B1.04");

  uint8_t rst = 9;
  printed([&] { EXPECT_EQ(hart_GetModRstSta(&rst, cs(), kTimeout), 0); });
  EXPECT_EQ(rst, 1);
  // 300 does not fit in a byte, so it shows that the status is carried at its full 16 bits.
  gateway->set_watchdog_status(300);
  uint16_t wdt = 0;
  printed([&] { EXPECT_EQ(hart_GetWDTStatus(&wdt, cs(), kTimeout), 0); });
  EXPECT_EQ(wdt, 300);
  // 200 takes more than one digit, unlike the initial 1, so the reader has to take the whole field
  // and not just one character.
  gateway->set_reset_status(200);
  printed([&] { EXPECT_EQ(hart_GetModRstSta(&rst, cs(), kTimeout), 0); });
  EXPECT_EQ(rst, 200);
  gateway->set_reset_status(0);

  // 0xA5 has a letter among its digits, so reading the time as decimal would fail. Enable flag and
  // time are checked in the model first and then through GetWDTConfig.
  printed([&] { EXPECT_EQ(hart_SetWDTConfig(1, 0xA5, cs(), kTimeout), 0); });
  EXPECT_TRUE(gateway->watchdog_enabled());
  EXPECT_EQ(gateway->watchdog_time(), 0xA5);
  uint8_t enable = 0;
  uint32_t time = 0;
  printed([&] { EXPECT_EQ(hart_GetWDTConfig(&enable, &time, cs(), kTimeout), 0); });
  EXPECT_EQ(enable, 1);
  EXPECT_EQ(time, 0xA5u);
}

// The order is the test: the same SetZeroCal call is refused with 12 before EnableCal and accepted
// after it.
TEST_P(HartTest, CalibrationFollowsTheEnable) {
  printed([&] {
    EXPECT_EQ(hart_SetZeroCal(2, cs(), kTimeout), 12) << "refused while calibration is off";
    EXPECT_EQ(hart_EnableCal(cs(), kTimeout), 0);
    EXPECT_EQ(hart_SetZeroCal(2, cs(), kTimeout), 0);
    EXPECT_EQ(hart_SetFullCal(7, cs(), kTimeout), 0);
  });
  // SetZeroCal was called twice for channel 2, but the count is 1, so the refused call calibrated
  // nothing.
  EXPECT_EQ(gateway->zero_calibrations(2), 1);
  EXPECT_EQ(gateway->full_calibrations(7), 1);
  // Channel 0xC passes the library's own check and is sent as the digit C; it is the gateway that
  // refuses it with "?00", which comes back as 12. The trace line is printed for a refusal as
  // well.
  const std::string out = printed([&] { EXPECT_EQ(hart_SetFullCal(0xC, cs(), kTimeout), 12); });
  EXPECT_EQ(out, "Lib hart_SetFullCal($000CC) respond " + wire("?00") + "\n");
  // Channel 16 no longer fits the single hex digit of the command and gives 13, the code for a bad
  // argument, not the 12 of a refusal by the module.
  EXPECT_EQ(hart_SetZeroCal(16, cs(), kTimeout), 13);
}

TEST_P(HartTest, CalibrationPassesTheCallersTimeOut) {
  printed([&] { ASSERT_EQ(hart_EnableCal(cs(), kTimeout), 0); });
  // With replies held back 400 ms, a time-out of 1 (0.1 s) must end in 15 and a time-out of 10 (1
  // s) must succeed. The successful calls come after the timed-out ones, so they also show that an
  // unanswered exchange does not spoil the next.
  line->set_turnaround(400ms);
  printed([&] {
    EXPECT_EQ(hart_SetZeroCal(1, cs(), 1), 15) << "0.1 s is too short";
    EXPECT_EQ(hart_SetFullCal(1, cs(), 1), 15);
    EXPECT_EQ(hart_SetZeroCal(1, cs(), 10), 0) << "1 s is enough";
    EXPECT_EQ(hart_SetFullCal(1, cs(), 10), 0);
  });
}

TEST_P(HartTest, ConfigurationTextsAreBounded) {
  // The count of commands is compared after the three refusals to show that bad texts are turned
  // down before anything is sent.
  const size_t before = line->commands().size();
  // Eleven characters, one more than the longest accepted text, which is sent at the end of this
  // test.
  EXPECT_EQ(hart_SetConfiguration("0123456789A", cs(), kTimeout), 13);
  EXPECT_EQ(hart_SetConfiguration("06 00", cs(), kTimeout), 13);
  EXPECT_EQ(hart_SetConfiguration(nullptr, cs(), kTimeout), 13);
  EXPECT_EQ(line->commands().size(), before);
  printed([&] { EXPECT_EQ(hart_SetConfiguration("0123456789", cs(), kTimeout), 0); });
  EXPECT_EQ(gateway->configuration(), "0123456789");
}

// ---------------------------------------------------------------- readings
struct ReadingCase {
  const char* name;
  std::string text;
  uint16_t count;
  // 0 for a normal reading, 19 for under range and 20 for over range; the value is stored in all
  // three cases.
  uint16_t decimal_status;
  float value;
  uint16_t hex_status;
};

// Under range arrives as "-0000.0" in decimal and 0x8000 in hex, over range as "+9999.9" and
// 0x7FFF.
const std::vector<ReadingCase> kReadings = {
    {"in range", "+12.345", 0x1234, 0, 12.345f, 0},
    {"under range", "-0000.0", 0x8000, 19, -0.0f, 19},
    {"over range", "+9999.9", 0x7FFF, 20, 9999.9f, 20},
    {"over range, two decimals", "+999.99", 0x7FFE, 20, 999.99f, 0},
    {"negative", "-01.500", 0x0000, 0, -1.5f, 0},
};

TEST_P(HartTest, SingleReadingsWithRangeCodes) {
  for (const auto& c : kReadings) {
    SCOPED_TRACE(c.name);
    gateway->set_reading(6, c.text, c.count);
    float f = 1.0f;
    printed([&] { EXPECT_EQ(hart_ReadChfVal(6, &f, cs(), kTimeout), c.decimal_status); });
    EXPECT_EQ(f, c.value);
    // Needed besides the comparison above, because -0.0f == 0.0f is true and a lost sign on
    // "-0000.0" would otherwise go unseen.
    EXPECT_EQ(std::signbit(f), std::signbit(c.value));
    printed([&] { ASSERT_EQ(hart_SetConfiguration("02", cs(), kTimeout), 0); });
    uint16_t h = 1;
    printed([&] { EXPECT_EQ(hart_ReadChhVal(6, &h, cs(), kTimeout), c.hex_status); });
    EXPECT_EQ(h, c.count);
    // Back to decimal readings, or the next row's ReadChfVal would meet a hex reply.
    printed([&] { ASSERT_EQ(hart_SetConfiguration("00", cs(), kTimeout), 0); });
  }
}

TEST_P(HartTest, AllChannelReadings) {
  const char* texts[8] = {"+01.000", "-999.99", "+03.250", "+9999.9", "-00.125", "+19.999", "+00.000", "+04.500"};
  // Each channel gets a different count, so swapped channels would show. The largest is 0x7001 for
  // channel 7, below the over-range code 0x7FFF, so the hex read returns 0.
  for (int c = 0; c < 8; ++c) gateway->set_reading(c, texts[c], static_cast<uint16_t>(0x1000 * c + 1));
  // Two elements more than the eight channels, filled with a marker; element 8 must keep it, which
  // shows that the reader stops after eight values.
  std::array<float, 8 + 2> v;
  v.fill(-1.0f);
  // The 20 comes from "+9999.9" on channel 3; the normal readings on the channels after it do not
  // clear the status.
  printed([&] { EXPECT_EQ(hart_ReadAllfVal(v.data(), cs(), kTimeout), 20) << "the last range code"; });
  const float expected[8] = {1.0f, -999.99f, 3.25f, 9999.9f, -0.125f, 19.999f, 0.0f, 4.5f};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(v[c], expected[c]) << c;
  EXPECT_EQ(v[8], -1.0f);
  printed([&] { ASSERT_EQ(hart_SetConfiguration("02", cs(), kTimeout), 0); });
  std::array<uint16_t, 8 + 2> h;
  h.fill(0xEEEE);
  printed([&] { EXPECT_EQ(hart_ReadAllhVal(h.data(), cs(), kTimeout), 0); });
  for (int c = 0; c < 8; ++c) EXPECT_EQ(h[c], 0x1000 * c + 1) << c;
  EXPECT_EQ(h[8], 0xEEEE);
  // Highs and lows.
  gateway->set_high(1, "+05.000", 0xABCD);
  // The single-channel high/low hex reader stores through a 32-bit pointer, unlike the other hex
  // readers, which take uint16_t.
  uint32_t one = 0;
  printed([&] { EXPECT_EQ(hart_ReadChHLhVal(1, 1, &one, cs(), kTimeout), 0); });
  EXPECT_EQ(one, 0xABCDu);
  printed([&] { EXPECT_EQ(hart_ReadAllChHLhVal(1, h.data(), cs(), kTimeout), 0); });
  EXPECT_EQ(h[1], 0xABCD);
  printed([&] { ASSERT_EQ(hart_SetConfiguration("00", cs(), kTimeout), 0); });
  float f = 0;
  printed([&] { EXPECT_EQ(hart_ReadChHLfVal(1, 1, &f, cs(), kTimeout), 0); });
  EXPECT_EQ(f, 5.0f);
  // Only the low value of channel 4 is a range code here, and it alone turns the status for all
  // eight lows into 19.
  gateway->set_low(4, "-0000.0", 0);
  printed([&] { EXPECT_EQ(hart_ReadAllChHLfVal(0, v.data(), cs(), kTimeout), 19); });
}

// A reader that accepts one exact reply length, used to test the lengths on either side of it.
struct LengthCase {
  const char* name;
  std::function<uint16_t(uint16_t cs)> call;
  size_t length;  // the data length of the right reply
};

// A decimal value takes seven characters, such as "+04.000". With the lead character, one channel
// gives 1 + 7 = 8 and eight channels give 1 + 8 * 7 = 57.
const std::vector<LengthCase> kLengths = {
    {"ReadChfVal", [](uint16_t c) { float v; return hart_ReadChfVal(0, &v, c, kTimeout); }, 8},
    {"ReadChHLfVal", [](uint16_t c) { float v; return hart_ReadChHLfVal(0, 0, &v, c, kTimeout); }, 8},
    {"ReadAllfVal", [](uint16_t c) { float v[8]; return hart_ReadAllfVal(v, c, kTimeout); }, 57},
    {"ReadAllChHLfVal", [](uint16_t c) { float v[8]; return hart_ReadAllChHLfVal(1, v, c, kTimeout); }, 57},
};

// A count takes four hex digits, so one channel gives 1 + 4 = 5 and eight channels give 1 + 8 * 4
// = 33.
const std::vector<LengthCase> kHexLengths = {
    {"ReadChhVal", [](uint16_t c) { uint16_t v; return hart_ReadChhVal(0, &v, c, kTimeout); }, 5},
    {"ReadChHLhVal", [](uint16_t c) { uint32_t v; return hart_ReadChHLhVal(0, 0, &v, c, kTimeout); }, 5},
    {"ReadAllhVal", [](uint16_t c) { uint16_t v[8]; return hart_ReadAllhVal(v, c, kTimeout); }, 33},
    {"ReadAllChHLhVal", [](uint16_t c) { uint16_t v[8]; return hart_ReadAllChHLhVal(1, v, c, kTimeout); }, 33},
};

// A reply one character short or long is 52; the right one passes, with
// the checksum characters on top when they are on.
TEST_P(HartTest, FixedReplyLengths) {
  auto check = [&](const std::vector<LengthCase>& table) {
    for (const auto& c : table) {
      SCOPED_TRACE(c.name);
      printed([&] {
        // The call without a fault comes first to show that the row itself works; after that, a 52
        // can only come from the changed length.
        EXPECT_EQ(c.call(cs()), 0);
        line->fault_next(sim::ReplyFault::sized(c.length - 1));
        EXPECT_EQ(c.call(cs()), 52);
        line->fault_next(sim::ReplyFault::sized(c.length + 1));
        EXPECT_EQ(c.call(cs()), 52);
      });
    }
  };
  check(kLengths);
  // The hex readers need the module to answer in counts, so the configuration changes between the
  // two tables.
  printed([&] { ASSERT_EQ(hart_SetConfiguration("02", cs(), kTimeout), 0); });
  check(kHexLengths);
}

TEST_P(HartTest, WrongLeadsAndUnreadableFields) {
  float f = 7.0f;
  // The text has the right length, so it passes the length check and fails in the number itself;
  // the caller's variable then keeps its 7.0.
  gateway->set_reading(0, "+1x.000", 0);
  printed([&] { EXPECT_EQ(hart_ReadChfVal(0, &f, cs(), kTimeout), 12); });
  EXPECT_EQ(f, 7.0f);
  uint8_t v = 7;
  line->fault_next(sim::ReplyFault::sized(240));
  printed([&] { EXPECT_EQ(hart_GetModRstSta(&v, cs(), kTimeout), 12) << "a 240-character reply, no overrun"; });
  gateway->set_reset_status(0);
  // A reply of the right length with a wrong lead: the value is still stored.
  gateway->reply_next("!+2.5000");
  printed([&] { EXPECT_EQ(hart_ReadChfVal(0, &f, cs(), kTimeout), 12); });
  // Status 12 does not mean the variable is untouched: here the value was stored, while the
  // unreadable field above left it alone. Callers must look at the status before they use the
  // value.
  EXPECT_EQ(f, 2.5f);
  uint16_t h = 7;
  // The module is still set to decimal readings, but reply_next() supplies the reply text
  // directly, so no change of configuration is needed.
  gateway->reply_next("!7FFF");
  printed([&] { EXPECT_EQ(hart_ReadChhVal(0, &h, cs(), kTimeout), 12); });
  EXPECT_EQ(h, 0x7FFF);
  gateway->reply_next("?00");
  printed([&] { EXPECT_EQ(hart_RstWDTStatus(cs(), kTimeout), 12); });
  EXPECT_EQ(hart_ReadAllfVal(nullptr, cs(), kTimeout), 13);
  EXPECT_EQ(hart_ReadChfVal(16, &f, cs(), kTimeout), 13);
}

// ---------------------------------------------------------------- pass-through
struct SendCase {
  const char* name;
  // The top bit chooses the address form: 0x02 sends one address byte, 0x82 sends all five.
  uint8_t delimiter;
  std::array<uint8_t, 5> address;
  uint8_t command;
  const char* header;
};

// After "$00HT" and the channel digit 2 come the preamble count 05, the delimiter, the address and
// the command number. The short row sends only the first address byte, 00, and the other four must
// not appear.
const std::vector<SendCase> kSends = {
    {"short address", 0x02, {0x00, 0x11, 0x22, 0x33, 0x44}, 0, "$00HT20502" "00" "00"},
    {"long address", 0x82, {0xA6, 0x10, 0x12, 0x34, 0x58}, 1, "$00HT20582" "A610123458" "01"},
};

TEST_P(HartTest, SendUsesTheAddressForm) {
  for (const auto& c : kSends) {
    SCOPED_TRACE(c.name);
    HartFrame f{};
    f.preambleCount = 5;
    f.delimiter = c.delimiter;
    std::memcpy(f.address, c.address.data(), 5);
    f.command = c.command;
    f.byteCount = 2;
    // 0x0D is a carriage return as a raw byte, but it travels as the two characters "0D". It also
    // checks that the leading zero is kept.
    f.data[0] = 0x0D;
    f.data[1] = 0xF0;
    const size_t before = line->commands().size();
    EXPECT_EQ(printed([&] { EXPECT_EQ(hart_Send(&f, 2, cs(), kTimeout), 0); }), "");
    auto commands = line->commands();
    // One send makes two commands, the header and then the data. This is an ASSERT because the
    // next lines index into the list.
    ASSERT_EQ(commands.size(), before + 2);
    std::string first = commands[before], second = last_command();
    // last_command() only reaches the newest command, so the header's terminator and checksum are
    // removed here in the same order.
    first.pop_back();
    if (cs()) first.resize(first.size() - 2);
    EXPECT_EQ(first, c.header);
    EXPECT_EQ(second, "#00HTS20DF0");
  }
}

TEST_P(HartTest, SendByteCountLimits) {
  HartFrame f{};
  f.delimiter = 0x02;
  f.command = 3;
  // The most data bytes a send accepts, which is lower when the checksum is on. One byte more must
  // be refused with 13.
  const uint16_t most = cs() ? 58 : 121;
  for (size_t i = 0; i < sizeof f.data; ++i) f.data[i] = static_cast<uint8_t>(i);
  f.byteCount = most;
  EXPECT_EQ(hart_Send(&f, 0, cs(), kTimeout), 0);
  // The gateway's request holds all the data bytes and three more, so nothing was cut off at the
  // limit.
  EXPECT_EQ(gateway->request(0).size(), 3u + most);
  const size_t before = line->commands().size();
  f.byteCount = most + 1;
  EXPECT_EQ(hart_Send(&f, 0, cs(), kTimeout), 13);
  // The largest possible count must be refused as well, not wrap round to a small length; the
  // check at the end shows that neither refusal sent anything.
  f.byteCount = 0xFFFF;
  EXPECT_EQ(hart_Send(&f, 0, cs(), kTimeout), 13);
  EXPECT_EQ(line->commands().size(), before);
}

TEST_P(HartTest, RecvUnpacksTheDevicesReply) {
  gateway->set_primary(3, 12.5f);  // 0x41480000
  HartFrame f{};
  f.preambleCount = 5;
  f.delimiter = 0x02;
  f.command = 1;
  ASSERT_EQ(hart_Send(&f, 3, cs(), kTimeout), 0);
  HartFrame r;
  // The fill shows which bytes hart_Recv writes: the unused address bytes must turn to 0, while
  // data beyond the reply must keep 0xEE.
  std::memset(&r, 0xEE, sizeof r);
  const std::string out = printed([&] { EXPECT_EQ(hart_Recv(&r, 3, cs(), kTimeout), 0); });
  EXPECT_EQ(last_command(), "#00HTR3");
  EXPECT_EQ(r.preambleCount, 5);
  EXPECT_EQ(r.delimiter, 0x06);
  EXPECT_EQ(r.address[0], 0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(r.address[i], 0) << "cleared in the short form";
  EXPECT_EQ(r.command, 1);
  // The byte count includes the two status bytes: 2 for the status and 5 for the data, which are
  // one unit byte and a four-byte float.
  EXPECT_EQ(r.byteCount, 7);
  EXPECT_EQ(r.status, 0);
  // The unit byte 39 is 0x27, followed by 12.5f with its high byte first. The expected output
  // prints the same five bytes, each on two lines.
  const uint8_t pv[5] = {39, 0x41, 0x48, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(r.data, pv, 5), 0);
  EXPECT_EQ(r.data[5], 0xEE);
  EXPECT_EQ(out,
            "cTemp is 27\nGetFrame->data is 0x27\ncTemp is 41\nGetFrame->data is 0x41\n"
            "cTemp is 48\nGetFrame->data is 0x48\ncTemp is 00\nGetFrame->data is 0x0\n"
            "cTemp is 00\nGetFrame->data is 0x0\n");
}

TEST_P(HartTest, RecvLongAddressAndByteCountTwo) {
  HartFrame f{};
  f.delimiter = 0x82;
  const uint8_t address[5] = {0xA6, 0x10, 0x12, 0x34, 0x56};
  std::memcpy(f.address, address, 5);
  f.command = 48;  // not implemented by the device
  ASSERT_EQ(hart_Send(&f, 0, cs(), kTimeout), 0);
  HartFrame r;
  std::memset(&r, 0xEE, sizeof r);
  EXPECT_EQ(printed([&] { EXPECT_EQ(hart_Recv(&r, 0, cs(), kTimeout), 0); }), "");
  // The reply delimiter is 0x06 with the long-address bit 0x80 set, so all five address bytes are
  // kept.
  EXPECT_EQ(r.delimiter, 0x86);
  EXPECT_EQ(std::memcmp(r.address, address, 5), 0);
  EXPECT_EQ(r.command, 48);
  // A count of 2 covers the status alone, so there are no data bytes to store or to print, which
  // is why the output above is empty.
  EXPECT_EQ(r.byteCount, 2);
  EXPECT_EQ(r.status, 0x4000);
  EXPECT_EQ(r.data[0], 0xEE) << "no data stored";
}

// A raw reply to a receive command and the result it must give. The result is signed because a
// module error is handed on as its own negative number.
struct RecvCase {
  const char* name;
  std::string text;
  int32_t result;
};

// After ">00F1" come the preamble FFFF, delimiter, address, command, byte count, status and data.
// In "cut in the data", the count 04 promises two status and two data bytes, but only 0000 and 11
// follow. In "long form cut", 0x86 calls for five address bytes and two arrive.
const std::vector<RecvCase> kRecvs = {
    {"no frame", ">00R1", 51},
    {"module error", ">00E1-5", -5},
    {"module error, larger", ">00E1-123", -123},
    {"wrong lead", "!00F1FFFF0600010200000000", 12},
    {"cut in the header", ">00F1FFFF060001", 12},
    {"cut in the status", ">00F1FFFF0600010400", 12},
    {"cut in the data", ">00F1FFFF06000104000011", 12},
    {"not hex", ">00F1FFFF06000102Z000", 12},
    {"only preamble", ">00F1FFFFFFFF", 12},
    {"long form cut", ">00F1FF86A610", 12},
};

TEST_P(HartTest, RecvRefusalsLeaveTheRecordUnchanged) {
  for (const auto& c : kRecvs) {
    SCOPED_TRACE(c.name);
    gateway->set_receive_text(1, c.text);
    HartFrame r, before;
    // The comparison covers the whole record, so a frame that breaks off late, after a good
    // header, must not leave that header behind. This differs from the single readers, which can
    // store a value and still return 12.
    std::memset(&r, 0x5A, sizeof r);
    before = r;
    printed([&] { EXPECT_EQ(hart_Recv(&r, 1, cs(), kTimeout), c.result); });
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
  HartFrame r{};
  EXPECT_EQ(hart_Recv(&r, 16, cs(), kTimeout), 13);
  EXPECT_EQ(hart_Recv(nullptr, 1, cs(), kTimeout), 13);
}

// Bool() runs every test twice, with false and then true, and the name function ends the test
// names in Plain or Checksum.
INSTANTIATE_TEST_SUITE_P(Checksum, HartTest, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Checksum" : "Plain"; });

}  // namespace
