// The PWM output module against its model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ctlio.h"
#include "sim/models/pwm.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Programs a simulated PWM module through the q5091W calls and checks the resulting registers,
// running state and pulse counts in the model. Each test calls plug() first, which inserts, opens
// and initialises the module and then empties the request log. Tables of cases cover the
// arithmetic that turns frequency and duty into a high count, a low count and a clock divider. The
// remaining tests cover bursts, synchronised and triggered starts, inputs, failures and argument
// checks.
constexpr int kSlot = 6;
using std::chrono::milliseconds;

class PwmTest : public SimTest {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The log is
  // cleared last, so later log checks see only the test's own requests.
  sim::PwmModule* plug(uint8_t firmware = 3) {
    auto m = std::make_shared<sim::PwmModule>(firmware);
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    EXPECT_EQ(q5091W_Init(kSlot), 0);
    world().clear_log();
    module = m.get();
    return module;
  }
  // The low three control bits are a power-of-two exponent: 0 leaves the 1 MHz tick as it is, 3
  // divides it by 8 and 7 by 128.
  unsigned divider(int ch) const { return module->channel(ch).control & 7; }
  // Not an owner: the slot keeps the module alive, so the pointer must not be used after a reset
  // or after another module is inserted, until plug() sets it again.
  sim::PwmModule* module = nullptr;
};

struct DutyCase {
  const char* name;
  // Stored rather than called in the table, so that each call runs after its own reset and plug().
  std::function<int()> call;
  int result;
  uint16_t high, low;
  unsigned divider;
  double hz;  // what the output then shows
};

TEST_F(PwmTest, FrequencyAndDutyBecomeCounts) {
  constexpr float kNaN = NAN;
  // Counts are ticks of 1 MHz, so 1 kHz is 1000 ticks. The Deci calls take tenths of a hertz and
  // of a percent. At 0.1 Hz a period is 10,000,000 ticks: half of it divided by 128 fits 16 bits,
  // but 90 % gives 70312 and is refused. At 0.2 Hz and 99.9 %, 5,000,000 * 999 exceeds 32 bits.
  const DutyCase cases[] = {
      {"1 kHz 50 %", [] { return q5091W_SetPWMDuty(kSlot, 0, 1000, 50); }, 0, 500, 500, 0, 1000},
      {"100 % is 99 %", [] { return q5091W_SetPWMDuty(kSlot, 0, 1000, 100); }, 0, 990, 10, 0, 1000},
      {"0 % is 1 %", [] { return q5091W_SetPWMDuty(kSlot, 0, 1000, 0); }, 0, 10, 990, 0, 1000},
      {"0 Hz is 1 Hz", [] { return q5091W_SetPWMDuty(kSlot, 0, 0, 50); }, 0, 62500, 62500, 3, 1},
      {"above 500 kHz is 500 kHz", [] { return q5091W_SetPWMDuty(kSlot, 0, 900000, 50); }, 0, 1, 1, 0, 500000},
      {"deci 100 % is one low count", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 10000, 1000); }, 0, 999, 1, 0, 1000},
      {"deci above 100 % is 100 %", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 10000, 5000); }, 0, 999, 1, 0, 1000},
      {"deci 0.1 Hz", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 1, 500); }, 0, 39062, 39063, 7, 0.1},
      {"deci 0.1 Hz 90 % is too long", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 1, 900); }, -5, 0, 0, 0, 0},
      {"deci 0 Hz", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 0, 500); }, -5, 0, 0, 0, 0},
      {"deci too fast", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 40000000, 500); }, -5, 0, 0, 0, 0},
      {"deci products in 64 bits", [] { return q5091W_SetPWMDuty_Deci(kSlot, 0, 2, 999); }, 0, 39023, 39, 7, 0.2},
      {"float 2.5 kHz 25 %", [] { return q5091W_SetPWMDuty_Float(kSlot, 0, 2500.0f, 25.0f); }, 0, 100, 300, 0, 2500},
      {"float duty above 100", [] { return q5091W_SetPWMDuty_Float(kSlot, 0, 1000.0f, 150.0f); }, 0, 999, 1, 0, 1000},
      {"float duty below 0", [] { return q5091W_SetPWMDuty_Float(kSlot, 0, 1000.0f, -3.0f); }, 0, 1, 999, 0, 1000},
      {"float 0 Hz", [] { return q5091W_SetPWMDuty_Float(kSlot, 0, 0.0f, 50.0f); }, -5, 0, 0, 0, 0},
      {"float negative", [] { return q5091W_SetPWMDuty_Float(kSlot, 0, -10.0f, 50.0f); }, -5, 0, 0, 0, 0},
      {"float NaN", [=] { return q5091W_SetPWMDuty_Float(kSlot, 0, kNaN, 50.0f); }, -5, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    plug();
    EXPECT_EQ(c.call(), c.result);
    if (c.result != 0) {
      // A refused setting must leave the count register untouched; the freshly plugged module
      // still has 0 there.
      EXPECT_EQ(module->channel(0).high, 0);
      continue;
    }
    EXPECT_EQ(module->channel(0).high, c.high);
    EXPECT_EQ(module->channel(0).low, c.low);
    EXPECT_EQ(divider(0), c.divider);
    ASSERT_EQ(q5091W_PWM_Start(kSlot, 0), 0);
    // The tolerance is relative because dividing drops ticks: at 0.2 Hz the counts give (39023 +
    // 39) * 128 = 4,999,936 ticks instead of 5,000,000.
    EXPECT_NEAR(module->frequency(0), c.hz, c.hz * 1e-4);
  }
}

