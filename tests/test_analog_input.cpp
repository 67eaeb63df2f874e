// The eight-channel analog input module against its model.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ctlio.h"
#include "sim/models/analog_input.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Drives the analog input library calls against a simulated board and compares results with the
// model's own state: its EEPROM words, register latches and conversion counts. A typical test
// plugs a module, lets Q5099_Init load the calibration from the EEPROM, applies an input, reads it
// through the library and works out the expected number from the gain and offset. Calibration
// written to the model must therefore precede Q5099_Init, or the library still calculates with
// what it loaded before. The two number tests at the start need no module and work on the
// conversion functions and the global gain tables directly. Since world and library state are
// shared by the process, the world is reset around each test and again inside loops over board
// kinds.
constexpr int kSlot = 3;
using Kind = sim::AnalogInputModule::Kind;
using Config = sim::AnalogInputModule::Config;

// The slot in the virtual rack owns the plugged module; the fixture keeps only a plain pointer to
// it. A test that resets the world midway has to plug again before it uses `module`.
class AnalogInputTest : public SimTest {
 protected:
  // Inserts the module before Open_SlotAll, so that the library finds it when it opens the slots.
  // Passing a chip supplies the EEPROM contents from outside, while the null default leaves the
  // chip to the model. Pass false for `calibrated` when the words of the chip must stay as they
  // are or when an erased chip is wanted.
  sim::AnalogInputModule* plug(Config c = {}, int slot = kSlot, bool calibrated = true,
                               std::shared_ptr<sim::MicrowireEepromChip> chip = nullptr) {
    auto m = std::make_shared<sim::AnalogInputModule>(c, std::move(chip));
    if (calibrated) m->factory_calibrate();
    world().slot(slot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    // Only the module in kSlot becomes `module`. A test that plugs a second board elsewhere keeps
    // the returned pointer for that one.
    if (slot == kSlot) module = m.get();
    return m.get();
  }
  sim::AnalogInputModule* plug_kind(Kind k, bool calibrated = true) {
    Config c;
    c.kind = k;
    return plug(c, kSlot, calibrated);
  }
  // Switches the rack off and on: the library starts afresh, the EEPROM
  // keeps its words.
  sim::AnalogInputModule* power_cycle() {
    // Configuration and EEPROM image are copied out before the reset, because the module belongs
    // to the rack that the reset empties.
    const Config c = module->config();
    std::vector<uint16_t> image = module->eeprom().memory();
    world().reset();
    MicrowireEepromConfig chip_config;
    // The address width must fit the saved image: 8 bits address 256 words, 6 bits address 64.
    chip_config.address_bits = sim::AnalogInputModule::large_eeprom(c.kind) ? 8 : 6;
    auto chip = std::make_shared<sim::MicrowireEepromChip>(chip_config);
    chip->memory() = image;
    // Plugged as not calibrated, since factory calibration would overwrite the words just carried
    // over. The caller still has to run Q5099_Init to load them.
    return plug(c, kSlot, false, chip);
  }
  // Counts the logged requests that went to one slot since the log was last cleared; each
  // comparison adds 0 or 1.
  size_t slot_accesses(int slot = kSlot) const {
    size_t n = 0;
    for (const auto& r : sim::world().log()) n += r.slot == slot;
    return n;
  }
  uint8_t latch(uint32_t reg) { return world().slot(kSlot).latch(reg); }
  // The start value 0x5A5A makes a reading that was never stored stand out. The status check is an
  // EXPECT because an ASSERT can't be used in a function that returns a value.
  int16_t read_hex(int ch, int range) {
    int16_t v = 0x5A5A;
    EXPECT_EQ(Q5099_ReadAIHex(kSlot, ch, range, &v), 0);
    return v;
  }
  using MicrowireEepromConfig = sim::MicrowireEepromChip::Config;

  sim::AnalogInputModule* module = nullptr;
};

// ------------------------------------------------------------ numbers

TEST(AnalogInputNumbers, RevAddReversesSixBits) {
  // Only the low six bits take part: 13 is 001101 and turns into 101100, which is 44, while 65
  // loses its bit 6 and gives 32 like 1. The calibration tests below use the same function to find
  // a word in the EEPROM.
  struct Case {
    int in, out;
  } cases[] = {{1, 32}, {13, 44}, {0, 0}, {63, 63}, {5, 40}, {2, 16}, {32, 1}, {64 + 1, 32}};
  for (const Case& c : cases) EXPECT_EQ(revAdd(c.in), c.out) << c.in;
}

// Both builds give these exact floats (x87 intermediates are rounded to
// double before the float).
TEST(AnalogInputNumbers, EngineeringValuesArePinned) {
  // The full-scale count is not the same in each range. In ranges 0 and 4, 16380 gives exactly 5
  // and 10, so full scale is 32760; in range 3 it is 32767 that gives exactly 1.25. Replacing
  // these by one common divisor would break the exact comparison.
  struct Case {
    int16_t value;
    int range;
    float volts;
  } cases[] = {
      {1, 0, 0x1.401402p-12f},    {7, 0, 0x1.181182p-9f},      {16380, 0, 0x1.4p+2f},
      {-32768, 0, -0x1.401402p+3f}, {12345, 0, 0x1.e25826p+1f}, {3, 1, 0x1.e00b4p-12f},
      {1001, 1, 0x1.38d756p-3f},  {32767, 1, 0x1.4005p+2f},    {-3, 1, -0x1.e00b4p-12f},
      {1, 2, 0x1.40028p-14f},     {7, 2, 0x1.18023p-11f},      {16380, 2, 0x1.3fee8p+0f},
      {-32768, 2, -0x1.40028p+1f}, {12345, 2, 0x1.e23dc4p-1f},  {3, 3, 0x1.e003cp-14f},
      {1001, 3, 0x1.38d272p-5f},  {32767, 3, 0x1.4p+0f},       {-3, 3, -0x1.e003cp-14f},
      {1, 4, 0x1.401402p-11f},    {7, 4, 0x1.181182p-8f},      {16380, 4, 0x1.4p+3f},
      {-32768, 4, -0x1.401402p+4f}, {12345, 4, 0x1.e25826p+2f},
  };
  for (const Case& c : cases) EXPECT_EQ(_16HexToFloat(c.value, kSlot, c.range), c.volts) << c.value << " " << c.range;
  EXPECT_EQ(_16HexToFloat(16380, kSlot, 0), 5.0f);
  // A range outside 0 to 4 yields 0 and no error, so a caller can't tell it from a true zero
  // reading.
  EXPECT_EQ(_16HexToFloat(16380, kSlot, 5), 0.0f);
  EXPECT_EQ(_16HexToFloat(16380, kSlot, -1), 0.0f);
}

// The low-level path calibrates a 14-bit sample as (sample * gain >> 13) + offset and then clamps
// to 16 bits. With gain 32768 that is a factor of 4: 8191 becomes 32764, and 100 with offset 10
// becomes 410. With gain 40000, 8191 would become 39995 and is held at 32767.
TEST(AnalogInputNumbers, LowLevelScalingAndSaturation) {
  // A plain TEST has no fixture, so the reset is done by hand here and once more at the end.
  sim::world().reset();
  // The tables hold five ranges per slot, so the entry of a range is at slot * 5 + range.
  Gain5099H[kSlot * 5 + 0] = 32768;
  Offset5099H[kSlot * 5 + 0] = 0;
  Gain5099H[kSlot * 5 + 1] = 40000;
  Offset5099H[kSlot * 5 + 1] = 0;
  Gain5099H[kSlot * 5 + 4] = 32768;
  Offset5099H[kSlot * 5 + 4] = 10;
  struct Case {
    int32_t sample;
    int range;
    int32_t calibrated;
    float value;
  } cases[] = {
      {8191, 0, 32764, 32764 * (10.0f / 32768)}, {-8192, 0, -32768, -10.0f},
      {8191, 1, 32767, 32767 * (5.0f / 32768)},  {-8192, 1, -32768, -5.0f},  // below -32768: -32768
      {-8191, 1, -32768, -5.0f},                 {100, 4, 410, 410 * (20.0f / 32768)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(Q5099_Hex_Cal_Slot_Gain(kSlot, c.range, c.sample), c.calibrated);
    EXPECT_EQ(HEX_TO_FLOAT_Cal(c.sample, kSlot, c.range), c.value);
  }
  // A range of 5 or more scales and calibrates as range 0.
  EXPECT_EQ(HEX_TO_FLOAT_Cal(8191, kSlot, 7), HEX_TO_FLOAT_Cal(8191, kSlot, 0));
  // CalHex_TO_FLOAT takes a value that is already calibrated: 16384 is half of 32768 and gives
  // 1.25 in the 2.5 range. It clamps 70000 to 32767 first, which the array version further down
  // does not do.
  EXPECT_EQ(CalHex_TO_FLOAT(16384, 2), 1.25f);
  EXPECT_EQ(CalHex_TO_FLOAT(70000, 0), 32767 * (10.0f / 32768));
  EXPECT_EQ(CalHex_TO_FLOAT(100, 5), 0.0f);
  // A bad slot or range gives 0 here, whereas the array function reports a bad slot or a null
  // pointer as -1.
  EXPECT_EQ(Q5099_Hex_Cal_Slot_Gain(9, 0, 100), 0);
  EXPECT_EQ(Q5099_Hex_Cal_Slot_Gain(kSlot, 5, 100), 0);

  const int32_t in[3] = {8191, -8192, 70000};
  float out[3] = {};
  ASSERT_EQ(ARRAY_CalHex_TO_FLOAT(in, out, 3, 3), 0);
  EXPECT_EQ(out[0], 8191 * (1.25f / 32768));
  EXPECT_EQ(out[2], 70000 * (1.25f / 32768));  // not clamped
  // An unknown range leaves the numbers unscaled, so -8192 comes out as -8192.0.
  ASSERT_EQ(ARRAY_CalHex_TO_FLOAT(in, out, 9, 3), 0);
  EXPECT_EQ(out[1], -8192.0f);
  ASSERT_EQ(ARRAY_HEX_TO_FLOAT_cal(in, out, kSlot, 1, 2), 0);
  EXPECT_EQ(out[0], 32767 * (5.0f / 32768));
  EXPECT_EQ(out[1], -5.0f);
  // Range 6 is calibrated with the range 0 entry but not scaled to volts: 8191 gives 32764.0, not
  // about 10. This differs from HEX_TO_FLOAT_Cal, which also scales as range 0.
  ASSERT_EQ(ARRAY_HEX_TO_FLOAT_cal(in, out, kSlot, 6, 1), 0);
  EXPECT_EQ(out[0], 32764.0f);
  EXPECT_EQ(ARRAY_HEX_TO_FLOAT_cal(in, out, 9, 0, 1), -1);
  EXPECT_EQ(ARRAY_HEX_TO_FLOAT_cal(nullptr, out, kSlot, 0, 1), -1);
  sim::world().reset();
}

// ------------------------------------------------------------ board kinds

struct KindCase {
  Kind kind;
  // The value 1 marks the kinds that have no voltage calibration by range, for which
  // Q5099_ReadGainOffset_Info must return -1.
  int family;
  bool wide;
};
constexpr KindCase kKinds[] = {
    {Kind::K7, 0, false},    {Kind::K124, 0, false}, {Kind::K125, 0, false}, {Kind::K1202, 0, true},
    {Kind::K19244, 1, true}, {Kind::K1207, 2, false}, {Kind::K138, 1, false},
};

// Runs one reading on each listed kind and checks which of the two calibration queries it answers.
// Kind 1207 answers both, 19244 only the current one, and 138 neither, though it calibrates by
// channel.
TEST_F(AnalogInputTest, EveryKindInitialisesAndConvertsItsOwnWay) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    world().reset();
    plug_kind(k.kind);
    module->set_input(1, 2.0);
    EXPECT_EQ(Q5099_Init(kSlot), 0);
    // Init may repair EEPROM words, but on a factory-calibrated board there is nothing to repair.
    // Programming here would wear the chip at each start.
    EXPECT_EQ(module->eeprom().programming_cycles(), 0);  // nothing differed
    const int before = module->conversions();
    int16_t v = 0;
    ASSERT_EQ(Q5099_ReadAIHex(kSlot, 1, 0, &v), 0);
    EXPECT_EQ(module->conversions(), before + 1);
    EXPECT_EQ(module->ignored_starts(), 0);
    // Current-only boards calibrate by channel.
    uint16_t g = 0;
    int16_t o = 0;
    EXPECT_EQ(Q5099_ReadGainOffset_Info(kSlot, 0, &g, &o), k.family == 1 ? -1 : 0);
    EXPECT_EQ(Q5099_Read_mA_GainOffset(kSlot, 0, &g, &o),
              k.kind == Kind::K1207 || k.kind == Kind::K19244 ? 0 : -1);
    uint16_t fw = 0;
    EXPECT_EQ(Q5099_GetFirmwareVersion(kSlot, &fw), 0);
    EXPECT_EQ(fw, k.kind == Kind::K7 ? 4 : 20);
  }
}

