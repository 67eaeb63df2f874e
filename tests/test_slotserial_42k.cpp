// 42000-series modules on a simulated line, with the checksum off and on.
#include <cmath>
#include <limits>

#include "sim/serial/series42k.h"
#include "slotserial_support.h"

using namespace slotserial_test;

namespace {

using Fn = Member;
// In the expected commands this address appears as the two upper-case hex digits "2B", right after
// the lead character.
constexpr uint32_t kAddress = 0x2B;

// Each test plugs a simulated module, fills an Args block, runs one member through call and then
// checks the status, the text that went out and the output slots. The checks hold with the
// checksum on as well, because last_command is compared without checksum digits in both runs.
class Series42k : public LineTest {
 protected:
  // Detaching first means a loop can plug one code after another at the same address and only the
  // newest module answers. Clearing the faults keeps a fault left over from an earlier step from
  // spoiling the next reply. The returned pointer is the attached module itself, so readings and
  // inputs can still be changed after plugging.
  std::shared_ptr<sim::Series42kModule> plug(uint32_t code) {
    line->detach_all();
    line->clear_faults();
    auto m = std::make_shared<sim::Series42kModule>(code);
    line->attach(kAddress, m);
    return m;
  }
  // The four buffers go in the order parameters, float values, command echo, reply echo. Args is
  // passed by reference because results come back in the same slots that carried the inputs, so a
  // test that reuses a block has to reset those slots.
  uint16_t call(Fn f, Args& a) { return f(a.params.data(), a.fvalues.data(), a.send.data(), a.reply.data()); }
};

// One call that must fail on its arguments alone. p5, p7 and p8 go to params[5], params[7] and
// params[8], and value goes to fvalues[0]; what each slot means depends on the member, for example
// params[5] is a channel for AnalogOut but the output value for DigitalOut.
struct Refusal {
  const char* name;
  Fn fn;
  uint32_t code, p5, p7, p8;
  float value;
  uint16_t status;
};
// NaN compares false with everything, so a limit check that only asks whether a value is too large
// or too small lets it pass. The rows using it make sure the output members refuse it explicitly.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Most channel rows use the first number past the end: 42030 has channels 0 to 3, so 4 gives 18.
// Code 0x2099 equals 0x42099 in its low 16 bits and still gives 17, so the code is compared in
// full. DigitalBitOut with value 2 gives 4 even for the code 0x99999, so the value is checked
// before the code. A bad read-back channel gives 13, not 18.
const Refusal kRefusals[] = {
    {"AnalogIn 42030 channel 4", AnalogIn_42K, 0x42030, 4, 0, 0, 0, 18},
    {"AnalogIn 42099 channel 21", AnalogIn_42K, 0x42099, 21, 0, 0, 0, 18},
    {"AnalogIn 42084", AnalogIn_42K, 0x42084, 0, 0, 0, 0, 17},
    {"AnalogIn code on 32 bits", AnalogIn_42K, 0x2099, 0, 0, 0, 0, 17},
    {"AnalogInFsr 64084", AnalogInFsr_42K, 0x64084, 0, 0, 0, 0, 17},
    {"AnalogInHex 42067 channel 3", AnalogInHex_42K, 0x42067, 3, 0, 0, 0, 18},
    {"AnalogInAll format 3", AnalogInAll_42K, 0x42099, 0, 3, 0, 0, 13},
    {"AnalogInAll format -1", AnalogInAll_42K, 0x42099, 0, 0xFF, 0, 0, 13},
    {"AnalogOut 42040 channel 3", AnalogOut_42K, 0x42040, 3, 0, 0, 1, 18},
    {"AnalogOut NaN", AnalogOut_42K, 0x42090, 0, 0, 0, kNaN, 4},
    {"AnalogOut 42040 100.0", AnalogOut_42K, 0x42040, 0, 0, 0, 100.0f, 4},
    {"AnalogOut 42090 negative", AnalogOut_42K, 0x42090, 0, 0, 0, -1.0f, 4},
    {"AnalogOut 42047 100.0", AnalogOut_42K, 0x42047, 0, 0, 0, 100.0f, 4},
    {"AnalogOut 42067 infinity", AnalogOut_42K, 0x42067, 0, 0, 0, INFINITY, 4},
    {"AnalogOutHex 42040 0x1000", AnalogOutHex_42K, 0x42040, 0, 0x1000, 0, 0, 4},
    {"AnalogOutHex 42081 0x10000", AnalogOutHex_42K, 0x42081, 0, 0x10000, 0, 0, 4},
    {"AnalogOutHex 42090 channel 8", AnalogOutHex_42K, 0x42090, 8, 0, 0, 0, 18},
    {"AnalogOutFsr 1000", AnalogOutFsr_42K, 0x42090, 0, 0, 0, 1000.0f, 4},
    {"AnalogOutFsr NaN", AnalogOutFsr_42K, 0x42090, 0, 0, 0, kNaN, 4},
    {"AnalogOutFsr 42040 channel 3", AnalogOutFsr_42K, 0x42040, 3, 0, 0, 1, 18},
    {"ReadBack type 2", AnalogOutReadBack_42K, 0x42090, 2, 0, 0, 0, 13},
    {"ReadBack channel 8", AnalogOutReadBack_42K, 0x42090, 0, 8, 0, 0, 13},
    {"ReadBackHex 42086", AnalogOutReadBackHex_42K, 0x42086, 0, 0, 0, 0, 17},
    {"ReadBackFsr 42047", AnalogOutReadBackFsr_42K, 0x42047, 0, 0, 0, 0, 17},
    {"Configuration channel 4", ReadConfigurationStatus_42K, 0x42086, 4, 0, 0, 0, 18},
    {"StartUp 42040", SetStartUpValue_42K, 0x42040, 0, 0, 0, 0, 17},
    {"DigitalOut 42038 0x100", DigitalOut_42K, 0x42038, 0x100, 0, 0, 0, 4},
    {"DigitalOut 42096 0x40", DigitalOut_42K, 0x42096, 0x40, 0, 0, 0, 4},
    {"DigitalOut input module", DigitalOut_42K, 0x42058, 1, 0, 0, 0, 17},
    {"DigitalBitOut value 2", DigitalBitOut_42K, 0x99999, 0, 0, 2, 0, 4},
    {"DigitalBitOut 42079 bit 16", DigitalBitOut_42K, 0x42079, 0, 16, 1, 0, 18},
    {"DigitalOutReadBack 42048", DigitalOutReadBack_42K, 0x42048, 0, 0, 0, 0, 17},
    {"DigitalIn output module", DigitalIn_42K, 0x42079, 0, 0, 0, 0, 17},
    {"DigitalInLatch output module", DigitalInLatch_42K, 0x42053, 0, 0, 0, 0, 17},
    {"Counter 42058 channel 32", DigitalInCounterRead_42K, 0x42058, 32, 0, 0, 0, 24},
    {"Counter 42070 channel 4", ClearDigitalInCounter_42K, 0x42070, 4, 0, 0, 0, 24},
};

// No module is plugged here, so a row that got past its check would also put a command on the
// line. The count is compared once after the loop and covers the whole table.
TEST_P(Series42k, RefusedBeforeSending) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.name);
    Args a = args(kAddress, c.code, c.p5);
    a.params[7] = c.p7;
    a.params[8] = c.p8;
    a.fvalues[0] = c.value;
    EXPECT_EQ(call(c.fn, a), c.status);
    // Even a refused call must leave the guard values around the buffers alone.
    EXPECT_TRUE(a.guards_intact());
  }
  EXPECT_EQ(sent(), 0u);
}

