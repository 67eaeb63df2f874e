// The multi-function module against its model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ctlio.h"
#include "sim/models/eeprom_module.h"
#include "sim/models/multifunction.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Slot 2 is the default for the whole suite: plug(), writes() and reads_of() are tied to it, so a
// test with a second slot has to filter the log itself.
constexpr int kSlot = 2;
// Reference code for each input range, indexed by range number. Ranges 0 and 1 share 855 and
// ranges 2 to 4 share 214, so a change such as 1 to 2 crosses the codes while 2 to 4 does not.
constexpr uint16_t kRefOf[5] = {855, 855, 214, 214, 214};
using Module = sim::MultiFunctionModule;

// Plugs one simulated module into kSlot, so a test can call the library on one side and check the
// model's state or the request log on the other. Tests choose between plug(), which leaves the
// module uninitialised, and plug_initialised(), which also runs Init and empties the log.
class MultiFunctionTest : public SimTest {
 protected:
  // Inserts the module before opening the slots, since the library calls that follow need an open
  // slot. The return code is checked with EXPECT_EQ because ASSERT_EQ cannot be used in a function
  // that returns a value.
  Module* plug() {
    auto m = std::make_shared<Module>();
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  // Clears the log after Init, so that writes() and reads_of() see only the traffic the test
  // itself causes.
  Module* plug_initialised() {
    plug();
    EXPECT_EQ(q5081W_Init(kSlot), 0);
    world().clear_log();
    return module;
  }
  // Byte writes to the slot since the log was cleared: (register, value).
  std::vector<std::pair<uint32_t, uint32_t>> writes() const {
    // Keeps the order of the log, so comparing the result with a list checks the sequence of
    // writes as well as their values. Writes to other slots are left out.
    std::vector<std::pair<uint32_t, uint32_t>> w;
    for (const auto& r : sim::world().log())
      if (r.slot == kSlot && r.code == SLOT_IOC_WRITE_BYTE) w.emplace_back(r.in.offset, r.in.data);
    return w;
  }
  // Counts byte reads of one register since the log was cleared. Tests use it on register 3, where
  // both the ready waits and the delay loop show up as reads.
  int reads_of(uint32_t reg) const {
    int n = 0;
    for (const auto& r : sim::world().log())
      if (r.slot == kSlot && r.code == SLOT_IOC_READ_BYTE && r.in.offset == reg) ++n;
    return n;
  }
  // A 12-bit input value in volts: `code` of 2048 steps of the full scale.
  static double volts_of(int code, double full_scale) { return code * full_scale / 2048.0; }

  // Borrowed pointer, null until plug() has run. The local shared_ptr in plug() ends on return, so
  // this is usable only while the slot still holds the module.
  Module* module = nullptr;
};

TEST_F(MultiFunctionTest, InitStartsTheModuleSafely) {
  plug();
  // A delay other than 300 is set first, so that the 300 found below must come from Init.
  q5081W_SetDelay(5);
  ASSERT_EQ(q5081W_Init(kSlot), 0);
  EXPECT_EQ(waitDelay, 300);
  EXPECT_EQ(q5081W_GetDelay(), 300);
  EXPECT_TRUE(module->initialised());
  EXPECT_EQ(module->outputs(), 0);
  EXPECT_DOUBLE_EQ(module->full_scale(), 10.0);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_TRUE(module->powered(ch));
    EXPECT_EQ(module->range_code(ch), 4);  // +-10 V
    // 32768 is the middle of the 16-bit code range, which in the +-10 V range is 0 V.
    EXPECT_EQ(module->code(ch), 32768);
    EXPECT_DOUBLE_EQ(module->volts(ch), 0.0);
  }
  // The EEPROM lines are idle on register 23; register 7 is not touched.
  EXPECT_EQ(eepConfig[kSlot][0], 0);
  EXPECT_EQ(eepConfig[kSlot][1], 1);
  // One conversion per reading after initialisation.
  const int before = module->conversions();
  EXPECT_GE(q5081W_ADHex(kSlot, 0, 0), 0);
  EXPECT_EQ(module->conversions(), before + 1);
  EXPECT_EQ(q5081W_GetFirmwareVer(kSlot), 0x12);
  EXPECT_EQ(q5081W_GetLibVersion(), 0x1006);
}

// The two kinds of failure have their own codes: -1 for a slot that exists but holds another
// module or none, -2 for a slot number outside the valid range.
TEST_F(MultiFunctionTest, InitRefusesOtherModules) {
  world().slot(kSlot).insert(sim::module_with_id(5));
  world().slot(kSlot + 1).empty();
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(q5081W_Init(kSlot), -1);
  EXPECT_EQ(q5081W_Init(kSlot + 1), -1);
  EXPECT_EQ(q5081W_Init(9), -2);
  EXPECT_EQ(q5081W_Init(-1), -2);
}

TEST_F(MultiFunctionTest, ConversionsAreAveragedThreeTimesUntilInit) {
  plug();
  // This reading also makes the first range selection, which runs dummy conversions of its own. It
  // is done before the count is taken, so the difference below holds only the averaging.
  EXPECT_EQ(q5081W_ADHex(kSlot, 0, 0), 0);
  const int first = module->conversions();
  EXPECT_EQ(q5081W_ADHex(kSlot, 0, 0), 0);
  EXPECT_EQ(module->conversions() - first, 3);
}

// The numeric cases the module's documentation gives.
TEST_F(MultiFunctionTest, DocumentedNumericCases) {
  plug_initialised();
  // 16384 calibrated: 5 V in range 0, 10 mA in range 4.
  module->set_input(0, 5.0);
  module->set_current(1, 10.0);
  int16_t x = 0, hex = 0;
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 0, 0, &hex), 0);
  // 5 V of a 10 V full scale is half of 32768, so 16384. Scaled to thousandths that is 16384 x
  // 10000 / 32768 = 5000. The current input works the same way with a full scale of 20 mA.
  EXPECT_EQ(hex, 16384);
  ASSERT_EQ(q5081W_ReadAI_x1000(kSlot, 0, 0, &x), 0);
  EXPECT_EQ(x, 5000);
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 1, 4, &hex), 0);
  EXPECT_EQ(hex, 16384);
  ASSERT_EQ(q5081W_ReadAI_x1000(kSlot, 1, 4, &x), 0);
  EXPECT_EQ(x, 10000);

  // Range 3, 2500 with gain 32768 and offset 0: code 16384.
  ASSERT_EQ(q5081W_WriteAO_GainOffset(kSlot, 0, 3, 32768, 0), 0);
  uint16_t g = 0, o = 0;
  ASSERT_EQ(q5081W_ReadAO_GainOffset(kSlot, 0, 3, &g, &o), 0);
  EXPECT_EQ(g, 32768);
  EXPECT_EQ(o, 0);
  ASSERT_EQ(q5081W_WriteAO_x1000(kSlot, 0, 3, 2500), 0);
  // 2500 x 32768 / 5000 = 16384: the value times the gain, divided by the span of the range in
  // thousandths, plus the offset of 0.
  EXPECT_EQ(module->code(0), 16384);

  // The return value is the count now in use, not a status: a request for 0 is raised to 1, and 4
  // is taken as it is.
  EXPECT_EQ(q5081W_Set_AVGCnt(kSlot, 0), 1);
  EXPECT_EQ(q5081W_Set_AVGCnt(kSlot, 4), 4);

  // Puts the outputs in a known state first. Setting bit 1 must then send a single write of 2 to
  // register 0.
  ASSERT_EQ(q5081W_WriteDO(kSlot, 0), 0);
  world().clear_log();
  ASSERT_EQ(q5081W_WriteDOBit(kSlot, 1, 1), 0);
  EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
  EXPECT_EQ(module->outputs(), 2);

  world().clear_log();
  EXPECT_EQ(Debug(kSlot, 13), 0);
  // Pattern 13 is bit 5 of register 1, since 13 = 1 x 8 + 5, hence the value 0x20.
  EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x20}}));
}

