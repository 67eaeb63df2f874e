// Remote analog modules: code and channel tables, range texts, bounded
// outputs, value formatting and round trips with the module models.
#include <cmath>
#include <limits>

#include "tests/remote_support.h"

namespace {

using namespace remote_test;
using Condition = sim::AnalogRemote::Condition;

// Checks reading and writing of analog values on the remote modules: which codes and channels are
// accepted, how numbers are put into commands, and how replies become floats or hex words.
// Scripted replies cover exact and malformed texts, and module models cover round trips in
// engineering, percent and hex format. Results come back through the float array or through slots
// of p, and guard values around them show what a call must leave alone. Status 12 marks a
// malformed reply, 19 and 20 a reading under or over range, 17 a wrong code and 18 a wrong
// channel.
class RemoteAnalog : public RemoteTest {};
REMOTE_SUITE(RemoteAnalog);

TEST_P(RemoteAnalog, InputCodesAndChannels) {
  struct Case {
    uint16_t code, channel;
    const char* command;  // nullptr: refused with `status`, nothing sent
    uint16_t status;
  };
  // The highest channel is 7 on 0x3099, 5 on 0x3056 and 2 on 0x3075. For 0x3020 and 0x3085 the
  // command carries no channel, so even 9 or 200 is ignored and plain "#01" goes out.
  constexpr Case kCases[] = {
      {0x3099, 7, "#017", 0},  {0x3099, 8, nullptr, 18}, {0x3083, 0, "#010", 0}, {0x1046, 7, "#017", 0},
      {0x3056, 5, "#015", 0},  {0x3056, 6, nullptr, 18}, {0x3075, 2, "#012", 0}, {0x3075, 3, nullptr, 18},
      {0x3020, 9, "#01", 0},   {0x3085, 200, "#01", 0},  {0x3047, 0, nullptr, 17}, {0x5099, 0, nullptr, 17},
  };
  script(">+01.500");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " channel " << std::dec << c.channel);
    line->clear_log();
    auto p = params(c.code, c.channel);
    // Eleven floats are needed because AnalogIn may also write the firmware version to f[10].
    float f[11] = {};
    EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), c.status);
    if (c.command) {
      EXPECT_EQ(last_sent(), c.command);
      EXPECT_STREQ(send_text, c.command);
      EXPECT_FLOAT_EQ(f[0], 1.5f);
    } else {
      EXPECT_TRUE(line->commands().empty());
    }
  }
}

// The range texts are judged on the reply's data, so the checksum digits
// never change the verdict.
TEST_P(RemoteAnalog, RangeTexts) {
  struct Case {
    const char* reply;
    uint16_t in, fsr;  // statuses of AnalogIn and AnalogInFsr
    float value;
  };
  // Length decides as well as digits: "-0000" means under range, but "-0000.0" is an ordinary
  // zero. An out-of-range status still delivers the parsed number, so 9999 arrives together with
  // status 20.
  const Case kCases[] = {
      {">+05.123", 0, 0, 5.123f},    {">-0000", 19, 19, -0.0f},    {">+9999", 20, 20, 9999.0f},
      {">+9999.9", 20, 20, 9999.9f},  {">+999.99", 20, 20, 999.99f}, {">-0000.0", 0, 0, -0.0f},
      {">-12.50", 0, 0, -12.5f},     {">+05.12345", 0, 0, 5.12345f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply);
    script(c.reply);
    auto p = params(0x3099, 1);
    float f[11] = {};
    EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), c.in);
    EXPECT_FLOAT_EQ(f[0], c.value);
    // Cleared so that AnalogInFsr has to store the value itself and cannot pass on what AnalogIn
    // left.
    f[0] = 0;
    EXPECT_EQ(AnalogInFsr(p.data(), f, send_text, reply_text), c.fsr);
    EXPECT_FLOAT_EQ(f[0], c.value);
  }
}

