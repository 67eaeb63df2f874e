// The analog output module against its model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "ctlio.h"
#include "sim/models/analog_output.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Checks the four-channel analog output driver in slot 4 by comparing the codes that reach the
// simulated converter with values worked out from its calibration words. Q5086_Initial reads those
// words into per-slot arrays and sets the outputs to 0 V; later output calls scale by the arrays,
// limit the result to 0..16383 and load the converter. plug only seats the module and opens the
// slots, while plug_initialised also runs Q5086_Initial and clears the request log. The read-back
// calls return what was asked for, not what the converter holds.
constexpr int kSlot = 4;
using Module = sim::AnalogOutputModule;

class AnalogOutputTest : public SimTest {
 protected:
  // A chip passed in keeps its own words, so the calibration given to the model can differ from
  // what the driver reads. The slot holds the model, and the returned pointer must not be used
  // after a world reset.
  Module* plug(const Module::Calibrations& cal = Module::factory(), std::shared_ptr<sim::MicrowireEepromChip> chip = nullptr,
               uint8_t firmware = 0x10) {
    auto m = std::make_shared<Module>(cal, std::move(chip), firmware);
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  Module* plug_initialised(const Module::Calibrations& cal = Module::factory()) {
    plug(cal);
    EXPECT_EQ(Q5086_Initial(kSlot), 0);
    // Clearing the log lets a test assert that its own calls made no request. The model's load
    // counters are not cleared, so loads() starts at 4, one per channel from Initial.
    world().clear_log();
    return module;
  }
  int loads() const {
    int n = 0;
    for (int c = 0; c < 4; ++c) n += module->loads(c);
    return n;
  }
  uint8_t latch(uint32_t reg) { return world().slot(kSlot).latch(reg); }

  Module* module = nullptr;
};

TEST_F(AnalogOutputTest, InitialReadsTheCalibrationAndStartsAtZeroVolts) {
  plug();
  ASSERT_EQ(Q5086_Initial(kSlot), 0);
  const auto cal = Module::factory();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // The driver's arrays hold four entries per slot, so slot 4 channel 2 is entry 18.
    const int i = kSlot * 4 + c;
    EXPECT_EQ(Vmax86[i], cal[c].plus10);
    EXPECT_EQ(Vmin86[i], cal[c].minus10);
    EXPECT_EQ(Imax86[i], cal[c].ma20);
    EXPECT_EQ(Imin86[i], cal[c].ma0);
    int32_t top = 0, bottom = 0;
    EXPECT_EQ(Q5086_ReadVoltageGain(kSlot, c, &top, &bottom), 0);
    EXPECT_EQ(top, cal[c].plus10);
    EXPECT_EQ(bottom, cal[c].minus10);
    EXPECT_EQ(Q5086_ReadCurrentGain(kSlot, c, &top, &bottom), 0);
    EXPECT_EQ(top, cal[c].ma20);
    EXPECT_EQ(bottom, cal[c].ma0);
    EXPECT_EQ(module->loads(c), 1);
    // The tolerance is one code expressed in volts: with 16000 and 400 for channel 0 it is 20 /
    // 15600, about 1.3 mV.
    EXPECT_NEAR(module->volts(c), 0.0, 20.0 / (cal[c].plus10 - cal[c].minus10));
  }
  // The EEPROM is left deselected; the chip was only read.
  EXPECT_EQ(latch(0), 0xF1);
  EXPECT_TRUE(module->eeprom().violations().empty());
  for (const auto& cmd : module->eeprom().commands()) EXPECT_EQ(cmd.op, sim::MicrowireEepromChip::Op::Read);
  // Four channels with four words each: two ends for voltage and two for current.
  EXPECT_EQ(module->eeprom().commands().size(), 16u);
}