// Drives one channel through all five ranges and reads each input in four ways: as a 16-bit value,
// in thousandths, as a float and as the raw 12-bit code. The four must agree on the same
// conversion.
TEST_F(MultiFunctionTest, InputsInEveryRange) {
  struct Case {
    int range;
    double volts;  // at the terminals (range 4: milliamperes)
    // The 12-bit code times 16. For 9.999 V the code stops at 2047, giving 32752, and in
    // thousandths 32752 x 10000 / 32768 = 9995.1, cut to 9995.
    int16_t hex;
    int16_t x1000;
    float value;
  };
  const Case kCases[] = {
      {0, 5.0, 16384, 5000, 5.0f},
      {0, -10.0, -32768, -10000, -10.0f},
      {0, 9.999, 32752, 9995, 9.9951171875f},  // top of the 12-bit code
      {1, 2.5, 16384, 2500, 2.5f},
      {1, -5.0 / 2048, -16, -2, -16 / 6553.6f},  // x 1000 truncates toward zero
      {2, -1.25, -16384, -1250, -1.25f},
      {3, 0.625, 16384, 625, 0.625f},
      {4, 10.0, 16384, 10000, 10.0f},
      {4, -20.0, -32768, -20000, -20.0f},
  };
  plug_initialised();
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " input " << c.volts);
    // Range 4 measures current, so its input is set in milliamperes; the other ranges take volts.
    if (c.range == 4) module->set_current(3, c.volts);
    else module->set_input(3, c.volts);
    int16_t hex = 0, x = 0;
    float v = 0;
    ASSERT_EQ(q5081W_ReadAIHex(kSlot, 3, c.range, &hex), 0);
    EXPECT_EQ(hex, c.hex);
    ASSERT_EQ(q5081W_ReadAI_x1000(kSlot, 3, c.range, &x), 0);
    EXPECT_EQ(x, c.x1000);
    ASSERT_EQ(q5081W_ReadAI(kSlot, 3, c.range, &v), 0);
    EXPECT_FLOAT_EQ(v, c.value);
    // ADHex returns the bare 12-bit two's complement code, so a negative input is not mistaken for
    // an error code. For -32768 the shift gives -2048, masked to 0x800.
    EXPECT_EQ(q5081W_ADHex(kSlot, 3, c.range), (c.hex >> 4) & 0xFFF);
  }
}

// Calibration products in 64 bits, held to the code range; gain 0 is no
// calibration.
TEST_F(MultiFunctionTest, InputCalibrationIsAppliedAndHeld) {
  struct Case {
    uint16_t gain;
    int16_t offset;
    int code;  // 12-bit input
    // Expected result of code x 16 x gain / 32768 + offset. The first case is 1024 x 16 = 16384,
    // halved to 8192, plus 300 = 8492. With gain 0 the offset is ignored too, so 16384 comes back
    // unchanged.
    int16_t hex;
  };
  const Case kCases[] = {
      {16384, 300, 1024, 8492},      // half gain
      {65000, -100, 2047, 32767},    // would be 64868
      {40000, -32768, -2048, -32768},  // would be -72768
      {0, 500, 1024, 16384},         // uncalibrated: the raw value
      {32768, -7, -1, -23},
  };
  // Uses plug() and not plug_initialised(), because the calibration words must be in the EEPROM
  // before the Init below loads them. Each case has its own channel, so one Init serves all five.
  plug();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(q5081W_WriteAIGainOffset(kSlot, i, 0, kCases[i].gain, kCases[i].offset), 0);
  ASSERT_EQ(q5081W_Init(kSlot), 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    module->set_input(i, volts_of(kCases[i].code, 10.0));
    int16_t hex = 0;
    ASSERT_EQ(q5081W_ReadAIHex(kSlot, i, 0, &hex), 0);
    EXPECT_EQ(hex, kCases[i].hex);
  }
}

// No Init has run, so no calibration has been loaded. The reading must then be the raw 16384 for 5
// V, not a product with an empty gain.
TEST_F(MultiFunctionTest, UninitialisedReadingsAreRawNotZero) {
  plug();
  module->set_input(0, 5.0);
  int16_t hex = 0;
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 0, 0, &hex), 0);
  EXPECT_EQ(hex, 16384);
}

// Codes 1 and -1 are the raw words 0x001 and 0xFFF. Averaged as unsigned numbers they would give
// 2048, the negative end of the scale, so the mean has to be taken on signed values.
TEST_F(MultiFunctionTest, AveragingAcrossZeroStaysNearZero) {
  plug_initialised();
  ASSERT_EQ(q5081W_Set_AVGCnt(kSlot, 2), 2);
  // The two values feed one reading because the count is 2. Init has already selected range 0, so
  // no dummy conversion uses up part of the sequence.
  module->set_sequence(2, {volts_of(1, 10.0), volts_of(-1, 10.0)});
  EXPECT_EQ(q5081W_ADHex(kSlot, 2, 0), 0);
  module->set_sequence(2, {volts_of(-1, 10.0), volts_of(-2, 10.0)});
  EXPECT_EQ(q5081W_ADHex(kSlot, 2, 0), 0xFFE);  // -1.5 to -2, as the raw words give
  module->set_sequence(2, {volts_of(100, 10.0), volts_of(103, 10.0)});
  // The mean of 101.5 is rounded down, as -1.5 was rounded down to -2 above.
  EXPECT_EQ(q5081W_ADHex(kSlot, 2, 0), 101);
}