// Channels above 9 do not switch to letters: the digit is the character '0' plus the channel, so
// 12 becomes 0x30 + 12 = 0x3C, which is '<'. The rest of the test uses channel 0 and feeds it the
// two range marks, "-0000" for 19 and "+9999" for 20, through the decimal and the hex readers.
TEST_P(Series42k, ChannelDigitAndReading) {
  auto m = plug(0x42099);
  m->set_reading(12, "+12.750");
  Args a = args(kAddress, 0x42099, 12);
  ASSERT_EQ(call(AnalogIn_42K, a), 0);
  EXPECT_EQ(last_command(), "#2B<");  // channel 12 is '0' + 12
  EXPECT_FLOAT_EQ(a.fvalues[0], 12.75f);
  m->set_reading(0, "-0000");
  // The same Args block is used from here on, so the channel must move to 0, where the following
  // readings are set.
  a.params[5] = 0;
  EXPECT_EQ(call(AnalogIn_42K, a), 19);
  m->set_reading(0, "+9999");
  EXPECT_EQ(call(AnalogInFsr_42K, a), 20);
  m->set_reading(0, "1A2B");
  EXPECT_EQ(call(AnalogInHex_42K, a), 0);
  EXPECT_EQ(a.params[7], 0x1A2Bu);
  m->set_reading(0, "-0000");
  EXPECT_EQ(call(AnalogInHex_42K, a), 19);
  EXPECT_EQ(a.params[7], 0u);
  m->set_reading(0, "+9999");
  EXPECT_EQ(call(AnalogInHex_42K, a), 20);
  // A range status does not suppress the raw value: the digits of the mark are stored as hex, so
  // "+9999" gives 0x9999 together with status 20.
  EXPECT_EQ(a.params[7], 0x9999u);
}