// Opening the slots succeeds with a foreign module in place; it is Q5099_Init that checks the
// module and refuses it.
TEST_F(AnalogInputTest, WrongModuleIsRefused) {
  world().slot(kSlot).insert(sim::module_with_id(5));
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(Q5099_Init(kSlot), -1);
}

// In register 1, bits 0 to 2 hold the low channel bits, bits 3 and 4 the hardware range, and bit 7
// the channel's fourth bit: channel 9 in range 1 is 0x01 + 0x08 + 0x80 = 0x89. In register 5 the
// range sits in bits 6 and 7, with 0x30 added for differential and 0x10 for single-ended.
// Single-ended channel 15 is the exception, with 0x20 and no channel bits, hence 0x60 in range 1.
// Range 4 uses the hardware code of range 2.
TEST_F(AnalogInputTest, SelectionByteOfEachKind) {
  struct Case {
    Kind kind;
    bool single_ended;
    int channel, range;
    uint32_t reg;
    uint8_t value;
  } cases[] = {
      {Kind::K124, false, 9, 1, 1, 0x89},   {Kind::K124, false, 0, 4, 1, 0x10},
      {Kind::K7, false, 7, 3, 1, 0x1F},     {Kind::K125, false, 15, 2, 1, 0x97},
      {Kind::K1202, true, 15, 1, 5, 0x60},  {Kind::K1202, false, 3, 3, 5, 0xF3},
      {Kind::K1202, true, 14, 4, 5, 0x9E},  {Kind::K1202, true, 0, 0, 5, 0x10},
      {Kind::K19244, false, 7, 2, 5, 0xB7}, {Kind::K1207, false, 5, 4, 1, 0x15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    world().reset();
    plug_kind(c.kind);
    ASSERT_EQ(Q5099_Init(kSlot), 0);
    // Must come before the selection, because channels 14 and 15 exist only in single-ended mode;
    // a differential board stops at channel 7.
    if (c.single_ended) Q5099_Select_SingleEnd(kSlot, 1);
    ASSERT_EQ(q5099H_Set_ChannelGainMode(kSlot, c.channel, c.range, 0), 0);
    EXPECT_EQ(latch(c.reg), c.value);
  }
}

// ------------------------------------------------------------ readings

TEST_F(AnalogInputTest, SweepReadsWithinOneCodeAfterCalibration) {
  // The converter gets a gain and an offset error on purpose, so the readings can match only if
  // the calibration stored by the factory step cancels them.
  Config c;
  c.gain_error = 0.9731;
  c.offset_error = 3.4;
  c.single_ended_jumper = true;
  plug(c);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  constexpr double kFull[5] = {10, 5, 2.5, 1.25, 20};
  // The inputs stop at 95 percent of full scale, which leaves room for the offset and gain error
  // without running into saturation.
  for (int range = 0; range < 5; ++range)
    for (double f = -0.95; f <= 0.95; f += 0.0625) {
      const double x = f * kFull[range];
      // Range 4 measures current with 20 mA as full scale, so the model is given milliamperes here
      // and volts in the other ranges.
      if (range == 4)
        module->set_current(2, x);
      else
        module->set_input(2, x);
      const double expected = f * 32768;
      const int16_t got = read_hex(2, range);
      // One step of the 14-bit converter is 4 counts in the 16-bit result, hence the tolerance of
      // 4.
      EXPECT_LE(std::fabs(got - expected), 4.0) << "range " << range << " input " << x;
      float value = 0;
      ASSERT_EQ(Q5099_ReadAI(kSlot, 2, range, &value), 0);
      EXPECT_EQ(value, _16HexToFloat(got, kSlot, range));
    }
}

TEST_F(AnalogInputTest, CalibrationEdgeCases) {
  plug_kind(Kind::K1207);
  // Kind 1207 keeps its voltage calibration unchecked.
  module->put_voltage_calibration(0, 32768, 0);
  module->put_voltage_calibration(1, 40000, 0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // The raw word carries its 14-bit sample in the upper bits, so 0x7FFC stands for 8191 and 0x8000
  // for -8192. With gain 32768 they become 32764 and -32768, which both fit; with gain 40000 they
  // would be 39995 and -40000 and are clamped.
  EXPECT_EQ(q5099H_CalibrateHex(0x7FFC, kSlot, 0, 0), 32764);
  EXPECT_EQ(q5099H_CalibrateHex(0x7FFC, kSlot, 0, 1), 32767);
  // Below -32768 saturates at -32768.
  EXPECT_EQ(q5099H_CalibrateHex(0x8000, kSlot, 0, 1), -32768);
  EXPECT_EQ(q5099H_CalibrateHex(0x8000, kSlot, 0, 0), -32768);
  // Range 5 has no calibration entry and gives 0.
  EXPECT_EQ(q5099H_CalibrateHex(0x7FFC, kSlot, 0, 5), 0);
  EXPECT_EQ(Q5099_HexToFloat(0x7FFC, kSlot, 0), _16HexToFloat(32764, kSlot, 0));
}

// With a constant input the mean must equal a single reading. A count of 0 is treated as 1, so it
// neither divides by zero nor leaves the result unset.
TEST_F(AnalogInputTest, AveragingConvertsCountTimes) {
  plug_kind(Kind::K124);
  module->set_input(0, 1.5);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  const int16_t one = read_hex(0, 0);
  for (uint16_t count : {0, 1, 10}) {
    const int before = module->conversions();
    int16_t v = 0;
    ASSERT_EQ(Q5099_ReadAIHex_AVG(kSlot, 0, 0, count, &v), 0);
    EXPECT_EQ(module->conversions() - before, count ? count : 1);
    EXPECT_EQ(v, one);
    float f = 0;
    ASSERT_EQ(Q5099_ReadAI_AVG(kSlot, 0, 0, count, &f), 0);
    EXPECT_EQ(f, _16HexToFloat(one, kSlot, 0));
  }
  uint16_t raw14 = 0;
  ASSERT_EQ(Q5099_ReadAI14(kSlot, 0, 0, &raw14), 0);
  EXPECT_EQ(raw14, module->code_for(1.5, 0));
  module->set_input(0, -1.5);
  ASSERT_EQ(Q5099_ReadAI14(kSlot, 0, 0, &raw14), 0);
  // The raw call returns the bare 14-bit pattern without calibration or sign extension, so a
  // negative code has to be masked before comparing.
  EXPECT_EQ(raw14, module->code_for(-1.5, 0) & 0x3FFF);
}

TEST_F(AnalogInputTest, ReadAICalibratesWithItsOwnChannel) {
  plug_kind(Kind::K19244);
  // Channels 0 and 5 get different calibrations; a reading of channel 5 that used channel 0's
  // entry would miss both the gain of 36000 and the offset of 100.
  module->put_current_calibration(0, 32768, 0);
  module->put_current_calibration(5, 36000, 100);
  module->set_current(5, 10.0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  const int16_t hex = read_hex(5, 4);
  // Range 4 is converted on the hardware range 2: 10 of 20 mA is half of full scale, just as 1.25
  // of 2.5 V is.
  const int code = module->code_for(1.25, 2);
  EXPECT_EQ(hex, ((code * 36000) >> 13) + 100);
  float value = 0;
  ASSERT_EQ(Q5099_ReadAI(kSlot, 5, 4, &value), 0);
  EXPECT_EQ(value, _16HexToFloat(hex, kSlot, 4));
}

// Each slot and channel gets its own gain, so a table with too short a row per slot shows up as a
// wrong product. Channel 14 of slot 3 must give 4096 * 32400 >> 13 = 16200, while channel 0 of
// slot 4 must give 17500.
TEST_F(AnalogInputTest, CurrentTablesHoldFifteenChannelsPerSlot) {
  Config c;
  c.kind = Kind::K19244;
  auto* other = plug(c, kSlot + 1);
  plug(c);
  for (unsigned ch = 0; ch < 15; ++ch) {
    module->put_current_calibration(ch, static_cast<uint16_t>(31000 + 100 * ch), 0);
    other->put_current_calibration(ch, static_cast<uint16_t>(35000 + 100 * ch), 0);
  }
  // The later slot first: the earlier one's fifteen channels must not
  // overwrite it.
  ASSERT_EQ(Q5099_Init(kSlot + 1), 0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // 0x1000 is half of 8192, so the calibrated value is simply half the gain plus the offset. It is
  // shifted left by 2 to form the raw word, a pattern the calibration tests below repeat.
  const int sample = 0x1000;
  for (int ch = 0; ch < 15; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(q5099H_CalibrateHex(sample << 2, kSlot, ch, 4), (sample * (31000 + 100 * ch)) >> 13);
    EXPECT_EQ(q5099H_CalibrateHex(sample << 2, kSlot + 1, ch, 4), (sample * (35000 + 100 * ch)) >> 13);
  }
}

// The older board is initialised first, so a single shared version would be overwritten by the 21
// of the second one.
TEST_F(AnalogInputTest, FirmwareVersionIsKeptPerSlot) {
  Config a, b;
  a.firmware = 3;
  a.kind = Kind::K7;
  b.firmware = 21;
  plug(a, 2);
  plug(b);
  ASSERT_EQ(Q5099_Init(2), 0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  uint16_t v = 0;
  EXPECT_EQ(Q5099_GetFirmwareVersion(2, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(Q5099_GetFirmwareVersion(kSlot, &v), 0);
  EXPECT_EQ(v, 21);
  EXPECT_EQ(Q5099_GetFirmwareVersion(1, &v), -6);  // never initialised
  // Slot 2 was initialised, yet its kind 7 board with firmware 3 also gets -6 from the recovery.
  // That status therefore doesn't always mean a missing Q5099_Init.
  EXPECT_EQ(Q5099_RecoverDefaultSetting(2, 0), -6);
}

// ------------------------------------------------------------ conversion faults

TEST_F(AnalogInputTest, StuckConverterIsAnErrorNotAReading) {
  // One kind with the selection in register 1 and one with it in register 5.
  for (Kind k : {Kind::K124, Kind::K1202}) {
    SCOPED_TRACE(static_cast<int>(k));
    world().reset();
    plug_kind(k);
    ASSERT_EQ(Q5099_Init(kSlot), 0);
    module->set_stuck_busy(true);
    // The output starts with a known value, because a timed-out reading must leave the caller's
    // variable as it was.
    int16_t hex = 0x1234;
    EXPECT_EQ(Q5099_ReadAIHex(kSlot, 0, 0, &hex), -9);
    EXPECT_EQ(hex, 0x1234);
    float f = 7;
    EXPECT_EQ(Q5099_ReadAI(kSlot, 0, 0, &f), -9);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(Q5099_ReadAI_AVG(kSlot, 0, 0, 4, &f), -9);
    uint16_t raw = 0;
    EXPECT_EQ(Q5099_ReadAI14(kSlot, 0, 0, &raw), -9);
    // Calls that return the value itself report the time-out as Q5099_TIMEOUT, or as NaN where the
    // result is a float; those with a status return -9. The ones without a slot argument work on
    // the module selected last, which the failed readings above have already set.
    EXPECT_EQ(Q5099H_Get_ADHexRaw(kSlot), Q5099_TIMEOUT);
    EXPECT_EQ(q5099H_GetRawAD(), Q5099_TIMEOUT);
    EXPECT_EQ(Get_LTC1418(), Q5099_TIMEOUT);
    EXPECT_EQ(q5099H_Get_AD_HValue(), Q5099_TIMEOUT);
    EXPECT_TRUE(std::isnan(q5099H_Get_AD_FValue(0)));
    EXPECT_EQ(Q5099_GetCurAdChannel_Hex(kSlot), Q5099_TIMEOUT);
    EXPECT_EQ(Q5099_GetCurAdChannel_Hex_Cal(kSlot), Q5099_TIMEOUT);
    EXPECT_TRUE(std::isnan(Q5099_GetCurAdChannel_Float_Cal(kSlot)));
    int32_t buf[4] = {};
    EXPECT_EQ(Q5099_AD_POLLING(kSlot, 0, 0, 4, buf), -9);
    EXPECT_EQ(Q5099HW_AD_POLLING(kSlot, 0, 0, 4, buf), -9);
  }
}

TEST_F(AnalogInputTest, WideKindsSettleTheMultiplexerBeforeSampling) {
  plug_kind(Kind::K1202);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  Q5099_Select_SingleEnd(kSlot, 1);
  for (int ch = 0; ch < 16; ++ch) {
    // Neighbouring channels differ by 0.5 V, or about 1638 counts in range 0, so a value left from
    // the previous channel would be far outside the tolerance of 4.
    module->set_input(ch, 0.5 * ch - 4);
    EXPECT_NEAR(read_hex(ch, 0), (0.5 * ch - 4) * 3276.8, 4) << ch;
  }
  // The readings alone might pass by luck, so the model also counts conversions started before its
  // multiplexer had settled.
  EXPECT_EQ(module->unsettled_conversions(), 0);
}

// Selections that are already in force are not written again. The comparison must include the mode
// and the single-ended setting, since either can change while channel and range stay the same, and
// the hardware would then keep the old state.
TEST_F(AnalogInputTest, SelectionCacheKeysOnModeAndSingleEnded) {
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  ASSERT_EQ(q5099H_Set_ChannelGainMode(kSlot, 1, 0, 0), 0);
  EXPECT_FALSE(module->interrupt_mode());
  ASSERT_EQ(q5099H_Set_ChannelGainMode(kSlot, 1, 0, 1), 0);
  EXPECT_TRUE(module->interrupt_mode());

  world().reset();
  plug_kind(Kind::K1202);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  read_hex(3, 0);
  // Channel 3 is 0x33 as a differential pair and 0x13 single-ended, so only the mode bits change.
  EXPECT_EQ(latch(5), 0x33);
  Q5099_Select_SingleEnd(kSlot, 1);
  read_hex(3, 0);
  EXPECT_EQ(latch(5), 0x13);
  // The same selection again is not rewritten.
  world().clear_log();
  read_hex(3, 0);
  // The log was cleared just before, so a request to offset 5 can only come from a repeated
  // selection.
  for (const auto& r : log()) EXPECT_NE(r.in.offset, 5u);
}

// Ranges 2 and 4 share a hardware range but have different calibrations, so a cache hit on the
// hardware selection must still update the range used for calibration. The same code then gives
// code * 4 in range 2 and (code * 36000 >> 13) + 20 in range 4.
TEST_F(AnalogInputTest, CurrentModuleCalibratesWithTheLastSelectedRange) {
  plug_kind(Kind::K124);
  module->put_voltage_calibration(2, 32768, 0);
  module->put_voltage_calibration(4, 36000, 20);
  module->set_input(0, 1.0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  const int code = module->code_for(1.0, 2);
  ASSERT_EQ(q5099H_Set_ChannelGainMode(kSlot, 0, 2, 0), 0);
  EXPECT_EQ(Get_LTC1418(), code * 4);
  EXPECT_EQ(q5099H_Get_AD_HValue(), static_cast<uint16_t>(code * 4) >> 2);
  // Range 4 selects the same hardware range: the multiplexer is left alone,
  // the calibration is range 4's.
  ASSERT_EQ(q5099H_Set_ChannelGainMode(kSlot, 0, 4, 0), 0);
  EXPECT_EQ(Get_LTC1418(), ((code * 36000) >> 13) + 20);
  // The volatile double forces rounding to double before the conversion to float, even where
  // intermediates are kept wider. 1638.4 is 32768 / 20, counts per milliampere.
  volatile double ma = ((((code * 36000) >> 13) + 20) / 1638.4);
  EXPECT_EQ(q5099H_Get_AD_FValue(4), static_cast<float>(ma));
  EXPECT_EQ(q5099H_Get_AD_FValue(5), 0.0f);
  // The raw calls shift the sample left by 2 and apply no calibration, so the selected range 4
  // with its gain of 36000 makes no difference.
  EXPECT_EQ(static_cast<uint16_t>(q5099H_GetRawAD()), static_cast<uint16_t>(code * 4));
  EXPECT_EQ(static_cast<uint16_t>(Q5099H_Get_ADHexRaw(kSlot)), static_cast<uint16_t>(code * 4));
}

TEST_F(AnalogInputTest, PollingStoresAtMost32786Values) {
  plug_kind(Kind::K124);
  module->set_input(0, 1.0);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // The buffer is longer than the limit and prefilled, so the first element past it shows whether
  // polling stopped. A request for 40000 still returns 0, without telling the caller that it was
  // cut to 32786.
  std::vector<int32_t> buf(40000, 0x7777);
  ASSERT_EQ(Q5099_AD_POLLING(kSlot, 0, 0, 40000, buf.data()), 0);
  EXPECT_EQ(buf[32785], module->code_for(1.0, 0));
  EXPECT_EQ(buf[32786], 0x7777);
  const int before = module->conversions();
  EXPECT_EQ(Q5099_AD_POLLING(kSlot, 0, 0, 0, buf.data()), 0);
  EXPECT_EQ(module->conversions(), before + 1);  // the selection's own pulse only
  // Written after Init so that the calibrated polling uses known numbers: gain 32768 and offset -4
  // turn a code into code * 4 - 4.
  Gain5099H[kSlot * 5] = 32768;
  Offset5099H[kSlot * 5] = -4;
  ASSERT_EQ(Q5099_AD_POLLING_Cal(kSlot, 0, 0, 3, buf.data()), 0);
  EXPECT_EQ(buf[2], module->code_for(1.0, 0) * 4 - 4);
  // No channel is passed; the call converts the one the polling above selected.
  EXPECT_EQ(Q5099_GetCurAdChannel_Hex_Cal(kSlot), module->code_for(1.0, 0) * 4 - 4);
  EXPECT_EQ(Q5099_GetCurAdChannel_Float_Cal(kSlot), HEX_TO_FLOAT_Cal(module->code_for(1.0, 0), kSlot, 0));
  ASSERT_EQ(Q5099HW_AD_POLLING(kSlot, 0, 0, 100, buf.data()), 0);
  EXPECT_EQ(buf[99], module->code_for(1.0, 0));
}

// ------------------------------------------------------------ arguments

TEST_F(AnalogInputTest, BadArgumentsTouchNothing) {
  plug_kind(Kind::K1202);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // Must stand before the table, since the calls run while `cases` is being built, not in the loop
  // below. Init has already run, so the refusals come from the arguments and not from a missing
  // initialisation.
  world().clear_log();
  int16_t h = 0;
  uint16_t u = 0;
  int16_t o = 0;
  float f = 0;
  int32_t buf[2];
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"slot 9", Q5099_ReadAIHex(9, 0, 0, &h)},
      {"slot -1", Q5099_ReadAI(-1, 0, 0, &f)},
      {"range 5", Q5099_ReadAIHex(kSlot, 0, 5, &h)},
      {"range -1", q5099H_Set_ChannelGainMode(kSlot, 0, -1, 0)},
      {"differential channel 8", Q5099_ReadAIHex(kSlot, 8, 0, &h)},
      {"channel 16", Q5099_ReadAI14(kSlot, 16, 0, &u)},
      {"channel -1", Q5099_ReadAIHex_AVG(kSlot, -1, 0, 1, &h)},
      {"null", Q5099_ReadAIHex(kSlot, 0, 0, nullptr)},
      {"low-level channel", Q5099_SetChannelGainMode(kSlot, 16, 0, 0)},
      {"low-level range", Q5099_AD_POLLING(kSlot, 0, 5, 1, buf)},
      {"low-level slot", Q5099HW_AD_POLLING(9, 0, 0, 1, buf)},
      {"user range", Q5099_SetGainOffset_Info(kSlot, 5, 33000, 0)},
      {"default range", Q5099_LoadDefaultSetting(kSlot, -1, &u, &o)},
      {"current channel", Q5099_Set_mA_GainOffset_Info(kSlot, 15, 33000, 0)},
      {"eeprom address 64", Q5099_EEP_Read(kSlot, 64, &u)},
      {"eeprom address -1", Q5099_EEP_Write(kSlot, -1, 0)},
      {"low-level address", Q5099_EE_Read(kSlot, 64)},
      {"low-level write address", Q5099_EE_Write(kSlot, 64, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
  // A return of -1 is not enough: the arguments must be rejected before the slot is accessed.
  EXPECT_EQ(slot_accesses(), 0u);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000, 9, 0, 0), 0);
}

TEST_F(AnalogInputTest, EepromAddressWidthFollowsTheKind) {
  struct Case {
    Kind kind;
    int last;
  } cases[] = {{Kind::K124, 63}, {Kind::K1202, 63}, {Kind::K1207, 127}, {Kind::K19244, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    world().reset();
    plug_kind(c.kind);
    ASSERT_EQ(Q5099_Init(kSlot), 0);
    uint16_t raw = 0;
    // The return value depends on the chip. The small one gives back the word with its bits
    // reversed, so 0x1234 reads 0x2C48; the large one returns it unchanged. The word read back and
    // the model's memory hold 0x1234 in both cases.
    EXPECT_EQ(Q5099_EEP_Write(kSlot, c.last, 0x1234), sim::AnalogInputModule::large_eeprom(c.kind) ? 0x1234 : 0x2C48);
    EXPECT_EQ(Q5099_EEP_Read(kSlot, c.last, &raw), 0x1234);
    EXPECT_EQ(module->word(c.last), 0x1234);
    EXPECT_EQ(Q5099_EEP_Read(kSlot, c.last + 1, &raw), -1);
    EXPECT_EQ(Q5099_EEP_Write(kSlot, c.last + 1, 1), -1);
    // Large chips are addressed with 8 bits, but the library accepts only words up to 127, so 255
    // is refused there as well.
    EXPECT_EQ(Q5099_EEP_Read(kSlot, 255, &raw), -1);
  }
}

// ------------------------------------------------------------ calibration

TEST_F(AnalogInputTest, AnErasedEepromGivesTheKindsDefaults) {
  struct Case {
    Kind kind;
    int32_t gain, offset;
  } cases[] = {{Kind::K124, 33642, -173}, {Kind::K125, 33615, -70}, {Kind::K7, 33956, -96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    world().reset();
    plug_kind(c.kind, false);
    // An erased gain reads 65535, which is replaced by the kind's default and reported as -7. For
    // kind 124 the result is 4096 * 33642 >> 13 = 16821, minus 1 for the offset.
    EXPECT_EQ(Q5099_Init(kSlot), -7);
    // The erased offset word reads -1, a usable offset.
    for (int range = 0; range < 5; ++range)
      EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 0, range), ((0x1000 * c.gain) >> 13) - 1);
  }
  // Current boards: an erased channel reads as 32880 and -20.
  world().reset();
  plug_kind(Kind::K19244, false);
  EXPECT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 14, 4), ((0x1000 * 32880) >> 13) - 20);
  // Stored values out of their range get 33800 and -50.
  world().reset();
  plug_kind(Kind::K19244);
  module->put_current_calibration(3, 39000, 2000);
  EXPECT_EQ(Q5099_Init(kSlot), 0);
  // Gain and offset are judged separately: 39000 is accepted and kept, while the offset 2000 is
  // replaced by -50, giving 19500 - 50 = 19450.
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 3, 4), ((0x1000 * 39000) >> 13) - 50);
}

TEST_F(AnalogInputTest, InitStatusFollowsTheLastBadRange) {
  plug_kind(Kind::K125);
  // The gain of a range is stored at word revAdd(range) and its offset at revAdd(5 + range), so
  // range 3's gain is at word 48.
  module->put_word(revAdd(3), 0xFFFF);  // erased range-3 gain
  EXPECT_EQ(Q5099_Init(kSlot), -7);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 0, 3), (0x1000 * 33615) >> 13);
  // A later range out of range wins.
  module->put_word(revAdd(4), 20000);
  EXPECT_EQ(Q5099_Init(kSlot), -8);
  module->put_voltage_calibration(3, 32768, 0);
  // Range 4 now has a bad gain and a bad offset, so both defaults apply: 16807 - 70 = 16737. Range
  // 3 was repaired just above and no longer affects the status.
  module->put_word(revAdd(5 + 4), 600);
  EXPECT_EQ(Q5099_Init(kSlot), -8);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 0, 4), ((0x1000 * 33615) >> 13) - 70);
}