// Writes one output channel through the float, thousandths and hex calls, then checks both the
// code that reached the converter and the voltage or current the model makes of it.
TEST_F(MultiFunctionTest, OutputsInEveryRange) {
  enum Kind { Float, X1000, Hex };
  struct Case {
    const char* name;
    Kind kind;
    int range;
    // Held as a double for all three kinds and cast to the parameter type at the call. The hex
    // cases are exact in a double, so nothing is lost.
    double value;
    // Value x gain / span + offset, truncated and held to 0..65535. 5 V in +-10 V gives 5 x 65534
    // / 20 + 32768 = 49151.5, so 49151. The hex call takes the value as signed in range 0: 0x8000
    // is -32768, which gives -32767 + 32768 = 1. In range 2 the same word is unsigned and gives
    // 32767.
    uint16_t code;
    double shown;  // volts, or milliamperes in range 4
  };
  // Factory calibration: gain 65534, offset 32768 in ranges 0 and 1.
  const Case kCases[] = {
      {"5 V in +-10", Float, 0, 5.0, 49151, 5.0},
      {"7.5 V in 0..10", Float, 2, 7.5, 49150, 7.5},
      // value x gain is 1023.99998: truncated in every build, although the
      // product rounded to float would be 1024.
      {"just under code 1024", Float, 2, 0.15625476837158203, 1023, 0.156},
      {"2.5 V in 0..5", Float, 3, 2.5, 32766, 2.5},
      {"-5 V in +-5", Float, 1, -5.0, 1, -5.0},
      {"20 mA", Float, 4, 20.0, 65533, 20.0},
      {"over the top", Float, 0, 12.0, 65535, 10.0},
      {"under the bottom", Float, 0, -12.0, 0, -10.0},
      {"-10 V x1000", X1000, 0, -10000, 1, -10.0},
      {"x1000 over the top", X1000, 3, 32767, 65535, 5.0},
      {"4 mA x1000", X1000, 4, 4000, 13106, 4.0},
      {"hex bottom, bipolar", Hex, 0, 0x8000, 1, -10.0},
      {"hex top, bipolar", Hex, 0, 0x7FFF, 65534, 10.0},
      {"hex mid, unipolar", Hex, 2, 0x8000, 32767, 5.0},
  };
  plug_initialised();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int r = 0;
    if (c.kind == Float) r = q5081W_WriteAO(kSlot, 1, c.range, static_cast<float>(c.value));
    else if (c.kind == X1000) r = q5081W_WriteAO_x1000(kSlot, 1, c.range, static_cast<int16_t>(c.value));
    else r = q5081W_WriteAOHex(kSlot, 1, c.range, static_cast<uint16_t>(c.value));
    ASSERT_EQ(r, 0);
    EXPECT_EQ(module->code(1), c.code);
    const double shown = c.range == 4 ? module->milliamperes(1) : module->volts(1);
    // One code step in the widest range is 20 V / 65536, about 0.0003 V, so the tolerance allows
    // roughly three steps. The exact check is the one on the code.
    EXPECT_NEAR(shown, c.shown, 0.001);
  }
}

TEST_F(MultiFunctionTest, OutputProductsUseSixtyFourBits) {
  plug_initialised();
  // Full scale times this gain is 65535 x 65534 = 4294770690, too large for a signed 32-bit
  // product. Divided by 65536 it gives the 65533 expected below.
  ASSERT_EQ(q5081W_WriteAO_GainOffset(kSlot, 0, 2, 0xFFFE, 0), 0);
  ASSERT_EQ(q5081W_WriteAO_GainOffset(kSlot, 0, 3, 65534, 30000), 0);
  uint16_t g = 0, o = 0;
  ASSERT_EQ(q5081W_ReadAO_GainOffset(kSlot, 0, 2, &g, &o), 0);
  ASSERT_EQ(q5081W_ReadAO_GainOffset(kSlot, 0, 3, &g, &o), 0);
  ASSERT_EQ(q5081W_WriteAOHex(kSlot, 0, 2, 0xFFFF), 0);
  EXPECT_EQ(module->code(0), 65533);
  // 40000 x 65534 / 65536 is 39998 after truncation, and adding the offset of 30000 gives 69998,
  // which is above the 16-bit range.
  ASSERT_EQ(q5081W_WriteAOHex(kSlot, 0, 3, 40000), 0);
  EXPECT_EQ(module->code(0), 65535);  // 69998 held, not wrapped to 4462
}

// The library keeps two things per channel: the value in volts and the hex word. A float write
// sets both, while a hex write replaces only the hex word.
TEST_F(MultiFunctionTest, ReadBacksKeepWhatWasAskedFor) {
  plug_initialised();
  ASSERT_EQ(q5081W_WriteAO(kSlot, 0, 0, 5.0f), 0);
  float v = 0;
  int16_t x = 0;
  uint16_t hex = 0;
  ASSERT_EQ(q5081W_ReadbackAO(kSlot, 0, &v), 0);
  EXPECT_FLOAT_EQ(v, 5.0f);
  ASSERT_EQ(q5081W_ReadbackAO_x1000(kSlot, 0, &x), 0);
  EXPECT_EQ(x, 5000);
  ASSERT_EQ(q5081W_ReadbackAOHex(kSlot, 0, &hex), 0);
  // After a float write the hex read-back is the calibrated code that was sent. After a hex write
  // it is the caller's own word, 0x1234, before calibration.
  EXPECT_EQ(hex, 49151);
  ASSERT_EQ(q5081W_WriteAOHex(kSlot, 0, 0, 0x1234), 0);
  ASSERT_EQ(q5081W_ReadbackAOHex(kSlot, 0, &hex), 0);
  EXPECT_EQ(hex, 0x1234);
  ASSERT_EQ(q5081W_ReadbackAO_x1000(kSlot, 0, &x), 0);
  // Still the 5 V of the earlier float write, because the hex write left the stored value alone.
  EXPECT_EQ(x, 5000);
  ASSERT_EQ(q5081W_WriteAO(kSlot, 1, 0, 1e6f), 0);
  ASSERT_EQ(q5081W_ReadbackAO_x1000(kSlot, 1, &x), 0);
  // The stored value is the requested 1e6, not the 10 V the output was held to. In thousandths it
  // does not fit an int16_t, so the read-back stops at 32767.
  EXPECT_EQ(x, 32767);
  // Channel 1's output did not disturb channel 0's read-back.
  ASSERT_EQ(q5081W_ReadbackAO(kSlot, 0, &v), 0);
  EXPECT_FLOAT_EQ(v, 5.0f);
}

// A range change costs three frames of three writes, and the library remembers the selection so
// that a repeat costs nothing. The test fixes the exact bytes and the conditions under which the
// memory is dropped.
TEST_F(MultiFunctionTest, OutputRangeFramesAndCache) {
  plug_initialised();
  ASSERT_EQ(q5081W_AO_ChGain(kSlot, 1, 2), 0);
  // Each frame writes register 3, then 2, then 1: the command, the high data byte and the low data
  // byte. The value frame at the end of the test shows the split, with 0xBEEF sent as 0xBE and
  // 0xEF.
  const std::vector<std::pair<uint32_t, uint32_t>> frames{{3, 10}, {2, 0}, {1, 1},    {3, 0x19},
                                                          {2, 0},  {1, 5}, {3, 0x10}, {2, 0}, {1, 0x0F}};
  EXPECT_EQ(writes(), frames);
  EXPECT_EQ(module->range_code(1), 1);
  EXPECT_EQ(module->control(), 5);
  world().clear_log();
  ASSERT_EQ(q5081W_AO_ChGain(kSlot, 1, 2), 0);
  // An empty list shows that the second, identical call was answered from the remembered
  // selection.
  EXPECT_TRUE(writes().empty());
  // EEP_81Init forgets the selection.
  ASSERT_EQ(EEP_81Init(kSlot), 0);
  world().clear_log();
  ASSERT_EQ(q5081W_AO_ChGain(kSlot, 1, 2), 0);
  EXPECT_EQ(writes().size(), 9u);
  // The value frame.
  world().clear_log();
  ASSERT_EQ(q5081W_DA(kSlot, 1, 2, 0xBEEF), 0);
  EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}, {2, 0xBE}, {1, 0xEF}}));
  EXPECT_EQ(module->code(1), 0xBEEF);
}

