// The compact sixteen-input analog driver against the analog input model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ctlio.h"
#include "sim/models/analog_input.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Runs the compact analog-input calls against a simulated module in slot 5, checking what the
// driver returns and what the model recorded. The fixture tests start with plug, which seats a
// module with known gain and offset errors and opens the slots; nearly every one then calls
// Q6099_15_Init, which loads the calibration that later readings depend on. Channel selections end
// up in latch 5, and EEPROM traffic is judged from the chip's command list. The last test
// alternates this driver with the Q5099 one, since both share a selection cache.
constexpr int kSlot = 5;
using Kind = sim::AnalogInputModule::Kind;
using Op = sim::MicrowireEepromChip::Op;

class CompactAnalogTest : public SimTest {
 protected:
  // The slot shares ownership of the model, so module is only a borrowed pointer: after
  // world().reset(), plug again before using it. Passing calibrated as false leaves the EEPROM for
  // the test to fill before Init reads it.
  sim::AnalogInputModule* plug(Kind kind = Kind::K1202, bool calibrated = true,
                               std::shared_ptr<sim::MicrowireEepromChip> chip = nullptr) {
    sim::AnalogInputModule::Config c;
    c.kind = kind;
    c.gain_error = 1.012;
    c.offset_error = -2.5;
    auto m = std::make_shared<sim::AnalogInputModule>(c, std::move(chip));
    if (calibrated) m->factory_calibrate();
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  uint8_t latch(uint32_t reg) { return world().slot(kSlot).latch(reg); }
  // Keeps the order and any repeats of the write commands and drops all other operations, so
  // comparing the result also checks the write sequence.
  std::vector<unsigned> written_words() const {
    std::vector<unsigned> w;
    for (const auto& c : module->eeprom().commands())
      if (c.op == Op::Write) w.push_back(c.address);
    return w;
  }
  int16_t read_hex(int ch, int range) {
    // A marker value: a call that returned 0 without storing a reading would show up as 0x5A5A.
    int16_t v = 0x5A5A;
    EXPECT_EQ(Q6099_15_ReadAIHex(kSlot, ch, range, &v), 0);
    return v;
  }

  sim::AnalogInputModule* module = nullptr;
};

TEST(CompactAnalogNumbers, ReverseWord) {
  struct Case {
    // The order of all sixteen bits is mirrored, not just the two bytes: 0x1234 is 0001 0010 0011
    // 0100, which read backwards is 0010 1100 0100 1000, or 0x2C48.
    uint16_t in, out;
  } cases[] = {{0x0003, 0xC000}, {0x0001, 0x8000}, {0x8000, 0x0001}, {0x1234, 0x2C48}, {0xFFFF, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(ReverseWord(c.in), c.out) << c.in;
}

// Three outcomes are told apart: 5 for the kind this driver handles, 0 for the other analog kind,
// whose EEPROM must stay untouched, and -1 for a module with a different id.
TEST_F(CompactAnalogTest, InitLoadsOnlyTheKindItDrives) {
  plug(Kind::K125);
  EXPECT_EQ(Q6099_15_Init(kSlot), 0);
  EXPECT_TRUE(module->eeprom().commands().empty());
  world().reset();
  world().slot(kSlot).insert(sim::module_with_id(4));
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(Q6099_15_Init(kSlot), -1);
  world().reset();
  plug();
  EXPECT_EQ(Q6099_15_Init(kSlot), 5);
  EXPECT_EQ(Q6099_15_GetSingleEnd(kSlot), 0);
  EXPECT_TRUE(written_words().empty());  // backup and offset already agree
}

TEST_F(CompactAnalogTest, SelectionBytes) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  struct Case {
    bool single_ended;
    int channel, range;
    uint8_t value;
  } cases[] = {{true, 15, 1, 0x60}, {false, 3, 3, 0xF3}, {true, 0, 4, 0x90}, {true, 14, 0, 0x1E}, {false, 7, 2, 0xB7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // The mode has to come first, because channels 14 and 15 are accepted only in single-ended
    // mode.
    ASSERT_EQ(Q6099_15_SetSingleEnd(kSlot, c.single_ended), 0);
    ASSERT_EQ(Q6099_15_Set_ChannelGainMode(kSlot, c.channel, c.range), 0);
    EXPECT_EQ(latch(5), c.value);
  }
}

TEST_F(CompactAnalogTest, ReadingsWithinOneCodeAndSettled) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  ASSERT_EQ(Q6099_15_SetSingleEnd(kSlot, 1), 0);
  constexpr double kFull[5] = {10, 5, 2.5, 1.25, 20};
  for (int range = 0; range < 5; ++range)
    for (int ch = 0; ch < 16; ++ch) {
      // The fractions run from -0.9 to 0.795 of full scale, so no input clips and no two channels
      // share a value; a reading from the wrong channel would miss by about 3700 codes.
      const double f = -0.9 + 0.113 * ch;
      if (range == 4)
        module->set_current(ch, f * kFull[4]);
      else
        module->set_input(ch, f * kFull[range]);
      const int16_t got = read_hex(ch, range);
      EXPECT_LE(std::fabs(got - f * 32768), 4.0) << "range " << range << " channel " << ch;
      float v = 0;
      ASSERT_EQ(Q6099_15_ReadAI(kSlot, ch, range, &v), 0);
      // Exact equality holds because both calls must convert the same input to the same code; the
      // float call adds only the scaling.
      EXPECT_EQ(v, _16HexToFloat(got, kSlot, range));
    }
  EXPECT_EQ(module->unsettled_conversions(), 0);
  EXPECT_EQ(module->ignored_starts(), 0);
}

TEST_F(CompactAnalogTest, CalibrationArithmetic) {
  plug(Kind::K1202, false);
  // These words must be in place before Init, which loads them. A gain of 32768 means a factor of
  // one, so range 0 passes codes through unchanged.
  module->put_voltage_calibration(0, 32768, 0);
  module->put_voltage_calibration(1, 39999, 0);
  module->put_voltage_calibration(3, 32768, -7);
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  EXPECT_EQ(Q6099_15_CalibrateHex(0x7FFC, kSlot, 9, 0), 32764);
  // 32764 * 39999 / 32768 is about 39994, beyond a signed 16-bit word, so the result is held at
  // 32767. The next case gives -39999 and is held at -32768.
  EXPECT_EQ(Q6099_15_CalibrateHex(0x7FFC, kSlot, 0, 1), 32767);
  EXPECT_EQ(Q6099_15_CalibrateHex(0x8000, kSlot, 0, 1), -32768);  // not -32767
  EXPECT_EQ(Q6099_15_CalibrateHex(0x0010, kSlot, 0, 3), 16 - 7);
  EXPECT_EQ(Q6099_15_CalibrateHex(0x0010, kSlot, 0, 5), 0);
}

TEST_F(CompactAnalogTest, SetGainOffsetWritesTheRangesWords) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  ASSERT_EQ(Q6099_15_SetGainOffset_Info(kSlot, 2, 33000, -5), 0);
  // One call writes four words, and their order is checked as well. Reading range 4 below returns
  // the values stored for range 2, so changing either range's calibration changes both.
  EXPECT_EQ(written_words(), (std::vector<unsigned>{16, 56, 8, 36}));
  uint16_t g = 0;
  int16_t o = 0;
  ASSERT_EQ(Q6099_15_ReadGainOffset_Info(kSlot, 4, &g, &o), 0);
  EXPECT_EQ(g, 33000);
  EXPECT_EQ(o, -5);
  EXPECT_EQ(Q6099_15_SetGainOffset_Info(kSlot, 5, 33000, 0), -1);
  EXPECT_EQ(Q6099_15_ReadGainOffset_Info(kSlot, 5, &g, &o), -1);
  // The word layout is the one of the per-slot interface.
  uint16_t g1 = 0;
  int16_t o1 = 0;
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  ASSERT_EQ(Q5099_ReadGainOffset_Info(kSlot, 2, &g1, &o1), 0);
  EXPECT_EQ(g1, 33000);
}

TEST_F(CompactAnalogTest, RangeZeroBackup) {
  plug();
  module->put_voltage_calibration(0, 34100, 3);
  // This must follow put_voltage_calibration, which would otherwise overwrite the 12. Init then
  // has to restore word 0 from the backup copy, giving 34100 again.
  module->put_word(0, 12);  // a spoilt range-0 gain
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  EXPECT_EQ(module->word(0), 34100);
  uint16_t raw = 0;
  // The return value is the decoded word, while raw receives the bits as stored: 34100 is 0x8534,
  // stored as 0x2CA1.
  EXPECT_EQ(Q6099W_EEP_Read(kSlot, 0, &raw), 34100);
  EXPECT_EQ(raw, ReverseWord(34100));
  EXPECT_EQ(EEP_93c46_ReadWord(kSlot, 0), ReverseWord(34100));
}

TEST_F(CompactAnalogTest, WriteTimeOutGives15AndDropsChipSelect) {
  sim::MicrowireEepromChip::Config dead;
  dead.never_ready = true;
  plug(Kind::K1202, true, std::make_shared<sim::MicrowireEepromChip>(dead));
  // Init still succeeds on a chip that never reports ready, because the factory words already
  // agree and nothing has to be written.
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  ASSERT_EQ(EEP_93c46_WriteEnable(kSlot), 0);
  // The low-level write reports the time-out as a positive 15; the calls built on word values
  // report it as -15.
  EXPECT_EQ(EEP_93c46_WriteWord(kSlot, 3, 0x1234), 15);
  EXPECT_EQ(latch(0) & 0x02, 0);
  EXPECT_EQ(q6099W_EEP_Write(kSlot, 3, 0x1234), -15);
  EXPECT_EQ(Q6099_15_SetGainOffset_Info(kSlot, 1, 33000, 0), -15);
  EXPECT_EQ(latch(0) & 0x02, 0);
  ASSERT_EQ(EEP_93c46_WriteDisable(kSlot), 0);
}

TEST_F(CompactAnalogTest, ConverterAndEepromFaultsAreReported) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  module->set_stuck_busy(true);
  int16_t v = 0x1111;
  EXPECT_EQ(Q6099_15_ReadAIHex(kSlot, 0, 0, &v), -9);
  // A failed conversion leaves the caller's variable as it was, so the return code must be checked
  // before the value is used.
  EXPECT_EQ(v, 0x1111);
  float f = 3;
  EXPECT_EQ(Q6099_15_ReadAI(kSlot, 0, 0, &f), -9);
  EXPECT_EQ(f, 3);
  EXPECT_EQ(q6099W_GetRawAD(kSlot), Q5099_TIMEOUT);
  module->set_stuck_busy(false);
  // With this input bit held high the EEPROM reads time out, and Init fails with the same -15
  // instead of going on with unread calibration.
  world().slot(kSlot).stick_bit(3, 6, true);
  uint16_t raw = 0;
  EXPECT_EQ(Q6099W_EEP_Read(kSlot, 1, &raw), -15);
  EXPECT_EQ(EEP_93c46_ReadWord(kSlot, 1), -15);
  EXPECT_EQ(Q6099_15_Init(kSlot), -15);
}