// Covers the all-channel read in decimal (format 0) and hex (format 2). A range mark in one field
// gives a non-zero status, yet the values of the other channels are still delivered, so a caller
// can't treat 19 or 20 as "no data".
TEST_P(Series42k, AllChannelsDecimalAndHex) {
  auto m = plug(0x42030);
  const char* fields[] = {"+01.000", "-02.500", "+03.000", "-0000.0"};
  for (int c = 0; c < 4; ++c) m->set_reading(c, fields[c]);
  Args a = args(kAddress, 0x42030);
  a.params[7] = 0;
  EXPECT_EQ(call(AnalogInAll_42K, a), 19);
  EXPECT_EQ(last_command(), "#2B");
  EXPECT_FLOAT_EQ(a.fvalues[0], 1.0f);
  EXPECT_FLOAT_EQ(a.fvalues[1], -2.5f);
  EXPECT_FLOAT_EQ(a.fvalues[2], 3.0f);
  // The under-range field "-0000.0" is stored as -9999, not as zero, which keeps it apart from a
  // true reading of 0.
  EXPECT_FLOAT_EQ(a.fvalues[3], -9999.0f);
  EXPECT_EQ(a.fvalues[4], kFloatGuard);

  auto h = plug(0x42046);
  // Signed fields have five characters and plain ones four, so the reader has to find each field's
  // width from its first character. Fixed steps of four or five would lose their place in this
  // mix.
  const char* hex[] = {"-0000", "+9999", "0ABC", "+0010", "-0010", "7FFF", "0000", "1234"};
  for (int c = 0; c < 8; ++c) h->set_reading(c, hex[c]);
  Args b = args(kAddress, 0x42046);
  b.params[7] = 2;
  EXPECT_EQ(call(AnalogInAll_42K, b), 20);  // the last range code
  // "-0000" becomes 32768 and "+9999" becomes 0x7FFF. A signed field is a sign and a hex
  // magnitude, so "-0010" is minus 16, stored in 32 bits as 0xFFFFFFF0.
  const uint32_t want[] = {32768, 0x7FFF, 0xABC, 0x10, 0xFFFFFFF0u, 0x7FFF, 0, 0x1234};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(b.params[8 + c], want[c]) << c;
  // Eight channels fill params[8] to params[15], so params[16] is the first slot that must stay
  // untouched.
  EXPECT_EQ(b.params[16], kGuard);

  auto p = plug(0x42056);  // plain four-digit fields only
  for (int c = 0; c < 7; ++c) p->set_reading(c, "00" + std::to_string(10 + c));
  Args q = args(kAddress, 0x42056);
  q.params[7] = 2;
  EXPECT_EQ(call(AnalogInAll_42K, q), 0);
  // Seven channels are set to "0010" up to "0016". The last one, channel 6, lands in params[14] as
  // 0x16, and params[15] must still hold its guard.
  EXPECT_EQ(q.params[8 + 6], 0x16u);
  EXPECT_EQ(q.params[15], kGuard);
}

// The reply is checked as a whole before anything is stored. Several of these texts begin with a
// perfectly readable field, such as "+01.000", yet even the first slot must keep its guard value.
// The hex texts hold six and five four-digit fields, where this module has four channels.
TEST_P(Series42k, AllChannelsNeverStoreMoreThanTheModuleHas) {
  auto m = plug(0x42030);
  // Eight fields from a four-channel module, and a reply without its lead.
  for (const char* text : {">+01.000+02.000+03.000+04.000+05.000+06.000+07.000+08.000", "+01.000+02.000",
                           ">", ">+01.0x0", ">123412341234123412341234", ">12341234123412341234"}) {
    SCOPED_TRACE(text);
    line->detach_all();
    struct Fixed : sim::LineModule {
      std::string t;
      std::optional<std::string> answer(std::string_view) override { return t; }
    };
    auto f = std::make_shared<Fixed>();
    f->t = text;
    line->attach(kAddress, f);
    for (uint32_t format : {0u, 2u}) {
      if (format == 0 && std::string(text).starts_with(">1234")) continue;  // one long decimal field
      Args a = args(kAddress, 0x42030);
      a.params[7] = format;
      EXPECT_EQ(call(AnalogInAll_42K, a), 12);
      EXPECT_EQ(a.fvalues[0], kFloatGuard);
      EXPECT_EQ(a.params[8], kGuard);
      EXPECT_TRUE(a.guards_intact());
    }
  }
}

