// The encoder modules against their models.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ctlio.h"
#include "sim/models/encoder.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Runs the calls for a 32-bit and a 16-bit encoder module against models whose counters, lines and
// pulses the tests move by hand. Each fixture's plug() inserts the model, opens the slots, runs
// the module's own initialisation and clears the log, in that order, because initialisation finds
// out what is in the slot. The 32-bit tests cover a basic and an extended variant that accept
// different calls and refuse others with -1, -4 or -5. The 16-bit tests also follow a 32-bit
// position that is built up from successive readings of the small counter.
constexpr int kSlot = 4;

class Encoder32Test : public SimTest {
 protected:
  sim::Encoder32Module* plug(bool extended, uint8_t firmware) {
    auto m = std::make_shared<sim::Encoder32Module>(extended, firmware);
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    EXPECT_EQ(q5049W_Init(kSlot), 0);
    world().clear_log();
    module = m.get();
    return module;
  }
  int32_t value(int c) {
    int32_t v = 0;
    EXPECT_EQ(q5049W_ReadVal_32(kSlot, c, &v), 0);
    return v;
  }
  // Not owned: plug() sets it, and after world().reset() it must not be used until plug() has run
  // again.
  sim::Encoder32Module* module = nullptr;
};

TEST_F(Encoder32Test, InitTellsTheVariantsApart) {
  plug(false, 4);
  EXPECT_EQ(q5049W_GetFirmwareVersion(kSlot), 4);
  EXPECT_EQ(q5049W_SetXOR(kSlot, 0, 3), -4);
  EXPECT_EQ(q5049W_SetLowPassFilter(kSlot, 0, 1), -5);
  world().reset();
  plug(true, 2);
  EXPECT_EQ(module->reg(19), 7);
  EXPECT_EQ(q5049W_GetFirmwareVersion(kSlot), 2);
  EXPECT_EQ(q5049W_SetXOR(kSlot, 0, 3), 0);
  uint8_t x = 0;
  EXPECT_EQ(q5049W_GetXOR(kSlot, 0, &x), 0);
  EXPECT_EQ(x, 3);
  uint8_t l = 0, e = 0;
  // The extended variant refuses these calls of the basic one, but not with a single code: -1 for
  // the index latch state, -5 for the frequency.
  EXPECT_EQ(q5049W_SetIndexLatchStatus(kSlot, 0, 1), -1);
  EXPECT_EQ(q5049W_GetIndexLatchStatus(kSlot, 0, &l, &e), -1);
  float hz = 0;
  EXPECT_EQ(q5049W_ReadFreq(kSlot, 0, &hz), -5);
  // A foreign ID makes the second init fail, and that must also drop what the first init stored,
  // or SetMode would still accept the slot.
  world().slot(kSlot).insert(sim::module_with_id(0x33));
  EXPECT_EQ(q5049W_Init(kSlot), -1);
  EXPECT_EQ(q5049W_SetMode(kSlot, 0, 1), -1) << "no module after a failed init";
}

// The gate used to read a firmware version that only GetFirmwareVersion
// stored: right after init every basic module looked like firmware 0.
TEST_F(Encoder32Test, TheFirmwareGateIsSetAtInit) {
  plug(false, 3);
  uint8_t l = 0, e = 0;
  // The index latch calls need firmware 4: version 3 gets -5 here, and the same call passes with
  // version 4 at the end. Reading the frequency works with version 3 too.
  EXPECT_EQ(q5049W_SetIndexLatchStatus(kSlot, 1, 1), -5);
  EXPECT_EQ(q5049W_GetIndexLatchStatus(kSlot, 1, &l, &e), -5);
  EXPECT_EQ(q5049W_ClearLatchedIndex(kSlot, 1), -5);
  module->set_frequency(1, 2500);
  float hz = 0;
  EXPECT_EQ(q5049W_ReadFreq(kSlot, 1, &hz), 0);
  EXPECT_FLOAT_EQ(hz, 2500.0f);
  module->set_frequency(1, 0);
  EXPECT_EQ(q5049W_ReadFreq(kSlot, 1, &hz), 0);
  EXPECT_EQ(hz, 0.0f);
  world().reset();
  plug(false, 4);
  EXPECT_EQ(q5049W_SetIndexLatchStatus(kSlot, 1, 1), 0);
}