// The model answers in the data format its configuration selects.
TEST_P(RemoteAnalog, ReadingsInEveryDataFormat) {
  auto m = model<sim::AnalogRemote>(0x3083);
  // Full scale is 10 for the inputs, which fixes the later figures: -2.5 is -25 percent, and 5 is
  // half of the hex scale, 16384.
  m->set_full_scale(10.0, 20.0);
  m->set_input(2, 5.0);
  m->set_input(3, -2.5);
  m->set_input(4, 0, Condition::Under);
  m->set_input(5, 0, Condition::Over);
  float f[11] = {};
  auto p = params(0x3083, 2);
  ASSERT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 5.0f);
  p[5] = 4;
  // Under and over range are properties of the channel, so they must be reported in each data
  // format the module can be set to.
  EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 19);
  p[5] = 5;
  EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 20);

  // The last argument selects the format and has to match the call that follows, since AnalogInFsr
  // and AnalogInHex parse different texts.
  m->set_config(0x08, 0x06, 0x01);  // percent of full scale
  p[5] = 3;
  ASSERT_EQ(AnalogInFsr(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], -25.0f);
  p[5] = 5;
  EXPECT_EQ(AnalogInFsr(p.data(), f, send_text, reply_text), 20);

  m->set_config(0x08, 0x06, 0x02);  // hex, two's complement of full scale
  p[5] = 2;
  ASSERT_EQ(AnalogInHex(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 16384);
  p[5] = 3;
  ASSERT_EQ(AnalogInHex(p.data(), nullptr, send_text, reply_text), 0);
  // A quarter of full scale below zero is -8192, kept in the unsigned slot as 0xE000.
  EXPECT_EQ(p[7], static_cast<uint16_t>(-8192));
  p[5] = 4;
  EXPECT_EQ(AnalogInHex(p.data(), nullptr, send_text, reply_text), 19);
  p[5] = 5;
  EXPECT_EQ(AnalogInHex(p.data(), nullptr, send_text, reply_text), 20);
  EXPECT_EQ(p[7], 0x7FFF);
  // For AnalogInAll slot 7 is the form, and 2 asks for hex words. The value of channel n then
  // lands in slot 8 + n.
  p[7] = 2;
  // In one reply the hex form marks only the signed texts: "7FFF" is a value.
  ASSERT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 19);
  EXPECT_EQ(p[8 + 2], 16384);
  // The under-range channel is stored as 32768, or 0x8000, the lowest signed word. It also causes
  // the status 19 above, although channel 5 is over range.
  EXPECT_EQ(p[8 + 4], 32768);
  EXPECT_EQ(p[8 + 5], 0x7FFF);
}

TEST_P(RemoteAnalog, WrongRepliesGiveNoValue) {
  // A correct number behind the wrong lead character is refused, and so are "inf" and "nan", which
  // the C library's float parser would accept. The scripted empty reply counts as malformed too.
  for (const char* reply : {">", "?01", "!01+01.000", ">abc", ">+", ">inf", ">nan", ""}) {
    SCOPED_TRACE(reply);
    script(reply);
    auto p = params(0x3099, 1);
    float f[11] = {};
    EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 12);
    EXPECT_EQ(f[0], 0.0f);
  }
}

TEST_P(RemoteAnalog, HexReadings) {
  struct Case {
    const char* reply;
    uint16_t status, value;
  };
  // Exactly four hex digits, or a signed range text, are accepted. A malformed reply leaves slot 7
  // at its 0xBEEF marker, while "+9999" stores 0x7FFF and "-0000" stores 0.
  constexpr Case kCases[] = {
      {">1A2B", 0, 0x1A2B}, {">-0000", 19, 0}, {">+9999", 20, 0x7FFF}, {">7FFF", 20, 0x7FFF},
      {">12", 12, 0xBEEF},  {">XYZW", 12, 0xBEEF}, {">1A2B3C4D5E", 12, 0xBEEF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply);
    script(c.reply);
    auto p = params(0x3083, 0);
    p[7] = 0xBEEF;
    EXPECT_EQ(AnalogInHex(p.data(), nullptr, send_text, reply_text), c.status);
    EXPECT_EQ(p[7], c.value);
  }
}

// The firmware version follows "!AA" and a letter; a module of version 1.3
// takes the long channel command. The checksum digits are not part of it.
TEST_P(RemoteAnalog, FirmwareSelectsThePreCommand) {
  struct Case {
    const char* firmware;
    const char* pre;
    float version;
  };
  // 1.3 is the boundary and must already choose the long form. As a float it lies slightly below
  // the double 1.3, so comparing it with a double constant would pick the short command.
  const Case kCases[] = {{"A1.3", "$01330", 1.3f}, {"A1.2", "$0130", 1.2f}, {"A2.05", "$01330", 2.05f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.firmware);
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    line->set_checksum(checksum());
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
    auto m = model<sim::AnalogRemote>(0x3067);
    m->set_firmware(c.firmware);
    m->set_input(0, 3.25);
    auto p = params(0x3067, 0);
    // Slot 8 switches the pre-command on. Three exchanges follow in a fixed order: version query,
    // channel command, reading. Only the last one remains in send_text.
    p[8] = 1;
    float f[11] = {};
    ASSERT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"$01F", c.pre, "#01"}));
    EXPECT_FLOAT_EQ(f[10], c.version);
    EXPECT_FLOAT_EQ(f[0], 3.25f);
    EXPECT_STREQ(send_text, "#01");
  }
}

