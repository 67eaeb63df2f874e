// The timer-chip counter module against its model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ctlio.h"
#include "sim/models/timer_counter.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

constexpr int kSlot = 2;

class TimerCounterTest : public SimTest {
 protected:
  // The slot keeps the module alive. The returned pointer, also kept in module, is good only until
  // the world is reset or another module is inserted.
  sim::TimerCounterModule* plug(std::shared_ptr<sim::MicrowireEepromChip> chip = nullptr) {
    auto m = std::make_shared<sim::TimerCounterModule>(std::move(chip));
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  sim::TimerCounterModule* plug_initialised() {
    plug();
    EXPECT_GE(q5033_InitDriver(kSlot), 0);
    // Drops the requests made by opening and initialising, so a test sees only those it causes
    // itself.
    world().clear_log();
    return module;
  }
  // Carries nothing over but the EEPROM words. The driver is not initialised again, so a test can
  // look at the new chip before calling q5033_InitDriver.
  void power_cycle() {
    // A copy, not a reference, because the reset on the next line takes the old module away.
    std::vector<uint16_t> image = module->eeprom().memory();
    world().reset();
    auto chip = std::make_shared<sim::MicrowireEepromChip>();
    chip->memory() = image;
    plug(chip);
  }
  std::vector<uint16_t>& words() { return module->eeprom().memory(); }
  uint32_t up(int ch) {
    uint32_t c = 0, o = 0;
    EXPECT_EQ(q5033_ReadCntUp(kSlot, ch, &c, &o), 0);
    return c;
  }
  int32_t pair(int ch) {
    int32_t c = 0, o = 0;
    EXPECT_EQ(q5033_ReadCntUpDown(kSlot, ch, &c, &o), 0);
    return c;
  }
  uint32_t mode(int ch) {
    // 9 is no valid mode, so a read that fails to fill the variable shows up in the caller's
    // comparison.
    uint32_t m = 9;
    q5033_ReadChannelMode(kSlot, ch, &m);
    return m;
  }
  sim::TimerCounterModule* module = nullptr;
};

TEST_F(TimerCounterTest, AFreshModuleGetsTheFactoryDefaults) {
  plug();
  EXPECT_EQ(q5033_InitDriver(kSlot), 0);
  // Words 62 and 63 mark the EEPROM as set up by this driver; word 63 equals the value of
  // q5033_GetLibVersion.
  EXPECT_EQ(words()[62], 0x5033);
  EXPECT_EQ(words()[63], 0x204);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(mode(c), 3u) << c;
    // The mode of channel c is stored in word 40 + c.
    EXPECT_EQ(words()[40 + c], 3) << c;
  }
  uint32_t t0 = 0, t1 = 0, t2 = 0;
  EXPECT_EQ(q5033_ReadFreqUpdateTime(kSlot, &t0, &t1, &t2), 0);
  EXPECT_EQ(t0, 330u);
  EXPECT_EQ(t1, 1000u);
  EXPECT_EQ(t2, 100u);
  uint32_t us = 0;
  EXPECT_EQ(q5033_ReadLowPassFilter_Us(kSlot, 6, &us), 0);
  EXPECT_EQ(us, 1u);
  // The filter is programmed with two counts per microsecond, so the default width of 1 us gives
  // 2.
  EXPECT_EQ(module->filter_count(2), 2);
  EXPECT_EQ(module->filter_mode(2), 3);
}

TEST_F(TimerCounterTest, ALatchedCountIsReadLowByteFirst) {
  plug_initialised();
  EXPECT_GE(Read8254(kSlot, 6), 0);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  // Reads are recorded as 0x100, a value no written byte can have, so the sequence shows direction
  // as well as data.
  for (const auto& r : log()) seen.emplace_back(r.in.offset, r.code == SLOT_IOC_WRITE_BYTE ? r.in.data : 0x100);
  using P = std::pair<uint32_t, uint32_t>;
  // On an 8254 the control word 0x80 latches counter 2. It must precede the two byte reads, or the
  // count could change between them.
  EXPECT_EQ(seen, (std::vector<P>{{1, 0xEF}, {0x10, 0x80}, {1, 0x9F}, {0x10, 0x100}, {0x10, 0x100}, {1, 0xFF}}));
  EXPECT_EQ(Read8254(kSlot, 8), -3) << "filter clocks are write-only";
}

