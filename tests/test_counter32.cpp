// The 32-bit counter/frequency module against its model.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ctlio.h"
#include "sim/models/counter32.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

constexpr int kSlot = 3;

// The tests drive the library's own calls against a simulated module and check both what they
// return and what the model holds: registers, EEPROM words and the access log. `module` does not
// own the model, which lives in the slot, so world().reset() leaves the old pointer dangling;
// plug() has to run after a reset before the pointer is used again.
class Counter32Test : public SimTest {
 protected:
  // Plugs a module whose EEPROM holds `image` (erased when empty).
  sim::Counter32Module* plug(std::shared_ptr<sim::MicrowireEepromChip> chip = nullptr) {
    auto m = std::make_shared<sim::Counter32Module>(std::move(chip));
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  sim::Counter32Module* plug_initialised() {
    plug();
    EXPECT_EQ(q5028W_InitDriver(kSlot), 0);
    // Init fills an erased EEPROM and so leaves many entries; clearing them lets a test see just
    // its own accesses.
    world().clear_log();
    return module;
  }
  // Switches the rack off and on: the library starts afresh, the EEPROM
  // keeps its words.
  sim::Counter32Module* power_cycle() {
    // The copy has to be taken before the reset, which drops the module and its chip.
    std::vector<uint16_t> image = module->eeprom().memory();
    world().reset();
    auto chip = std::make_shared<sim::MicrowireEepromChip>();
    chip->memory() = image;
    return plug(chip);
  }
  std::vector<uint16_t>& words() { return module->eeprom().memory(); }
  size_t slot_accesses() const {
    size_t n = 0;
    for (const auto& r : sim::world().log()) n += r.slot == kSlot;
    return n;
  }
  uint32_t count(int ch) {
    uint32_t c = 0, o = 0;
    EXPECT_EQ(q5028W_ReadCntUp(kSlot, ch, &c, &o), 0);
    return c;
  }
  int32_t pair(int ch) {
    int32_t c = 0;
    uint32_t o = 0;
    EXPECT_EQ(q5028W_ReadCntUpDown(kSlot, ch, &c, &o), 0);
    return c;
  }
  uint8_t mode(int ch) {
    // 0xEE is no mode, so a call that returns 0 without filling the value in still shows up.
    uint8_t m = 0xEE;
    EXPECT_EQ(q5028W_ReadChannelMode(kSlot, ch, &m), 0);
    return m;
  }

  sim::Counter32Module* module = nullptr;
};

TEST_F(Counter32Test, AnErasedEepromGetsTheFactoryDefaults) {
  plug();
  EXPECT_EQ(q5028W_InitDriver(kSlot), 0);
  // Word 62 marks the image as set up, and word 63 equals q5028W_GetLibVersion(). Words 33 to 40
  // hold the modes and 41 to 48 the frequency time-outs in milliseconds, one per channel.
  EXPECT_EQ(words()[62], 0x5028);
  EXPECT_EQ(words()[63], 0x6005);
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(mode(c), 3);
    EXPECT_EQ(words()[33 + c], 3);
    EXPECT_EQ(words()[41 + c], 1000);
    EXPECT_EQ(q5028W_ReadFreqTimeoutValue(kSlot, c), 1000);
    uint32_t us = 0;
    EXPECT_EQ(q5028W_ReadLowPassFilter_Us(kSlot, c, &us), 0);
    EXPECT_EQ(us, 1u);
  }
  for (unsigned w : {32u, 49u, 52u, 59u}) EXPECT_EQ(words()[w], 0) << w;
  for (unsigned w : {56u, 57u, 58u}) EXPECT_EQ(words()[w], 1) << w;
  // The filter register takes twice the width in microseconds, so the default width of 1 is
  // programmed as 2.
  EXPECT_EQ(module->filter_count(2), 2);
  EXPECT_TRUE(module->eeprom().violations().empty());
}