// Checks register order, dummy conversions and settling time for each kind of range change. It
// starts from plug() without Init, so the first step really is a first selection.
TEST_F(MultiFunctionTest, InputRangeSelection) {
  plug();
  // With no busy reads each ready wait costs exactly one read of register 3, which makes the
  // expected counts below exact.
  module->set_busy_reads(0);
  // The settling delay reads register 3 as many times as this setting, so 7 stands out in the sums
  // against the 1, 2 and 3 of the waits.
  q5081W_SetDelay(7);
  struct Step {
    int range;
    uint16_t ref;
    uint8_t select;
    int conversions;
    // Sum of one wait before the change, one wait per dummy conversion and, where it applies, a
    // settling delay of 7 reads.
    int status_reads;  // waits and settling delays
    double full_scale;
  };
  const Step kSteps[] = {
      {0, 855, 0xE2, 3, 1 + 7 + 3, 10.0},  // first: settle and three dummies
      {1, 855, 0xFE, 2, 1 + 2, 5.0},
      {2, 214, 0xE2, 2, 1 + 2 + 7, 2.5},   // across the reference codes: settle
      {3, 214, 0xFE, 2, 1 + 2, 1.25},
      {0, 2000, 0xE2, 2, 1 + 2 + 7, 10.0 * 1023 / 855},  // the code is held to 1023
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.range);
    world().clear_log();
    const int before = module->conversions();
    ASSERT_EQ(q5081W_SetRefGain(kSlot, s.range, s.ref), 0);
    // Mirrors the limit on the reference code. 2000 becomes 1023, so registers 8 and 7 must
    // receive 3 and 0xFF.
    const uint16_t code = s.ref > 1023 ? 1023 : s.ref;
    const auto w = writes();
    // Stops the step here if there are too few writes, since the lines below index the first four.
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[0], std::make_pair(10u, uint32_t{s.select}));
    EXPECT_EQ(w[1], std::make_pair(9u, 5u));
    EXPECT_EQ(w[2], std::make_pair(8u, static_cast<uint32_t>(code >> 8)));
    EXPECT_EQ(w[3], std::make_pair(7u, static_cast<uint32_t>(code & 0xFF)));
    EXPECT_EQ(module->conversions() - before, s.conversions);
    EXPECT_EQ(reads_of(3), s.status_reads);
    EXPECT_DOUBLE_EQ(module->full_scale(), s.full_scale);
  }
  // The same selection again programs nothing.
  world().clear_log();
  // The last step asked for 2000 and this asks for 1023. Both end at the same code, so it counts
  // as the same selection and not even a status read is made.
  ASSERT_EQ(q5081W_SetRefGain(kSlot, 0, 1023), 0);
  EXPECT_TRUE(log().empty());
  // After EEP_81Init it is a first selection again.
  ASSERT_EQ(EEP_81Init(kSlot), 0);
  world().clear_log();
  const int before = module->conversions();
  ASSERT_EQ(q5081W_SetRefGain(kSlot, 0, 1023), 0);
  // Three dummies instead of two, and a settling delay, show that the selection was treated as the
  // first.
  EXPECT_EQ(module->conversions() - before, 3);
  EXPECT_EQ(reads_of(3), 1 + 7 + 3);
}

// Two modules: whether a range change crosses the reference codes (and so
// needs the settling delay) is judged from that module's own last range,
// not from whichever slot was selected last.
TEST_F(MultiFunctionTest, SettlingFollowsEachModulesOwnRange) {
  constexpr int kOther = kSlot + 1;
  auto other = std::make_shared<Module>();
  // The second module goes in before plug(), whose Open_SlotAll then opens both slots.
  world().slot(kOther).insert(other);
  plug();
  ASSERT_EQ(q5081W_Init(kSlot), 0);
  ASSERT_EQ(q5081W_Init(kOther), 0);
  module->set_busy_reads(0);
  other->set_busy_reads(0);
  q5081W_SetDelay(7);
  ASSERT_EQ(q5081W_SetRefGain(kOther, 2, 214), 0);  // the other module: range 0 to 2
  struct Step {
    int slot, range, status_reads;
  };
  const Step kSteps[] = {
      {kSlot, 3, 1 + 2 + 7},   // this module: range 0 to 3 crosses the codes
      {kOther, 4, 1 + 2},      // the other: 2 to 4 does not
      {kSlot, 1, 1 + 2 + 7},   // 3 to 1 does
      {kOther, 0, 1 + 2 + 7},  // 4 to 0 does
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(testing::Message() << "slot " << s.slot << " range " << s.range);
    world().clear_log();
    ASSERT_EQ(q5081W_SetRefGain(s.slot, s.range, kRefOf[s.range]), 0);
    // Counted by hand because reads_of() looks only at kSlot, while these steps alternate between
    // two slots.
    int reads = 0;
    for (const auto& r : log())
      if (r.slot == s.slot && r.code == SLOT_IOC_READ_BYTE && r.in.offset == 3) ++reads;
    EXPECT_EQ(reads, s.status_reads);
  }
  // Initialising one module makes only its next selection a first one.
  ASSERT_EQ(EEP_81Init(kSlot), 0);
  world().clear_log();
  ASSERT_EQ(q5081W_SetRefGain(kOther, 1, 855), 0);
  EXPECT_EQ(reads_of(3), 0);  // the selection is on the other slot
  int reads = 0;
  for (const auto& r : log())
    if (r.slot == kOther && r.code == SLOT_IOC_READ_BYTE && r.in.offset == 3) ++reads;
  EXPECT_EQ(reads, 1 + 2);
}