struct CountCase {
  uint32_t high, low;
  int result;
  uint16_t high_reg, low_reg;
  unsigned divider;
};

TEST_F(PwmTest, TheDividerIsTheSmallestThatFitsSixteenBits) {
  // Take 200000/10: halving gives 100000, still too large, while a quarter gives 50000 and 2. An
  // empty side borrows one count from the other, so 0/1000 becomes 1/999, and 0x40000/0 becomes
  // 0x8000 - 1 and 1 at divider 3. Both sides need a count, so a total below 2 is refused. A high
  // count too large even for divider 7 gives -5, a low one -6.
  const CountCase cases[] = {
      {500, 500, 0, 500, 500, 0},
      {0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0},
      {0x10000, 10, 0, 0x8000, 5, 1},  // 0x10000 does not fit 16 bits
      {200000, 10, 0, 50000, 2, 2},
      {0x40000, 0, 0, 0x7FFF, 1, 3},
      {3, 0x1FFFF, 0, 1, 0x7FFF, 2},  // the rounded low count needs one more
      {0x7FFFFF, 1, 0, 0xFFFF, 1, 7},
      {0x800000, 1, -5, 0, 0, 0},
      {1, 0x800000, -6, 0, 0, 0},
      {0, 0, -5, 0, 0, 0},
      {1, 0, -5, 0, 0, 0},
      {0, 1000, 0, 1, 999, 0},
      {1000, 0, 0, 999, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.high << "/" << c.low);
    world().reset();
    plug();
    EXPECT_EQ(q5091W_SetPWMDutyCount(kSlot, 7, c.high, c.low), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(module->channel(7).high, c.high_reg);
    EXPECT_EQ(module->channel(7).low, c.low_reg);
    EXPECT_EQ(divider(7), c.divider);
  }
}

TEST_F(PwmTest, TheProgrammedFrequencyAndDutyAreRecorded) {
  plug();
  uint32_t f = 0, d = 0;
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 3, 1000, 50), 0);
  ASSERT_EQ(q5091W_GetRealPWMDuty_Deci(kSlot, 3, &f, &d), 0);
  EXPECT_EQ(f, 10000u);
  EXPECT_EQ(d, 500u);
  // 1,000,000 / 3000 is cut to 333 ticks, and 33 % of that rounds to 110. Reading back gives
  // 10,000,000 / 333 = 30030 tenths of a hertz and 110 / 333 = 330 tenths of a percent: what was
  // programmed, not what was asked for.
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 3, 3000, 33), 0);  // 333 ticks, 110 high
  ASSERT_EQ(q5091W_GetRealPWMDuty_Deci(kSlot, 3, &f, &d), 0);
  EXPECT_EQ(f, 30030u);
  EXPECT_EQ(d, 330u);
}

