// Serial I/O modules in slots, on a simulated backplane link, with the
// checksum off and on.
#include <cmath>
#include <limits>

#include "sim/serial/slot_serial.h"
#include "slotserial_support.h"

using namespace slotserial_test;

namespace {

// Builds the checksum the tests expect: the character codes added up, the low eight bits written
// as two upper-case hex digits. For ">-03.250" the sum is 0x193, which gives "93". Reading the
// characters as unsigned keeps codes above 0x7F from being added as negative numbers.
std::string sum_of(std::string_view text) {
  unsigned s = 0;
  for (unsigned char c : text) s += c;
  char out[3];
  std::snprintf(out, sizeof out, "%02X", s & 0xFF);
  return out;
}

using Fn = Member;
// Written as "1A" in the commands, and followed there by 'S' and the slot digit.
constexpr uint32_t kAddress = 0x1A;
// Both the simulated module and the Args blocks use this slot; a module in another slot does not
// answer.
constexpr int kSlot = 3;

// The fixture for modules that are reached through an address and a slot. A test plugs a module,
// builds its block with slot_args so that both agree on the slot, and sends it through call.
class Slot5k : public LineTest {
 protected:
  // This does not detach what is already on the line. A test that plugs several codes in turn at
  // the same address therefore calls detach_all before each one, while tests with a single module
  // can skip it.
  std::shared_ptr<sim::SlotSerialModule> plug(uint32_t code, int slot = kSlot) {
    line->clear_faults();
    auto m = std::make_shared<sim::SlotSerialModule>(code, slot);
    line->attach(kAddress, m);
    return m;
  }
  // The slot takes params[7], so further arguments and results of these members start at
  // params[8]. channel goes to params[5], which some members use for an output value or a latch
  // selector instead.
  Args slot_args(uint32_t code, uint32_t channel = 0) {
    Args a = args(kAddress, code, channel);
    a.params[7] = kSlot;
    return a;
  }
  // Passes the echo buffers as well, so both the command and the reply texts can be checked after
  // the call.
  uint16_t call(Fn f, Args& a) { return f(a.params.data(), a.fvalues.data(), a.send.data(), a.reply.data()); }
};

// ---- refused before anything is sent.
struct Refusal {
  const char* name;
  Fn fn;
  uint32_t code, channel;
  uint32_t p8, p9;
  uint16_t status;
};
// Here codes are compared on their low 16 bits: 0x15099 is taken as 0x5099, so it fails on its
// channel with 18 and not on its code with 17. The limits belong to the member as well as the
// module: 5046 refuses channel 7 for SetAlarmMode, and 4046 refuses it for ClearLatchAlarm but
// accepts it for reading a limit.
constexpr Refusal kRefusals[] = {
    {"AnalogIn unknown code", AnalogIn_5K, 0x5040, 0, 0, 0, 17},
    {"AnalogIn 5030 channel 4", AnalogIn_5K, 0x5030, 4, 0, 0, 18},
    {"AnalogIn 5099 channel 8", AnalogIn_5K, 0x5099, 8, 0, 0, 18},
    {"AnalogIn 5075 channel 4", AnalogIn_5K, 0x5075, 4, 0, 0, 18},
    {"AnalogInFsr 5075", AnalogInFsr_5K, 0x5075, 0, 0, 0, 17},
    {"AnalogInHex 6099 channel 8", AnalogInHex_5K, 0x6099, 8, 0, 0, 18},
    {"AnalogInAll 5075", AnalogInAll_5K, 0x5075, 0, 0, 0, 17},
    {"code compared on 16 bits", AnalogIn_5K, 0x15099, 8, 0, 0, 18},
    {"AnalogOut 5040 channel 2", AnalogOut_5K, 0x5040, 2, 0, 0, 18},
    {"AnalogOut 5086 channel 4", AnalogOut_5K, 0x5086, 4, 0, 0, 18},
    {"AnalogOut input module", AnalogOut_5K, 0x5099, 0, 0, 0, 17},
    {"ReadBack 6086 channel 4", AnalogOutReadBack_5K, 0x6086, 4, 0, 0, 18},
    {"AlarmConnect channel 8", SetAlarmConnect_5K, 0x5099, 8, 0, 1, 18},
    {"AlarmConnect slot 10", SetAlarmConnect_5K, 0x5099, 0, 0, 10, 13},
    {"AlarmMode 5046 channel 7", SetAlarmMode_5K, 0x5046, 7, 0, 1, 18},
    {"AlarmMode side 2", SetAlarmMode_5K, 0x5099, 0, 2, 1, 13},
    {"AlarmMode mode 3", SetAlarmMode_5K, 0x5099, 0, 1, 3, 13},
    {"ReadAlarmMode 5075 channel 4", ReadAlarmMode_5K, 0x5075, 4, 0, 0, 18},
    {"LimitRead 4046 channel 8", ReadAlarmLimitValue_5K, 0x4046, 8, 0, 0, 18},
    {"LatchAlarm 4046 channel 7", ClearLatchAlarm_5K, 0x4046, 7, 0, 0, 18},
    {"DigitalOut 5058 has no outputs", DigitalOut_5K, 0x5058, 0, 0, 0, 17},
    {"DigitalOut 5038 value 0x100", DigitalOut_5K, 0x5038, 0x100, 0, 0, 4},
    {"DigitalOut 5096 value 0x40", DigitalOut_5K, 0x5096, 0x40, 0, 0, 4},
    {"DigitalOut 5070 value 0x10", DigitalOut_5K, 0x5070, 0x10, 0, 0, 4},
    {"DigitalBitOut value 2, any code", DigitalBitOut_5K, 0x1234, 2, 0, 0, 4},
    {"DigitalBitOut 5038 bit 8", DigitalBitOut_5K, 0x5038, 1, 8, 0, 18},
    {"DigitalBitOut 4070", DigitalBitOut_5K, 0x4070, 1, 0, 0, 17},
    {"DigitalIn output module", DigitalIn_5K, 0x5079, 0, 0, 0, 17},
    {"ReadBack input module", DigitalOutReadBack_5K, 0x5057, 0, 0, 0, 17},
    {"Latch 5069", DigitalInLatch_5K, 0x5069, 0, 0, 0, 17},
    {"Counter 5058 channel 32", DigitalInCounterRead_5K, 0x5058, 32, 0, 0, 24},
    {"Counter 5070 channel 4", DigitalInCounterRead_5K, 0x5070, 4, 0, 0, 24},
    {"ClearCounter 5035", ClearDigitalInCounter_5K, 0x5035, 0, 0, 0, 17},
    {"ClearLatch 5035", ClearDigitalInLatch_5K, 0x5035, 0, 0, 0, 17},
};

// The line stays empty for the whole table, and the single count at the end shows that none of the
// rows let a command through.
TEST_P(Slot5k, RefusedBeforeSending) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.name);
    Args a = slot_args(c.code, c.channel);
    a.params[8] = c.p8;
    a.params[9] = c.p9;
    a.params[10] = 0;
    EXPECT_EQ(call(c.fn, a), c.status);
    EXPECT_TRUE(a.guards_intact());
  }
  EXPECT_EQ(sent(), 0u);
}

