// The range conversions of the analog output module with FRAM.
#include <cmath>
#include <gtest/gtest.h>

#include "ctlio.h"

namespace {

// Checks the conversions between physical values and 16-bit codes for the FRAM output module,
// using two tables and no simulated hardware. Ranges 0 to 5 are valid; others give zero in both
// directions.
struct ToCode {
  const char* name;
  int range;
  float value;
  int32_t code;
};
// The scale is 65536 steps over the span: 12 mA is (12 - 4) / 16 of it, giving 32768, and 20 mA
// would give 65536, so it is held at 65535.
constexpr ToCode kToCode[] = {
    {"+10 V is the top code", 3, 10.0f, 32767},
    {"-10 V is the bottom code", 3, -10.0f, -32768},
    {"20 mA in 4-20 mA", 4, 20.0f, 65535},
    {"12 mA in 4-20 mA", 4, 12.0f, 32768},
    {"2.5 V in 0-5 V", 0, 2.5f, 32768},
    {"truncated toward zero", 2, -0.0001f, 0},
    {"below a unipolar range holds at 0", 1, -1.0f, 0},
    {"above a bipolar range holds at the top", 2, 7.0f, 32767},
    {"range above 5", 6, 1.0f, 0},
    {"negative range", -1, 1.0f, 0},
    {"not a number", 3, NAN, 0},
};

TEST(AnalogOutputFram, FloatToCode) {
  for (const auto& c : kToCode) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FloatToHex_6090(c.range, c.value), c.code);
  }
}

struct ToValue {
  const char* name;
  int range;
  int32_t code;
  float value;
};
constexpr ToValue kToValue[] = {
    {"12 mA", 4, 32768, 12.0f},
    {"signed in the bipolar ranges", 3, 0x8000, -10.0f},
    {"unsigned in the unipolar ones", 5, 0xFFFF, 20.0f},
    {"only the low 16 bits count", 1, 0x10000, 0.0f},
    {"range above 5", 7, 1000, 0.0f},
};

TEST(AnalogOutputFram, CodeToValue) {
  for (const auto& c : kToValue) {
    SCOPED_TRACE(c.name);
    // The tolerance covers the missing last step: 0xFFFF in the 20 mA range is 19.9997.
    EXPECT_NEAR(HexToFloat_6090(c.range, c.code), c.value, 0.001f);
  }
  EXPECT_EQ(HexToFloat_6090(4, 32768), 12.0f);
}

}  // namespace