TEST_F(MultiFunctionTest, BusyConvertersAreReportedNotReadStale) {
  plug_initialised();
  module->set_input(0, 5.0);
  int16_t hex = 0;
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 0, 0, &hex), 0);
  // The input changes after a good reading, so a call that returned the old conversion would show
  // up as a success with 16384.
  module->set_input(0, -5.0);
  world().slot(kSlot).stick_bit(3, 1, true);
  // 77 is a marker: a failed read must leave the caller's variable as it was. The 1.5 below serves
  // the same purpose for the float call.
  hex = 77;
  EXPECT_EQ(q5081W_ReadAIHex(kSlot, 0, 0, &hex), -6);
  EXPECT_EQ(hex, 77);
  float v = 1.5f;
  EXPECT_EQ(q5081W_ReadAI(kSlot, 0, 0, &v), -6);
  EXPECT_EQ(v, 1.5f);
  EXPECT_EQ(q5081W_ADHex(kSlot, 0, 0), -6);
  // The return value depends on which wait is asked for. Under this fault waits 0 and 1 fail with
  // 2 and -1; under the next one only wait 1 fails, with 65535. Callers must test for non-zero,
  // not for negative.
  EXPECT_EQ(waitReady(kSlot, 0, 0), 2);
  EXPECT_EQ(waitReady(kSlot, 1, 0), -1);
  world().slot(kSlot).clear_faults();

  world().slot(kSlot).stick_bit(3, 4, true);
  EXPECT_EQ(waitReady(kSlot, 1, 0), 65535);
  EXPECT_EQ(waitReady(kSlot, 0, 0), 0);
  // The range change times out before any value is stored, so the read-back below still gives the
  // mid-scale code from Init.
  EXPECT_EQ(q5081W_WriteAO(kSlot, 1, 2, 5.0f), -6);
  uint16_t code = 0;
  ASSERT_EQ(q5081W_ReadbackAOHex(kSlot, 1, &code), 0);
  EXPECT_EQ(code, 32768);  // what Init sent, still
  EXPECT_EQ(q5081W_AO_ChGain(kSlot, 1, 2), -6);
  world().slot(kSlot).clear_faults();
  // The failed selection was not cached: it is made again.
  world().clear_log();
  ASSERT_EQ(q5081W_WriteAO(kSlot, 1, 2, 5.0f), 0);
  // If the failed selection had been remembered, the range frames would have been skipped and the
  // model would still be at code 4 from Init.
  EXPECT_EQ(module->range_code(1), 1);
  EXPECT_EQ(waitReady(9, 0, 0), -2);
}

TEST_F(MultiFunctionTest, BusyPollsOfConversionsAreCounted) {
  plug_initialised();
  module->set_busy_reads(5);
  // lpp keeps counting across calls, so the test compares differences: 2 conversions of 5 busy
  // polls each make 10.
  const uint32_t before = lpp;
  ASSERT_EQ(q5081W_Set_AVGCnt(kSlot, 2), 2);
  EXPECT_GE(q5081W_ADHex(kSlot, 0, 0), 0);
  EXPECT_EQ(lpp - before, 10u);
  EXPECT_EQ(waitReady(kSlot, 0, 1), 0);  // nothing busy: nothing counted
  EXPECT_EQ(lpp - before, 10u);
}

TEST_F(MultiFunctionTest, DigitalInputsAndOutputs) {
  plug_initialised();
  module->set_inputs(0x1);
  // Only the two lowest bits are outputs, so 0xFE is cut to 2.
  ASSERT_EQ(q5081W_WriteDO(kSlot, 0xFE), 0);
  EXPECT_EQ(module->outputs(), 2);
  // All results start at 9, a value no correct call returns here, so one that was never written is
  // noticed.
  uint8_t di = 9, dout = 9, dib[2] = {9, 9}, dob[2] = {9, 9};
  const int reg = q5081W_ReadDIO(kSlot, &di, &dout, dib, dob);
  EXPECT_EQ(reg, 0x22);  // input 1 low reads 1 (inverted), output 1 on
  EXPECT_EQ(di, 1);
  EXPECT_EQ(dout, 2);
  EXPECT_EQ(dib[0], 1);
  EXPECT_EQ(dib[1], 0);
  EXPECT_EQ(dob[0], 0);
  EXPECT_EQ(dob[1], 1);
  ASSERT_EQ(q5081W_WriteDOBit(kSlot, 1, 0), 0);
  EXPECT_EQ(module->outputs(), 0);
  ASSERT_EQ(q5081W_WriteDOBit(kSlot, 0, 1), 0);
  EXPECT_EQ(module->outputs(), 1);
  EXPECT_EQ(q5081W_ReadDIO(kSlot, nullptr, &dout, dib, dob), -5);
}

// Patterns 0 to 31 set one bit: register n / 8, bit n % 8. So 31 is register 3 with 0x80. 32
// clears and 33 fills all four registers, and other numbers are refused without a write.
TEST_F(MultiFunctionTest, DebugPatterns) {
  struct Case {
    int n;
    int result;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
  };
  const std::vector<Case> kCases = {
      {0, 0, {{0, 0x01}}},
      {7, 0, {{0, 0x80}}},
      {13, 0, {{1, 0x20}}},
      {31, 0, {{3, 0x80}}},
      {32, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {33, 0, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}},
      {34, -5, {}},
      {-1, -5, {}},
  };
  plug_initialised();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    world().clear_log();
    EXPECT_EQ(Debug(kSlot, c.n), c.result);
    EXPECT_EQ(writes(), c.writes);
  }
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 0);
  // An earlier write fails, but the result of the later ones replaces its code, so a 0 from
  // pattern 33 does not prove that all four writes succeeded.
  EXPECT_EQ(Debug(kSlot, 33), 0);  // the last write's result
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 3);
  // Pattern 24 writes only register 3, so its single write is also its last and the failure is
  // returned.
  EXPECT_EQ(Debug(kSlot, 24), -1);
}

