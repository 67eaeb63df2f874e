// modules/analog_output_fram.cpp: the eight-channel analog output module
// with FRAM: the range conversions its outputs and read-backs use.
#include "ctlio/analog_output_fram.h"

#include <cmath>

#include "modules/analog_common.h"

namespace {

using ctlio::modules::analog::stored;

struct RangeScale {
  double per_unit;  // codes per volt or milliampere
  double base;      // the value of code 0
  bool bipolar;     // signed codes
};

constexpr RangeScale kScales[] = {
    {13107.2, 0.0, false},  // 0 to 5 V
    {6553.6, 0.0, false},   // 0 to 10 V
    {6553.6, 0.0, true},    // -5 to +5 V
    {3276.8, 0.0, true},    // -10 to +10 V
    {4096.0, 4.0, false},   // 4 to 20 mA
    {3276.8, 0.0, false},   // 0 to 20 mA
};

const RangeScale* scale_of(int range) {
  return range >= 0 && range < static_cast<int>(std::size(kScales)) ? &kScales[range] : nullptr;
}

}  // namespace

extern "C" {

CTLIO_API int32_t FloatToHex_6090(int range, float value) {
  const RangeScale* s = scale_of(range);
  if (s == nullptr || std::isnan(value)) return 0;
  const double code = std::trunc(stored(stored(static_cast<double>(value) - s->base) * s->per_unit));
  const double low = s->bipolar ? -32768.0 : 0.0, high = s->bipolar ? 32767.0 : 65535.0;
  return static_cast<int32_t>(code < low ? low : code > high ? high : code);
}

CTLIO_API float HexToFloat_6090(int range, int32_t code) {
  const RangeScale* s = scale_of(range);
  if (s == nullptr) return 0.0f;
  const double c = s->bipolar ? static_cast<int16_t>(code & 0xFFFF) : static_cast<uint16_t>(code & 0xFFFF);
  return static_cast<float>(stored(stored(c / s->per_unit) + s->base));
}

}  // extern "C"