TEST_F(AnalogOutputTest, InitialRefusesOtherModulesAndVariants) {
  struct Case {
    const char* name;
    uint8_t firmware;
    int result;
  };
  constexpr Case kCases[] = {
      {"plain module", 0x10, 0},
      {"refused variant 0x80", 0x80, -1},
      {"FRAM variant 0xC0", 0xC0, -1},
      {"firmware 0x81", 0x81, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each variant keeps one case's loads and calibration from counting in the
    // next.
    world().reset();
    plug(Module::factory(), nullptr, c.firmware);
    EXPECT_EQ(Q5086_Initial(kSlot), c.result);
    EXPECT_EQ(Q5086_GetFirmwareVersion(kSlot), c.firmware);
    // A refused variant must not have its outputs moved, so the check covers the converter as well
    // as the return code.
    EXPECT_EQ(module->loads(0), c.result == 0 ? 1 : 0);
  }
  world().reset();
  world().slot(kSlot).insert(sim::module_with_id(0x06));
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(Q5086_Initial(kSlot), -1);
  EXPECT_EQ(Q5086_GetLibVersion(), 0x3005);
}

// Channel 0 of the factory module has the codes 16000 (+10 V) and 400 (-10 V).
TEST_F(AnalogOutputTest, VoltageCodes) {
  plug_initialised();
  float gain = 0, offset = 0;
  ASSERT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 0, 0, &gain, &offset), 0);
  // The gain is codes per volt, (16000 - 400) / 20 = 780. The offset is the middle code plus a
  // half, (16000 + 400) / 2 + 0.5 = 8200.5, so that truncation rounds to the nearest code.
  EXPECT_EQ(gain, 780.0f);
  EXPECT_EQ(offset, 8200.5f);
  struct Case {
    float volts;
    uint16_t code;
  };
  // Each below an integer boundary in double and on it in float (the
  // float evaluation would give one more).
  constexpr Case kCases[] = {
      {0.0f, 8200},   {10.0f, 16000},  {-10.0f, 400},   {0.001f, 8201}, {-0.001f, 8199}, {0.5f, 8590},
      {-9.925f, 458}, {-9.675f, 653},  {-7.775f, 2135}, {0.175f, 8336}, {0.525f, 8609},  {3.3f, 10774},
      {12.0f, 16383}, {-12.0f, 0},     {1e6f, 16383},   {-1e6f, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.volts);
    // The code is volts * 780 + 8200.5, truncated and then limited to 14 bits: 0.001 V gives
    // 8201.28, so 8201, while 12 V gives 17560.5 and is held at 16383.
    ASSERT_EQ(Q5086_VoltageOut(kSlot, 0, c.volts), 0);
    EXPECT_EQ(module->code(0), c.code);
    // The read-back is the requested voltage even where the code was limited: after asking for 12
    // V it returns 12, although the converter was loaded with 16383.
    EXPECT_EQ(Q5086_VoltageOut_Readback(kSlot, 0), c.volts);
  }
}