// Commands have fixed-width fields, so a slot, a value or an address that does not fit must be
// refused and not cut. A cut number would still form a valid command, only with another meaning or
// for another module.
TEST_P(Slot5k, SlotAndValuesOutsideTheirFieldsAreRefused) {
  Args a = slot_args(0x5099);
  // The slot is a single digit in the command, so 10 is the first one that has no place.
  a.params[7] = 10;
  EXPECT_EQ(AnalogIn_5K(a.params.data(), a.fvalues.data(), nullptr, nullptr), 4);
  // One value that is no number, one that is infinite and one too wide on each side: "-100.000"
  // needs eight characters where the field has seven.
  const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 1000.0f, -100.0f};
  for (float v : bad) {
    SCOPED_TRACE(v);
    Args o = slot_args(0x5086, 1);
    o.fvalues[0] = v;
    EXPECT_EQ(call(AnalogOut_5K, o), 4);  // "%+07.3f" has room for +99.999
    Args l = slot_args(0x5099, 1);
    // The alarm limit has two decimals and one more digit before the point than the output, so the
    // same values are multiplied by ten to pass its end: -1000 would need "-1000.00", again eight
    // characters.
    l.fvalues[0] = v * 10;
    EXPECT_EQ(call(SetAlarmLimitValue_5K, l), 4);
  }
  Args wide = slot_args(0x5099);
  // 0x100 + 0x1A is 0x11A, whose low eight bits are 0x1A, the address used by the other tests. The
  // same block is then given to three members with different code families, and each must refuse
  // it with 13.
  wide.params[1] = 0x100 + kAddress;  // never cut to another module's address
  EXPECT_EQ(call(AnalogIn_5K, wide), 13);
  wide.params[2] = 0x5033;
  wide.params[8] = 0;
  EXPECT_EQ(call(ReadCounter, wide), 13);
  wide.params[2] = 0x42099;
  EXPECT_EQ(call(AnalogIn_42K, wide), 13);
  EXPECT_EQ(sent(), 0u);
  // A missing parameter block is reported as 13 and must not be read.
  EXPECT_EQ(AnalogIn_5K(nullptr, nullptr, nullptr, nullptr), 13);
}