// Each call must fail on its arguments alone, which the empty log proves. The module functions use
// -2 for the slot, -3 for the channel or bit, -4 for the range and -5 for a null pointer or bad
// value; the EEPROM functions have codes of their own.
TEST_F(MultiFunctionTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  plug_initialised();
  float f = 0;
  int16_t s = 0;
  uint16_t u = 0, u2 = 0;
  uint8_t b[2];
  struct Case {
    const char* name;
    // The lambdas capture the locals above by reference, so those must be declared before the
    // table and outlive it.
    std::function<int()> call;
    int result;
  };
  const Case kCases[] = {
      {"AI negative channel", [&] { return q5081W_ReadAI(kSlot, -1, 0, &f); }, -3},
      {"AI channel 6", [&] { return q5081W_ReadAIHex(kSlot, 6, 0, &s); }, -3},
      {"AI range 5", [&] { return q5081W_ReadAI(kSlot, 0, 5, &f); }, -4},
      {"AI x1000 range 5", [&] { return q5081W_ReadAI_x1000(kSlot, 0, 5, &s); }, -4},
      {"AI negative range", [&] { return q5081W_ADHex(kSlot, 0, -1); }, -4},
      {"AI slot 9", [&] { return q5081W_ReadAI(9, 0, 0, &f); }, -2},
      {"AI null", [&] { return q5081W_ReadAI(kSlot, 0, 0, nullptr); }, -5},
      {"ref range 5", [&] { return q5081W_SetRefGain(kSlot, 5, 855); }, -4},
      {"AO channel 2", [&] { return q5081W_WriteAO(kSlot, 2, 0, 1.0f); }, -3},
      {"AO negative channel", [&] { return q5081W_WriteAOHex(kSlot, -1, 0, 1); }, -3},
      {"AO range 5", [&] { return q5081W_WriteAO(kSlot, 0, 5, 1.0f); }, -4},
      {"AO x1000 range 5", [&] { return q5081W_WriteAO_x1000(kSlot, 0, 5, 1000); }, -4},
      {"AO hex range 7", [&] { return q5081W_WriteAOHex(kSlot, 0, 7, 1); }, -4},
      {"AO NaN", [&] { return q5081W_WriteAO(kSlot, 0, 0, std::numeric_limits<float>::quiet_NaN()); }, -5},
      {"range frames channel -1", [&] { return q5081W_AO_ChGain(kSlot, -1, 0); }, -3},
      {"DA range 5", [&] { return q5081W_DA(kSlot, 0, 5, 1); }, -4},
      {"read-back channel 2", [&] { return q5081W_ReadbackAO(kSlot, 2, &f); }, -3},
      {"DO bit 2", [&] { return q5081W_WriteDOBit(kSlot, 2, 1); }, -3},
      {"DO bit -1", [&] { return q5081W_WriteDOBit(kSlot, -1, 1); }, -3},
      {"average count -1", [&] { return q5081W_Set_AVGCnt(kSlot, -1); }, -5},
      {"AI calibration range 5", [&] { return q5081W_ReadAIGainOffset(kSlot, 0, 5, &u, &s); }, -4},
      {"AI calibration channel -1", [&] { return q5081W_WriteAIGainOffset(kSlot, -1, 0, 1, 1); }, -3},
      {"AO calibration range 5", [&] { return q5081W_ReadAO_GainOffset(kSlot, 0, 5, &u, &u2); }, -4},
      {"AO calibration channel 2", [&] { return q5081W_SaveAO_DefaultGainOffset(kSlot, 2, 0, 1, 1); }, -3},
      {"date channel 6", [&] { return q5081W_AI_SaveUserDate(kSlot, 6, 0, 2026, 1, 2); }, -3},
      {"date range 5", [&] { return q5081W_AO_LoadDefaultDate(kSlot, 0, 5, &u, &u, &u); }, -4},
      {"raw negative register", [&] { return inB(kSlot, -1); }, -5},
      {"EEPROM block 8", [&] { return EEP_81RandomRead(kSlot, 8, 0); }, -10},
      {"EEPROM address 256", [&] { return EEP_81RandomWrite(kSlot, 0, 256, 1); }, -9},
      {"EEPROM word 128", [&] { return EEP_81ReadWord(kSlot, 0, 128); }, -9},
      {"EEPROM past the block", [&] { return EEP_81MultiRead(kSlot, 0, 255, 2, b); }, -9},
      {"EEPROM null buffer", [&] { return EEP_81MultiWrite(kSlot, 0, 0, 2, nullptr); }, -11},
      {"EEPROM slot 9", [&] { return EEP_81Init(9); }, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    world().clear_log();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_TRUE(log().empty());
  }
}

TEST_F(MultiFunctionTest, ErasedEepromGetsTheDefaults) {
  plug();
  auto& mem = module->eeprom().memory();
  // Fills the memory with 0xFF, the erased state, before Init so that Init meets it when loading
  // the calibration.
  std::fill(mem.begin(), mem.end(), 0xFF);
  ASSERT_EQ(q5081W_Init(kSlot), 0);
  // The outputs start at 0 V, not at full scale.
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(module->code(ch), 32768);
    EXPECT_DOUBLE_EQ(module->volts(ch), 0.0);
  }
  const uint16_t gains[5] = {32824, 32824, 33012, 33012, 32921};
  const int16_t offsets[5] = {16, 16, 8, 8, 8};
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    uint16_t g = 0;
    int16_t o = 0;
    ASSERT_EQ(q5081W_ReadAIGainOffset(kSlot, 4, r, &g, &o), 0);
    EXPECT_EQ(g, gains[r]);
    EXPECT_EQ(o, offsets[r]);
  }
  // The readings use them: 0 V reads the default offset.
  module->set_input(4, 0.0);
  int16_t hex = 0;
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 4, 2, &hex), 0);
  // An input of 0 V leaves only the offset after the gain is applied, and the default offset for
  // range 2 is 8.
  EXPECT_EQ(hex, 8);
  // Output codes with the nominal calibration: 5 V in 0..10 V is mid-scale.
  ASSERT_EQ(q5081W_WriteAO(kSlot, 0, 2, 5.0f), 0);
  EXPECT_EQ(module->code(0), 32767);
  // A missing mark is an ordinary answer of 0. Only a failed EEPROM read gives a negative result.
  EXPECT_EQ(q5081W_HasSaveMark(kSlot), 0);
}

// A gain word of 0x00FF or 0xFFFF counts as erased and is replaced by the default. An offset of
// 0xFFFF is replaced only together with an erased gain; next to a real gain it means -1. In the
// last case the gain alone is replaced and the stored 16 stays.
TEST_F(MultiFunctionTest, ShortErasedWordsAndRealNegativeOffsets) {
  plug();
  struct Case {
    int range;
    uint16_t gain_word, offset_word;
    uint16_t gain;
    int16_t offset;
  };
  const Case kCases[] = {
      {0, 0x00FF, 0x00FF, 32824, 16},
      {3, 0x00FF, 0x00FF, 33012, 8},
      {4, 0xFFFF, 0xFFFF, 32921, 8},
      {1, 32800, 0xFFFF, 32800, -1},  // a real offset of -1
      {2, 0xFFFF, 0x0010, 33012, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.range);
    // User words sit at 5 x channel + range, so channel 1 starts at word 5. Gains are in block 0
    // and offsets at the same index in block 1.
    module->set_word(0, 5 + c.range, c.gain_word);
    module->set_word(1, 5 + c.range, c.offset_word);
    uint16_t g = 0;
    int16_t o = 0;
    ASSERT_EQ(q5081W_ReadAIGainOffset(kSlot, 1, c.range, &g, &o), 0);
    EXPECT_EQ(g, c.gain);
    EXPECT_EQ(o, c.offset);
    // The default words come as stored.
    ASSERT_EQ(q5081W_LoadAIDefaultSetting(kSlot, 1, c.range, &g, &o), 0);
    EXPECT_EQ(g, 32768);
    EXPECT_EQ(o, 0);
  }
}