TEST_F(Counter32Test, InitWithNothingChangedWritesNoEepromWord) {
  plug();
  ASSERT_EQ(q5028W_InitDriver(kSlot), 0);
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 2, 0), 0);
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 5, 2), 0);
  ASSERT_EQ(q5028W_SetXorRegister(kSlot, 7, 1), 0);
  // Taken after the setters, so the second init has modes and an inversion other than the defaults
  // to restore. EEPROM cells wear out with programming, so a count that grew with each init would
  // shorten the chip's life.
  const int cycles = module->eeprom().programming_cycles();
  EXPECT_EQ(q5028W_InitDriver(kSlot), 0);
  EXPECT_EQ(module->eeprom().programming_cycles(), cycles);
  // A setter given the value already stored rewrites nothing either.
  ASSERT_EQ(q5028W_SetXorRegister(kSlot, 7, 1), 0);
  ASSERT_EQ(q5028W_SetFreqTimeoutValue(kSlot, 1, 1000), 0);
  ASSERT_EQ(q5028W_SetLowPassFilter_Us(kSlot, 1, 1), 0);
  ASSERT_EQ(q5028W_SetEdgeDetectMode(kSlot, 1, 0), 0);
  EXPECT_EQ(module->eeprom().programming_cycles(), cycles);
  // Word 52 holds the inversion bits: 0 from the defaults, then 0x80 for channel 7, and no third
  // write for the repeated setting.
  EXPECT_EQ(module->eeprom().word_writes(52), 2);  // defaults, then bit 7
}