// A version reply too short to hold a version leaves it unknown: the bytes
// of an earlier, longer reply are never read as one.
TEST_P(RemoteAnalog, ShortVersionReplyIsNoVersion) {
  int queries = 0;
  script_fn([&queries](std::string_view c) -> std::optional<std::string> {
    // The first query gets a full version and later ones a bare acknowledgement, so stale bytes of
    // "9.99" would show up in the second call.
    if (c == "$01F") return ++queries == 1 ? "!01A9.99" : "!01";
    if (c.starts_with("$013")) return "!01";
    return ">+01.000";
  });
  auto p = params(0x3067, 0);
  p[8] = 1;
  float f[11] = {};
  ASSERT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[10], 9.99f);
  line->clear_log();
  EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 12);
  EXPECT_EQ(f[10], 0.0f);
  // With the version unknown the form of the channel command cannot be chosen, so the call stops
  // after the query and sends neither that command nor the reading.
  EXPECT_EQ(sent(), std::vector<std::string>{"$01F"});
  // Without the pre-command the version is not needed and the reading goes on.
  p[8] = 0;
  ASSERT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
}

TEST_P(RemoteAnalog, AllChannelsStayWithinTheModule) {
  auto m = model<sim::AnalogRemote>(0x3083);
  for (int i = 0; i < 8; ++i) m->set_input(i, i - 3.5);
  // Runs after the loop so that it replaces the normal input of channel 6. One bad channel sets
  // the status to 20, yet the other seven must still be delivered.
  m->set_input(6, 0, Condition::Over);
  auto p = params(0x3083);
  // One float more than the eight channels; the last is a guard that must keep its 77.
  float f[9];
  std::fill(std::begin(f), std::end(f), 77.0f);
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 20);
  for (int i = 0; i < 8; ++i)
    if (i != 6) {
      EXPECT_FLOAT_EQ(f[i], i - 3.5f) << i;
    }
  EXPECT_EQ(f[8], 77.0f);

  // A three-channel module whose reply holds far more values.
  std::string longer = ">";
  while (longer.size() < 240) longer += "+01.000";
  // The reset removes the 0x3083 model, so that the scripted reply is the one that answers at this
  // address.
  sim::world().reset();
  line = sim::serial_line("/dev/ttyS0");
  line->set_checksum(checksum());
  ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
  script(longer);
  p = params(0x3075);
  std::fill(std::begin(f), std::end(f), 77.0f);
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 12);
  for (int i = 3; i < 9; ++i) EXPECT_EQ(f[i], 77.0f) << i;
  // The echo is cut to the caller's 100 bytes.
  EXPECT_EQ(std::strlen(reply_text), 99u);

  p = params(0x3075);
  p[7] = 2;
  // Three hex words fill slots 8 to 10, so slot 11 is the first that must stay untouched. The
  // reply holds 200 digits, enough for 50 words.
  for (size_t i = 11; i < p.size(); ++i) p[i] = 0xA5A5;
  script(">" + std::string(200, '1'));
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 12);
  for (size_t i = 11; i < p.size(); ++i) EXPECT_EQ(p[i], 0xA5A5) << i;
}

TEST_P(RemoteAnalog, AllChannelsForms) {
  // Fewer values than the module has channels are accepted: three arrive for an eight-channel code
  // and the status is still 0.
  script(">+01.000+02.000-03.500");
  auto p = params(0x3083);
  float f[8] = {};
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 2.0f);
  EXPECT_FLOAT_EQ(f[2], -3.5f);

  // In the hex form "-0000" becomes 32768 and "+9999" becomes 0x7FFF. Both limits occur in this
  // reply, and the status reported is 20.
  script(">+7FFF-0000+9999");
  p[7] = 2;
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 20);
  EXPECT_EQ(p[8], 0x7FFF);
  EXPECT_EQ(p[9], 32768);
  EXPECT_EQ(p[10], 0x7FFF);

  // An unknown form clears the values and reads nothing.
  p[7] = 5;
  std::fill(std::begin(f), std::end(f), 9.0f);
  EXPECT_EQ(AnalogInAll(p.data(), f, send_text, reply_text), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], 0.0f);
  // Only the first seven floats are cleared for an unknown form; the eighth keeps its old value.
  EXPECT_EQ(f[7], 9.0f);

  p = params(0x3056);
  EXPECT_EQ(AnalogIn8(p.data(), f, send_text, reply_text), 17);
}