// One write and the read that must confirm it: out sends value to channel and must produce
// command, then back must return read. read differs from value where the text field drops
// decimals.
struct OutCase {
  uint32_t code, channel;
  float value;
  Fn out;
  const char* command;
  Fn back;
  float read;
};
// The rows cover the different field layouts: with and without a sign, without a channel digit
// (42047), and with the "$2B7" form (42067). Decimals beyond the field are cut, not rounded:
// 7.8789 goes out as "07.878" and 50.259 as "+050.25", and the read-back shows the same cut
// values.
const OutCase kOutputs[] = {
    {0x42040, 2, 5.25f, AnalogOut_42K, "#2B205.250", AnalogOutReadBack_42K, 5.25f},
    {0x42086, 3, 12.5f, AnalogOut_42K, "#2B3+12.500", AnalogOutReadBack_42K, 12.5f},
    {0x42090, 7, 9.999f, AnalogOut_42K, "#2B7+09.999", AnalogOutReadBack_42K, 9.999f},
    {0x42047, 0, 7.8789f, AnalogOut_42K, "#2B07.878", AnalogOutReadBack_42K, 7.878f},
    {0x42067, 0, -1.5f, AnalogOut_42K, "$2B7-01.500", AnalogOutReadBack_42K, -1.5f},
    {0x42081, 1, 50.259f, AnalogOutFsr_42K, "#2B1+050.25", AnalogOutReadBackFsr_42K, 50.25f},
};

// The channel sits in params[5] for the write but in params[7] for the read-back, where params[5]
// selects the read-back type instead. A fresh Args block for the read makes sure the value comes
// from the module and is not left over from the write.
TEST_P(Series42k, AnalogOutputsRoundTrip) {
  for (const auto& c : kOutputs) {
    SCOPED_TRACE(c.command);
    plug(c.code);
    Args a = args(kAddress, c.code, c.channel);
    a.fvalues[0] = c.value;
    ASSERT_EQ(call(c.out, a), 0);
    EXPECT_EQ(last_command(), c.command);
    Args r = args(kAddress, c.code, 0);
    r.params[7] = c.channel;
    ASSERT_EQ(call(c.back, r), 0);
    EXPECT_FLOAT_EQ(r.fvalues[0], c.read);
  }
}

// First raw output codes, then the start-up value and the configuration status, which depend on an
// output having been written before.
TEST_P(Series42k, RawOutputsStartUpAndConfiguration) {
  struct Case { uint32_t code, value; const char* command; };
  // The digit count depends on the module: 42040 sends three digits without a sign, 42090 sends a
  // '+' and leaves 0xABC at three digits but uses four for 0xABCD, and 64090 pads 0x12 to "+0012".
  for (auto c : {Case{0x42040, 0xABC, "#2B1ABC"}, Case{0x42090, 0xABC, "#2B1+ABC"}, Case{0x42090, 0xABCD, "#2B1+ABCD"},
                 Case{0x64090, 0x12, "#2B1+0012"}}) {
    SCOPED_TRACE(c.command);
    auto m = plug(c.code);
    Args a = args(kAddress, c.code, 1);
    a.params[7] = c.value;
    ASSERT_EQ(call(AnalogOutHex_42K, a), 0);
    EXPECT_EQ(last_command(), c.command);
    Args r = args(kAddress, c.code, 1);  // read-back type 1
    r.params[7] = 1;
    // The raw read-back is checked for 42040 only. Its command carries '8' for type 1 followed by
    // the channel, and the value comes back in params[9].
    if (c.code == 0x42040) {
      ASSERT_EQ(call(AnalogOutReadBackHex_42K, r), 0);
      EXPECT_EQ(last_command(), "$2B81");
      EXPECT_EQ(r.params[9], c.value);
    }
  }
  auto m = plug(0x42086);
  Args a = args(kAddress, 0x42086, 2);
  a.fvalues[0] = 3.5f;
  ASSERT_EQ(call(AnalogOut_42K, a), 0);
  // The command "$2B42" holds only the '4' and the channel, no value: the module stores whatever
  // the channel is putting out. The AnalogOut call above must therefore come first.
  ASSERT_EQ(call(SetStartUpValue_42K, a), 0);
  EXPECT_EQ(last_command(), "$2B42");
  EXPECT_DOUBLE_EQ(m->start_up(2), 3.5);
  // Cleared so that the 3.5 checked below can only come from the reply.
  a.fvalues[0] = 0;
  ASSERT_EQ(call(ReadStartUpValue_42K, a), 0);
  EXPECT_EQ(last_command(), "$2B72");
  EXPECT_FLOAT_EQ(a.fvalues[0], 3.5f);
  ASSERT_EQ(call(ReadConfigurationStatus_42K, a), 0);
  EXPECT_EQ(last_command(), "$2B2");
  EXPECT_EQ(a.params[8], 0x30u);
  EXPECT_EQ(a.params[9], 0x0Cu >> 2);
}