TEST_F(Counter32Test, SettingsSurviveAPowerCycle) {
  plug_initialised();
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 0, 4), 0);
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 3, 0), 0);
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 4, 2), 0);
  ASSERT_EQ(q5028W_SetFreqMode(kSlot, 4, 1), 0);
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 7, 1), 0);
  ASSERT_EQ(q5028W_SetXorRegister(kSlot, 5, 1), 0);
  ASSERT_EQ(q5028W_SetLowPassFilter_Status(kSlot, 6, 1), 0);
  ASSERT_EQ(q5028W_SetLowPassFilter_Us(kSlot, 4, 250), 0);
  ASSERT_EQ(q5028W_SetEdgeDetectMode(kSlot, 1, 1), 0);
  ASSERT_EQ(q5028W_SetFreqTimeoutValue(kSlot, 4, 300), 0);

  power_cycle();
  ASSERT_EQ(q5028W_InitDriver(kSlot), 0);
  // Modes 0, 1 and 4 take two channels, so setting one channel of the pair changes both: channel 3
  // to 0 gives channels 2 and 3 the mode 0, channel 7 to 1 gives 6 and 7 the mode 1. Mode 2 on
  // channel 4 leaves channel 5 at its default 3.
  const uint8_t expected[8] = {4, 4, 0, 0, 2, 3, 1, 1};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(mode(c), expected[c]) << c;
  uint8_t v = 0;
  EXPECT_EQ(q5028W_ReadFreqMode(kSlot, 4, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(q5028W_ReadXorRegister(kSlot, 5, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(module->inversion(), 0x20);
  EXPECT_EQ(q5028W_ReadLowPassFilter_Status(kSlot, 6, &v), 1);
  uint32_t us = 0;
  // Channels 4 and 5 share one filter width, so the 250 set on channel 4 is read back through 5;
  // the register takes twice that.
  EXPECT_EQ(q5028W_ReadLowPassFilter_Us(kSlot, 5, &us), 0);
  EXPECT_EQ(us, 250u);
  EXPECT_EQ(module->filter_count(2), 500);
  EXPECT_EQ(q5028W_GetEdgeDetectMode(kSlot, 1, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(q5028W_ReadFreqTimeoutValue(kSlot, 4), 300);

  // The restored routing counts: pulse/direction on pair 1, quadrature on 0.
  module->set_level(3, false);
  module->pulses(2, 40);
  EXPECT_EQ(pair(2), -40);
  module->quadrature(0, -7);
  EXPECT_EQ(pair(1), -7);
  module->set_frequency(4, 1000);
  uint32_t hz = 0;
  EXPECT_EQ(q5028W_ReadFreq(kSlot, 4, &hz), 0);
  EXPECT_EQ(hz, 1000u);
}

// A channel in frequency mode beside an up counter: the old init applied
// the frequency mode to the pair and overwrote the partner's stored mode.
TEST_F(Counter32Test, StoredModesAreReadBeforeInitWritesAny) {
  plug_initialised();
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 0, 2), 0);  // channel 1 stays 3
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 3, 2), 0);
  ASSERT_EQ(words()[33], 2);
  ASSERT_EQ(words()[34], 3);
  power_cycle();
  const int cycles = module->eeprom().programming_cycles();
  ASSERT_EQ(q5028W_InitDriver(kSlot), 0);
  // Both orders are covered: the frequency channel is the first of pair 0/1 and the second of pair
  // 2/3, so restoring the modes in a fixed order cannot pass by luck.
  EXPECT_EQ(mode(0), 2);
  EXPECT_EQ(mode(1), 3);
  EXPECT_EQ(mode(2), 3);
  EXPECT_EQ(mode(3), 2);
  EXPECT_EQ(words()[34], 3);
  EXPECT_EQ(module->eeprom().programming_cycles(), cycles);
}

TEST_F(Counter32Test, AStoredValueThatIsNoModeBecomesTheUpCounter) {
  plug_initialised();
  ASSERT_EQ(q5028W_EepWriteWord(kSlot, 35, 0x0009), 0);
  ASSERT_EQ(q5028W_EepWriteWord(kSlot, 57, 0x8000), 0);  // width 0 after the mask
  power_cycle();
  ASSERT_EQ(q5028W_InitDriver(kSlot), 0);
  EXPECT_EQ(mode(2), 3);
  EXPECT_EQ(words()[35], 3);
  // The repaired values go back into the EEPROM, not just into the registers: 9 becomes mode 3,
  // and the width 0 becomes 1, programmed as 2.
  EXPECT_EQ(words()[57], 1);
  EXPECT_EQ(module->filter_count(1), 2);
}

TEST_F(Counter32Test, UpCountsAcrossThe32BitWrapReportOverflowOnce) {
  plug_initialised();
  module->pulses(6, 100);
  EXPECT_EQ(count(6), 100u);
  module->set_counter(6, 0xFFFFFFF0u);
  uint32_t c = 0, o = 9;
  // This read makes 0xFFFFFFF0 the previous reading. Adding 0x20 wraps to 0x10, which is smaller,
  // so the next read reports overflow 1; the one after goes from 0x10 to 0x11 and reports 0 again.
  ASSERT_EQ(q5028W_ReadCntUp(kSlot, 6, &c, &o), 0);
  EXPECT_EQ(o, 0u);
  module->pulses(6, 0x20);
  ASSERT_EQ(q5028W_ReadCntUp(kSlot, 6, &c, &o), 0);
  EXPECT_EQ(c, 0x10u);
  EXPECT_EQ(o, 1u);
  module->pulses(6, 1);
  ASSERT_EQ(q5028W_ReadCntUp(kSlot, 6, &c, &o), 0);
  EXPECT_EQ(c, 0x11u);
  EXPECT_EQ(o, 0u);
  // A clear forgets the previous reading.
  ASSERT_EQ(q5028W_ClrCnt(kSlot, 6), 0);
  // 0 lies below the last reading of 0x11 and would pass for another wrap if that reading were
  // still remembered.
  ASSERT_EQ(q5028W_ReadCntUp(kSlot, 6, &c, &o), 0);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(o, 0u);
}

struct PairCase {
  const char* name;
  int mode;
  std::function<void(sim::Counter32Module&)> stimulus;
  int32_t expected;
};

TEST_F(Counter32Test, PairModesCountBothWays) {
  // pulses() takes a channel and quadrature() a pair, so quadrature 2 means channels 4 and 5. In
  // mode 1 the odd channel counts down: 30 - 75 = -45. In mode 0 the level of the odd channel
  // gives the direction, high for up: 9 - 20 = -11.
  const PairCase cases[] = {
      {"up/down: more down pulses", 1, [](auto& m) { m.pulses(4, 30); m.pulses(5, 75); }, -45},
      {"up/down: up pulses", 1, [](auto& m) { m.pulses(4, 12); }, 12},
      {"pulse/direction up", 0, [](auto& m) { m.set_level(5, true); m.pulses(4, 9); }, 9},
      {"pulse/direction both ways", 0,
       [](auto& m) { m.set_level(5, true); m.pulses(4, 9); m.set_level(5, false); m.pulses(4, 20); }, -11},
      {"A/B phase backwards", 4, [](auto& m) { m.quadrature(2, -1000); }, -1000},
      {"A/B phase forwards", 4, [](auto& m) { m.quadrature(2, 123456); }, 123456},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    plug_initialised();
    ASSERT_EQ(q5028W_SetChannelMode(kSlot, 5, c.mode), 0);
    EXPECT_EQ(mode(4), c.mode);
    EXPECT_EQ(mode(5), c.mode);
    c.stimulus(*module);
    EXPECT_EQ(pair(5), c.expected);
    int32_t v = 0;
    uint32_t o = 0;
    EXPECT_EQ(q5028W_ReadCntPulseDir(kSlot, 4, &v, &o), 0);
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(q5028W_ReadCntABPhase(kSlot, 4, &v, &o), 0);
    EXPECT_EQ(v, c.expected);
    // A clear of either channel clears the pair.
    ASSERT_EQ(q5028W_ClrCnt(kSlot, 5), 0);
    EXPECT_EQ(pair(4), 0);
  }
}

TEST_F(Counter32Test, FrequencyModeOnAnUpDownPairSwitchesBothChannels) {
  plug_initialised();
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 2, 1), 0);
  // A channel cannot stay alone in a pair mode, so leaving mode 1 on channel 3 takes channel 2
  // along.
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 3, 2), 0);
  EXPECT_EQ(mode(2), 2);
  EXPECT_EQ(mode(3), 2);
  // From up counters only the channel changes.
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 6, 2), 0);
  EXPECT_EQ(mode(6), 2);
  EXPECT_EQ(mode(7), 3);
  EXPECT_EQ(q5028W_SetChannelMode(kSlot, 6, 6), -10);
  EXPECT_EQ(q5028W_SetChannelMode(kSlot, 6, -1), -10);
  world().clear_log();
  // 5 is inside the accepted range, unlike 6 and -1, yet it changes nothing: the call returns 0
  // without an access and mode 2 stays.
  EXPECT_EQ(q5028W_SetChannelMode(kSlot, 6, 5), 0);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(mode(6), 2);
}