TEST_F(Encoder32Test, ModesInversionAndLines) {
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext ? "extended" : "basic");
    world().reset();
    plug(ext, 4);
    for (int mode = 0; mode < 4; ++mode) {
      ASSERT_EQ(q5049W_SetEncoderMode(kSlot, 2, mode, 1), 0);
      // 9 is neither a mode nor an inversion used here, so a getter that returns 0 without writing
      // its output is noticed.
      uint8_t m = 9, x = 9;
      EXPECT_EQ(q5049W_GetMode(kSlot, 2, &m), 0);
      EXPECT_EQ(q5049W_GetXOR(kSlot, 2, &x), 0);
      EXPECT_EQ(m, mode);
      EXPECT_EQ(x, 1);
    }
    // Both values lie just outside 0 to 3. Mode 3, set last by the loop, must outlast these
    // refusals and the reset below.
    EXPECT_EQ(q5049W_SetMode(kSlot, 2, 4), -4);
    EXPECT_EQ(q5049W_SetMode(kSlot, 2, -1), -4);
    module->set_lines(2, 0b101);
    uint8_t lines = 0, index = 9;
    EXPECT_EQ(q5049W_GetLineStatus(kSlot, 2, &lines), 0);
    EXPECT_EQ(lines, 0b101);
    EXPECT_EQ(q5049W_GetIndex(kSlot, 2, &index), 0);
    EXPECT_EQ(index, 1);
    // A reset clears the count and keeps the mode.
    module->move(2, 77);
    EXPECT_EQ(value(2), 77);
    ASSERT_EQ(q5049W_ResetEncoder(kSlot, 2), 0);
    EXPECT_EQ(value(2), 0);
    uint8_t m = 0;
    EXPECT_EQ(q5049W_GetMode(kSlot, 2, &m), 0);
    EXPECT_EQ(m, 3);
  }
  EXPECT_STREQ(ModeStr[0], "Stop");
  EXPECT_STREQ(ModeStr[3], "A/B Phase");
  // Reading index 31 requires entries that are arrays of at least 32 characters; pointers to
  // shorter literals would be overrun.
  EXPECT_EQ(ModeStr[1][31], '\0');
}

TEST_F(Encoder32Test, BasicVariantAddsThePresetAndReportsTheIndexLatch) {
  plug(false, 4);
  ASSERT_EQ(q5049W_SetPresetValue(kSlot, 0, 1000), 0);
  module->move(0, -1050);
  int32_t v = 0;
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 0);
  EXPECT_EQ(v, -50);
  int32_t p = 0;
  EXPECT_EQ(q5049W_GetPresetValue(kSlot, 0, &p), 0);
  EXPECT_EQ(p, 1000);
  // A successful read returns the latch state, with bit 0 for enabled and bit 1 for latched.
  // Enabling gives 1, an index pulse 3, clearing goes back to 1 and disabling to 0, so only
  // negative results are errors.
  ASSERT_EQ(q5049W_SetIndexLatchStatus(kSlot, 0, 1), 0);
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 1);
  module->index_pulse(0);
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 3);
  ASSERT_EQ(q5049W_ClearLatchedIndex(kSlot, 0), 0);
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 1);
  ASSERT_EQ(q5049W_SetIndexLatchStatus(kSlot, 0, 0), 0);
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 0);
  // Firmware 3 has no latch: the count still comes, with no latch state.
  world().reset();
  plug(false, 3);
  module->move(1, 5);
  v = 0;
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 1, &v), 0);
  EXPECT_EQ(v, 5);
}