TEST_F(TimerCounterTest, UpCountsAcrossTheWrapAndTheZeroPoint) {
  plug_initialised();
  struct Case {
    const char* name;
    // The counter has 16 bits, so each burst stays below 65536: a reading can tell that the
    // counter wrapped, but not that it wrapped twice.
    std::vector<uint32_t> bursts;  // pulses between readings
  } cases[] = {
      {"just after a clear", {0}},
      {"to the wrap", {65533}},
      {"between the wrap and the zero point", {65535}},
      {"70000 in two readings", {35000, 35000}},
      {"many wraps", {30000, 30000, 30000, 30000, 30000, 30000, 30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(q5033_ClrCnt(kSlot, 4), 0);
    uint32_t expected = 0;
    for (uint32_t n : c.bursts) {
      module->pulses(4, n);
      expected += n;
      // Reading after each burst lets the driver add up the turns: seven bursts of 30000 reach
      // 210000, more than three times round the counter.
      EXPECT_EQ(up(4), expected);
    }
  }
}

TEST_F(TimerCounterTest, PairsCountBothWays) {
  struct Case {
    const char* name;
    int mode;
    std::function<void(sim::TimerCounterModule&)> stimulus;
    int32_t expected;
  } cases[] = {
      {"up/down", 1, [](auto& m) { m.pulses(2, 100); m.pulses(3, 250); }, -150},
      {"pulse/direction", 0, [](auto& m) { m.set_level(3, true); m.pulses(2, 40); m.set_level(3, false); m.pulses(2, 90); }, -50},
      {"pulse/direction up over the wrap", 0, [](auto& m) { m.set_level(3, true); for (int i = 0; i < 3; ++i) m.pulses(2, 30000); }, 90000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    plug_initialised();
    ASSERT_GE(q5033_SetChannelMode(kSlot, 3, c.mode), 0);
    // The mode was set through channel 3 alone, but the two channels of a pair must change
    // together.
    EXPECT_EQ(mode(2), static_cast<uint32_t>(c.mode));
    EXPECT_EQ(mode(3), static_cast<uint32_t>(c.mode));
    // 90000 pulses exceed one turn of the 16-bit counter, so this row is fed in parts with a
    // reading after each 30000.
    if (c.expected == 90000) {
      module->set_level(3, true);
      for (int i = 0; i < 3; ++i) {
        module->pulses(2, 30000);
        pair(2);
      }
      EXPECT_EQ(pair(2), 90000);
      continue;
    }
    c.stimulus(*module);
    // Either channel number addresses the pair: the count is read through 3 here and through 2
    // below.
    EXPECT_EQ(pair(3), c.expected);
    int32_t v = 0, o = 0;
    EXPECT_EQ(q5033_ReadCntPulseDir(kSlot, 2, &v, &o), 0);
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(o, c.expected < 0 ? 0 : 0);
  }
}

// Clearing a channel took its pair's pulse/direction routing away in the
// module and never gave it back.
TEST_F(TimerCounterTest, PairRoutingSurvivesAClearAndInit) {
  plug_initialised();
  ASSERT_GE(q5033_SetChannelMode(kSlot, 0, 0), 0);
  // Bit 0 is the routing of channels 0 and 1, set while that pair is in mode 0.
  EXPECT_EQ(module->routing(), 0x01);
  ASSERT_GE(q5033_ClrCnt(kSlot, 1), 0);
  EXPECT_EQ(module->routing(), 0x01);
  ASSERT_EQ(q5033_ClrCnt_All(kSlot), 0);
  // Writing the inversion of a channel in another pair must not disturb the routing of this one.
  ASSERT_EQ(q5033_SetXorRegister(kSlot, 5, 1), 0);
  EXPECT_EQ(module->routing(), 0x01);
  module->set_level(1, false);
  module->pulses(0, 25);
  // A low level on channel 1 means down, so 25 pulses on channel 0 give -25.
  EXPECT_EQ(pair(0), -25);
  power_cycle();
  ASSERT_GE(q5033_InitDriver(kSlot), 0);
  EXPECT_EQ(module->routing(), 0x01);
  EXPECT_EQ(mode(1), 0u);
}

TEST_F(TimerCounterTest, SettingsSurviveAPowerCycleAndInitWritesNothingUnchanged) {
  plug_initialised();
  ASSERT_GE(q5033_SetChannelMode(kSlot, 2, 1), 0);
  ASSERT_GE(q5033_SetChannelMode(kSlot, 4, 2), 0);  // partner 5 stays 3
  ASSERT_EQ(q5033_SetFreqMode(kSlot, 4, 2), 0);
  ASSERT_EQ(q5033_SetXorRegister(kSlot, 7, 1), 0);
  ASSERT_EQ(q5033_SetLowPassFilter_Status(kSlot, 6, 1), 0);
  ASSERT_EQ(q5033_SetLowPassFilter_Us(kSlot, 6, 300), 0);
  ASSERT_EQ(q5033_SetFreqUpdateTime(kSlot, 5, 20000, 100), 0);
  // The first time is stored doubled, 5 as 10, and the second divided by four, 20000 as 5000.
  // Reading them back undoes the scaling.
  EXPECT_EQ(words()[48], 10);
  EXPECT_EQ(words()[49], 5000);
  uint32_t t0 = 0, t1 = 0, t2 = 0;
  ASSERT_EQ(q5033_ReadFreqUpdateTime(kSlot, &t0, &t1, &t2), 0);
  EXPECT_EQ(t0, 5u);
  EXPECT_EQ(t1, 20000u);
  power_cycle();
  // Taken from the new chip before initialising, so that any needless rewrite of an unchanged word
  // shows as an added programming cycle.
  const int cycles = module->eeprom().programming_cycles();
  ASSERT_EQ(q5033_InitDriver(kSlot), 0);
  EXPECT_EQ(module->eeprom().programming_cycles(), cycles);
  // Setting channel 2 to mode 1 took channel 3 along, while channel 4 in mode 2 left its partner
  // at 3.
  const uint32_t modes[8] = {3, 3, 1, 1, 2, 3, 3, 3};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(mode(c), modes[c]) << c;
  uint32_t v = 0;
  EXPECT_EQ(q5033_ReadFreqMode(kSlot, 4, &v), 0);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(q5033_ReadXorRegister(kSlot, 7, &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(module->inversion(), 0x80);
  EXPECT_EQ(q5033_ReadLowPassFilter_Status(kSlot, 6, &v), 0);
  EXPECT_EQ(v, 1u);
  // Channels 4 and 6 share one filter, so the width set through 6 is read back through 4.
  EXPECT_EQ(q5033_ReadLowPassFilter_Us(kSlot, 4, &v), 0);
  EXPECT_EQ(v, 300u);
  EXPECT_EQ(module->filter_count(2), 600);
  ASSERT_EQ(q5033_InitDriver(kSlot), 0);
  EXPECT_EQ(module->eeprom().programming_cycles(), cycles);
}

TEST_F(TimerCounterTest, WordsFromTheEepromAreCheckedBeforeUse) {
  plug_initialised();
  ASSERT_EQ(q5033_EepWriteEnable(kSlot), 0);
  ASSERT_EQ(q5033_EepWriteWord(kSlot, 33, 0x00FF), 0);  // a frequency mode past the table
  ASSERT_EQ(q5033_EepWriteWord(kSlot, 41, 0x0009), 0);  // no mode
  ASSERT_EQ(q5033_EepWriteWord(kSlot, 57, 0x8000), 0);  // width 0 after the mask
  ASSERT_EQ(q5033_EepWriteDisable(kSlot), 0);
  // The driver checks the words when it initialises, so the bad ones are planted first and met
  // after a restart.
  power_cycle();
  ASSERT_EQ(q5033_InitDriver(kSlot), 0);
  uint32_t v = 9;
  EXPECT_EQ(q5033_ReadFreqMode(kSlot, 1, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(mode(1), 3u);
  // The replaced values are written back too, so the EEPROM is repaired and not just ignored.
  EXPECT_EQ(words()[33], 0);
  EXPECT_EQ(words()[41], 3);
  EXPECT_EQ(module->filter_count(1), 2);
}

TEST_F(TimerCounterTest, FilterWidthsAreClampedAndZeroIsTheShortest) {
  plug_initialised();
  struct Case {
    uint16_t us;
    uint32_t stored;
    // Twice the width must fit 16 bits: 32767 us gives 65534, while 32768 us would give 65536.
    uint16_t programmed;
  } cases[] = {{0, 1, 2}, {1, 1, 2}, {1000, 1000, 2000}, {32767, 32767, 65534}, {40000, 32767, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    ASSERT_EQ(q5033_SetLowPassFilter_Us(kSlot, 5, c.us), 0);
    uint32_t us = 0;
    EXPECT_EQ(q5033_ReadLowPassFilter_Us(kSlot, 5, &us), 0);
    EXPECT_EQ(us, c.stored);
    EXPECT_EQ(words()[58], c.stored);
    EXPECT_EQ(module->filter_count(2), c.programmed);
  }
}

TEST_F(TimerCounterTest, FrequencyWindowsCloseByTimeOrByCount) {
  plug_initialised();
  ASSERT_GE(q5033_SetChannelMode(kSlot, 6, 2), 0);
  ASSERT_EQ(q5033_SetFreqMode(kSlot, 6, 2), 0);  // 100 ms
  uint32_t hz = 9;
  EXPECT_EQ(q5033_ReadFreq(kSlot, 6, &hz), 0);
  EXPECT_EQ(hz, 0u) << "the first reading opens the window";
  struct Step {
    int ms;
    uint32_t pulses, expected;
  } steps[] = {
      {50, 500, 0},       // window still open
      {51, 510, 10000},   // 1010 pulses in 101 ms
      {101, 60000, 594059},  // across the 16-bit wrap, closed by count
      {0, 20000, 594059},    // not half the counter yet in the same ms
  };
  for (const auto& s : steps) {
    module->pulses(6, s.pulses);
    world().clock().advance(std::chrono::milliseconds(s.ms));
    EXPECT_EQ(q5033_ReadFreq(kSlot, 6, &hz), 0);
    EXPECT_EQ(hz, s.expected) << s.ms;
  }
}

TEST_F(TimerCounterTest, AWindowClosedInItsFirstMillisecondIsNoDivisionByZero) {
  plug_initialised();
  ASSERT_GE(q5033_SetChannelMode(kSlot, 1, 2), 0);
  uint32_t hz = 0;
  ASSERT_EQ(q5033_ReadFreq(kSlot, 1, &hz), 0);
  // 40000 pulses are more than half of the 16-bit range, which closes the window although no time
  // has passed. The elapsed time then counts as 1 ms, giving 40000 * 1000 Hz.
  module->pulses(1, 40000);
  EXPECT_EQ(q5033_ReadFreq(kSlot, 1, &hz), 0);
  EXPECT_EQ(hz, 40000000u);
}

TEST_F(TimerCounterTest, Convert3231) {
  struct Case {
    uint32_t alo, ahi, blo, bhi;
    // The result is a minus b, split into a low part and a multiple of 2^31. One unit of ahi is
    // 2^32 and so counts as 2 in hi, and 0x80000001 splits into 1 and 1.
    int32_t val, hi;
  } cases[] = {
      {5, 0, 3, 0, 2, 0},
      {3, 0, 5, 0, -2, 0},
      {0, 1, 0, 0, 0, 2},
      {7, 7, 7, 7, 0, 0},
      {0, 0, 0, 1, 0, -2},
      {0x80000001u, 0, 0, 0, 1, 1},
      {0, 0, 1, 0, -1, 0},
      {0, 3, 0, 0, 0, 6},
  };
  for (const auto& c : cases) {
    // Starting at 99 shows that both outputs are written even when the result is 0.
    int32_t val = 99, hi = 99;
    convert_32_31(c.alo, c.ahi, c.blo, c.bhi, &val, &hi);
    EXPECT_EQ(val, c.val);
    EXPECT_EQ(hi, c.hi);
  }
}

TEST_F(TimerCounterTest, ADeadEepromIsReportedWithinItsDeadline) {
  sim::MicrowireEepromChip::Config dead;
  dead.never_ready = true;
  plug(std::make_shared<sim::MicrowireEepromChip>(dead));
  const auto start = world().clock().now();
  // Initialising reports the time-out as -15, while the word write below gives the same code as a
  // positive 15.
  EXPECT_EQ(q5033_InitDriver(kSlot), -15);
  // Measured on the simulated clock: the wait for a chip that never becomes ready has to give up.
  EXPECT_LT(world().clock().now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(q5033_EepWriteWord(kSlot, 1, 2), 15);
  world().slot(kSlot).insert(sim::module_with_id(0x71));
  EXPECT_EQ(q5033_InitDriver(kSlot), -1);
}

TEST_F(TimerCounterTest, AutoScanServesEverySlotOnEveryBoard) {
  for (int platform : {1, 4}) {
    SCOPED_TRACE(platform);
    world().reset();
    world().board().set_platform(platform);
    auto m = std::make_shared<sim::TimerCounterModule>();
    world().slot(8).insert(m);
    ASSERT_EQ(Open_SlotAll(), 0);
    ASSERT_EQ(q5033_InitDriver(8), 0);
    for (int call = 0; call < 3; ++call) {
      m->pulses(0, 30000);
      EXPECT_EQ(q5033_AutoScan(), 0);
    }
    uint32_t c = 0, o = 0;
    ASSERT_EQ(q5033_ReadCntUp(8, 0, &c, &o), 0);
    // 90000 is more than one turn of the counter. Had the scans missed slot 8, this reading would
    // show only 90000 - 65536 = 24464.
    EXPECT_EQ(c, 90000u) << "each call read the module in slot 8";
  }
}

TEST_F(TimerCounterTest, EveryCallChecksSlotAndChannel) {
  plug_initialised();
  uint32_t u = 0;
  int32_t i = 0;
  using Call = std::function<int(int, int)>;
  const std::pair<const char*, Call> calls[] = {
      {"SetChannelMode", [](int s, int c) { return q5033_SetChannelMode(s, c, 3); }},
      {"ReadChannelMode", [&](int s, int c) { return q5033_ReadChannelMode(s, c, &u); }},
      {"SetXorRegister", [](int s, int c) { return q5033_SetXorRegister(s, c, 0); }},
      {"ReadXorRegister", [&](int s, int c) { return q5033_ReadXorRegister(s, c, &u); }},
      {"SetLowPassFilter_Status", [](int s, int c) { return q5033_SetLowPassFilter_Status(s, c, 0); }},
      {"ReadLowPassFilter_Status", [&](int s, int c) { return q5033_ReadLowPassFilter_Status(s, c, &u); }},
      {"SetLowPassFilter_Us", [](int s, int c) { return q5033_SetLowPassFilter_Us(s, c, 1); }},
      {"ReadLowPassFilter_Us", [&](int s, int c) { return q5033_ReadLowPassFilter_Us(s, c, &u); }},
      {"SetFreqMode", [](int s, int c) { return q5033_SetFreqMode(s, c, 0); }},
      {"ReadFreqMode", [&](int s, int c) { return q5033_ReadFreqMode(s, c, &u); }},
      {"ReadCntUp", [&](int s, int c) { return q5033_ReadCntUp(s, c, &u, &u); }},
      {"ReadCntUpDown", [&](int s, int c) { return q5033_ReadCntUpDown(s, c, &i, &i); }},
      {"ReadCntPulseDir", [&](int s, int c) { return q5033_ReadCntPulseDir(s, c, &i, &i); }},
      {"ReadFreq", [&](int s, int c) { return q5033_ReadFreq(s, c, &u); }},
      {"ClrCnt", [](int s, int c) { return q5033_ClrCnt(s, c); }},
      {"Init8254", [](int s, int c) { return Init8254(s, c); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    world().clear_log();
    // A bad channel gives -3 and a bad slot -2, and both are refused before any request reaches
    // the module.
    EXPECT_EQ(call(kSlot, 8), -3);
    EXPECT_EQ(call(kSlot, -1), -3);
    EXPECT_EQ(call(9, 0), -2);
    EXPECT_EQ(call(-1, 0), -2);
    EXPECT_TRUE(log().empty());
    // Comes after the log check because this valid call does send requests; 7 is the highest
    // channel.
    EXPECT_GE(call(kSlot, 7), 0);
  }
  // Channel modes end at 3 and frequency modes at 2; a value past either is refused with -4.
  EXPECT_EQ(q5033_SetChannelMode(kSlot, 0, 4), -4);
  EXPECT_EQ(q5033_SetFreqMode(kSlot, 0, 3), -4);
  EXPECT_EQ(Write8254(kSlot, 11, 0, 0), -3);
  uint16_t w = 0;
  // The EEPROM has words 0 to 63, so 64 is the first address out of range.
  EXPECT_EQ(q5033_EepReadWord(kSlot, 64, &w), -1);
  EXPECT_EQ(q5033_EepWriteWord(kSlot, 64, 0), -1);
  char date[16] = {};
  EXPECT_EQ(q5033_GetLibDate(date), date);
  // Eleven characters and the terminating zero need a caller's buffer of at least 12 bytes.
  EXPECT_EQ(std::strlen(date), 11u);
  EXPECT_EQ(q5033_GetLibVersion(), 0x204);
  SetB1A5A6();
}

}  // namespace
}  // namespace ctlio::test