// ---- commands and round trips through the module.
TEST_P(Slot5k, AnalogInputLeadCharactersAndValues) {
  struct Case { uint32_t code; char lead; };
  for (auto c : {Case{0x5099, '#'}, Case{0x5075, '$'}, Case{0x5030, '#'}, Case{0x6099, '#'}}) {
    SCOPED_TRACE(c.code);
    // Each round plugs a different code at the same address and slot, so the earlier module has to
    // go first.
    line->detach_all();
    auto m = plug(c.code);
    m->set_reading(2, "-03.250");
    Args a = slot_args(c.code, 2);
    EXPECT_EQ(call(AnalogIn_5K, a), 0);
    EXPECT_EQ(last_command(), std::string(1, c.lead) + "1AS3C2");
    EXPECT_FLOAT_EQ(a.fvalues[0], -3.25f);
    EXPECT_STREQ(a.send.data(), (std::string(1, c.lead) + "1AS3C2").c_str());
    // The echoed reply includes the two checksum digits when they are in use, while the echoed
    // command above is the same in both runs.
    std::string reply = ">-03.250";
    if (checksum()) reply += sum_of(reply);
    EXPECT_EQ(std::string(a.reply.data()), reply);
  }
}

// The range marks differ between the two forms. In decimal "-0000" means 19 and "+9999" means 20,
// while in hex they are "8000" and "7FFF". Next to them are ordinary readings, "+0999" and "7FFE",
// which must give status 0 so that the marks are matched exactly and not as a range.
TEST_P(Slot5k, RangeTextsWithAndWithoutChecksum) {
  auto m = plug(0x5099);
  struct Case { const char* text; Fn fn; uint16_t status; float value; uint32_t raw; };
  const Case cases[] = {
      {"-0000", AnalogIn_5K, 19, -0.0f, 0},      {"+9999", AnalogIn_5K, 20, 9999.0f, 0},
      {"+9999", AnalogInFsr_5K, 20, 9999.0f, 0}, {"+0999", AnalogIn_5K, 0, 999.0f, 0},
      {"8000", AnalogInHex_5K, 19, 0.0f, 0x8000}, {"7FFF", AnalogInHex_5K, 20, 0.0f, 0x7FFF},
      {"7FFE", AnalogInHex_5K, 0, 0.0f, 0x7FFE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m->set_reading(1, c.text);
    Args a = slot_args(0x5099, 1);
    EXPECT_EQ(call(c.fn, a), c.status);
    // Compared exactly, which also works for the first row because -0.0 equals 0.0. The hex rows
    // expect the float slot to be 0, as their result goes to params[8].
    EXPECT_EQ(a.fvalues[0], c.value);
    if (c.fn == AnalogInHex_5K) {
      EXPECT_EQ(a.params[8], c.raw);
    }
  }
}

// Reads 4 channels from 5030 and 8 from 5046 and checks that the slot after the last one keeps its
// guard, so a caller's array needs only as many elements as the module has channels.
TEST_P(Slot5k, AllChannelsFillExactlyTheModuleChannels) {
  for (uint32_t code : {0x5030u, 0x5046u}) {
    SCOPED_TRACE(code);
    line->detach_all();
    auto m = plug(code);
    const int n = code == 0x5030 ? 4 : 8;
    // Gives each channel its own reading, from "+00.500" upwards, so that channel c must yield c +
    // 0.5 and a swap of two channels would be seen.
    for (int c = 0; c < n; ++c) m->set_reading(c, "+0" + std::to_string(c) + ".500");
    Args a = slot_args(code);
    EXPECT_EQ(call(AnalogInAll_5K, a), 0);
    EXPECT_EQ(last_command(), "#1AS3");
    for (int c = 0; c < n; ++c) EXPECT_FLOAT_EQ(a.fvalues[c], c + 0.5f);
    EXPECT_EQ(a.fvalues[n], kFloatGuard);
    EXPECT_TRUE(a.guards_intact());
  }
}

// Follows one value, 4.25 on channel 3, from the output through the read-back into the start-up
// memory and out again. The order matters, because each step relies on what the one before left in
// the module.
TEST_P(Slot5k, AnalogOutputRoundTrips) {
  auto m = plug(0x5086);
  Args a = slot_args(0x5086, 3);
  a.fvalues[0] = 4.25f;
  ASSERT_EQ(call(AnalogOut_5K, a), 0);
  EXPECT_EQ(last_command(), "#1AS3C3+04.250");
  EXPECT_DOUBLE_EQ(m->output(3), 4.25);
  Args r = slot_args(0x5086, 3);
  ASSERT_EQ(call(AnalogOutReadBack_5K, r), 0);
  EXPECT_FLOAT_EQ(r.fvalues[0], 4.25f);
  // No value is sent, only '4' after the channel: the module keeps the channel's present output as
  // its start-up value. The value read below is therefore the 4.25 written at the start.
  ASSERT_EQ(call(SetStartUpValue_5K, r), 0);
  EXPECT_EQ(last_command(), "$1AS3C34");
  ASSERT_EQ(call(ReadStartUpValue_5K, r), 0);
  EXPECT_EQ(last_command(), "$1AS3C37");
  EXPECT_FLOAT_EQ(r.fvalues[0], 4.25f);
  ASSERT_EQ(call(ReadConfigurationStatus_5K, r), 0);
  EXPECT_EQ(r.params[8], 0x33u);
  // The expected value is 3: the bits 0x0C, moved down by two places.
  EXPECT_EQ(r.params[9], 0x0Cu >> 2);
}

// One Args block goes through all the alarm members, so each step sets the slots that the next
// member reads. params[8] is the side, where 1 gives the 'H' in the commands, and params[9] is
// first the mode, where 2 gives 'L', and later the slot for the alarm connection.
TEST_P(Slot5k, AlarmSettingsRoundTrip) {
  auto m = plug(0x5099);
  Args a = slot_args(0x5099, 5);
  a.params[8] = 1;
  a.params[9] = 2;
  // This call makes two exchanges, first one that enables the alarm and then one that sets the
  // mode. The last command and the echo both belong to the second.
  ASSERT_EQ(call(SetAlarmMode_5K, a), 0);
  EXPECT_EQ(last_command(), "$1AS3C5AHL");
  EXPECT_STREQ(a.send.data(), "$1AS3C5AHL");  // the enable exchange is not echoed
  EXPECT_TRUE(m->alarm_enabled(5, true));
  EXPECT_EQ(m->alarm_mode(5, true), 'L');
  // A value no mode has, so the 2 checked below must have been stored by the read.
  a.params[9] = 99;
  ASSERT_EQ(call(ReadAlarmMode_5K, a), 0);
  EXPECT_EQ(a.params[9], 2u);

  a.fvalues[0] = -12.5f;
  ASSERT_EQ(call(SetAlarmLimitValue_5K, a), 0);
  EXPECT_EQ(last_command(), "$1AS3C5AHU-012.50");
  a.fvalues[0] = 0;
  ASSERT_EQ(call(ReadAlarmLimitValue_5K, a), 0);
  EXPECT_EQ(last_command(), "$1AS3C5RHU");
  EXPECT_FLOAT_EQ(a.fvalues[0], -12.5f);

  a.params[9] = 2;
  // The connection is made to slot 2 and channel 0xB, which the module keeps as "S2CB".
  a.params[10] = 0xB;
  ASSERT_EQ(call(SetAlarmConnect_5K, a), 0);
  EXPECT_EQ(m->alarm_connection(5, true), "S2CB");
  // 100 is the one accepted number that is not a slot digit: both the slot and the channel are
  // then sent as '*', and the 0xB still in params[10] has no effect.
  a.params[9] = 100;
  ASSERT_EQ(call(SetAlarmConnect_5K, a), 0);
  EXPECT_EQ(last_command(), "$1AS3C5AHCS*C*");

  m->set_alarm_status(5, 1, 0);
  ASSERT_EQ(call(ReadAlarmStatus_5K, a), 0);
  EXPECT_EQ(a.params[8], 1u);
  // params[9] still held 100 from the step before, so the 0 shows that the status read wrote this
  // slot too.
  EXPECT_EQ(a.params[9], 0u);
  a.params[8] = 0;
  ASSERT_EQ(call(ClearLatchAlarm_5K, a), 0);
  EXPECT_EQ(last_command(), "$1AS3C5CL");
}

// SetAlarmMode stops if its first exchange fails. The silence gives 100 in place of the usual 15,
// and the count of one command shows that the mode was not sent after it, so a caller can tell
// that the alarm was never enabled.
TEST_P(Slot5k, FailedEnableExchangeIs100) {
  plug(0x5099);
  line->fault_next(sim::ReplyFault::silence());
  Args a = slot_args(0x5099, 0);
  a.params[4] = 1;
  a.params[8] = 0;
  a.params[9] = 1;
  EXPECT_EQ(call(SetAlarmMode_5K, a), 100);
  EXPECT_EQ(sent(), 1u);
}

// A full write of value, followed by a write that turns bit off, with the exact command for each.
struct DigitalCase {
  uint32_t code;
  uint32_t value;
  const char* out_command;
  uint32_t bit;
  const char* bit_command;
};
// Most codes send "00" and the value, and then '1', the bit digit and "00". 5071 and 5073 use '@',
// send the value alone and write the bit as two hex digits after "SC", so bit 31 is "1F". Each
// chosen bit is on in its value, so that turning it off makes a visible difference.
constexpr DigitalCase kDigitalOut[] = {
    {0x5079, 0xBEEF, "#1AS300BEEF", 15, "#1AS31F00"},
    {0x5038, 0xA5, "#1AS300A5", 7, "#1AS31700"},
    {0x5096, 0x2A, "#1AS3002A", 5, "#1AS31500"},
    {0x5070, 0x9, "#1AS30009", 3, "#1AS31300"},
    {0x5071, 0x9234, "@1AS39234", 15, "@1AS3SC0F0"},
    {0x5073, 0x89ABCDEF, "@1AS389ABCDEF", 31, "@1AS3SC1F0"},
};

TEST_P(Slot5k, DigitalOutputsRoundTrip) {
  for (const auto& c : kDigitalOut) {
    SCOPED_TRACE(c.out_command);
    line->detach_all();
    auto m = plug(c.code);
    Args a = slot_args(c.code, c.value);
    ASSERT_EQ(call(DigitalOut_5K, a), 0);
    EXPECT_EQ(last_command(), c.out_command);
    EXPECT_EQ(m->outputs(), c.value);
    // Here params[5] is the bit's new value, 0 for off, and params[8] is the bit number.
    Args b = slot_args(c.code, 0);
    b.params[8] = c.bit;
    ASSERT_EQ(call(DigitalBitOut_5K, b), 0);
    EXPECT_EQ(last_command(), c.bit_command);
    // Starts from 0xFFFF so that the result must come from the reply. For 5079 that is 0xBEEF
    // without bit 15, which is 0x3EEF.
    Args r = slot_args(c.code, 0xFFFF);
    ASSERT_EQ(call(DigitalOutReadBack_5K, r), 0);
    EXPECT_EQ(r.params[5], c.value & ~(1u << c.bit));
  }
}

// Checks both latches. The high latch holds the channels that were on; the inputs are then turned
// off, and the low latch, read with params[5] at 0, must show the same channels because these are
// the ones that dropped. After the clear it reads 0.
TEST_P(Slot5k, DigitalInputsLatchesAndCounters) {
  struct Case { uint32_t code; uint32_t levels; int counter; };
  for (auto c : {Case{0x5058, 0x80000001, 31}, Case{0x5057, 0x8001, 15}, Case{0x5038, 0x81, 7},
                 Case{0x5070, 0x9, 3}, Case{0x5080, 0x81, 7}}) {
    SCOPED_TRACE(c.code);
    line->detach_all();
    auto m = plug(c.code);
    m->set_inputs(c.levels);
    Args a = slot_args(c.code);
    ASSERT_EQ(call(DigitalIn_5K, a), 0);
    EXPECT_EQ(a.params[5], c.levels);
    a.params[5] = 1;
    ASSERT_EQ(call(DigitalInLatch_5K, a), 0);
    EXPECT_EQ(a.params[8], c.levels);
    m->set_inputs(0);
    a.params[5] = 0;
    ASSERT_EQ(call(DigitalInLatch_5K, a), 0);
    EXPECT_EQ(a.params[8], c.levels);
    ASSERT_EQ(call(ClearDigitalInLatch_5K, a), 0);
    ASSERT_EQ(call(DigitalInLatch_5K, a), 0);
    EXPECT_EQ(a.params[8], 0u);

    m->set_counter(c.counter, 54321);
    Args k = slot_args(c.code, static_cast<uint32_t>(c.counter));
    ASSERT_EQ(call(DigitalInCounterRead_5K, k), 0);
    EXPECT_EQ(k.params[8], 54321u);
    // Only 5058 has more than 16 channels, so only its channel is written with two digits, 31 as
    // "1F". The others use the one hex digit picked from the string.
    EXPECT_EQ(last_command(), c.code == 0x5058 ? "#1AS3C1F" : "#1AS3C" + std::string(1, "0123456789ABCDEF"[c.counter]));
    ASSERT_EQ(call(ClearDigitalInCounter_5K, k), 0);
    EXPECT_EQ(m->counter(c.counter), 0u);
  }
}

// ---- replies of the wrong length or lead, long and short.
struct LengthCase {
  const char* name;
  Fn fn;
  uint32_t code;
  size_t length;  // the reply's data length (without checksum digits)
  size_t also = 0;  // a second accepted length
};
// The all-channel lengths follow from the fields: one lead character and seven characters per
// channel make 1 + 4 * 7 = 29 for 5030 and 1 + 8 * 7 = 57 for 5099. Both also accept one character
// more.
constexpr LengthCase kLengths[] = {
    {"AnalogOut", AnalogOut_5K, 0x5086, 1},
    {"ReadConfigurationStatus", ReadConfigurationStatus_5K, 0x5086, 7},
    {"SetStartUpValue", SetStartUpValue_5K, 0x5086, 3},
    {"ReadStartUpValue", ReadStartUpValue_5K, 0x5086, 9},
    {"ReadAlarmMode", ReadAlarmMode_5K, 0x5099, 4},
    {"ReadAlarmLimitValue", ReadAlarmLimitValue_5K, 0x5099, 10},
    {"ReadAlarmStatus", ReadAlarmStatus_5K, 0x5099, 5},
    {"AnalogInHex", AnalogInHex_5K, 0x5099, 5},
    {"DigitalOut", DigitalOut_5K, 0x5038, 1},
    {"DigitalOutReadBack 5038", DigitalOutReadBack_5K, 0x5038, 9},
    {"DigitalOutReadBack 5073", DigitalOutReadBack_5K, 0x5073, 11},
    {"DigitalIn 5058", DigitalIn_5K, 0x5058, 11},
    {"DigitalIn 5057", DigitalIn_5K, 0x5057, 9},
    {"DigitalInLatch 5058", DigitalInLatch_5K, 0x5058, 9},
    {"DigitalInLatch 5057", DigitalInLatch_5K, 0x5057, 7},
    {"DigitalInCounterRead", DigitalInCounterRead_5K, 0x5057, 8},
    {"AnalogInAll 5030", AnalogInAll_5K, 0x5030, 29, 30},
    {"AnalogInAll 5099", AnalogInAll_5K, 0x5099, 57, 58},
};

// Offers each member its right length and several wrong ones. The length two above the right one
// equals a reply with checksum digits still attached, which must not pass in either run.
TEST_P(Slot5k, AcceptedReplyLengthsOnly) {
  for (const auto& c : kLengths) {
    SCOPED_TRACE(c.name);
    line->detach_all();
    // The hex reader needs four plain digits, the other rows a decimal text; with the wrong form
    // the right length would fail as well.
    plug(c.code)->set_reading(0, c.fn == AnalogInHex_5K ? "1234" : "+00.000");
    for (size_t len : {c.length, c.length - 1, c.length + 1, c.length + 2, size_t{250}}) {
      if (len == 0) continue;  // no reply is shorter than its lead
      SCOPED_TRACE(len);
      line->fault_next(sim::ReplyFault::sized(len));
      Args a = slot_args(c.code);
      a.fvalues[0] = 7.0f;
      uint16_t st = call(c.fn, a);
      if (len == c.length || len == c.also) {
        EXPECT_EQ(st, 0);
      } else if (len == 250 && checksum()) {
        EXPECT_EQ(st, 1);  // 252 characters: longer than any reply may be
      } else {
        EXPECT_EQ(st, 12);
        EXPECT_EQ(a.fvalues[1], kFloatGuard);
      }
      EXPECT_TRUE(a.guards_intact());
    }
  }
}

// Sends texts that are wrong in the lead, in a digit or by extra characters after a good number,
// and also an empty one, which counts as a bad reply (12) and not as silence (15). The same text
// is tried on an analog and a digital read.
TEST_P(Slot5k, WrongLeadAndGarbledRepliesGiveNoValues) {
  struct Reply { const char* text; };
  auto scripted = std::make_shared<sim::SlotSerialModule>(0x5099, kSlot);
  (void)scripted;
  for (const char* text : {"?1A", "!1A+01.000", ">", ">+0x.000", ">+01.000junk", ""}) {
    SCOPED_TRACE(text);
    line->detach_all();
    // Gives the same stored text to whatever is asked, so one object serves both members below.
    struct Fixed : sim::LineModule {
      std::string t;
      std::optional<std::string> answer(std::string_view) override { return t; }
    };
    auto f = std::make_shared<Fixed>();
    f->t = text;
    line->attach(kAddress, f);
    Args a = slot_args(0x5099, 0);
    // A non-zero start value shows that a failed read resets the result to 0 and does not leave
    // the caller's old number in place. The digital read does the same with its 0xAB.
    a.fvalues[0] = 7.0f;
    EXPECT_EQ(call(AnalogIn_5K, a), 12);
    EXPECT_EQ(a.fvalues[0], 0.0f);
    Args d = slot_args(0x5038, 0xAB);
    EXPECT_EQ(call(DigitalIn_5K, d), 12);
    EXPECT_EQ(d.params[5], 0u);
  }
}

// The module has the right address but sits in slot 4, so the command for slot 3 gets no answer
// and the call runs into its time-out. params[4] is small to keep that wait short.
TEST_P(Slot5k, AnotherSlotStaysSilent) {
  plug(0x5099, 4);
  Args a = slot_args(0x5099, 0);
  a.params[4] = 1;
  EXPECT_EQ(call(AnalogIn_5K, a), 15);
}

// Gives each Slot5k test both checksum settings, including the ones defined below this line.
INSTANTIATE_TEST_SUITE_P(Framing, Slot5k, ::testing::Bool(), checksum_name);

}  // namespace