TEST_F(PwmTest, ABurstRunsItsCountOfPulses) {
  plug();
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 2, 1000, 50), 0);
  ASSERT_EQ(q5091W_SetPWMCountMode(kSlot, 2, 1), 0);
  EXPECT_EQ(module->channel(2).burst, 1);
  ASSERT_EQ(q5091W_SetBurstCount(kSlot, 2, 5), 0);
  ASSERT_EQ(q5091W_PWM_Start(kSlot, 2), 0);
  // Five pulses at 1 kHz take 5 ms, so the burst is still running at 4 ms and over at 6 ms.
  world().clock().advance(milliseconds(4));
  EXPECT_TRUE(module->running(2));
  uint32_t mask = 0, flags[8] = {};
  ASSERT_EQ(q5091W_GetPWMActiveState(kSlot, &mask, flags), 0);
  // Channel 2 is bit 2 of the mask, and the same state appears as a 1 in flags[2].
  EXPECT_EQ(mask, 0x04u);
  EXPECT_EQ(flags[2], 1u);
  world().clock().advance(milliseconds(2));
  EXPECT_FALSE(module->running(2));
  EXPECT_EQ(module->pulses(2), 5u);
  EXPECT_EQ(q5091W_SetPWMCountMode(kSlot, 2, 2), -1);
}

TEST_F(PwmTest, StopLeavesTheEnableBitSet) {
  plug();
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 1, 100, 10), 0);
  ASSERT_EQ(q5091W_PWM_Start(kSlot, 1), 0);
  EXPECT_TRUE(module->running(1));
  ASSERT_EQ(q5091W_PWM_Stop(kSlot, 1), 0);
  EXPECT_FALSE(module->running(1));
  // This bit stays set after a stop, so it cannot be used to tell whether a channel is running.
  EXPECT_EQ(module->channel(1).control & 0x08, 0x08);
  module->break_selection(true);
  // The same fault is reported differently by the two calls: -4 from stop, -1 from start.
  EXPECT_EQ(q5091W_PWM_Stop(kSlot, 1), -4);
  EXPECT_EQ(q5091W_PWM_Start(kSlot, 1), -1);
}

TEST_F(PwmTest, SynchronisedChannelsStartAndStopTogether) {
  plug();
  for (int ch : {1, 3}) {
    ASSERT_EQ(q5091W_SetPWMDuty(kSlot, ch, 2000, 50), 0);
    ASSERT_EQ(q5091W_SetSyncChannel(kSlot, ch, 1), 0);
  }
  uint32_t flags[8] = {};
  ASSERT_EQ(q5091W_GetSyncChannel(kSlot, flags), 0);
  EXPECT_EQ(flags[1] + flags[3], 2u);
  // The flags are unsigned, so a zero sum means each one is zero.
  EXPECT_EQ(flags[0] + flags[2] + flags[4], 0u);
  ASSERT_EQ(q5091W_Sync_Start(kSlot), 0);
  EXPECT_TRUE(module->running(1));
  EXPECT_TRUE(module->running(3));
  // Leaving the group does not stop a running channel; it only takes it out of reach of the
  // Sync_Stop that follows.
  ASSERT_EQ(q5091W_SetSyncChannel(kSlot, 3, 0), 0);
  ASSERT_EQ(q5091W_Sync_Stop(kSlot), 0);
  EXPECT_FALSE(module->running(1));
  EXPECT_TRUE(module->running(3));
}