// Word 2 holds a second copy of the range 0 gain. Init uses it to restore an erased gain and, in
// the other direction, updates it after the gain was set anew.
TEST_F(AnalogInputTest, RangeZeroGainFallsBackOnItsBackup) {
  plug_kind(Kind::K124);
  module->put_voltage_calibration(0, 34000, 7);
  module->put_word(revAdd(0), 0xFFFF);
  uint16_t g = 0;
  int16_t o = 0;
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(module->word(revAdd(0)), 34000);  // restored from the backup
  ASSERT_EQ(Q5099_ReadGainOffset_Info(kSlot, 0, &g, &o), 0);
  EXPECT_EQ(g, 34000);
  EXPECT_EQ(o, 7);
  // A good gain refreshes the backup only when it differs.
  ASSERT_EQ(Q5099_SetGainOffset_Info(kSlot, 0, 34500, 7), 0);
  // The setter leaves the copy alone, so the next Init has to write it once. The Init after that
  // finds both equal and must not program the chip again.
  const int backups = module->eeprom().word_writes(2);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(module->word(2), 34500);
  EXPECT_EQ(module->eeprom().word_writes(2), backups + 1);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(module->eeprom().word_writes(2), backups + 1);
  // Word 40 is revAdd(5), the offset of range 0; none of the Init calls may rewrite it.
  EXPECT_EQ(module->eeprom().word_writes(40), 2);  // the factory's and the setter's only
}