namespace {

// The numbers after the codes are the largest accepted channel or bit, the params index where it
// differs from 5, and the status for one more where it differs from 18. The bit number is in
// params[8] because params[5] holds the bit value. 5046 is accepted up to channel 7 for reading
// but only up to 6 for setting or clearing its alarms.
const Limits kLimits[] = {
    {"AnalogIn", AnalogIn_5K, {0x5030, 0x5075}, 3},
    {"AnalogIn", AnalogIn_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"AnalogInFsr", AnalogInFsr_5K, {0x5030}, 3},
    {"AnalogInFsr", AnalogInFsr_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"AnalogInHex", AnalogInHex_5K, {0x5030}, 3},
    {"AnalogInHex", AnalogInHex_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"AnalogOut", AnalogOut_5K, {0x5040, 0x5081}, 1},
    {"AnalogOut", AnalogOut_5K, {0x5086, 0x6086}, 3},
    {"AnalogOutReadBack", AnalogOutReadBack_5K, {0x5040, 0x5081}, 1},
    {"AnalogOutReadBack", AnalogOutReadBack_5K, {0x5086, 0x6086}, 3},
    {"ReadConfigurationStatus", ReadConfigurationStatus_5K, {0x5040, 0x5081}, 1},
    {"SetStartUpValue", SetStartUpValue_5K, {0x5086, 0x6086}, 3},
    {"ReadStartUpValue", ReadStartUpValue_5K, {0x5081}, 1},
    {"SetAlarmConnect", SetAlarmConnect_5K, {0x5030}, 3},
    {"SetAlarmConnect", SetAlarmConnect_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"ReadAlarmMode", ReadAlarmMode_5K, {0x5030, 0x5075}, 3},
    {"ReadAlarmMode", ReadAlarmMode_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"SetAlarmMode", SetAlarmMode_5K, {0x5030}, 3},
    {"SetAlarmMode", SetAlarmMode_5K, {0x5099, 0x6099}, 7},
    {"SetAlarmMode", SetAlarmMode_5K, {0x5046}, 6},
    {"SetAlarmLimitValue", SetAlarmLimitValue_5K, {0x5046}, 6},
    {"ReadAlarmLimitValue", ReadAlarmLimitValue_5K, {0x4046, 0x5099, 0x5046, 0x6099}, 7},
    {"ReadAlarmLimitValue", ReadAlarmLimitValue_5K, {0x5030, 0x5075}, 3},
    {"ClearLatchAlarm", ClearLatchAlarm_5K, {0x4030, 0x5030}, 3},
    {"ClearLatchAlarm", ClearLatchAlarm_5K, {0x4046, 0x5046}, 6},
    {"ClearLatchAlarm", ClearLatchAlarm_5K, {0x5099, 0x6099}, 7},
    {"ReadAlarmStatus", ReadAlarmStatus_5K, {0x5030, 0x5075}, 3},
    {"ReadAlarmStatus", ReadAlarmStatus_5K, {0x5099, 0x5046, 0x6099}, 7},
    {"DigitalBitOut", DigitalBitOut_5K, {0x5079, 0x5024, 0x5048, 0x5088, 0x5071}, 15, 8},
    {"DigitalBitOut", DigitalBitOut_5K, {0x5073, 0x6073}, 31, 8},
    {"DigitalBitOut", DigitalBitOut_5K, {0x5038, 0x5064, 0x5053, 0x5041, 0x5015, 0x5009, 0x5026, 0x5069}, 7, 8},
    {"DigitalBitOut", DigitalBitOut_5K, {0x5096}, 5, 8},
    {"DigitalBitOut", DigitalBitOut_5K, {0x5070}, 3, 8},
    {"DigitalInCounterRead", DigitalInCounterRead_5K, {0x5058, 0x6058}, 31, 5, 24},
    {"DigitalInCounterRead", DigitalInCounterRead_5K, {0x5057, 0x5078, 0x5074}, 15, 5, 24},
    {"DigitalInCounterRead", DigitalInCounterRead_5K, {0x5080, 0x5038, 0x5064, 0x5035}, 7, 5, 24},
    {"DigitalInCounterRead", DigitalInCounterRead_5K, {0x5070}, 3, 5, 24},
    {"ClearDigitalInCounter", ClearDigitalInCounter_5K, {0x5058, 0x6058}, 31, 5, 24},
    {"ClearDigitalInCounter", ClearDigitalInCounter_5K, {0x5080, 0x5038, 0x5064}, 7, 5, 24},
};

TEST_P(Slot5k, AcceptedCodesAndLargestChannels) {
  // The fixed inputs are chosen to fit all the members in the table at once: side 0, and a 1 in
  // params[9] that is valid both as an alarm mode and as a slot to connect to.
  expect_limits(kLimits, kAddress, [](Args& a) {
    a.params[7] = kSlot;
    a.params[8] = 0;
    a.params[9] = 1;
    a.params[10] = 0;
    if (a.params[5] == 0) a.params[5] = 1;  // bit value of DigitalBitOut
    a.fvalues[0] = 1.0f;
  });
}

// The digital members that switch on the code accept exactly their table.
TEST_P(Slot5k, DigitalCodeSets) {
  struct Set { Member fn; std::initializer_list<uint32_t> codes; };
  // The lists differ on purpose between related members: 4096 can be read back but not written,
  // 5069 has inputs but no latch, and 5035 has a latch that can be read but not cleared.
  const Set sets[] = {
      {DigitalOut_5K, {0x5079, 0x5024, 0x5048, 0x5088, 0x5071, 0x5073, 0x6073, 0x5038, 0x5064, 0x5053, 0x5041,
                       0x5015, 0x5009, 0x5026, 0x5069, 0x5096, 0x5070, 0x4070}},
      {DigitalOutReadBack_5K, {0x5079, 0x5024, 0x5048, 0x5088, 0x5071, 0x5073, 0x6073, 0x5038, 0x5064, 0x5053,
                               0x5041, 0x5015, 0x5009, 0x5026, 0x5069, 0x5096, 0x5070, 0x4070, 0x4096}},
      {DigitalIn_5K, {0x5024, 0x5071, 0x5038, 0x5064, 0x5069, 0x5070, 0x5058, 0x6058, 0x5057, 0x5078, 0x5074,
                      0x5080, 0x5035}},
      {DigitalInLatch_5K, {0x5038, 0x5064, 0x5070, 0x5058, 0x6058, 0x5057, 0x5078, 0x5074, 0x5080, 0x5035}},
      {ClearDigitalInLatch_5K, {0x5058, 0x5057, 0x5078, 0x5080, 0x5074, 0x5038, 0x5064, 0x5070, 0x6058}},
  };
  for (const auto& s : sets) {
    for (uint32_t code = 0x4000; code < 0x7000; ++code) {
      bool member = std::find(s.codes.begin(), s.codes.end(), code) != s.codes.end();
      // Listed codes are always tried. Of the rest, only those ending in 0x58 and the multiples of
      // 97 are, which keeps the run over 0x3000 codes short.
      if (!member && (code & 0xFF) != 0x58 && code % 97 != 0) continue;  // a sample of the others
      SCOPED_TRACE(code);
      Args a = slot_args(code, 0);
      // Nothing is plugged, so with no waiting time an accepted code returns 15 at once, after its
      // command has been handed to the line.
      a.params[4] = 0;
      size_t before = sent();
      uint16_t st = call(s.fn, a);
      if (member) {
        EXPECT_EQ(st, 15);
        // Waits until the command has been counted, so that it can't turn up later in the count of
        // a code that must send nothing.
        EXPECT_TRUE(line->wait_commands(before + 1));
      } else {
        EXPECT_EQ(st, 17);
        EXPECT_EQ(sent(), before);
      }
    }
  }
}

}  // namespace