TEST_F(AnalogOutputTest, IntegerCodes) {
  plug_initialised();
  struct Case {
    const char* name;
    // Voltage and current calls share this signature, which lets one table drive both; the unit of
    // value depends on the function in the row.
    int (*out)(int, int, int32_t);
    int channel;
    int32_t value;
    uint16_t code;
  };
  // Channel 0: 16000 / 400 V, 16120 / 260 mA; channel 1: 15990 / 330 mA.
  static const Case kCases[] = {
      {"5000 mV", Q5086_VoltageOut_mV, 0, 5000, 12100},
      {"0 mV", Q5086_VoltageOut_mV, 0, 0, 8200},
      {"+1 mV", Q5086_VoltageOut_mV, 0, 1, 8200},
      {"-1 mV", Q5086_VoltageOut_mV, 0, -1, 8200},
      {"-2 mV", Q5086_VoltageOut_mV, 0, -2, 8199},
      {"-10000 mV", Q5086_VoltageOut_mV, 0, -10000, 400},
      {"+10000 mV", Q5086_VoltageOut_mV, 0, 10000, 16000},
      {"no 32-bit overflow", Q5086_VoltageOut_mV, 0, 300000, 16383},
      {"no 32-bit overflow below", Q5086_VoltageOut_mV, 0, -300000, 0},
      {"largest", Q5086_VoltageOut_mV, 0, INT32_MAX, 16383},
      {"20 mA", Q5086_CurrentOut_0001mA, 1, 20000, 15990},
      {"0 mA", Q5086_CurrentOut_0001mA, 1, 0, 330},
      {"4 mA", Q5086_CurrentOut_0001mA, 1, 4000, 3462},
      {"-1 mA", Q5086_CurrentOut_0001mA, 1, -1000, 0},
      {"smallest", Q5086_CurrentOut_0001mA, 1, INT32_MIN, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The scaled part is truncated toward zero before the middle code is added: -1 mV is -0.78
    // codes and stays at 8200, while -2 mV is -1.56 and gives 8199. The product needs 64 bits,
    // since 300000 * 15600 is already 4.68 thousand million.
    ASSERT_EQ(c.out(kSlot, c.channel, c.value), 0);
    EXPECT_EQ(module->code(c.channel), c.code);
  }
}

TEST_F(AnalogOutputTest, SixteenBitCodes) {
  plug_initialised();
  struct Case {
    bool current;
    int16_t value;
    uint16_t code;
  };
  // Channel 0: span 15600, middle 8200; current span 15860 from 260.
  constexpr Case kCases[] = {
      {false, 0, 8200},     {false, 32767, 15999}, {false, -32768, 400}, {false, -1, 8199},
      {true, 0, 260},       {true, 32767, 16119},  {true, 16384, 8190},  {true, -32768, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // Voltage scales by value * 15600 / 65536 around 8200, current by value * 15860 / 32768 above
    // 260. Rounding is downward, unlike the millivolt call: -1 is -0.24 codes and gives 8199. A
    // current of 16384 gives 7930 + 260 = 8190.
    ASSERT_EQ(c.current ? Q5086_CurrentOut_Hex(kSlot, 0, c.value) : Q5086_VoltageOut_Hex(kSlot, 0, c.value), 0);
    EXPECT_EQ(module->code(0), c.code);
    // Both read-backs return the value just sent, whichever kind of output was used, because
    // voltage and current requests for a channel share one stored value.
    EXPECT_EQ(Q5086_VoltageOut_Hex_Readback(kSlot, 0), c.value);
    EXPECT_EQ(Q5086_CurrentOut_Hex_Readback(kSlot, 0), c.value);
  }
}

TEST_F(AnalogOutputTest, CurrentCodes) {
  plug_initialised();
  float gain = 0, offset = 0;
  ASSERT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 1, 1, &gain, &offset), 0);
  EXPECT_EQ(gain, 783.0f);
  // Current has no added half, so codes are simply truncated: 19.999 mA gives 15659.2 + 330, hence
  // 15989. Adding the half here would shift results that the voltage rule rounds.
  EXPECT_EQ(offset, 330.0f);
  struct Case {
    float ma;
    uint16_t code;
  };
  constexpr Case kCases[] = {{0.0f, 330}, {20.0f, 15990}, {4.0f, 3462}, {12.345f, 9996}, {19.999f, 15989}, {25.0f, 16383}, {-1.0f, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ma);
    ASSERT_EQ(Q5086_CurrentOut(kSlot, 1, c.ma), 0);
    EXPECT_EQ(module->code(1), c.code);
  }
}

TEST_F(AnalogOutputTest, TheCodeBytesCarryTheChannel) {
  auto cal = Module::factory();
  // A 0 mA word with two distinct bytes makes a swapped or masked byte visible, since a request
  // for zero current sends exactly this code.
  cal[2].ma0 = 0x1234;
  plug_initialised(cal);
  ASSERT_EQ(Q5086_CurrentOut_0001mA(kSlot, 2, 0), 0);
  EXPECT_EQ(latch(1), 0x34);
  // The high byte holds the upper six code bits with the channel above them: 0x12 plus channel 2
  // shifted left by six, 0x80, is 0x92. A code over 14 bits would therefore change the channel,
  // which is why codes are limited first.
  EXPECT_EQ(latch(2), 0x92);
  EXPECT_EQ(module->code(2), 0x1234);
  // Each output waits for the converter to settle.
  const auto before = world().clock().now();
  ASSERT_EQ(Q5086_VoltageOut(kSlot, 3, 1.0f), 0);
  // The wait is measured on the simulated clock, so it takes no real time.
  EXPECT_GE(world().clock().now() - before, std::chrono::microseconds(200));
  EXPECT_EQ(latch(2) >> 6, 3);
}

