// Alarms, event counters, LED displays and linear mapping of the remote
// analog modules.
#include <limits>

#include "tests/remote_support.h"

namespace {

using namespace remote_test;

// Drives the alarm, event counter, LED and linear mapping calls over a simulated serial line and
// checks the returned status, the command text and the values written back. A test either attaches
// a module model, which keeps state between calls, or scripts a fixed reply. The array p carries
// arguments and results alike: slot 2 holds the module code, slot 5 the main option or channel,
// slots 7 to 10 further arguments or results. Since one array often serves several calls, a slot
// set earlier still counts later.
class RemoteAlarm : public RemoteTest {};
REMOTE_SUITE(RemoteAlarm);

// Slot 5 picks the limit, 1 for HI and 0 for LO. Slot 7 is the range code and sets the number
// format: range 8 writes 5.5 as +05.500, range 15 writes -12.25 as -0012.3.
TEST_P(RemoteAlarm, AlarmLimitsRoundTrip) {
  auto m = model<sim::AnalogRemote>(0x3020);
  auto p = params(0x3020, 1);
  p[7] = 8;
  float f[1] = {5.5f};
  ASSERT_EQ(SetAlarmLimitValue(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01HI+05.500");
  p[7] = 15;
  f[0] = -12.25f;
  p[5] = 0;
  ASSERT_EQ(SetAlarmLimitValue(p.data(), f, send_text, reply_text), 0);
  // 12.25 is exact in binary, so this is a true tie. It must go away from zero; a conversion that
  // rounds ties to even would give 12.2.
  EXPECT_EQ(last_sent(), "@01LO-0012.3");  // one decimal, rounded from 12.25
  p[5] = 1;
  // Cleared so that the 5.5 below has to come from the module, which must keep its high limit
  // while the low one is set.
  f[0] = 0;
  ASSERT_EQ(ReadAlarmLimitValue(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 5.5f);
  EXPECT_EQ(p[8], 'M');

  struct Bad {
    uint16_t code, range;
    float value;
    uint16_t status;
  };
  // Status 17 answers an unknown range (99, 23) or a code without this command (0x3099). Status 4
  // answers a value that cannot be written: 123 needs three integer digits where range 8 has two,
  // and NaN has no digits at all.
  const Bad kBad[] = {{0x3020, 99, 1, 17}, {0x3020, 23, 1, 17}, {0x3099, 8, 1, 17},
                      {0x3020, 8, 123.0f, 4}, {0x3020, 8, std::numeric_limits<float>::quiet_NaN(), 4}};
  line->clear_log();
  for (const auto& b : kBad) {
    auto q = params(b.code, 1);
    q[7] = b.range;
    float v[1] = {b.value};
    EXPECT_EQ(SetAlarmLimitValue(q.data(), v, send_text, reply_text), b.status);
  }
  // 0x3083 has two output modes only.
  auto q = params(0x3083, 1);
  q[7] = 8;
  q[10] = 3;
  EXPECT_EQ(SetAlarmLimitValue(q.data(), f, send_text, reply_text), 13);
  EXPECT_TRUE(line->commands().empty());
}

TEST_P(RemoteAlarm, WideModuleAlarms) {
  model<sim::AnalogRemote>(0x3083);
  auto p = params(0x3083, 1);
  // DisableAlarm and ClearLatchAlarm take the channel from slot 7 on this module, while slot 5
  // still chooses H or L in the command.
  p[7] = 3;
  ASSERT_EQ(DisableAlarm(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01DHC3");
  p[5] = 0;
  ASSERT_EQ(ClearLatchAlarm(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01CLC3");
  // For SetAlarmLimitValue slot 7 is the range again and the channel moves to slot 8, giving C2.
  // The text ends in O6, one less than the 7 in slot 9.
  p[7] = 8;
  p[8] = 2;
  p[9] = 7;
  p[10] = 1;
  float f[1] = {-1.5f};
  ASSERT_EQ(SetAlarmLimitValue(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01LO-01.500C2MO6");
  p[5] = 0x2A;
  ASSERT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadOutputAlarmState(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[8], 0x2A);
  p = params(0x3083);
  EXPECT_EQ(EnableAlarm(p.data(), nullptr, send_text, reply_text), 17);
}

TEST_P(RemoteAlarm, EventCounterAndAlarmState) {
  auto m = model<sim::AnalogRemote>(0x3085);
  m->add_events(42);
  auto p = params(0x3085);
  ASSERT_EQ(ReadEventCounter(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 42);
  ASSERT_EQ(ClearEventCounter(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadEventCounter(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 0);
  // Slot 7 was left at 0 by the counter read, so the 1 expected from ReadOutputAlarmState further
  // down has to be written after this point.
  p[5] = 1;
  ASSERT_EQ(EnableAlarm(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01EAL");
  p[5] = 2;
  ASSERT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadOutputAlarmState(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 1);
  EXPECT_EQ(p[8], 2);
  ASSERT_EQ(DisableAlarm(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01DA");
  p[2] = 0x3083;
  EXPECT_EQ(ReadEventCounter(p.data(), nullptr, send_text, reply_text), 17);
}

TEST_P(RemoteAlarm, LedDisplays) {
  auto m75 = model<sim::AnalogRemote>(0x3075, 1);
  auto m67 = model<sim::AnalogRemote>(0x3067, 2);
  auto p = params(0x3075, 2);
  ASSERT_EQ(SetLedDisplay_3075(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(m75->led(), 2);
  // Overwritten so that the 2 read back comes from the module and not from the earlier argument.
  p[5] = 0;
  ASSERT_EQ(GetLedDisplay(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 2);
  p[5] = 3;
  EXPECT_EQ(SetLedDisplay(p.data(), nullptr, send_text, reply_text), 18);
  // The third argument is the module address, 2 here, which becomes the 02 in "$0231"; the last
  // digit is the channel from slot 5.
  p = params(0x3067, 1, 2);
  ASSERT_EQ(SetLedDisplay(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$0231");
  EXPECT_EQ(m67->led(), 1);
  p[5] = 2;
  // Channel 2 is valid for 0x3075 but one too many for 0x3067. The _3075 calls below refuse the
  // code itself, hence 17 and not 18.
  EXPECT_EQ(SetLedDisplay(p.data(), nullptr, send_text, reply_text), 18);
  EXPECT_EQ(SetLedDisplay_3075(p.data(), nullptr, send_text, reply_text), 17);
  EXPECT_EQ(GetLedDisplay_3075(p.data(), nullptr, send_text, reply_text), 17);
}

TEST_P(RemoteAlarm, LinearMappingCommands) {
  script("!01");
  auto p = params(0x3085);
  p[7] = 0;
  // The first pair is the source range and the second the target. They travel in two commands,
  // source first, each number filling seven characters: 4 becomes +4.0000 and 20 becomes +20.000.
  float f[4] = {-10, 10, 4, 20};
  ASSERT_EQ(SetupLinearMapping(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"$016-10.000+10.000", "$017+4.0000+20.000"}));

  struct Case {
    uint16_t range;
    float lo, hi, tlo, thi;
    uint16_t status;
  };
  // Status 19 means below a limit, 20 above one, 17 an unknown range, and 4 a pair in the wrong
  // order or a value that cannot be sent. A bad target must stop the source command too, or the
  // module would keep half a mapping.
  const Case kCases[] = {
      {0, 10, -10, 4, 20, 4},     {23, -1, 1, 4, 20, 17},      {0, -10, 16, 4, 20, 20},
      {14, -1, 10, 4, 20, 19},    {14, 0, 760, 4, 20, 4},      {0, -10, 10, 4, 20000, 20},
      {0, -10, 10, -19999, 20, 19}, {0, -10, 10, std::numeric_limits<float>::quiet_NaN(), 20, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " " << c.lo << ".." << c.hi << " to " << c.tlo
                                    << ".." << c.thi);
    line->clear_log();
    p[7] = c.range;
    float v[4] = {c.lo, c.hi, c.tlo, c.thi};
    EXPECT_EQ(SetupLinearMapping(p.data(), v, send_text, reply_text), c.status);
    EXPECT_TRUE(line->commands().empty());  // every value is checked before the source goes out
  }
}

TEST_P(RemoteAlarm, LinearMappingRoundTrip) {
  for (uint16_t code : {uint16_t{0x3085}, uint16_t{0x3067}}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    // The reset gives the second code a fresh world, so the line has to be fetched, given its
    // checksum setting and opened again before a model is attached.
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    line->set_checksum(checksum());
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
    auto m = model<sim::AnalogRemote>(code);
    auto p = params(code);
    p[7] = 8;
    float f[7] = {-5, 5, 0.5f, 20, 0, 0, 0};
    ASSERT_EQ(SetupLinearMapping(p.data(), f, send_text, reply_text), 0);
    ASSERT_EQ(EnableLinearMapping(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_TRUE(m->mapping_enabled());
    ASSERT_EQ(ReadLinearMappingStatus(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_EQ(p[5], 1);
    ASSERT_EQ(ReadSourceValueOfLM(p.data(), f, send_text, reply_text), 0);
    EXPECT_FLOAT_EQ(f[0], -5);
    EXPECT_FLOAT_EQ(f[1], 5);
    // The source read replaces the target low limit of 0.5 that stood here with the filler 1.1;
    // only the first two floats carry the reply.
    EXPECT_FLOAT_EQ(f[2], 1.1f);
    ASSERT_EQ(ReadTargetValueOfLM(p.data(), f, send_text, reply_text), 0);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], 20);
    ASSERT_EQ(DisableLinearMapping(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_FALSE(m->mapping_enabled());
  }
}

TEST_P(RemoteAlarm, MappingReadThatTimesOut) {
  auto p = params(0x3085);
  float f[7] = {};
  // No model or script is attached, so nothing answers and the status is 15. All seven floats then
  // hold 1.1, whereas the malformed reply below gives status 12 and seven zeros.
  EXPECT_EQ(ReadSourceValueOfLM(p.data(), f, send_text, reply_text), 15);
  for (float v : f) EXPECT_FLOAT_EQ(v, 1.1f);
  script("!01+01.000");  // short
  EXPECT_EQ(ReadTargetValueOfLM(p.data(), f, send_text, reply_text), 12);
  for (float v : f) EXPECT_EQ(v, 0.0f);
}

}  // namespace

namespace {

// Members of one acknowledged command: the text per module code, and the
// checks that send nothing.
TEST_P(RemoteAlarm, AcknowledgedCommandsOnTheWire) {
  // Each command would be acknowledged, so a nonzero status in the table has to come from a check
  // made before sending.
  script("!01");
  // The two numbers after the code go to slots 5 and 7. On 0x3083 slot 7 is a channel written as
  // one hex digit, so 11 gives B and 16 is refused; 0x3085 has no channel in the command and
  // ignores the 16.
  const CommandCase kCases[] = {
      {"enable latched", EnableAlarm, 0x3020, 1, 0, "@01EAL", 0},
      {"enable momentary", EnableAlarm, 0x3067, 0, 0, "@01EAM", 0},
      {"enable on 0x3083", EnableAlarm, 0x3083, 0, 0, nullptr, 17},
      {"disable high ch 11", DisableAlarm, 0x3083, 1, 11, "@01DHCB", 0},
      {"disable ch 16", DisableAlarm, 0x3083, 0, 16, nullptr, 18},
      {"disable single", DisableAlarm, 0x3085, 0, 16, "@01DA", 0},
      {"clear low ch 2", ClearLatchAlarm, 0x3083, 0, 2, "@01CLC2", 0},
      {"clear single", ClearLatchAlarm, 0x3007, 1, 0, "@01CA", 0},
      {"clear event counter", ClearEventCounter, 0x3085, 0, 0, "@01CE", 0},
      {"event counter of 0x3083", ClearEventCounter, 0x3083, 0, 0, nullptr, 17},
      {"mapping on, $", EnableLinearMapping, 0x3085, 0, 0, "$01A1", 0},
      {"mapping off, @", DisableLinearMapping, 0x3067, 0, 0, "@01A0", 0},
      {"mapping of 0x3020", DisableLinearMapping, 0x3020, 0, 0, nullptr, 17},
      {"led of 0x3030", SetLedDisplay, 0x3030, 2, 0, "$0182", 0},
      {"led 0x3030 only 3075", SetLedDisplay_3075, 0x3030, 2, 0, nullptr, 17},
  };
  expect_commands(kCases);
}

}  // namespace