// A full write of value, then a single-bit write that turns bit on, each with the exact command
// expected.
struct DigitalCase {
  uint32_t code, value;
  const char* out_command;
  uint32_t bit;
  const char* bit_command;
};
// The value is padded to the module's output width, from eight hex digits for 42073 down to one
// for 42070. A bit is addressed by a group letter for each eight bits and a digit inside the
// group: bit 26 is 26 / 8 = 3, letter 'D', and 26 % 8 = 2, which gives "D2" and then "01" for on.
constexpr DigitalCase kDigital[] = {
    {0x42073, 0x12345678, "@2B12345678", 26, "#2BD201"},
    {0x42079, 0x8001, "@2B8001", 9, "#2BB101"},
    {0x42038, 0x81, "@2B81", 6, "#2BA601"},
    {0x42096, 0x21, "@2B21", 5, "#2BA501"},
    {0x42070, 0x8, "@2B8", 0, "#2BA001"},
};

// The bit write must change one output and keep the others: 0x8001 with bit 9 set reads back as
// 0x8201. The result is compared both through the read-back member and directly in the simulated
// module.
TEST_P(Series42k, DigitalOutputsRoundTrip) {
  for (const auto& c : kDigital) {
    SCOPED_TRACE(c.out_command);
    auto m = plug(c.code);
    Args a = args(kAddress, c.code, c.value);
    ASSERT_EQ(call(DigitalOut_42K, a), 0);
    EXPECT_EQ(last_command(), c.out_command);
    Args b = args(kAddress, c.code);
    b.params[7] = c.bit;
    b.params[8] = 1;
    ASSERT_EQ(call(DigitalBitOut_42K, b), 0);
    EXPECT_EQ(last_command(), c.bit_command);
    // params[5] starts as 0xFFFF, so a read-back that stored nothing would be noticed.
    Args r = args(kAddress, c.code, 0xFFFF);
    ASSERT_EQ(call(DigitalOutReadBack_42K, r), 0);
    EXPECT_EQ(r.params[5], c.value | (1u << c.bit));
    EXPECT_EQ(m->outputs(), c.value | (1u << c.bit));
  }
}

// Runs inputs, latches and the highest counter of each module. The counter channel is one hex
// digit up to 16 channels, but two for the 32 channels of 42058, so channel 31 is sent as "1F".
TEST_P(Series42k, DigitalInputsLatchesAndCounters) {
  struct Case { uint32_t code, levels; int counter; const char* counter_command; };
  for (auto c : {Case{0x42058, 0x80000001, 31, "#2B1F"}, Case{0x42057, 0x8001, 15, "#2BF"},
                 Case{0x42038, 0x81, 7, "#2B7"}, Case{0x42070, 0x9, 3, "#2B3"}, Case{0x42025, 0x81, 7, "#2B7"}}) {
    SCOPED_TRACE(c.code);
    auto m = plug(c.code);
    m->set_inputs(c.levels);
    Args a = args(kAddress, c.code);
    ASSERT_EQ(call(DigitalIn_42K, a), 0);
    EXPECT_EQ(a.params[5], c.levels);
    // DigitalIn has just stored the levels in params[5], and the latch read takes that same slot
    // as its selector, so it must be set again. The latch result goes to params[7].
    a.params[5] = 1;
    ASSERT_EQ(call(DigitalInLatch_42K, a), 0);
    EXPECT_EQ(last_command(), "$2BL1");
    EXPECT_EQ(a.params[7], c.levels);
    ASSERT_EQ(call(ClearDigitalInLatch_42K, a), 0);
    ASSERT_EQ(call(DigitalInLatch_42K, a), 0);
    // The inputs are still on here, so a zero shows that the latch was really cleared and that the
    // member does not simply report the present levels.
    EXPECT_EQ(a.params[7], 0u);
    m->set_counter(c.counter, 65535);
    Args k = args(kAddress, c.code, static_cast<uint32_t>(c.counter));
    ASSERT_EQ(call(DigitalInCounterRead_42K, k), 0);
    EXPECT_EQ(last_command(), c.counter_command);
    EXPECT_EQ(k.params[7], 65535u);
    ASSERT_EQ(call(ClearDigitalInCounter_42K, k), 0);
    EXPECT_EQ(m->counter(c.counter), 0u);
  }
}