TEST_F(Encoder32Test, ExtendedVariantLatchesAndTriggers) {
  plug(true, 1);
  // Here the preset becomes the count at once, and later moves start from it: -200 + 50 = -150 is
  // what the index pulse latches.
  ASSERT_EQ(q5049W_SetPresetValue(kSlot, 1, -200), 0);
  EXPECT_EQ(value(1), -200);
  int32_t p = 0;
  EXPECT_EQ(q5049W_GetPresetValue(kSlot, 1, &p), 0);
  EXPECT_EQ(p, -200);
  module->move(1, 50);
  module->index_pulse(1);
  int32_t at = 0;
  EXPECT_EQ(q5049W_ReadIndexLatchedPosition(kSlot, 1, &at), 0);
  EXPECT_EQ(at, -150);
  ASSERT_EQ(q5049W_ClearLatchedIndex(kSlot, 1), 0);
  EXPECT_EQ(q5049W_ReadIndexLatchedPosition(kSlot, 1, &at), 0);
  EXPECT_EQ(at, 0);
  ASSERT_EQ(q5049W_SetExTrigMode(kSlot, 1, 1), 0);
  module->move(1, 10);
  module->external_trigger();
  EXPECT_EQ(q5049W_ReadExTrigLatchedPosition(kSlot, 1, &at), 0);
  EXPECT_EQ(at, -140);
  int32_t v = 0;
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 1, &v), 0);
  EXPECT_EQ(v, -140);

  // Compare output: every 50 counts from -100 on.
  ASSERT_EQ(q5049W_SetFirstTrigPosition(kSlot, 1, -100), 0);
  ASSERT_EQ(q5049W_SetTrigDistance(kSlot, 1, 0, 50), 0);
  ASSERT_EQ(q5049W_ConfigTriggerOut(kSlot, 1, 1), 0);
  // The count goes from -140 to -40 and passes -100 and -50, hence two pulses and a next position
  // of 0.
  module->move(1, 100);
  EXPECT_EQ(module->trigger_pulses(1), 2);
  EXPECT_EQ(q5049W_ReadNextPosition(kSlot, 1, &at), 0);
  EXPECT_EQ(at, 0);
  int32_t first = 0;
  uint8_t dir = 9, on = 9;
  uint32_t distance = 0;
  EXPECT_EQ(q5049W_GetFirstTrigPosition(kSlot, 1, &first), 0);
  EXPECT_EQ(first, -100);
  EXPECT_EQ(q5049W_GetTrigDistance(kSlot, 1, &dir, &distance), 0);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(distance, 50u);
  EXPECT_EQ(q5049W_GetTriggerOutConfig(kSlot, 1, &on), 0);
  EXPECT_EQ(on, 1);
  // A direction of 2 is refused with -1, while a distance of 0x1000000, which needs 25 bits, gets
  // -4.
  EXPECT_EQ(q5049W_SetTrigDistance(kSlot, 1, 2, 50), -1);
  EXPECT_EQ(q5049W_SetTrigDistance(kSlot, 1, 1, 0x1000000), -4);
  ASSERT_EQ(q5049W_ConfigTriggerOut(kSlot, 1, 0), 0);
  EXPECT_EQ(q5049W_GetTriggerOutConfig(kSlot, 1, &on), 0);
  EXPECT_EQ(on, 0);
}