TEST_F(PwmTest, TriggerInputsStartTheirChannels) {
  plug();
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 2, 500, 50), 0);
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 4, 500, 50), 0);
  ASSERT_EQ(q5091W_SetHardwareTrigChannel(kSlot, 2, 1), 0);
  ASSERT_EQ(q5091W_SetHardwareTrigChannel(kSlot, 4, 2), 0);
  // Starts at a value that is no valid mode, so the check proves the call wrote its result.
  int32_t mode = 9;
  ASSERT_EQ(q5091W_GetHardwareTrigChannel(kSlot, 2, &mode), 0);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(q5091W_GetHardwareTrigChannel(kSlot, 4, &mode), 0);
  EXPECT_EQ(mode, 2);
  // Mode 1 listens to trigger input 1 and mode 2 to input 2. Firing input 2 first shows that
  // channel 2 ignores the wrong input.
  module->trigger(2);
  EXPECT_FALSE(module->running(2));
  EXPECT_TRUE(module->running(4));
  module->trigger(1);
  EXPECT_TRUE(module->running(2));
  ASSERT_EQ(q5091W_SetHardwareTrigChannel(kSlot, 2, 0), 0);
  ASSERT_EQ(q5091W_GetHardwareTrigChannel(kSlot, 2, &mode), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(q5091W_SetHardwareTrigChannel(kSlot, 2, 3), -1);
  // Registers 3 and 4 hold one bit per channel, and 0x40 is channel 6. With its bit set in both,
  // the mode is contradictory, so the getter returns -1 and also stores -1.
  module->reg(3) |= 0x40;
  module->reg(4) |= 0x40;
  EXPECT_EQ(q5091W_GetHardwareTrigChannel(kSlot, 6, &mode), -1);
  EXPECT_EQ(mode, -1);
}

TEST_F(PwmTest, InputsAndFirmware) {
  // Firmware 2, so that the active-state query below still succeeds but reports nothing, although
  // channel 0 has been started.
  plug(2);
  module->set_inputs(0x81);
  uint32_t mask = 0, flags[8] = {};
  ASSERT_EQ(q5091W_GetDI(kSlot, &mask, flags), 0);
  // 0x81 sets the first and last inputs, which catches a reversed or shifted bit order.
  EXPECT_EQ(mask, 0x81u);
  EXPECT_EQ(flags[0] + flags[7], 2u);
  EXPECT_EQ(q5091W_GetFirmwareVersion(kSlot), 2);
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 0, 100, 50), 0);
  ASSERT_EQ(q5091W_PWM_Start(kSlot, 0), 0);
  ASSERT_EQ(q5091W_GetPWMActiveState(kSlot, &mask, flags), 0);
  EXPECT_EQ(mask, 0u) << "no active-state register before firmware 3";
  EXPECT_EQ(q5091W_GetLibVersion(), 0x2003);
}

TEST_F(PwmTest, InitStopsEveryChannelAndRefusesOtherModules) {
  plug();
  ASSERT_EQ(q5091W_SetPWMDuty(kSlot, 5, 100, 50), 0);
  ASSERT_EQ(q5091W_PWM_Start(kSlot, 5), 0);
  ASSERT_EQ(q5091W_Init(kSlot), 0);
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_FALSE(module->running(ch)) << ch;
    EXPECT_EQ(module->channel(ch).control & 0x08, 0x08) << ch;
  }
  // Replacing the module may destroy the one the fixture points to, so the channel checks have to
  // come before this.
  world().slot(kSlot).insert(sim::module_with_id(0x71));
  EXPECT_EQ(q5091W_Init(kSlot), -1);
}

TEST_F(PwmTest, AFailedCountWriteIsReported) {
  plug();
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 9);
  EXPECT_EQ(q5091W_SetPWMDutyCount(kSlot, 0, 1000, 1000), -1);
  world().slot(kSlot).clear_faults();
  // The same call succeeds once the fault is cleared, without a new Init.
  EXPECT_EQ(q5091W_SetPWMDutyCount(kSlot, 0, 1000, 1000), 0);
}