// length is the one reply length the member accepts for this code, counted without checksum
// digits.
struct LengthCase {
  const char* name;
  Fn fn;
  uint32_t code;
  size_t length;
};
constexpr LengthCase kLengths[] = {
    {"AnalogOut 42090", AnalogOut_42K, 0x42090, 1},
    {"AnalogOut 42067", AnalogOut_42K, 0x42067, 3},
    {"ReadBackFsr", AnalogOutReadBackFsr_42K, 0x42090, 10},
    {"Configuration", ReadConfigurationStatus_42K, 0x42090, 9},
    {"StartUp", ReadStartUpValue_42K, 0x42090, 9},
    {"DigitalOutReadBack 42073", DigitalOutReadBack_42K, 0x42073, 9},
    {"DigitalOutReadBack 42079", DigitalOutReadBack_42K, 0x42079, 7},
    {"DigitalIn 42058", DigitalIn_42K, 0x42058, 9},
    {"DigitalInLatch 42080", DigitalInLatch_42K, 0x42080, 7},
    {"Counter", DigitalInCounterRead_42K, 0x42080, 8},
    {"ClearLatch", ClearDigitalInLatch_42K, 0x42080, 3},
    {"AnalogInHex", AnalogInHex_42K, 0x42030, 5},
};

// Tries the right length, its neighbours, two more and a very long reply. Two more matters because
// that is exactly the size of the checksum digits: a reader that forgot to remove them, or removed
// them when the checksum is off, would accept it.
TEST_P(Series42k, AcceptedReplyLengthsOnly) {
  for (const auto& c : kLengths) {
    SCOPED_TRACE(c.name);
    auto m = plug(c.code);
    // Four plain hex digits, the form the AnalogInHex row needs for its five-character reply.
    m->set_reading(0, "0123");
    for (size_t len : {c.length, c.length - 1, c.length + 1, c.length + 2, size_t{250}}) {
      // For a length of 1 the "one shorter" case would be an empty reply, which is skipped.
      if (len == 0) continue;
      SCOPED_TRACE(len);
      line->fault_next(sim::ReplyFault::sized(len));
      Args a = args(kAddress, c.code);
      a.params[7] = 0;
      a.fvalues[0] = 1.0f;  // a valid output value
      uint16_t st = call(c.fn, a);
      if (len == c.length) {
        EXPECT_EQ(st, 0);
      } else {
        EXPECT_EQ(st, len == 250 && checksum() ? 1 : 12);
      }
      EXPECT_TRUE(a.guards_intact());
    }
  }
}

// The echoed command never shows the checksum digits, while the echoed reply keeps them:
// ">+01.500" is 8 characters, or 10 with the checksum on. Setting params[6] to 0 turns the echo
// off.
TEST_P(Series42k, EchoCopiesCommandAndReply) {
  auto m = plug(0x42030);
  m->set_reading(1, "+01.500");
  Args a = args(kAddress, 0x42030, 1);
  ASSERT_EQ(call(AnalogIn_42K, a), 0);
  EXPECT_STREQ(a.send.data(), "#2B1");
  std::string reply(a.reply.data());
  EXPECT_EQ(reply.substr(0, 8), ">+01.500");
  EXPECT_EQ(reply.size(), checksum() ? 10u : 8u);
  a.params[6] = 0;
  a.send.fill('#');
  ASSERT_EQ(call(AnalogIn_42K, a), 0);
  EXPECT_EQ(a.send[0], '#');
  // The command itself begins with '#', so the first character alone would prove nothing. The
  // second would have become '2' if the echo had been written.
  EXPECT_EQ(a.send[1], '#');
}

// Runs each Series42k test twice, once per checksum setting. Tests defined further down in this
// file are included too, since the suite is put together only when the program starts.
INSTANTIATE_TEST_SUITE_P(Framing, Series42k, ::testing::Bool(), checksum_name);

}  // namespace