TEST_F(AnalogInputTest, CalibrationSurvivesAPowerCycle) {
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  ASSERT_EQ(Q5099_SetGainOffset_Info(kSlot, 1, 34000, 12), 0);
  ASSERT_EQ(Q5099_SetGainOffset_Info(kSlot, 2, 35000, -12), 0);  // range 4 too
  ASSERT_EQ(Q5099_SaveUserDate(kSlot, 2026, 12, 19), 0);
  ASSERT_EQ(Q5099_SaveMark(kSlot), 0);
  // Resets the world and moves the EEPROM image to a new module, so what follows can only come
  // from the chip and not from tables left in memory.
  power_cycle();
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(Q5099_HasSaveMark(kSlot), 1);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 0, 1), ((0x1000 * 34000) >> 13) + 12);
  // Range 4 was never set directly; setting range 2 stored the same pair for it, so it gives 17500
  // - 12 = 17488.
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 0, 4), ((0x1000 * 35000) >> 13) - 12);
  uint16_t y = 0, m = 0, d = 0;
  ASSERT_EQ(Q5099_LoadUserDate(kSlot, &y, &m, &d), 0);
  EXPECT_EQ(y, 2026);
  EXPECT_EQ(d, 19);
  // The factory date is kept in words of its own and survives the saving of a user date.
  ASSERT_EQ(Q5099_LoadDefaultDate(kSlot, &y, &m, &d), 0);
  EXPECT_EQ(y, 2024);
  ASSERT_EQ(Q5099_ClearSavedMark(kSlot), 0);
  EXPECT_EQ(Q5099_HasSaveMark(kSlot), 0);
}