// Word index is a base plus 5 x channel + range, with base 0 for AI user words, 30 for AI
// defaults, 60 for AO user words and 70 for AO defaults. Channel 5, range 4 gives 29, and the
// default of channel 2, range 1 gives 30 + 11 = 41.
TEST_F(MultiFunctionTest, CalibrationWordsLiveWhereTheMapSays) {
  plug_initialised();
  ASSERT_EQ(q5081W_WriteAIGainOffset(kSlot, 5, 4, 0x1234, -2), 0);
  EXPECT_EQ(module->word(0, 29), 0x1234);
  EXPECT_EQ(module->word(1, 29), 0xFFFE);
  ASSERT_EQ(q5081W_SaveAIDefaultSetting(kSlot, 2, 1, 0x2345, 7), 0);
  EXPECT_EQ(module->word(0, 41), 0x2345);
  EXPECT_EQ(module->word(1, 41), 7);
  ASSERT_EQ(q5081W_WriteAO_GainOffset(kSlot, 1, 3, 0x3456, 0x4567), 0);
  EXPECT_EQ(module->word(0, 68), 0x3456);
  EXPECT_EQ(module->word(1, 68), 0x4567);
  ASSERT_EQ(q5081W_SaveAO_DefaultGainOffset(kSlot, 0, 4, 0x5678, 0x6789), 0);
  EXPECT_EQ(module->word(0, 74), 0x5678);
  EXPECT_EQ(module->word(1, 74), 0x6789);
  uint16_t g = 0, o = 0;
  ASSERT_EQ(q5081W_LoadAO_DefaultGainOffset(kSlot, 0, 4, &g, &o), 0);
  EXPECT_EQ(g, 0x5678);
  EXPECT_EQ(o, 0x6789);

  // Recovery copies every default over the user words.
  ASSERT_EQ(q5081W_RecoverAIDefaultSetting(kSlot), 0);
  // Default word 41 lands on user word 11, 30 lower. Word 29, set to 0x1234 above, returns to
  // 32768 because its own default was never changed. For the outputs the distance is 10, from word
  // 74 to word 64.
  EXPECT_EQ(module->word(0, 11), 0x2345);
  EXPECT_EQ(module->word(1, 11), 7);
  EXPECT_EQ(module->word(0, 29), 32768);
  ASSERT_EQ(q5081W_RecoverAODefaultSetting(kSlot), 0);
  EXPECT_EQ(module->word(0, 64), 0x5678);
  EXPECT_EQ(module->word(1, 64), 0x6789);
  EXPECT_EQ(module->word(0, 68), 65534);

  // Save mark.
  EXPECT_EQ(q5081W_HasSaveMark(kSlot), 1);
  module->set_word(0, 127, 0);
  EXPECT_EQ(q5081W_HasSaveMark(kSlot), 0);
  ASSERT_EQ(q5081W_SaveMark(kSlot), 0);
  // The mark is the value 0x5081 in the last word of block 0; the 0 stored above did not count as
  // one.
  EXPECT_EQ(module->word(0, 127), 0x5081);
}

// Each date takes three consecutive words: year, month, day. The index is 3 x (5 x channel +
// range), plus 90 for outputs, in block 2 for user dates and block 3 for defaults. AI channel 5,
// range 4 gives 3 x 29 = 87, and AO channel 1, range 4 gives 90 + 27 = 117.
TEST_F(MultiFunctionTest, CalibrationDates) {
  using Save = int (*)(int, int, int, uint16_t, uint16_t, uint16_t);
  using Load = int (*)(int, int, int, uint16_t*, uint16_t*, uint16_t*);
  struct Case {
    const char* name;
    Save save;
    Load load;
    int channel, range, block, word;
  };
  const Case kCases[] = {
      {"AI user", q5081W_AI_SaveUserDate, q5081W_AI_LoadUserDate, 5, 4, 2, 87},
      {"AI default", q5081W_AI_SaveDefaultDate, q5081W_AI_LoadDefaultDate, 1, 2, 3, 21},
      {"AO user", q5081W_AO_SaveUserDate, q5081W_AO_LoadUserDate, 1, 4, 2, 117},
      {"AO default", q5081W_AO_SaveDefaultDate, q5081W_AO_LoadDefaultDate, 0, 1, 3, 93},
  };
  plug_initialised();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.save(kSlot, c.channel, c.range, 2026, 12, 31), 0);
    EXPECT_EQ(module->word(c.block, c.word), 2026);
    EXPECT_EQ(module->word(c.block, c.word + 1), 12);
    EXPECT_EQ(module->word(c.block, c.word + 2), 31);
    uint16_t y = 0, m = 0, d = 0;
    ASSERT_EQ(c.load(kSlot, c.channel, c.range, &y, &m, &d), 0);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
  }
}

TEST_F(MultiFunctionTest, EepromOnRegister23) {
  plug();
  ASSERT_EQ(EEP_81Init(kSlot), 0);
  EXPECT_EQ(Get_81EEP(kSlot), 1);
  EXPECT_EQ(Set_81EEP(kSlot), 0);
  world().clear_log();
  ASSERT_EQ(EEP_81WriteWord(kSlot, 5, 127, 0xBEEF), 0);
  for (const auto& [reg, v] : writes()) ASSERT_EQ(reg, 23u);
  auto& mem = module->eeprom().memory();
  // Words are stored low byte first, and word 127 fills the last two bytes of its 256-byte block.
  EXPECT_EQ(mem[5 * 256 + 254], 0xEF);
  EXPECT_EQ(mem[5 * 256 + 255], 0xBE);
  EXPECT_EQ(EEP_81ReadWord(kSlot, 5, 127), 0xBEEF);
  EXPECT_EQ(EEP_81ReadChar(kSlot, 5, 255), 0xBE);
  // The chip's address counter runs on from block 5, byte 255 into block 6, so the block argument
  // does not decide where this read takes place.
  EXPECT_EQ(EEP_81ReadNext(kSlot, 5), mem[6 * 256]);  // the counter moved on

  // Multi-byte writes never wrap inside a page.
  uint8_t data[20], back[20] = {};
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  // The multi-byte write is bracketed by an explicit enable and protect, while WriteChar and
  // WriteWord are called here without them.
  ASSERT_EQ(EEP_81WriteEnable(kSlot), 0);
  ASSERT_EQ(EEP_81MultiWrite(kSlot, 1, 0x0A, 20, data), 0);
  ASSERT_EQ(EEP_81WriteProtect(kSlot), 0);
  ASSERT_EQ(EEP_81MultiRead(kSlot, 1, 0x0A, 20, back), 0);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 20), std::vector<uint8_t>(data, data + 20));
  // Starting at 0x0A, the first 6 bytes fill the 16-byte page, so the remaining 14 go in a second
  // write.
  EXPECT_EQ(module->eeprom().write_lengths().back(), 14u);
  ASSERT_EQ(EEP_81WriteChar(kSlot, 7, 3, 0x5A), 0);
  EXPECT_EQ(EEP_81RandomRead(kSlot, 7, 3), 0x5A);
  ASSERT_EQ(EEP_81RandomWrite(kSlot, 7, 4, 0xA5), 0);
  EXPECT_EQ(EEP_81RandomRead(kSlot, 7, 4), 0xA5);
  // A null buffer is accepted when the length is 0; with a length of 2 it is refused with -11 in
  // the bad-argument test.
  EXPECT_EQ(EEP_81MultiRead(kSlot, 0, 0, 0, nullptr), 0);
}