namespace {

// After the codes comes the largest accepted number, then, where it differs from the usual channel
// slot and status 18, the params index that carries it and the status for one more. Read-backs
// take the channel in params[7] and answer 13, counters answer 24. The "type" row checks
// params[5], which accepts 0 and 1.
const Limits kLimits[] = {
    {"AnalogIn", AnalogIn_42K, {0x42030}, 3},
    {"AnalogIn", AnalogIn_42K, {0x42056}, 6},
    {"AnalogIn", AnalogIn_42K, {0x42067}, 2},
    {"AnalogIn", AnalogIn_42K, {0x42099}, 20},
    {"AnalogIn", AnalogIn_42K, {0x42046, 0x64056, 0x64046, 0x64084}, 7},
    {"AnalogInFsr", AnalogInFsr_42K, {0x42046, 0x42084, 0x64056, 0x64046}, 7},
    {"AnalogInFsr", AnalogInFsr_42K, {0x42099}, 20},
    {"AnalogInHex", AnalogInHex_42K, {0x42030}, 3},
    {"AnalogInHex", AnalogInHex_42K, {0x42084}, 7},
    {"AnalogOut", AnalogOut_42K, {0x42040, 0x42081}, 2},
    {"AnalogOut", AnalogOut_42K, {0x42086, 0x64086}, 3},
    {"AnalogOut", AnalogOut_42K, {0x42090, 0x64090}, 7},
    {"AnalogOutHex", AnalogOutHex_42K, {0x42040, 0x42081}, 2},
    {"AnalogOutHex", AnalogOutHex_42K, {0x42090, 0x64090}, 7},
    {"AnalogOutFsr", AnalogOutFsr_42K, {0x42040, 0x42081}, 2},
    {"AnalogOutFsr", AnalogOutFsr_42K, {0x42090, 0x64090}, 7},
    {"AnalogOutReadBack", AnalogOutReadBack_42K, {0x42040, 0x42081}, 2, 7, 13},
    {"AnalogOutReadBack", AnalogOutReadBack_42K, {0x42086, 0x64086}, 3, 7, 13},
    {"AnalogOutReadBack", AnalogOutReadBack_42K, {0x42090, 0x64090}, 7, 7, 13},
    {"AnalogOutReadBack type", AnalogOutReadBack_42K, {0x42047, 0x42090}, 1, 5, 13},
    {"AnalogOutReadBackFsr", AnalogOutReadBackFsr_42K, {0x42040, 0x42081}, 2, 7, 13},
    {"AnalogOutReadBackHex", AnalogOutReadBackHex_42K, {0x42090, 0x64090}, 7, 7, 13},
    {"ReadConfigurationStatus", ReadConfigurationStatus_42K, {0x42086, 0x64086}, 3},
    {"SetStartUpValue", SetStartUpValue_42K, {0x42090, 0x64090}, 7},
    {"ReadStartUpValue", ReadStartUpValue_42K, {0x42086, 0x64086}, 3},
    {"DigitalBitOut", DigitalBitOut_42K, {0x42073}, 31, 7},
    {"DigitalBitOut", DigitalBitOut_42K, {0x42079, 0x42048, 0x42088, 0x42023}, 15, 7},
    {"DigitalBitOut", DigitalBitOut_42K, {0x42038, 0x42064, 0x42053, 0x42041, 0x42015, 0x42009, 0x42026}, 7, 7},
    {"DigitalBitOut", DigitalBitOut_42K, {0x42096}, 5, 7},
    {"DigitalBitOut", DigitalBitOut_42K, {0x42070}, 3, 7},
    {"DigitalInCounterRead", DigitalInCounterRead_42K, {0x42058}, 31, 5, 24},
    {"DigitalInCounterRead", DigitalInCounterRead_42K, {0x42057, 0x42078, 0x42074}, 15, 5, 24},
    {"DigitalInCounterRead", DigitalInCounterRead_42K, {0x42080, 0x42038, 0x42064, 0x42035, 0x42025}, 7, 5, 24},
    {"ClearDigitalInCounter", ClearDigitalInCounter_42K, {0x42070}, 3, 5, 24},
};

TEST_P(Series42k, AcceptedCodesAndLargestChannels) {
  // The lambda gives the remaining inputs values that pass their own checks, such as a bit value
  // of 1 and an output of 1.0, so that only the code or the channel can cause a refusal.
  expect_limits(kLimits, kAddress, [](Args& a) {
    a.params[5] = 0;
    a.params[7] = 0;
    a.params[8] = 1;
    a.fvalues[0] = 1.0f;
  });
}

// Goes through the 256 codes from 0x42000 to 0x420FF and expects exactly the listed ones to be
// accepted. No module is plugged and the time-out is 0, so an accepted code shows itself by
// sending a command and returning 15, and a refused one by 17 with nothing sent. 42048 can be
// written but not read back.
TEST_P(Series42k, DigitalCodeSets) {
  struct Set { Member fn; std::initializer_list<uint32_t> codes; };
  const Set sets[] = {
      {DigitalOut_42K, {0x42079, 0x42088, 0x42023, 0x42048, 0x42073, 0x42038, 0x42064, 0x42053, 0x42041, 0x42015,
                        0x42009, 0x42026, 0x42096, 0x42070}},
      {DigitalOutReadBack_42K, {0x42079, 0x42088, 0x42023, 0x42073, 0x42038, 0x42064, 0x42053, 0x42041, 0x42015,
                                0x42009, 0x42026, 0x42096, 0x42070}},
      {DigitalIn_42K, {0x42038, 0x42064, 0x42070, 0x42058, 0x42057, 0x42078, 0x42074, 0x42080, 0x42035, 0x42025}},
      {DigitalInLatch_42K, {0x42038, 0x42064, 0x42070, 0x42058, 0x42057, 0x42078, 0x42074, 0x42080, 0x42035, 0x42025}},
  };
  for (const auto& s : sets) {
    for (uint32_t code = 0x42000; code < 0x42100; ++code) {
      SCOPED_TRACE(code);
      bool member = std::find(s.codes.begin(), s.codes.end(), code) != s.codes.end();
      Args a = args(kAddress, code, 0);
      a.params[4] = 0;
      size_t before = sent();
      uint16_t st = call(s.fn, a);
      if (member) {
        EXPECT_EQ(st, 15);
        // With a time-out of 0 the call can return before the line has counted the command.
        // Waiting here also keeps a late count from being blamed on the next code, which may be
        // one that must send nothing.
        EXPECT_TRUE(line->wait_commands(before + 1));
      } else {
        EXPECT_EQ(st, 17);
        EXPECT_EQ(sent(), before);
      }
    }
  }
}

}  // namespace