// Saving defaults does not touch the words in use; the recovery copies them over. The conditions
// follow the board: kind 124 has only voltage calibration, 19244 only current calibration, and
// 1207 has both.
TEST_F(AnalogInputTest, RecoverCopiesDefaultsToUserWords) {
  struct Case {
    Kind kind;
  } cases[] = {{Kind::K124}, {Kind::K1207}, {Kind::K19244}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    world().reset();
    plug_kind(c.kind);
    ASSERT_EQ(Q5099_Init(kSlot), 0);
    uint16_t g = 0;
    int16_t o = 0;
    if (c.kind != Kind::K19244) {
      ASSERT_EQ(Q5099_SaveDefaultSetting(kSlot, 3, 33333, 33), 0);
      ASSERT_EQ(Q5099_LoadDefaultSetting(kSlot, 3, &g, &o), 0);
      EXPECT_EQ(g, 33333);
    }
    if (c.kind != Kind::K124) {
      ASSERT_EQ(Q5099_SaveDefault_mA_Setting(kSlot, 6, 34444, -44), 0);
      ASSERT_EQ(Q5099_LoadDefault_mA_Setting(kSlot, 6, &g, &o), 0);
      EXPECT_EQ(o, -44);
    }
    // The second argument is 99, outside the ranges and channels used here, and the call still
    // recovers the stored settings.
    ASSERT_EQ(Q5099_RecoverDefaultSetting(kSlot, 99), 0);
    if (c.kind != Kind::K19244) {
      ASSERT_EQ(Q5099_ReadGainOffset_Info(kSlot, 3, &g, &o), 0);
      EXPECT_EQ(g, 33333);
      EXPECT_EQ(o, 33);
    }
    if (c.kind != Kind::K124) {
      ASSERT_EQ(Q5099_Read_mA_GainOffset(kSlot, 6, &g, &o), 0);
      EXPECT_EQ(g, 34444);
      EXPECT_EQ(o, -44);
    }
  }
}