TEST_P(RemoteAnalog, RawEightChannels) {
  // Eight words of four digits, scaled so that 7FFF is +10 and 8000 is exactly -10. FFFF gives a
  // negative zero, so a negative word counts down from FFFF and is not read as two's complement.
  script(">7FFF8000FFFF00004000C000000100FF");
  // In8_3099 expects a range code where the other calls expect the module code: 8 and 9 are
  // accepted, 14 is refused with 17.
  auto p = params(8);
  float f[8] = {};
  ASSERT_EQ(In8_3099(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 10.0f);
  EXPECT_FLOAT_EQ(f[1], -10.0f);
  EXPECT_EQ(f[2], 0.0f);
  EXPECT_TRUE(std::signbit(f[2]));
  EXPECT_FLOAT_EQ(f[4], 16384.0f / 32767.0f * 10.0f);
  p = params(14);
  EXPECT_EQ(In8_3099(p.data(), f, send_text, reply_text), 17);
  script(">7FFF8000");
  p = params(9);
  std::fill(std::begin(f), std::end(f), 3.0f);
  EXPECT_EQ(In8_3099(p.data(), f, send_text, reply_text), 12);
  EXPECT_EQ(f[7], 3.0f);
}

TEST_P(RemoteAnalog, OutputCommands) {
  struct Case {
    uint16_t code, channel;
    float value;
    const char* command;  // nullptr: refused with `status`
    uint16_t status;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0x3047 cuts surplus digits, so 4.9999 gives 04.999. Yet 0.02 as a float lies just below 0.02
  // and must still give 00.020, which a plain cut would turn into 00.019. Two integer digits are
  // the limit, so 100 is refused.
  const Case kCases[] = {
      {0x3047, 0, 12.3456f, "#0112.345", 0}, {0x3047, 0, 0.02f, "#0100.020", 0},
      {0x3047, 0, 20.0f, "#0120.000", 0},    {0x3047, 0, 4.9999f, "#0104.999", 0},
      {0x3047, 0, 100.0f, nullptr, 4},       {0x3047, 0, -1.0f, nullptr, 4},
      {0x3047, 0, nan, nullptr, 4},          {0x3040, 1, 5.0f, "#01105.000", 0},
      {0x3040, 2, 0.0195f, "#01200.020", 0}, {0x3040, 3, 1.0f, nullptr, 18},
      {0x3040, 0, 123.0f, nullptr, 4},       {0x3086, 3, -9.5f, "#013-09.500", 0},
      {0x3086, 0, 12345.0f, nullptr, 4},     {0x3086, 4, 1.0f, nullptr, 18},
      {0x3086, 0, nan, nullptr, 4},          {0x3099, 0, 1.0f, nullptr, 17},
  };
  script(">");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " " << c.value);
    line->clear_log();
    auto p = params(c.code, c.channel);
    float f[1] = {c.value};
    EXPECT_EQ(AnalogOut(p.data(), f, send_text, reply_text), c.status);
    if (c.command) EXPECT_EQ(last_sent(), c.command);
    else EXPECT_TRUE(line->commands().empty());
  }
  // 0x3067 is written with a "$" command and acknowledged with "!" and the address, so the ">"
  // script used so far would not do.
  script("!01");
  auto p = params(0x3067);
  float f[1] = {1.5f};
  EXPECT_EQ(AnalogOut(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$017+01.500");
}

TEST_P(RemoteAnalog, PercentAndHexOutputs) {
  script(">");
  auto p = params(0x3047, 0, 2);
  // The percent calls go to address 2, which needs its own answer; the hex calls further down use
  // address 1.
  line->attach(2, replying(">"));
  float f[1] = {50.0f};
  EXPECT_EQ(AnalogOutFsr(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "#02+050.00");
  for (float bad : {1000.0f, -1.0f}) {
    f[0] = bad;
    EXPECT_EQ(AnalogOutFsr(p.data(), f, send_text, reply_text), 4);
  }
  p = params(0x3047);
  // The hex output is three digits wide, so 0xFFF is the largest value that fits and 0x1000 is
  // refused.
  p[7] = 0xABC;
  EXPECT_EQ(AnalogOutHex(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "#01ABC");
  p[7] = 0x1000;
  EXPECT_EQ(AnalogOutHex(p.data(), nullptr, send_text, reply_text), 4);
  // A channel byte that is no printable character never reaches the line.
  line->clear_log();
  p = params(0x3040, 200);
  p[7] = 1;
  EXPECT_EQ(AnalogOutHex(p.data(), nullptr, send_text, reply_text), 18);
  // Added to the character '0', 221 makes 269, whose low byte is 13, a carriage return that would
  // break the command in two.
  p = params(0x3040, 221);
  EXPECT_EQ(AnalogOutHex(p.data(), nullptr, send_text, reply_text), 18);
  EXPECT_TRUE(line->commands().empty());
}

TEST_P(RemoteAnalog, OutputsRoundTripThroughTheModel) {
  auto m = model<sim::AnalogRemote>(0x3086);
  auto p = params(0x3086, 2);
  float f[1] = {3.25f};
  ASSERT_EQ(AnalogOut(p.data(), f, send_text, reply_text), 0);
  EXPECT_DOUBLE_EQ(m->output(2), 3.25);
  // Reading back uses the slots differently from writing: slot 5 now tells current from voltage
  // and slot 7 holds the channel. Values outside either set give status 13.
  p[5] = 1;  // current output
  p[7] = 2;
  f[0] = 0;
  ASSERT_EQ(AnalogOutReadBack(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 3.25f);
  p[7] = 4;
  EXPECT_EQ(AnalogOutReadBack(p.data(), f, send_text, reply_text), 13);
  p[5] = 2;
  p[7] = 0;
  EXPECT_EQ(AnalogOutReadBack(p.data(), f, send_text, reply_text), 13);

  // A current output module set to percent reads back in percent.
  auto ma = model<sim::AnalogRemote>(0x3047, 5);
  ma->set_config(0x30, 0x06, 0x01);
  p = params(0x3047, 0, 5);
  f[0] = 12.5f;
  ASSERT_EQ(AnalogOut(p.data(), f, send_text, reply_text), 0);
  ASSERT_EQ(AnalogOutReadBackFsr(p.data(), f, send_text, reply_text), 0);
  // 12.5 of a 20 mA full scale is 62.5 percent. In hex it is 12.5 / 20 * 4095 = 2559.4, cut to
  // 2559 or 0x9FF.
  EXPECT_FLOAT_EQ(f[0], 62.5f);
  ma->set_config(0x30, 0x06, 0x02);
  ASSERT_EQ(AnalogOutReadBackHex(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[9], 0x9FF);  // 12.5 of 20 mA
  ma->set_config(0x30, 0x06, 0x00);
  // The percent parser recognises the wrong format by length alone: engineering text has six
  // characters after the address, a signed percent text has seven.
  EXPECT_EQ(AnalogOutReadBackFsr(p.data(), f, send_text, reply_text), 12);  // "!05" + 6 characters
}

TEST_P(RemoteAnalog, ThermocoupleAndNetwork) {
  auto tc = model<sim::AnalogRemote>(0x3007, 1);
  tc->set_thermocouple_open(true);
  tc->set_input(0, 250.5);
  auto p = params(0x3007);
  ASSERT_EQ(ThermocoupleOpen_3007(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 1);
  p[2] = 0x3020;
  EXPECT_EQ(ThermocoupleOpen_3007(p.data(), nullptr, send_text, reply_text), 17);

  auto eight = model<sim::AnalogRemote>(0x3099, 2);
  for (int i = 0; i < 8; ++i) eight->set_input(i, i);
  // Three modules are described, but the count argument decides how many are read. 0x3056 in third
  // place is refused once the count reaches 3.
  uint16_t addresses[] = {1, 2, 3}, codes[] = {0x3007, 0x3099, 0x3056}, ranges[] = {0, 8, 0};
  uint16_t sums[] = {static_cast<uint16_t>(checksum()), static_cast<uint16_t>(checksum()),
                     static_cast<uint16_t>(checksum())};
  float values[24];
  std::fill(std::begin(values), std::end(values), -1.0f);
  EXPECT_EQ(NetworkAnalogIn(kPort, 2, kTimeout, addresses, codes, ranges, sums, values), 0);
  EXPECT_FLOAT_EQ(values[0], 250.5f);
  // Each module owns eight floats in values, so the single-input module fills one and leaves its
  // other seven alone. The second module starts at index 8.
  EXPECT_EQ(values[1], -1.0f);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(values[8 + i], i, 0.001) << i;
  EXPECT_EQ(NetworkAnalogIn(kPort, 3, kTimeout, addresses, codes, ranges, sums, values), 17);
  codes[1] = 0x3046;  // nobody answers at address 2 as an eight-channel module... the model does
  addresses[1] = 9;   // but no module is at address 9
  // Status 1 reports that a module of the list did not deliver, here because address 9 has nobody
  // to answer.
  EXPECT_EQ(NetworkAnalogIn(kPort, 2, kTimeout, addresses, codes, ranges, sums, values), 1);
}

}  // namespace