TEST_F(AnalogOutputTest, ReadBacksHoldWhatWasAskedFor) {
  plug_initialised();
  ASSERT_EQ(Q5086_VoltageOut(kSlot, 2, 1.5f), 0);
  // The stored value carries no unit: after a voltage request the current read-back returns 1.5,
  // so a caller has to remember which kind it last sent.
  EXPECT_EQ(Q5086_CurrentOut_Readback(kSlot, 2), 1.5f);
  ASSERT_EQ(Q5086_CurrentOut(kSlot, 2, 7.25f), 0);
  EXPECT_EQ(Q5086_VoltageOut_Readback(kSlot, 2), 7.25f);
  EXPECT_EQ(Q5086_VoltageOut_Readback(kSlot, 1), 0.0f);
  ASSERT_EQ(Q5086_VoltageOut_Hex(kSlot, 3, -2), 0);
  EXPECT_EQ(Q5086_CurrentOut_Hex_Readback(kSlot, 3), -2);
}

TEST_F(AnalogOutputTest, ValuesWithoutACodeAreRefused) {
  plug_initialised();
  ASSERT_EQ(Q5086_VoltageOut(kSlot, 0, 2.0f), 0);
  const uint16_t code = module->code(0);
  // A value is refused when its code would not fit a 32-bit integer, where the float conversion is
  // undefined. 3e6 * 780 is 2.34 thousand million and is refused, whereas 1e6 gives 780 million
  // and is merely limited to 16383.
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3e6f};
  for (float v : kBad) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Q5086_VoltageOut(kSlot, 0, v), -4);
    EXPECT_EQ(Q5086_CurrentOut(kSlot, 0, v), -4);
    // Refusal comes before anything is stored or sent, so both the converter and the read-back
    // still hold the earlier 2 V.
    EXPECT_EQ(module->code(0), code);
    EXPECT_EQ(Q5086_VoltageOut_Readback(kSlot, 0), 2.0f);
  }
  EXPECT_EQ(loads(), 5);  // Initial's four, then the 2 V
}

TEST_F(AnalogOutputTest, BadSlotsAndChannelsTouchNothing) {
  plug_initialised();
  struct Case {
    int slot, channel, result;
  };
  // A bad slot gives -2 and a bad channel -3. Slot 0 is refused too, so valid module slots start
  // at 1.
  constexpr Case kCases[] = {{0, 0, -2}, {9, 0, -2}, {-1, 0, -2}, {kSlot, -1, -3}, {kSlot, 4, -3}, {kSlot, 255, -3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " channel " << c.channel);
    EXPECT_EQ(Q5086_VoltageOut(c.slot, c.channel, 1.0f), c.result);
    EXPECT_EQ(Q5086_CurrentOut(c.slot, c.channel, 1.0f), c.result);
    EXPECT_EQ(Q5086_VoltageOut_Hex(c.slot, c.channel, 1), c.result);
    EXPECT_EQ(Q5086_CurrentOut_Hex(c.slot, c.channel, 1), c.result);
    EXPECT_EQ(Q5086_VoltageOut_mV(c.slot, c.channel, 1), c.result);
    EXPECT_EQ(Q5086_CurrentOut_0001mA(c.slot, c.channel, 1), c.result);
    // The read-backs have no separate status, so errors use values no accepted request can leave
    // behind: NaN for floats, and INT32_MIN for the 16-bit codes.
    EXPECT_TRUE(std::isnan(Q5086_VoltageOut_Readback(c.slot, c.channel)));
    EXPECT_TRUE(std::isnan(Q5086_CurrentOut_Readback(c.slot, c.channel)));
    EXPECT_EQ(Q5086_VoltageOut_Hex_Readback(c.slot, c.channel), INT32_MIN);
    EXPECT_EQ(Q5086_CurrentOut_Hex_Readback(c.slot, c.channel), INT32_MIN);
    int32_t a = 0, b = 0;
    EXPECT_EQ(Q5086_ReadVoltageGain(c.slot, c.channel, &a, &b), c.result);
    EXPECT_EQ(Q5086_ReadCurrentGain(c.slot, c.channel, &a, &b), c.result);
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(Q5086_Initial(0), -2);
  EXPECT_EQ(Q5086_Initial(9), -2);
  EXPECT_EQ(Q5086_GetFirmwareVersion(9), -2);
  EXPECT_EQ(Q5086_SetDelay(9, 5), -2);
  // The slot is checked before the pointer: a null pointer gives -2 with slot 0 but -3 with a
  // valid slot.
  EXPECT_EQ(Q5086_GetDelay(0, nullptr), -2);
  EXPECT_EQ(Q5086_GetDelay(kSlot, nullptr), -3);
  EXPECT_EQ(Q5086_ReadVoltageGain(kSlot, 0, nullptr, nullptr), -3);
  float g = 0, o = 0;
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, -1, 0, &g, &o), -3);
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 0, 0, nullptr, &o), -3);
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(0, 0, 0, &g, &o), -2);
  EXPECT_EQ(loads(), 4);  // Initial's only
}