TEST_F(Encoder32Test, TriggerModesSignalAndFilters) {
  plug(true, 1);
  // The order makes each mode follow a different one. If old bits were kept, 1 followed by 2 would
  // read back as 3.
  struct Case {
    int mode;
    uint8_t read;
  } cases[] = {{1, 1}, {2, 2}, {0, 0}, {2, 2}, {1, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(q5049W_SetExTrigMode(kSlot, 2, c.mode), 0);
    uint8_t m = 9;
    EXPECT_EQ(q5049W_GetExTrigMode(kSlot, 2, &m), 0);
    EXPECT_EQ(m, c.read) << c.mode;
  }
  EXPECT_EQ(q5049W_SetExTrigMode(kSlot, 2, 3), -4);
  ASSERT_EQ(q5049W_SetExSignal(kSlot, 1), 0);
  uint8_t s = 0;
  EXPECT_EQ(q5049W_GetExSignal(kSlot, &s), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(q5049W_SetExSignal(kSlot, 2), -4);
  // A level is taken modulo 9; 0 stores 0, and n from 1 to 8 sets bit n - 1. So 8 stores 128, 9
  // wraps to 0, and 13 becomes 4, which is stored as 8 and read back as 4.
  struct Level {
    int level;
    uint8_t reg, back;
  } levels[] = {{0, 0, 0}, {1, 1, 1}, {8, 128, 8}, {10, 1, 1}, {9, 0, 0}, {13, 8, 4}};
  for (const auto& l : levels) {
    ASSERT_EQ(q5049W_SetLowPassFilter(kSlot, 0, l.level), 0);
    EXPECT_EQ(module->reg(16), l.reg) << l.level;
    uint8_t back = 99;
    EXPECT_EQ(q5049W_GetLowPassFilter(kSlot, 0, &back), 0);
    EXPECT_EQ(back, l.back);
  }
  EXPECT_EQ(q5049W_SetLowPassFilter(kSlot, 0, -1), -4);
  // Register 17 serves channel 1 as 16 serves channel 0. Two set bits match no level, so the
  // getter returns 0 but leaves the caller's 99 in place.
  module->reg(17) = 3;  // no level of the table
  uint8_t back = 99;
  EXPECT_EQ(q5049W_GetLowPassFilter(kSlot, 1, &back), 0);
  EXPECT_EQ(back, 99);
}

TEST_F(Encoder32Test, AFailedReadLeavesTheOutputAlone) {
  plug(true, 1);
  module->move(0, 42);
  // One byte is refused once. The call has to gather the whole count before storing it, or the
  // caller would get a number with a byte missing; the second read finds the fault used up.
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 4);
  int32_t v = -7;
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), -1);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(q5049W_Read32BitEncoder(kSlot, 0, &v), 0);
  EXPECT_EQ(v, 42);
}