TEST_F(CompactAnalogTest, BadArgumentsTouchNothing) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  world().clear_log();
  int16_t v = 0;
  uint16_t u = 0;
  // The calls run while this table is being built, in the order written, so all of them have
  // finished before the log is examined. The channel 8 case relies on Init having left
  // differential mode, where only pairs 0 to 7 exist.
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"slot", Q6099_15_ReadAIHex(9, 0, 0, &v)},
      {"range", Q6099_15_ReadAIHex(kSlot, 0, 5, &v)},
      {"differential channel 8", Q6099_15_Set_ChannelGainMode(kSlot, 8, 0)},
      {"channel -1", Q6099_15_ReadAIHex(kSlot, -1, 0, &v)},
      {"null", Q6099_15_ReadAIHex(kSlot, 0, 0, nullptr)},
      {"address 64", Q6099W_EEP_Read(kSlot, 64, &u)},
      {"write address 64", q6099W_EEP_Write(kSlot, 64, 0)},
      {"word address 64", EEP_93c46_ReadWord(kSlot, 64)},
      {"write word 64", EEP_93c46_WriteWord(kSlot, 64, 0)},
      {"single-ended slot", Q6099_15_SetSingleEnd(-1, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
  EXPECT_TRUE(log().empty());
  ASSERT_EQ(Q6099_15_SetSingleEnd(kSlot, 1), 0);
  EXPECT_EQ(Q6099_15_Set_ChannelGainMode(kSlot, 16, 0), -1);
  EXPECT_EQ(Q6099_15_Set_ChannelGainMode(kSlot, 15, 0), 0);
}

// Both drivers keep one selection cache: a selection by one is never taken
// for the other's.
TEST_F(CompactAnalogTest, SharedSelectionCache) {
  plug();
  ASSERT_EQ(Q6099_15_Init(kSlot), 5);
  ASSERT_EQ(Q5099_Init(kSlot), 0);
  // Neighbouring inputs differ by 1 V, or 3276.8 codes in range 0, so a stale selection cannot
  // hide within the tolerance of 6.
  for (int ch = 0; ch < 16; ++ch) module->set_input(ch, ch - 7.5);
  Q5099_Select_SingleEnd(kSlot, 1);
  EXPECT_EQ(Q6099_15_GetSingleEnd(kSlot), 1);
  int16_t a = 0;
  // The per-slot interface selects channel 15, the compact one reads 14
  // and 15, then back.
  ASSERT_EQ(Q5099_ReadAIHex(kSlot, 15, 0, &a), 0);
  EXPECT_NEAR(a, 7.5 * 3276.8, 6);
  // Each change of driver also changes the channel, so a cache kept separately by either driver
  // would skip a needed selection and return the previous input.
  EXPECT_NEAR(read_hex(14, 0), 6.5 * 3276.8, 6);
  EXPECT_NEAR(read_hex(15, 0), 7.5 * 3276.8, 6);
  ASSERT_EQ(Q5099_ReadAIHex(kSlot, 14, 0, &a), 0);
  EXPECT_NEAR(a, 6.5 * 3276.8, 6);
  // Differential again: pair 3 reads input 3 minus input 11.
  ASSERT_EQ(Q6099_15_SetSingleEnd(kSlot, 0), 0);
  ASSERT_EQ(Q5099_ReadAIHex(kSlot, 3, 0, &a), 0);
  // Input 3 holds -4.5 V and input 11 holds 3.5 V, so the pair reads -8 V.
  EXPECT_NEAR(a, -8 * 3276.8, 6);
  EXPECT_EQ(latch(5), 0x33);
}

}  // namespace
}  // namespace ctlio::test