TEST_F(AnalogInputTest, CurrentBoardsRefuseVoltageCalibration) {
  plug_kind(Kind::K19244);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // The whole image is compared, because a refused setter might still have written part of its
  // words before returning -1.
  const std::vector<uint16_t> before = module->eeprom().memory();
  uint16_t g = 0;
  int16_t o = 0;
  EXPECT_EQ(Q5099_SetGainOffset_Info(kSlot, 1, 33000, 0), -1);
  EXPECT_EQ(Q5099_SaveDefaultSetting(kSlot, 1, 33000, 0), -1);
  EXPECT_EQ(Q5099_LoadDefaultSetting(kSlot, 1, &g, &o), -1);
  EXPECT_EQ(module->eeprom().memory(), before);
  // Boards without current words refuse current calibration.
  world().reset();
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(Q5099_Set_mA_GainOffset_Info(kSlot, 2, 33000, 0), -1);
  EXPECT_EQ(Q5099_SaveDefault_mA_Setting(kSlot, 2, 33000, 0), -1);
}

// Kind 138 has neither kind of stored calibration and works with the fixed pair 33800 and -50, so
// 0x1000 gives 16900 - 50 = 16850. Naming the board by hand must lead to the same pair as
// detecting it in Q5099_Init.
TEST_F(AnalogInputTest, SetQCIDAgreesWithInit) {
  plug_kind(Kind::K138);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  const int16_t by_init = q5099H_CalibrateHex(0x1000 << 2, kSlot, 3, 0);
  EXPECT_EQ(by_init, ((0x1000 * 33800) >> 13) - 50);
  EXPECT_EQ(q5099H_SetQCID(kSlot, 138), 20);
  EXPECT_EQ(q5099H_CalibrateHex(0x1000 << 2, kSlot, 3, 0), by_init);
}

