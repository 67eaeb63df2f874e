// The remote counter module: command texts, value checks and round trips.
#include <limits>

#include "tests/remote_support.h"

namespace {

using namespace remote_test;

// Checks the calls for the 0x3033 counter module: the exact command texts, the refusals made
// before anything is sent, and round trips through a model that counts pulses. Slot 5 mostly holds
// the counter number, 0 or 1, or the mode to set, and 32-bit readings come back as two words, high
// in slot 7 and low in slot 8. Values to be set are passed as an extra argument after the text
// buffers or in the float array. Status 21 refuses a counter or alarm option, 22 a number that
// does not fit and 23 a gate mode.
class RemoteCounter : public RemoteTest {};
REMOTE_SUITE(RemoteCounter);

constexpr uint16_t kCode = 0x3033;

TEST_P(RemoteCounter, CounterValuesOnTheWire) {
  script("!01");
  struct Case {
    const char* name;
    // The value travels as a double because a float cannot hold 4294967295; it would round to 2^32
    // and be refused.
    uint16_t (*f)(uint16_t*, float*, char*, char*, double);
    uint16_t counter;
    double value;
    const char* command;
    uint16_t status;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut before sending, so 4294967295.1 still fits as FFFFFFFF and 10.9 becomes
  // 0000000A, while 2^32 needs a ninth digit. The alarm limit uses a different command letter for
  // each counter: P for 0 and S for 1.
  const Case kCases[] = {
      {"max all ones", SetCounterMaxValue_3033, 0, 4294967295.0, "$0130FFFFFFFF", 0},
      {"max a bit above", SetCounterMaxValue_3033, 1, 4294967295.1, "$0131FFFFFFFF", 0},
      {"max 2^32", SetCounterMaxValue_3033, 0, 4294967296.0, nullptr, 22},
      {"max negative", SetCounterMaxValue_3033, 0, -1.0, nullptr, 22},
      {"max nan", SetCounterMaxValue_3033, 0, nan, nullptr, 22},
      {"preset cut", PresetCounterValue_3033, 0, 10.9, "@01P00000000A", 0},
      {"limit counter 1", SetAlarmLimitValue_3033, 1, 255.0, "@01SA000000FF", 0},
      {"limit counter 0", SetAlarmLimitValue_3033, 0, 1.0, "@01PA00000001", 0},
      {"counter 2", PresetCounterValue_3033, 2, 1.0, nullptr, 21},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that a refused value is judged on its own and not on the command
    // of the case before.
    line->clear_log();
    auto p = params(kCode, c.counter);
    EXPECT_EQ(c.f(p.data(), nullptr, send_text, reply_text, c.value), c.status);
    expect_sent(c.command);
  }
  // Another module code is refused with 17 even though the counter and the value are fine.
  auto p = params(0x3034);
  EXPECT_EQ(SetCounterMaxValue_3033(p.data(), nullptr, send_text, reply_text, 1.0), 17);
}

TEST_P(RemoteCounter, ReadingsSplitIntoWords) {
  script(">0001E240");
  auto p = params(kCode, 1);
  ASSERT_EQ(CounterIn_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "#011");
  // 0x0001E240 is 123456, which is 1 * 65536 + 57920, and 57920 is 0xE240.
  EXPECT_EQ(p[7], 0x0001);
  EXPECT_EQ(p[8], 0xE240);
  // One digit short, a character that is not hex, the wrong lead, and one digit too many. None of
  // them may change either word, so a caller never sees half of a new reading.
  for (const char* bad : {">0001E24", ">0001E24G", "!0001E240", ">0001E2400"}) {
    SCOPED_TRACE(bad);
    script(bad);
    p[7] = p[8] = 7;
    EXPECT_EQ(CounterIn_3033(p.data(), nullptr, send_text, reply_text), 12);
    EXPECT_EQ(p[7], 7);
    EXPECT_EQ(p[8], 7);
  }
}

TEST_P(RemoteCounter, OtherSettingsOnTheWire) {
  script("!01");
  auto p = params(kCode, 1);
  // The level is sent in tenths of a volt, so 2.5 becomes 25. The H comes from slot 5 = 1; with
  // slot 5 = 0 the signal width command below carries an L.
  float f[1] = {2.5f};
  ASSERT_EQ(SetLevelVolt_3033(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$011H25");
  f[0] = 5.01f;
  EXPECT_EQ(SetLevelVolt_3033(p.data(), f, send_text, reply_text), 20);
  f[0] = -0.1f;
  EXPECT_EQ(SetLevelVolt_3033(p.data(), f, send_text, reply_text), 19);
  p[5] = 0;
  ASSERT_EQ(SetMinSignalWidth_3033(p.data(), nullptr, send_text, reply_text, 300), 0);
  EXPECT_EQ(last_sent(), "$010L00300");
  // 65536 is the first width that no longer fits into 16 bits, though the five-digit field could
  // still show it.
  EXPECT_EQ(SetMinSignalWidth_3033(p.data(), nullptr, send_text, reply_text, 65536), 22);
  p[5] = 3;
  EXPECT_EQ(SetGateMode_3033(p.data(), nullptr, send_text, reply_text), 23);
  f[0] = 12.5f;
  ASSERT_EQ(DataToLED_3033(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$01912.500");
  // Values across the accepted span, from very small to just below the limit of 20000. The
  // decimals shrink as the integer part grows: 12.5 is sent as 12.500 and 1234.5 as 1234.5, six
  // characters each.
  for (float v : {0.02f, 0.5f, 19999.0f, 1234.5f}) {
    f[0] = v;
    ASSERT_EQ(DataToLED_3033(p.data(), f, send_text, reply_text), 0);
  }
  EXPECT_EQ(last_sent(), "$0191234.5");
  // Zero already counts as below the range of the display, so the lower limit is a small positive
  // number.
  f[0] = 0.0f;
  EXPECT_EQ(DataToLED_3033(p.data(), f, send_text, reply_text), 19);
  f[0] = 20000.0f;
  EXPECT_EQ(DataToLED_3033(p.data(), f, send_text, reply_text), 20);

  p = params(kCode, 0);
  // Slot 7 becomes the 02 after the address and slot 9 the 06 in the command.
  p[7] = 2;
  p[8] = 0;
  p[9] = 6;
  p[10] = 0;
  ASSERT_EQ(SetConfiguration_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "%0102500600");
  // Options that would put a non-ASCII byte or a wider field into a command.
  line->clear_log();
  p[10] = 15;
  EXPECT_EQ(SetConfiguration_3033(p.data(), nullptr, send_text, reply_text), 13);
  // 0xDD is 221; added to the character '0' it gives 269, whose low byte is 13, a carriage return
  // in the middle of the command.
  p = params(kCode, 0xDD);
  EXPECT_EQ(SetInputSignalMode_3033(p.data(), nullptr, send_text, reply_text), 13);
  EXPECT_EQ(SetModuleMode_3033(p.data(), nullptr, send_text, reply_text), 13);
  p = params(kCode, 1);
  p[7] = 0xDD;
  EXPECT_EQ(StartCounting_3033(p.data(), nullptr, send_text, reply_text), 13);
  EXPECT_TRUE(line->commands().empty());
}

TEST_P(RemoteCounter, RoundTripsThroughTheModel) {
  auto m = model<sim::CounterRemote>(kCode);
  auto p = params(kCode, 1);
  ASSERT_EQ(SetCounterMaxValue_3033(p.data(), nullptr, send_text, reply_text, 1000.0), 0);
  EXPECT_EQ(m->max_value(1), 1000u);
  ASSERT_EQ(ReadCounterMaxValue_3033(p.data(), nullptr, send_text, reply_text), 0);
  // Puts the two words together again; 1000 fits into the low one, so the high word is 0.
  EXPECT_EQ(p[7] * 65536 + p[8], 1000);
  ASSERT_EQ(PresetCounterValue_3033(p.data(), nullptr, send_text, reply_text, 70000.0), 0);
  ASSERT_EQ(ReadPresetCounterValue_3033(p.data(), nullptr, send_text, reply_text), 0);
  // 70000 is the first value here that needs both words: 1 * 65536 + 4464.
  EXPECT_EQ(p[7], 1);
  EXPECT_EQ(p[8], 70000 - 65536);
  ASSERT_EQ(SetAlarmLimitValue_3033(p.data(), nullptr, send_text, reply_text, 123456.0), 0);
  ASSERT_EQ(ReadAlarmLimitValue_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7] * 65536 + p[8], 123456);

  m->pulse(1, 77);
  ASSERT_EQ(CounterIn_3033(p.data(), nullptr, send_text, reply_text), 0);
  // The count starts from 0 and not from the preset of 70000, which is only loaded by
  // ClearCounter_3033 below.
  EXPECT_EQ(p[8], 77);
  ASSERT_EQ(ClearCounter_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(m->count(1), 70000u);  // back to the preset

  float f[1] = {3.7f};
  ASSERT_EQ(SetLevelVolt_3033(p.data(), f, send_text, reply_text), 0);
  f[0] = 0;
  ASSERT_EQ(ReadLevelVolt_3033(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 3.7f);
  ASSERT_EQ(SetMinSignalWidth_3033(p.data(), nullptr, send_text, reply_text, 4321), 0);
  ASSERT_EQ(ReadMinSignalWidth_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 4321);
  p[5] = 2;
  ASSERT_EQ(SetGateMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  // Overwritten before the read, since this call returns the mode in the same slot that was used
  // to set it. The module mode below is handled in the same way.
  p[5] = 0;
  ASSERT_EQ(ReadGateMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 2);
  p[5] = 1;
  ASSERT_EQ(SetModuleMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  p[5] = 0;
  ASSERT_EQ(ReadModuleMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 1);
  p[5] = 1;
  ASSERT_EQ(SetInputSignalMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadInputSignalMode_3033(p.data(), nullptr, send_text, reply_text), 0);
  // The input signal mode is set through slot 5 but read into slot 7, which still held the 4321 of
  // the signal width.
  EXPECT_EQ(p[7], 1);
  f[0] = 42.0f;
  ASSERT_EQ(DataToLED_3033(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(m->display(), "42.000");

  // Counting stops and starts; an alarm limit raises the output.
  p[5] = 0;
  p[7] = 0;
  ASSERT_EQ(StartCounting_3033(p.data(), nullptr, send_text, reply_text), 0);
  m->pulse(0, 5);
  EXPECT_EQ(m->count(0), 0u);
  p[7] = 1;
  ASSERT_EQ(StartCounting_3033(p.data(), nullptr, send_text, reply_text), 0);
  // The limit is set before the alarm is enabled and before the pulses arrive; five pulses then
  // pass the limit of 3.
  ASSERT_EQ(SetAlarmLimitValue_3033(p.data(), nullptr, send_text, reply_text, 3.0), 0);
  ASSERT_EQ(EnableCounterAlarm_3033(p.data(), nullptr, send_text, reply_text), 0);
  m->pulse(0, 5);
  ASSERT_EQ(ReadOutputAlarmState_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 1);
  EXPECT_EQ(p[8], 1);
  ASSERT_EQ(DisableCounterAlarm_3033(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadCounterStatus_3033(p.data(), nullptr, send_text, reply_text), 0);
  // The D variants take an alarm mode in slot 5 and not a counter number, so the 0 left there
  // gives M for momentary.
  ASSERT_EQ(EnableCounterAlarm_3033D(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01EAM");
  ASSERT_EQ(DisableCounterAlarm_3033D(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01DA");
}

}  // namespace

namespace {

// The acknowledged settings: command text, and the checks that send nothing.
TEST_P(RemoteCounter, SettingsOnTheWire) {
  script("!01");
  // The two numbers after the code go to slots 5 and 7. Starting uses only the low byte of slot 7,
  // so 0x102 sends a 2. DisableCounterAlarm_3033D ignores slot 5 and accepts the 7. The last row
  // shows the order of checks: gate mode 3 on another module gives 17, not 23.
  const CommandCase kCases[] = {
      {"enable alarm 1", EnableCounterAlarm_3033, kCode, 1, 0, "@01EA1", 0},
      {"enable alarm 2", EnableCounterAlarm_3033, kCode, 2, 0, nullptr, 21},
      {"disable alarm 0", DisableCounterAlarm_3033, kCode, 0, 0, "@01DA0", 0},
      {"disable alarm 2", DisableCounterAlarm_3033, kCode, 2, 0, nullptr, 21},
      {"enable latched", EnableCounterAlarm_3033D, kCode, 1, 0, "@01EAL", 0},
      {"enable momentary", EnableCounterAlarm_3033D, kCode, 0, 0, "@01EAM", 0},
      {"enable D 2", EnableCounterAlarm_3033D, kCode, 2, 0, nullptr, 21},
      {"disable D", DisableCounterAlarm_3033D, kCode, 7, 0, "@01DA", 0},
      {"clear 1", ClearCounter_3033, kCode, 1, 0, "$0161", 0},
      {"clear 2", ClearCounter_3033, kCode, 2, 0, nullptr, 21},
      {"input mode", SetInputSignalMode_3033, kCode, 1, 0, "$01B1", 0},
      {"start, low byte", StartCounting_3033, kCode, 1, 0x102, "$01512", 0},
      {"module mode", SetModuleMode_3033, kCode, 1, 0, "~01A1", 0},
      {"gate 2", SetGateMode_3033, kCode, 2, 0, "$01A2", 0},
      {"gate 3", SetGateMode_3033, kCode, 3, 0, nullptr, 23},
      {"enable, other code", EnableCounterAlarm_3033, 0x3034, 1, 0, nullptr, 17},
      {"disable D, other code", DisableCounterAlarm_3033D, 0x3034, 0, 0, nullptr, 17},
      {"start, other code", StartCounting_3033, 0x3034, 1, 1, nullptr, 17},
      {"gate, other code", SetGateMode_3033, 0x3034, 3, 0, nullptr, 17},
  };
  expect_commands(kCases);
}

}  // namespace