struct FreqCase {
  const char* name;
  double hz;
  bool high_speed;
  uint32_t expected;
};

TEST_F(Counter32Test, FrequencyFromThePeriodCount) {
  // Counts run at 100 MHz, as 100 Hz gives 1,000,000 of them. That leaves 400 for one period of
  // 250 kHz and 50 for one of 2 MHz, where counting eleven periods gives about 550 and a finer
  // result.
  const FreqCase cases[] = {
      {"100 Hz", 100, false, 100},
      {"1 Hz", 1, false, 1},
      {"1 kHz eleven periods", 1000, true, 1000},
      {"250 kHz", 250000, false, 250000},
      {"2 MHz eleven periods", 2000000, true, 2000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    plug_initialised();
    ASSERT_EQ(q5028W_SetChannelMode(kSlot, 1, 2), 0);
    ASSERT_EQ(q5028W_SetFreqMode(kSlot, 1, c.high_speed ? 1 : 0), 0);
    module->set_frequency(1, c.hz);
    uint32_t hz = 0;
    EXPECT_EQ(q5028W_ReadFreq(kSlot, 1, &hz), 0);
    EXPECT_EQ(hz, c.expected);
    float f = 0;
    EXPECT_EQ(q5028W_ReadFreq_Float(kSlot, 1, &f), 0);
    EXPECT_NEAR(f, c.hz, c.hz * 1e-3);
  }
}

TEST_F(Counter32Test, PeriodCountsMapToHertzExactly) {
  plug_initialised();
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 0, 2), 0);
  module->set_frequency(0, 100);  // 1,000,000 counts
  uint32_t hz = 0;
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 0, &hz), 0);
  EXPECT_EQ(hz, 100u);
  ASSERT_EQ(q5028W_SetFreqMode(kSlot, 0, 1), 0);  // 1,100,001 counts
  // Eleven periods of 100,000 counts and one more. Dividing 1,100,000,000 by 1,100,001 and
  // dropping the fraction would give 999, so the exact 1000 shows that the conversion allows for
  // the extra count.
  module->set_frequency(0, 1000);
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 0, &hz), 0);
  EXPECT_EQ(hz, 1000u);
  // A period too short for eleven counted periods is no division by zero.
  module->set_period_count(0, 5);
  float f = -1;
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 0, &hz), 0);
  EXPECT_EQ(hz, 0u);
  ASSERT_EQ(q5028W_ReadFreq_Float(kSlot, 0, &f), 0);
  EXPECT_EQ(f, 0.0f);
}