TEST_F(Encoder32Test, EveryCallChecksSlotAndChannel) {
  plug(true, 1);
  uint8_t b = 0, b2 = 0;
  int32_t i = 0;
  uint32_t u = 0;
  float f = 0;
  using Call = std::function<int(int, int)>;
  // Each lambda reduces a call to slot and channel, so one loop can give them all the same bad
  // values. A new per-channel call is covered only once it has a row here.
  const std::pair<const char*, Call> calls[] = {
      {"SetMode", [](int s, int c) { return q5049W_SetMode(s, c, 1); }},
      {"SetXOR", [](int s, int c) { return q5049W_SetXOR(s, c, 1); }},
      {"SetEncoderMode", [](int s, int c) { return q5049W_SetEncoderMode(s, c, 1, 0); }},
      {"GetMode", [&](int s, int c) { return q5049W_GetMode(s, c, &b); }},
      {"GetXOR", [&](int s, int c) { return q5049W_GetXOR(s, c, &b); }},
      {"GetLineStatus", [&](int s, int c) { return q5049W_GetLineStatus(s, c, &b); }},
      {"GetIndex", [&](int s, int c) { return q5049W_GetIndex(s, c, &b); }},
      {"ResetEncoder", [](int s, int c) { return q5049W_ResetEncoder(s, c); }},
      {"ReadVal_32", [&](int s, int c) { return q5049W_ReadVal_32(s, c, &i); }},
      {"Read32BitEncoder", [&](int s, int c) { return q5049W_Read32BitEncoder(s, c, &i); }},
      {"SetPresetValue", [](int s, int c) { return q5049W_SetPresetValue(s, c, 5); }},
      {"GetPresetValue", [&](int s, int c) { return q5049W_GetPresetValue(s, c, &i); }},
      {"SetIndexLatchStatus", [](int s, int c) { return q5049W_SetIndexLatchStatus(s, c, 1); }},
      {"GetIndexLatchStatus", [&](int s, int c) { return q5049W_GetIndexLatchStatus(s, c, &b, &b2); }},
      {"ClearLatchedIndex", [](int s, int c) { return q5049W_ClearLatchedIndex(s, c); }},
      {"ReadFreq", [&](int s, int c) { return q5049W_ReadFreq(s, c, &f); }},
      {"SetLowPassFilter", [](int s, int c) { return q5049W_SetLowPassFilter(s, c, 2); }},
      {"GetLowPassFilter", [&](int s, int c) { return q5049W_GetLowPassFilter(s, c, &b); }},
      {"ReadIndexLatchedPosition", [&](int s, int c) { return q5049W_ReadIndexLatchedPosition(s, c, &i); }},
      {"ReadExTrigLatchedPosition", [&](int s, int c) { return q5049W_ReadExTrigLatchedPosition(s, c, &i); }},
      {"ReadNextPosition", [&](int s, int c) { return q5049W_ReadNextPosition(s, c, &i); }},
      {"SetExTrigMode", [](int s, int c) { return q5049W_SetExTrigMode(s, c, 1); }},
      {"GetExTrigMode", [&](int s, int c) { return q5049W_GetExTrigMode(s, c, &b); }},
      {"SetFirstTrigPosition", [](int s, int c) { return q5049W_SetFirstTrigPosition(s, c, 5); }},
      {"GetFirstTrigPosition", [&](int s, int c) { return q5049W_GetFirstTrigPosition(s, c, &i); }},
      {"SetTrigDistance", [](int s, int c) { return q5049W_SetTrigDistance(s, c, 0, 5); }},
      {"GetTrigDistance", [&](int s, int c) { return q5049W_GetTrigDistance(s, c, &b, &u); }},
      {"ConfigTriggerOut", [](int s, int c) { return q5049W_ConfigTriggerOut(s, c, 1); }},
      {"GetTriggerOutConfig", [&](int s, int c) { return q5049W_GetTriggerOutConfig(s, c, &b); }},
      {"ClearNextPosition", [](int s, int c) { return q5049W_ClearNextPosition(s, c); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    world().clear_log();
    // Channels run from 0 to 2. The channel is checked before the variant: ReadFreq must give -4
    // here, although this module refuses it with -5 on a valid channel.
    EXPECT_EQ(call(kSlot, 3), -4);
    EXPECT_EQ(call(kSlot, -1), -4);
    // Slot 0 is empty and 9 is past the last slot; both must be refused before any request goes
    // out.
    EXPECT_EQ(call(0, 0), -1);
    EXPECT_EQ(call(9, 0), -1);
    EXPECT_TRUE(log().empty());
    // Channel 2 is the last valid one. Other errors are allowed, since the extended variant
    // refuses ReadFreq and the index latch state even there.
    const int r = call(kSlot, 2);
    EXPECT_TRUE(r != -4) << r;
  }
}

class Encoder16Test : public SimTest {
 protected:
  // The three bytes given at initialisation are the mode bits of axes 1, 2 and 3, which later
  // control writes must carry along.
  sim::Encoder16Module* plug() {
    auto m = std::make_shared<sim::Encoder16Module>();
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    EXPECT_EQ(Q5034_REGISTRATION(kSlot), 1);
    EXPECT_EQ(Q5034_INIT_CARD(kSlot, 0x30, 0x40, 0x50), 0);
    world().clear_log();
    module = m.get();
    return module;
  }
  sim::Encoder16Module* module = nullptr;
};

TEST_F(Encoder16Test, InitReleasesTheCountersWithTheirModes) {
  plug();
  // Each control byte is the axis's mode with the low three bits set, 0x30 | 0x07 = 0x37. A count
  // reading has to leave this state behind it.
  EXPECT_EQ(module->control(1), 0x37);
  EXPECT_EQ(module->control(2), 0x47);
  EXPECT_EQ(module->control(3), 0x57);
  world().slot(kSlot).insert(sim::module_with_id(0x0E));
  EXPECT_EQ(Q5034_REGISTRATION(kSlot), 0);
}

TEST_F(Encoder16Test, ACountIsLatchedThenReadLowByteFirst) {
  plug();
  module->move(2, 0x1234);
  EXPECT_EQ(Q5034_GET_ENCODER(kSlot, 2), 0x1234);
  std::vector<std::tuple<unsigned long, uint32_t, uint32_t>> seen;
  for (const auto& r : log()) seen.emplace_back(r.code, r.in.offset, r.in.data);
  using T = std::tuple<unsigned long, uint32_t, uint32_t>;
  // Both bytes come through offset 2, so the control write before each read decides which one
  // arrives: 0x44 for the low byte 0x34, 0x45 for the high byte 0x12. The last write puts back
  // 0x47, the value set at initialisation.
  EXPECT_EQ(seen, (std::vector<T>{T{SLOT_IOC_WRITE_BYTE, 1, 0x44}, T{SLOT_IOC_READ_BYTE, 2, 0},
                                  T{SLOT_IOC_WRITE_BYTE, 1, 0x45}, T{SLOT_IOC_READ_BYTE, 2, 0},
                                  T{SLOT_IOC_WRITE_BYTE, 1, 0x47}}));
  ASSERT_EQ(Q5034_RESET_ENCODER(kSlot, 2), 0);
  EXPECT_EQ(Q5034_GET_ENCODER(kSlot, 2), 0);
  module->set_index(5);
  EXPECT_EQ(Q5034_GET_INDEX(kSlot), 5);
}

TEST_F(Encoder16Test, ThirtyTwoBitPositionsAcrossTheWrap) {
  // Moves with an update after each, every one below half the counter.
  struct Case {
    const char* name;
    std::vector<int32_t> moves;
    int32_t expected;
  } cases[] = {
      {"up from 65530 to 4", {30000, 30000, 5530, 10}, 65540},
      {"down through 0", {3, -10}, -7},
      {"many passes", {30000, 30000, 30000, 30000, 30000, 30000}, 180000},
      {"back and forth", {-32000, -32000, 32767, -1}, -31234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    plug();
    for (int32_t m : c.moves) {
      module->move(3, m);
      // An update adds the signed 16-bit difference from the previous reading: from 65530 to 4 it
      // is -65526, which wraps to +10. Without an update in between, two moves of 30000 would
      // count as 60000 - 65536 = -5536.
      ASSERT_EQ(Q5034_ENCODER32_ISR(kSlot), 0);
    }
    EXPECT_EQ(Q5034_GET_ENCODER32(kSlot, 3), c.expected);
  }
}

// The old reset took fresh readings of all three axes as their previous
// ones, dropping the others' motion since the last update.
TEST_F(Encoder16Test, ResettingOneAxisKeepsTheOthersMotion) {
  plug();
  module->move(1, 500);
  module->move(2, -300);
  ASSERT_EQ(Q5034_RESET_ENCODER32(kSlot, 1), 0);
  EXPECT_EQ(Q5034_GET_ENCODER32(kSlot, 1), 0);
  EXPECT_EQ(Q5034_GET_ENCODER32(kSlot, 2), -300);
  // No ISR call follows this move, so the read itself has to bring the position up to date. It
  // counts from the reset, giving 20 and not 520.
  module->move(1, 20);
  EXPECT_EQ(Q5034_GET_ENCODER32(kSlot, 1), 20);
}

TEST_F(Encoder16Test, AxisZeroAndOtherBadAxesAreRefused) {
  plug();
  // Axes are numbered 1 to 3. A refused read returns 0, just like a counter at zero, so the empty
  // log is what shows that no counter was touched.
  for (int axis : {0, 4, -1}) {
    SCOPED_TRACE(axis);
    world().clear_log();
    EXPECT_EQ(Q5034_GET_ENCODER(kSlot, axis), 0);
    EXPECT_EQ(Q5034_RESET_ENCODER(kSlot, axis), -1);
    EXPECT_EQ(Q5034_RESET_ENCODER32(kSlot, axis), -1);
    EXPECT_EQ(Q5034_GET_ENCODER32(kSlot, axis), 0);
    EXPECT_TRUE(log().empty());
  }
  // Slot 0 has no module here, and 9 and 20 are past the last slot. Status calls return -1, while
  // registration and the index read answer 0.
  for (int slot : {0, 9, 20}) {
    EXPECT_EQ(Q5034_REGISTRATION(slot), 0);
    EXPECT_EQ(Q5034_INIT_CARD(slot, 0, 0, 0), -1);
    EXPECT_EQ(Q5034_ENCODER32_ISR(slot), -1);
    EXPECT_EQ(Q5034_GET_INDEX(slot), 0);
  }
}

}  // namespace
}  // namespace ctlio::test