// ------------------------------------------------------------ EEPROM faults

TEST_F(AnalogInputTest, EepromWriteTimeOutIsAFailure) {
  MicrowireEepromConfig dead;
  dead.never_ready = true;
  plug({}, kSlot, true, std::make_shared<sim::MicrowireEepromChip>(dead));
  // Init succeeds on a chip that never gets ready, because calibrated words need no repair and
  // nothing is programmed.
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  EXPECT_EQ(Q5099_EEP_Write(kSlot, 10, 1), -15);
  EXPECT_EQ(Q5099_SetGainOffset_Info(kSlot, 1, 33000, 0), -15);
  EXPECT_EQ(Q5099_SaveMark(kSlot), -15);
  ASSERT_EQ(Q5099_EE_WriteEnable(kSlot), 0);
  // The low-level write reports a time-out as 0 and success as 1, unlike the calls above, which
  // return -15.
  EXPECT_EQ(Q5099_EE_Write(kSlot, 10, 1), 0);
}

TEST_F(AnalogInputTest, StuckDataOutIsNotData) {
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // Bit 6 of register 3 is the EEPROM's data line, the 0x40 that GetDO returns. Held high, it
  // would make a word look erased, so a stuck line has to be told apart from data and reported as
  // -15.
  world().slot(kSlot).stick_bit(3, 6, true);
  uint16_t raw = 0x1111;
  EXPECT_EQ(Q5099_EEP_Read(kSlot, 3, &raw), -15);
  EXPECT_EQ(raw, 0x1111);
  EXPECT_EQ(Q5099_EE_Read(kSlot, 3), -15);
  // This query has no error status of its own: a failed read counts as no mark.
  EXPECT_EQ(Q5099_HasSaveMark(kSlot), 0);
  EXPECT_EQ(Q5099_Init(kSlot), -15);
}