TEST_F(Counter32Test, AStoppedSignalTimesOut) {
  plug_initialised();
  ASSERT_EQ(q5028W_SetChannelMode(kSlot, 2, 2), 0);
  ASSERT_EQ(q5028W_SetFreqTimeoutValue(kSlot, 2, 200), 0);
  module->set_frequency(2, 50);
  uint32_t hz = 0;
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 2, &hz), 0);
  EXPECT_EQ(hz, 50u);
  module->set_frequency(2, 0);
  world().clock().advance(std::chrono::milliseconds(100));
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 2, &hz), 0);
  EXPECT_EQ(hz, 50u) << "the last period until the time-out";
  // 250 ms have now passed since the signal stopped, more than the 200 ms set. The read that
  // notices this still returns 0 and clears the channel; the error -15 comes once a further
  // time-out has gone by without a new period.
  world().clock().advance(std::chrono::milliseconds(150));
  ASSERT_EQ(q5028W_ReadFreq(kSlot, 2, &hz), 0);  // the stale period clears the channel
  world().clock().advance(std::chrono::milliseconds(250));
  EXPECT_EQ(q5028W_ReadFreq(kSlot, 2, &hz), -15);
  EXPECT_EQ(hz, 0u);
  float f = 1;
  world().clock().advance(std::chrono::milliseconds(100));  // one and a half time-outs
  EXPECT_EQ(q5028W_ReadFreq_Float(kSlot, 2, &f), -15);
  EXPECT_EQ(f, 0.0f);
}

TEST_F(Counter32Test, FilterWidthsAreClampedToTheRegister) {
  struct Case {
    uint32_t us, stored;
    uint16_t programmed;
  } cases[] = {{0, 1, 2}, {1, 1, 2}, {200, 200, 400}, {32767, 32767, 0xFFFE}, {40000, 32767, 0xFFFE},
               {0xFFFFFFFF, 32767, 0xFFFE}};
  plug_initialised();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    // The width is clamped to 1 to 32767 and then doubled for the 16-bit register, 200 to 400 and
    // 32767 to 0xFFFE. Unclamped, 40000 would double to 80000 and be cut to 14464.
    ASSERT_EQ(q5028W_SetLowPassFilter_Us(kSlot, 5, c.us), 0);
    uint32_t us = 0;
    EXPECT_EQ(q5028W_ReadLowPassFilter_Us(kSlot, 4, &us), 0);
    EXPECT_EQ(us, c.stored);
    EXPECT_EQ(words()[58], c.stored);
    EXPECT_EQ(module->filter_count(2), c.programmed);
  }
}

TEST_F(Counter32Test, InputsReadBackAfterInversion) {
  plug_initialised();
  module->set_level(0, true);
  module->set_level(6, true);
  ASSERT_EQ(q5028W_SetXorRegister(kSlot, 1, 1), 0);
  uint8_t di = 0;
  ASSERT_EQ(q5028W_ReadDI_Xor(kSlot, &di), 0);
  // High inputs 0 and 6 give 0x41; inverting the low input 1 sets bit 1, which makes 0x43.
  EXPECT_EQ(di, 0x43);
  ASSERT_EQ(q5028W_ReadDI_XorLPF(kSlot, &di), 0);
  EXPECT_EQ(di, 0x43);
}