TEST_F(MultiFunctionTest, MissingEepromIsReported) {
  plug();
  module->set_eeprom_present(false);
  EXPECT_EQ(EEP_81RandomRead(kSlot, 0, 0), -2);
  EXPECT_EQ(EEP_81WriteWord(kSlot, 0, 1, 2), -2);
  uint16_t g = 1;
  int16_t o = 1;
  // The EEPROM functions' own -2 reaches callers of the calibration functions as -7, and the
  // output variables keep their values.
  EXPECT_EQ(q5081W_ReadAIGainOffset(kSlot, 0, 0, &g, &o), -7);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(q5081W_HasSaveMark(kSlot), -7);
  // Init still leaves a safe module, on the defaults, and says so.
  EXPECT_EQ(q5081W_Init(kSlot), -7);
  EXPECT_EQ(module->code(0), 32768);
  EXPECT_EQ(module->code(1), 32768);
  EXPECT_TRUE(module->initialised());
  module->set_input(0, 0.0);
  int16_t hex = 0;
  ASSERT_EQ(q5081W_ReadAIHex(kSlot, 0, 0, &hex), 0);
  // 16 is the default offset of range 0, so a 0 V input shows that the default calibration was
  // loaded although Init returned an error.
  EXPECT_EQ(hex, 16);
}

TEST_F(MultiFunctionTest, RawAccessAndDelays) {
  plug_initialised();
  EXPECT_EQ(inB(kSlot, 0), 4);
  EXPECT_EQ(inB(kSlot, 31), 0x12);
  world().clear_log();
  EXPECT_EQ(outB(kSlot, 0, 3), 0);
  EXPECT_EQ(module->outputs(), 3);
  q5081W_SetDelay(4);
  world().clear_log();
  EXPECT_EQ(us_delay(kSlot), 0);
  // The delay is made of reads of register 3, one for each unit of the setting.
  EXPECT_EQ(reads_of(3), 4);
  Check_CPUSpeed();
  EXPECT_EQ(q5081W_GetDelay(), 300);
  // Once the slot is closed, the raw, delay and module calls below all return -1.
  EXPECT_EQ(Close_Slot(kSlot), 0);
  EXPECT_EQ(inB(kSlot, 0), -1);
  EXPECT_EQ(us_delay(kSlot), -1);
  EXPECT_EQ(q5081W_WriteDO(kSlot, 1), -1);
}

// The register-23 EEPROM functions are the register-7 ones on another
// register: call for call the same results and the same line traffic.
TEST_F(MultiFunctionTest, Register23EepromDrivesItsLinesAsRegister7Does) {
  constexpr int kOther = 4;
  plug();
  auto r7 = std::make_shared<sim::EepromModule>(0x2B);
  world().slot(kOther).insert(r7);
  ASSERT_EQ(Open_Slot(kOther), 0);
  // Both memories get the same content, so any difference in the bytes read must come from the
  // functions and not from the chips.
  for (auto* mem : {&module->eeprom().memory(), &r7->chip().memory()}) std::fill(mem->begin(), mem->end(), 0x5C);

  // One set of function pointers for each EEPROM family, so that the same script can be run on
  // both. The entries must stay in the same order in the two tables below.
  struct Family {
    int slot;
    uint32_t reg;
    int (*init)(int);
    int (*random_read)(int, int, int);
    int (*read_next)(int, int);
    int (*multi_read)(int, int, int, int, uint8_t*);
    int (*random_write)(int, int, int, uint8_t);
    int (*multi_write)(int, int, int, int, const uint8_t*);
    int (*enable)(int);
    int (*protect)(int);
    int (*write_char)(int, int, int, uint8_t);
    int (*read_char)(int, int, int);
    int (*set)(int);
    int (*get)(int);
  };
  const Family r23{kSlot,          23,           EEP_81Init,      EEP_81RandomRead,   EEP_81ReadNext,
                   EEP_81MultiRead, EEP_81RandomWrite, EEP_81MultiWrite, EEP_81WriteEnable, EEP_81WriteProtect,
                   EEP_81WriteChar, EEP_81ReadChar, Set_81EEP,       Get_81EEP};
  const Family reg7{kOther,        7,            EEPInit,       EEP_RandomRead,   EEP_ReadNext,    EEP_MultiRead,
                    EEP_RandomWrite, EEP_MultiWrite, EEP_WriteEnable, EEP_WriteProtect, EEP_WriteChar, EEP_ReadChar,
                    SetEEP,        GetEEP};
  struct Trace {
    std::vector<int> results;
    std::vector<std::tuple<unsigned long, uint32_t, uint32_t>> traffic;
  };
  // Runs a fixed script against one family and records each result and request. The callback takes
  // the wanted presence of the chip, so unplug(false) removes it and unplug(true) puts it back.
  auto run = [&](const Family& f, std::function<void(bool)> unplug) {
    Trace t;
    world().clear_log();
    uint8_t data[40], back[40] = {};
    for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(3 * i + 1);
    auto r = [&](int v) { t.results.push_back(v); };
    r(f.init(f.slot));
    r(f.get(f.slot));
    r(f.write_char(f.slot, 3, 0x41, 0xA7));
    r(f.random_read(f.slot, 3, 0x41));
    r(f.read_next(f.slot, 3));
    r(f.enable(f.slot));
    // 40 bytes from address 10 cross page ends, so the traffic also covers how a long write is
    // split: 6 + 16 + 16 + 2.
    r(f.multi_write(f.slot, 6, 10, 40, data));
    r(f.protect(f.slot));
    r(f.multi_read(f.slot, 6, 10, 40, back));
    // Adds the bytes read back to the results, so the data is compared along with the return
    // codes.
    for (uint8_t b : back) r(b);
    r(f.random_write(f.slot, 7, 255, 0x11));
    r(f.read_char(f.slot, 7, 255));
    r(f.multi_read(f.slot, 0, 0, 0, nullptr));
    // The next three calls are bad on purpose: 250 + 7 runs past the 256-byte block, block 8 does
    // not exist and the buffer is null. Both families must refuse them with the same codes.
    r(f.multi_read(f.slot, 0, 250, 7, back));
    r(f.random_read(f.slot, 8, 0));
    r(f.multi_write(f.slot, 0, 0, 1, nullptr));
    r(f.set(f.slot));
    unplug(false);
    r(f.random_read(f.slot, 1, 2));
    r(f.write_char(f.slot, 1, 2, 3));
    r(f.protect(f.slot));
    unplug(true);
    r(f.read_char(f.slot, 1, 2));
    for (const auto& q : world().log())
      if (q.slot == f.slot)
        t.traffic.emplace_back(q.code, q.in.offset == f.reg ? 0xEE : q.in.offset, q.in.data);
    return t;
  };
  const Trace a = run(r23, [&](bool on) { module->set_eeprom_present(on); });
  const Trace b = run(reg7, [&](bool on) { r7->set_chip_present(on); });
  EXPECT_EQ(a.results, b.results);
  // Guards against a trivial pass, since two empty traces would also be equal.
  EXPECT_GT(a.traffic.size(), 1000u);
  // Compared as a plain bool, so a mismatch reports only that the traces differ, not which request
  // was the first to do so.
  EXPECT_TRUE(a.traffic == b.traffic);
}

}  // namespace
}  // namespace ctlio::test