namespace {

// Clearing the latches does not look at the code at all: 0x12345 is no listed module, yet the
// command goes out and the plugged module answers it.
TEST_P(Series42k, ClearLatchGoesToAnyCode) {
  plug(0x42058);
  Args a = args(kAddress, 0x12345);
  EXPECT_EQ(call(ClearDigitalInLatch_42K, a), 0);
  EXPECT_EQ(last_command(), "$2BC");
}

// Runs one Args block through replies that are damaged in time or content. The characters of
// ">+02.001" add up to 0x18A, so the checksum is "8A"; its letter is what makes the lower-case
// case below meaningful, because "8a" must be refused.
TEST_P(Series42k, SplitLateAndNoisyReplies) {
  auto m = plug(0x42030);
  m->set_reading(0, "+02.001");  // its checksum has a letter digit
  Args a = args(kAddress, 0x42030, 0);
  line->fault_next(sim::ReplyFault::split(3, std::chrono::milliseconds(50)));
  EXPECT_EQ(call(AnalogIn_42K, a), 0);  // each piece within the character time-out
  EXPECT_FLOAT_EQ(a.fvalues[0], 2.001f);
  line->fault_next(sim::ReplyFault::noisy("\x7F>"));
  EXPECT_EQ(call(AnalogIn_42K, a), checksum() ? 1 : 12);  // the noise is not in the sum
  // A failed read sets the value to 0, so the 2.001 from the call before does not survive as if it
  // were new.
  EXPECT_EQ(a.fvalues[0], 0.0f);
  if (checksum()) {
    line->fault_next(sim::ReplyFault::wrong_checksum());
    EXPECT_EQ(call(AnalogIn_42K, a), 1);
    line->fault_next(sim::ReplyFault::lower_case_checksum());
    EXPECT_EQ(call(AnalogIn_42K, a), 1);
  }
  // A short time-out for the two cases that have to run into it. Without its carriage return a
  // reply is never complete, so it ends as 15 even though characters arrived.
  a.params[4] = 1;
  line->fault_next(sim::ReplyFault::no_cr());
  EXPECT_EQ(call(AnalogIn_42K, a), 15);
  // Last: the late reply comes after the call has given up.
  line->fault_next(sim::ReplyFault::late(std::chrono::milliseconds(400)));
  EXPECT_EQ(call(AnalogIn_42K, a), 15);
  EXPECT_EQ(a.fvalues[0], 0.0f);
  EXPECT_TRUE(a.guards_intact());
}

}  // namespace