TEST_F(Counter32Test, ACountIsLatchedThenReadLowByteFirst) {
  plug_initialised();
  module->pulses(5, 0x01020304);
  uint32_t c = 0, o = 0;
  ASSERT_EQ(q5028W_ReadCntUp(kSlot, 5, &c, &o), 0);
  EXPECT_EQ(c, 0x01020304u);
  std::vector<std::tuple<unsigned long, uint32_t, uint32_t>> seen;
  for (const auto& r : log()) seen.emplace_back(r.code, r.in.offset, r.in.data);
  using T = std::tuple<unsigned long, uint32_t, uint32_t>;
  // The comparison covers the whole log, so an added access or another order fails. The two writes
  // pick channel 5 and latch its count; the same addresses then read the latched bytes back, 0x04
  // from 16 up to 0x01 from 19. Without a latch, a counter running between the byte reads could
  // give bytes of two different counts.
  EXPECT_EQ(seen, (std::vector<T>{T{SLOT_IOC_WRITE_BYTE, 16, 5}, T{SLOT_IOC_WRITE_BYTE, 17, 0},
                                  T{SLOT_IOC_READ_BYTE, 16, 0}, T{SLOT_IOC_READ_BYTE, 17, 0},
                                  T{SLOT_IOC_READ_BYTE, 18, 0}, T{SLOT_IOC_READ_BYTE, 19, 0}}));
}