TEST_F(AnalogOutputTest, GainOffsetInfoReadsTheEepromAgain) {
  plug_initialised();
  float gain = 1, offset = 1;
  // Unlike the output calls, this one accepts channels above 3 and answers as if both words were
  // zero, leaving only the added half in the voltage offset. A result of 0 therefore does not
  // prove that the channel exists.
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 4, 0, &gain, &offset), 0);
  EXPECT_EQ(gain, 0.0f);
  EXPECT_EQ(offset, 0.5f);
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 7, 1, &gain, &offset), 0);
  EXPECT_EQ(gain, 0.0f);
  EXPECT_EQ(offset, 0.0f);
  // A word changed behind the driver's back shows, without changing the outputs.
  auto cal = Module::factory();
  cal[3].plus10 = 16140;
  // Only the chip's contents change here; the arrays filled by Initial keep the earlier words.
  module->eeprom().memory() = Module::image(cal);
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 3, 0, &gain, &offset), 0);
  EXPECT_EQ(gain, 792.0f);      // (16140 - 300) / 20
  EXPECT_EQ(offset, 8220.5f);   // (16140 + 300) / 2 + 0.5
  EXPECT_EQ(latch(0), 0xF1);
  EXPECT_TRUE(module->eeprom().violations().empty());
  ASSERT_EQ(Q5086_VoltageOut(kSlot, 3, 0.0f), 0);
  // The output still uses the calibration loaded by Initial. With the changed word the code for 0
  // V would be 8220, so new words take effect only after another Initial.
  EXPECT_EQ(module->code(3), 8200);
}

TEST_F(AnalogOutputTest, OutputsFollowTheInputAcrossTheRanges) {
  plug_initialised();
  const auto cal = Module::factory();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const double volt_code = 20.0 / (cal[c].plus10 - cal[c].minus10);
    const double ma_code = 20.0 / (cal[c].ma20 - cal[c].ma0);
    // Quarter volts from -10 to 10 are exact in binary, so the float and millivolt calls are asked
    // for precisely the same voltage.
    for (int k = -40; k <= 40; ++k) {
      const float v = static_cast<float>(k * 0.25);
      ASSERT_EQ(Q5086_VoltageOut(kSlot, c, v), 0);
      EXPECT_NEAR(module->volts(c), v, volt_code) << v;
      ASSERT_EQ(Q5086_VoltageOut_mV(kSlot, c, k * 250), 0);
      EXPECT_NEAR(module->volts(c), v, volt_code) << k * 250 << " mV";
    }
    // The current sweep starts at zero, because negative currents are held at code 0 and would not
    // follow the input.
    for (int k = 0; k <= 40; ++k) {
      const float ma = static_cast<float>(k * 0.5);
      ASSERT_EQ(Q5086_CurrentOut(kSlot, c, ma), 0);
      EXPECT_NEAR(module->milliamperes(c), ma, ma_code) << ma;
      ASSERT_EQ(Q5086_CurrentOut_0001mA(kSlot, c, k * 500), 0);
      EXPECT_NEAR(module->milliamperes(c), ma, ma_code) << k * 500 << " uA";
    }
  }
}

TEST_F(AnalogOutputTest, CalibrationSurvivesAPowerCycle) {
  plug_initialised();
  // The copy must be taken before the reset, which removes the module and with it the chip that
  // owns the memory.
  const std::vector<uint16_t> image = module->eeprom().memory();
  world().reset();
  auto chip = std::make_shared<sim::MicrowireEepromChip>();
  chip->memory() = image;
  plug(Module::factory(), chip);
  ASSERT_EQ(Q5086_Initial(kSlot), 0);
  EXPECT_EQ(Vmax86[kSlot * 4 + 2], Module::factory()[2].plus10);
  EXPECT_EQ(Imin86[kSlot * 4 + 3], Module::factory()[3].ma0);
}