TEST_F(AnalogInputTest, LowLevelEepromAccessSendsAddressesLeastBitFirst) {
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_EE_WriteEnable(kSlot), 0);
  // The low-level calls need no Q5099_Init, but the chip ignores writes until they are enabled.
  ASSERT_EQ(Q5099_EE_Write(kSlot, 1, 0x0001), 1);
  // Address 1 and bit 0 go out first: the chip sees word 32 and bit 15.
  EXPECT_EQ(module->eeprom().memory()[32], 0x8000);
  EXPECT_EQ(Q5099_EE_Read(kSlot, 1), 0x0001);
  // Erase of one word: 64 + (address * 4 | 3).
  EXPECT_EQ(Q5099_EE_Erease(kSlot, 0, 64 + (1 * 4 | 3)), 1);
  EXPECT_EQ(module->eeprom().memory()[32], 0xFFFF);
  // The command count is taken first to show that a refused byte is never sent to the chip.
  // Erasing one word is allowed only with both low bits set, as in 64 + 7 = 71 for address 1.
  const auto cmds = module->eeprom().commands().size();
  // ERAL, WRAL, write and read bytes are refused.
  for (int op : {64 + 8, 64 + 4, 64 + 2, 64 + 1, 64 + 0, INT_MIN})
    EXPECT_EQ(Q5099_EE_Erease(kSlot, 0, op), -1) << op;
  EXPECT_EQ(module->eeprom().commands().size(), cmds);
  ASSERT_EQ(Q5099_EE_WriteDisable(kSlot), 0);
  EXPECT_FALSE(module->eeprom().write_enabled());
  EXPECT_TRUE(module->eeprom().violations().empty());
}

TEST_F(AnalogInputTest, LinesAndStatus) {
  plug_kind(Kind::K124);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  SetCS(kSlot, 0);
  SetDI(kSlot, 0);
  // Select and data-in together give 0x0A. After both are cleared the latch is 0, so SetClock
  // leaves no bit set behind it.
  EXPECT_EQ(latch(0), 0x0A);
  SetClock(kSlot, 0);
  ClrDI(kSlot, 0);
  ClrCS(kSlot, 0);
  EXPECT_EQ(latch(0), 0x00);
  // The data line is returned as its bit in the register, 0x40, so callers must test for nonzero
  // and not for 1.
  EXPECT_EQ(GetDO(kSlot, 3), 0x40);
  ASSERT_EQ(Q5099_SetLED(kSlot, 0xA55A), 0);
  EXPECT_EQ(module->led(), 0xA55A);
  ASSERT_EQ(q5099HW_Set_LED(kSlot, 0x0102), 0);
  ASSERT_EQ(Q5099_SetLed(kSlot, 0x0304), 0);
  EXPECT_EQ(module->led(), 0x0304);
  uint16_t v = 0;
  ASSERT_EQ(Q5099_Get_D_Sub_Status(kSlot, &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(Q5099_GetSingleEndJumper(kSlot, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Q5099_Get_MUXReadyTime(), 400);
  Q5099_Set_MUXReadyTime(500);
  EXPECT_EQ(Q5099_Get_MUXReadyTime(), 500);
  EXPECT_EQ(Q5099_GetLibVersion(), 0x3001);
  EXPECT_GT(Q5099_DumpEEP(kSlot), 0);
}

// Loads a board and its inputs from text instead of using plug, so `module` has to be fetched from
// the slot. The loader returns an empty string on success and a message otherwise.
TEST_F(AnalogInputTest, ARackPresetsTheInputs) {
  const std::string rack =
      "slot 3 5099-1202\n"
      "volts 3 2 -3.75\n"
      "volts 3 10 1.25\n"
      "milliamps 3 4 16\n";
  ASSERT_EQ(world().load_rack_text(rack), "");
  ASSERT_EQ(Open_SlotAll(), 0);
  module = world().slot(kSlot).model<sim::AnalogInputModule>();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->config().kind, Kind::K1202);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // In differential mode channel 2 reads input 2 minus input 10: -3.75 - 1.25 = -5 V, or -16384
  // counts. After the switch to single-ended, input 10 is read alone and gives 1.25 * 6553.6 =
  // 8192 in range 1.
  EXPECT_NEAR(read_hex(2, 0), -5 * 3276.8, 4);  // pair 2: input 2 minus input 10
  Q5099_Select_SingleEnd(kSlot, 1);
  EXPECT_NEAR(read_hex(10, 1), 1.25 * 6553.6, 4);
  EXPECT_NEAR(read_hex(4, 4), 16 * 1638.4, 4);
  // The rejected texts cover a module of another type, a channel above 15, a value that is no
  // number, a channel set twice, an empty slot and a missing value.
  for (const char* bad : {"slot 2 5057\nvolts 2 0 1\n", "slot 3 5099\nvolts 3 16 1\n",
                          "slot 3 5099\nvolts 3 0 x\n", "slot 3 5099\nvolts 3 0 1\nvolts 3 0 2\n",
                          "volts 6 0 1\n", "slot 3 5099\nmilliamps 3 0\n"})
    EXPECT_NE(world().load_rack_text(bad), "") << bad;
}

}  // namespace
}  // namespace ctlio::test