TEST_F(Counter32Test, ADeadEepromIsReportedWithinItsDeadline) {
  sim::MicrowireEepromChip::Config dead;
  dead.never_ready = true;
  plug(std::make_shared<sim::MicrowireEepromChip>(dead));
  const auto start = world().clock().now();
  // An erased chip makes init write the defaults, and a programming cycle on this chip never ends.
  // The 50 ms limit is for the whole init, in simulated time, so it cannot wait out a long
  // deadline for one word after another.
  EXPECT_EQ(q5028W_InitDriver(kSlot), 15);
  EXPECT_LT(world().clock().now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(q5028W_EepWriteWord(kSlot, 3, 0x1234), 15);
  // 15 here means the setting was not stored; the register has taken it all the same, so a caller
  // cannot read the error as nothing changed.
  EXPECT_EQ(q5028W_SetXorRegister(kSlot, 0, 1), 15);
  EXPECT_EQ(module->inversion(), 1) << "applied, though not stored";
}

TEST_F(Counter32Test, EepromWordsRoundTrip) {
  plug_initialised();
  ASSERT_EQ(q5028W_EepWriteWord(kSlot, 5, 0xBEEF), 0);
  uint16_t v = 0;
  ASSERT_EQ(q5028W_EepReadWord(kSlot, 5, &v), 0);
  EXPECT_EQ(v, 0xBEEF);
  EXPECT_FALSE(module->eeprom().write_enabled()) << "locked again";
  world().clear_log();
  EXPECT_EQ(q5028W_EepReadWord(kSlot, 64, &v), -10);
  EXPECT_EQ(q5028W_EepWriteWord(kSlot, 64, 1), -10);
  EXPECT_EQ(q5028W_EepReadWord(kSlot, -1, &v), -10);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(module->eeprom().violations().empty());
}

TEST_F(Counter32Test, InitRefusesOtherModulesAndSlots) {
  world().slot(kSlot).insert(sim::module_with_id(0x61));
  ASSERT_EQ(Open_SlotAll(), 0);
  // -1 comes from a module with another ID, which has to be read from the slot first; -2 is a slot
  // number outside the range and causes no access.
  EXPECT_EQ(q5028W_InitDriver(kSlot), -1);
  world().clear_log();
  for (int slot : {0, 9, -1, 100}) EXPECT_EQ(q5028W_InitDriver(slot), -2) << slot;
  EXPECT_TRUE(log().empty());
}

// Every channel-taking call refuses channel 8 and -1, and slots 0 and 9,
// before any register or table is touched.
TEST_F(Counter32Test, EveryCallChecksSlotAndChannel) {
  plug_initialised();
  uint8_t b = 0;
  uint32_t u = 0;
  int32_t i = 0;
  float f = 0;
  using Call = std::function<int(int slot, int ch)>;
  const std::pair<const char*, Call> calls[] = {
      {"SetChannelMode", [](int s, int c) { return q5028W_SetChannelMode(s, c, 3); }},
      {"ReadChannelMode", [&](int s, int c) { return q5028W_ReadChannelMode(s, c, &b); }},
      {"SetXorRegister", [](int s, int c) { return q5028W_SetXorRegister(s, c, 1); }},
      {"ReadXorRegister", [&](int s, int c) { return q5028W_ReadXorRegister(s, c, &b); }},
      {"SetLowPassFilter_Status", [](int s, int c) { return q5028W_SetLowPassFilter_Status(s, c, 1); }},
      {"ReadLowPassFilter_Status", [&](int s, int c) { return q5028W_ReadLowPassFilter_Status(s, c, &b); }},
      {"SetLowPassFilter_Us", [](int s, int c) { return q5028W_SetLowPassFilter_Us(s, c, 5); }},
      {"ReadLowPassFilter_Us", [&](int s, int c) { return q5028W_ReadLowPassFilter_Us(s, c, &u); }},
      {"SetEdgeDetectMode", [](int s, int c) { return q5028W_SetEdgeDetectMode(s, c, 1); }},
      {"GetEdgeDetectMode", [&](int s, int c) { return q5028W_GetEdgeDetectMode(s, c, &b); }},
      {"SetFreqMode", [](int s, int c) { return q5028W_SetFreqMode(s, c, 1); }},
      {"ReadFreqMode", [&](int s, int c) { return q5028W_ReadFreqMode(s, c, &b); }},
      {"SetFreqTimeoutValue", [](int s, int c) { return q5028W_SetFreqTimeoutValue(s, c, 5); }},
      {"ReadFreqTimeoutValue", [](int s, int c) { return q5028W_ReadFreqTimeoutValue(s, c); }},
      {"ReadCntUp", [&](int s, int c) { return q5028W_ReadCntUp(s, c, &u, &u); }},
      {"ReadCntUpDown", [&](int s, int c) { return q5028W_ReadCntUpDown(s, c, &i, &u); }},
      {"ReadCntABPhase", [&](int s, int c) { return q5028W_ReadCntABPhase(s, c, &i, &u); }},
      {"ReadCntPulseDir", [&](int s, int c) { return q5028W_ReadCntPulseDir(s, c, &i, &u); }},
      {"ReadFreq", [&](int s, int c) { return q5028W_ReadFreq(s, c, &u); }},
      {"ReadFreq_Float", [&](int s, int c) { return q5028W_ReadFreq_Float(s, c, &f); }},
      {"ClrCnt", [](int s, int c) { return q5028W_ClrCnt(s, c); }},
      {"EnableF", [](int s, int c) { return EnableF(s, c); }},
      {"DisableF", [](int s, int c) { return DisableF(s, c); }},
      {"EnableHS", [](int s, int c) { return EnableHS(s, c); }},
      {"DisableHS", [](int s, int c) { return DisableHS(s, c); }},
      {"ClearUpOverflow", [](int s, int c) { return ClearUpOverflow(s, c); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // The channel 7 call of the previous round can leave accesses behind, so the log is emptied
    // before the refusals are checked.
    world().clear_log();
    EXPECT_EQ(call(kSlot, 8), -3);
    EXPECT_EQ(call(kSlot, -1), -3);
    EXPECT_EQ(call(0, 0), -2);
    EXPECT_EQ(call(9, 0), -2);
    EXPECT_TRUE(log().empty());
    // Channel 7 is a channel.
    const int r = call(kSlot, 7);
    // The result is not pinned to 0, because ReadFreqTimeoutValue answers with the time-out itself
    // and other calls may depend on the channel's state; it must just not be a range error.
    EXPECT_TRUE(r != -2 && r != -3) << r;
  }
  const std::pair<const char*, std::function<int(int)>> slot_calls[] = {
      {"InitDriver", q5028W_InitDriver}, {"RecoverDefaultSetting", q5028W_RecoverDefaultSetting},
      {"ClrCnt_All", q5028W_ClrCnt_All}, {"Init5028Slot", Init5028Slot}, {"GetID", GetID},
      {"ReadDI_Xor", [&](int s) { return q5028W_ReadDI_Xor(s, &b); }},
      {"ReadDI_XorLPF", [&](int s) { return q5028W_ReadDI_XorLPF(s, &b); }},
      {"GetFirmwareVersion", [](int s) { uint16_t v; return q5028W_GetFirmwareVersion(s, &v); }},
      {"SelectLED", [](int s) { return SelectLED(s, 1); }},
      {"EepWriteEnable", q5028W_EepWriteEnable}, {"EepWriteDisable", q5028W_EepWriteDisable},
  };
  for (const auto& [name, call] : slot_calls) {
    SCOPED_TRACE(name);
    world().clear_log();
    EXPECT_EQ(call(0), -2);
    EXPECT_EQ(call(9), -2);
    EXPECT_TRUE(log().empty());
  }
}

TEST_F(Counter32Test, ARackPlacesTheModuleWithAStoredImage) {
  // An eeprom line gives slot, word and value. Word 62 carries the mark that init writes with its
  // defaults; with it in place the modes in words 33 and 34 and the time-out in 41 are kept and
  // not overwritten.
  const std::string rack =
      "slot 3 5028W\n"
      "eeprom 3 62 0x5028\n"
      "eeprom 3 33 0\n"
      "eeprom 3 34 0\n"
      "eeprom 3 41 500\n";
  ASSERT_EQ(world().load_rack_text(rack), "");
  ASSERT_EQ(Open_SlotAll(), 0);
  module = world().slot(kSlot).model<sim::Counter32Module>();
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(q5028W_InitDriver(kSlot), 0);
  EXPECT_EQ(mode(0), 0);
  EXPECT_EQ(mode(1), 0);
  EXPECT_EQ(q5028W_ReadFreqTimeoutValue(kSlot, 0), 500);
  // load_rack_text() returns an empty string on success. These three are refused: an EEPROM word
  // for a 5057, word 64 of a chip whose words end at 63, and a value that needs 17 bits.
  EXPECT_NE(world().load_rack_text("slot 2 5057\neeprom 2 1 1\n"), "");
  EXPECT_NE(world().load_rack_text("slot 3 5028W\neeprom 3 64 1\n"), "");
  EXPECT_NE(world().load_rack_text("slot 3 5028W\neeprom 3 1 0x10000\n"), "");
}

TEST_F(Counter32Test, SmallHelpers) {
  plug_initialised();
  EXPECT_EQ(q5028W_GetLibVersion(), 0x6005);
  EXPECT_EQ(GetID(kSlot), 0x71);
  uint16_t fw = 0;
  EXPECT_EQ(q5028W_GetFirmwareVersion(kSlot, &fw), 0);
  EXPECT_EQ(fw, 3);
  EXPECT_EQ(SelectLED(kSlot, 0x5A), 0);
  EXPECT_EQ(module->led(), 0x5A);
  struct Case {
    std::vector<uint32_t> in, out;
  } cases[] = {{{}, {}}, {{7}, {7}}, {{3, 1, 2}, {1, 2, 3}}, {{5, 5, 0xFFFFFFFF, 0, 5}, {0, 5, 5, 5, 0xFFFFFFFF}}};
  for (auto& c : cases) {
    // The order is unsigned: as a signed number 0xFFFFFFFF would be -1 and come first. The empty
    // case passes length 0, and duplicates stay.
    sort(c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(c.in, c.out);
  }
}

}  // namespace
}  // namespace ctlio::test