TEST_F(AnalogOutputTest, WordsThatAreNoCalibrationGiveNominalCodes) {
  struct Case {
    const char* name;
    uint16_t word;
  };
  constexpr Case kCases[] = {{"erased", 0xFFFF}, {"data line stuck low", 0x0000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    world().reset();
    auto chip = std::make_shared<sim::MicrowireEepromChip>();
    chip->memory().assign(64, c.word);
    // The model gets the full code span as its calibration, matching the 16383 and 0 that the
    // driver has to fall back on when the words are all ones or all zeros.
    const Module::Calibrations nominal{{{16383, 0, 16383, 0}, {16383, 0, 16383, 0}, {16383, 0, 16383, 0}, {16383, 0, 16383, 0}}};
    plug(nominal, chip);
    ASSERT_EQ(Q5086_Initial(kSlot), 0);
    int32_t top = 1, bottom = 1;
    EXPECT_EQ(Q5086_ReadVoltageGain(kSlot, 1, &top, &bottom), 0);
    EXPECT_EQ(top, 16383);
    EXPECT_EQ(bottom, 0);
    // 0 V, not full scale.
    EXPECT_EQ(module->code(1), 8192);
    ASSERT_EQ(Q5086_CurrentOut(kSlot, 1, 20.0f), 0);
    EXPECT_EQ(module->code(1), 16383);
  }
}

// Without Initial no calibration is loaded, so the calls report success and do load the converter,
// but with code 0. That is no neutral level: channel 0 of the factory module reaches -10 V at code
// 400, already above it.
TEST_F(AnalogOutputTest, BeforeInitialEveryOutputWritesCodeZero) {
  plug();
  ASSERT_EQ(Q5086_VoltageOut(kSlot, 1, 5.0f), 0);
  ASSERT_EQ(Q5086_VoltageOut_mV(kSlot, 2, 5000), 0);
  ASSERT_EQ(Q5086_CurrentOut_Hex(kSlot, 3, 1000), 0);
  for (int c = 1; c < 4; ++c) {
    EXPECT_EQ(module->loads(c), 1);
    EXPECT_EQ(module->code(c), 0);
  }
}

TEST_F(AnalogOutputTest, TheDelaySettingIsKeptPerSlot) {
  plug_initialised();
  ASSERT_EQ(Q5086_SetDelay(kSlot, 1234), 0);
  // Slot 1 has no module, yet the setting is accepted, since it is only stored. Writing it after
  // slot 4 shows that neither slot overwrites the other.
  ASSERT_EQ(Q5086_SetDelay(1, 9), 0);
  uint32_t d = 0;
  ASSERT_EQ(Q5086_GetDelay(kSlot, &d), 0);
  EXPECT_EQ(d, 1234u);
  EXPECT_EQ(Out_Delay_5086[1], 9u);
}

}  // namespace
}  // namespace ctlio::test

namespace ctlio::test {
namespace {

TEST_F(AnalogOutputTest, FailedRegisterAccessesAreReported) {
  plug_initialised();
  // The code byte that loads the converter.
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 2);
  EXPECT_EQ(Q5086_VoltageOut(kSlot, 0, 1.0f), -1);
  world().slot(kSlot).clear_faults();
  // The same call works once the fault is gone, so the driver keeps no lasting error state.
  EXPECT_EQ(Q5086_VoltageOut(kSlot, 0, 1.0f), 0);
  // The EEPROM data line, during initialisation and a calibration read.
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 1);
  EXPECT_EQ(Q5086_Initial(kSlot), -1);
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 1);
  float gain = 0, offset = 0;
  EXPECT_EQ(Q5086_ReadGainOffsetInfo(kSlot, 0, 0, &gain, &offset), -1);
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 4);
  EXPECT_EQ(Q5086_GetFirmwareVersion(kSlot), -1);
  world().slot(kSlot).clear_faults();
  // A failed initialisation keeps the calibration it had.
  EXPECT_EQ(Vmax86[kSlot * 4], Module::factory()[0].plus10);
  EXPECT_EQ(Q5086_Initial(kSlot), 0);
}

}  // namespace
}  // namespace ctlio::test