// Every call refuses channel 8 and -1, and slots 0 and 9, before any
// register or table is touched; channel 7 is served.
TEST_F(PwmTest, EveryCallChecksSlotAndChannel) {
  plug();
  uint32_t a = 0, b = 0, flags[8] = {};
  int32_t mode = 0;
  using Call = std::function<int(int slot, int ch)>;
  // Wraps calls of different shapes as (slot, channel) and fixes the other arguments to valid
  // values, so only the slot or the channel can be refused. The rows share one module, so state
  // set by one row is still there for the next.
  const std::pair<const char*, Call> calls[] = {
      {"SetPWMDuty", [](int s, int c) { return q5091W_SetPWMDuty(s, c, 100, 50); }},
      {"SetPWMDuty_Deci", [](int s, int c) { return q5091W_SetPWMDuty_Deci(s, c, 1000, 500); }},
      {"SetPWMDuty_Float", [](int s, int c) { return q5091W_SetPWMDuty_Float(s, c, 100.0f, 50.0f); }},
      {"SetPWMDutyCount", [](int s, int c) { return q5091W_SetPWMDutyCount(s, c, 100, 100); }},
      {"GetRealPWMDuty_Deci", [&](int s, int c) { return q5091W_GetRealPWMDuty_Deci(s, c, &a, &b); }},
      {"SetPWMCountMode", [](int s, int c) { return q5091W_SetPWMCountMode(s, c, 0); }},
      {"SetBurstCount", [](int s, int c) { return q5091W_SetBurstCount(s, c, 3); }},
      {"PWM_Start", [](int s, int c) { return q5091W_PWM_Start(s, c); }},
      {"PWM_Stop", [](int s, int c) { return q5091W_PWM_Stop(s, c); }},
      {"SetSyncChannel", [](int s, int c) { return q5091W_SetSyncChannel(s, c, 1); }},
      {"SetHardwareTrigChannel", [](int s, int c) { return q5091W_SetHardwareTrigChannel(s, c, 1); }},
      {"GetHardwareTrigChannel", [&](int s, int c) { return q5091W_GetHardwareTrigChannel(s, c, &mode); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    world().clear_log();
    EXPECT_EQ(call(kSlot, 8), -3);
    EXPECT_EQ(call(kSlot, -1), -3);
    EXPECT_EQ(call(0, 0), -2);
    EXPECT_EQ(call(9, 0), -2);
    // Must come before the valid call on channel 7, which may add requests to the log. An empty
    // log proves the four refusals happened before any bus access.
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(call(kSlot, 7), 0);
  }
  // These calls take no channel, so only the slot codes apply.
  const std::pair<const char*, std::function<int(int)>> slot_calls[] = {
      {"Init", q5091W_Init}, {"GetFirmwareVersion", q5091W_GetFirmwareVersion},
      {"GetSyncChannel", [&](int s) { return q5091W_GetSyncChannel(s, flags); }},
      {"Sync_Start", q5091W_Sync_Start}, {"Sync_Stop", q5091W_Sync_Stop},
      {"GetPWMActiveState", [&](int s) { return q5091W_GetPWMActiveState(s, &a, flags); }},
      {"GetDI", [&](int s) { return q5091W_GetDI(s, &a, flags); }},
  };
  for (const auto& [name, call] : slot_calls) {
    SCOPED_TRACE(name);
    world().clear_log();
    EXPECT_EQ(call(0), -2);
    EXPECT_EQ(call(9), -2);
    EXPECT_TRUE(log().empty());
    // Not compared with 0, because GetFirmwareVersion returns the version itself, here 3.
    EXPECT_GE(call(kSlot), 0);
  }
}

}  // namespace
}  // namespace ctlio::test
