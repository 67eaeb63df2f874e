// modules/analog_common.h: arithmetic shared by the analog module drivers.
#pragma once

namespace ctlio::modules::analog {

// The value rounded to double. On x87 an expression may keep 80-bit
// intermediates; a store through memory rounds it, so that the 32-bit and
// the 64-bit builds truncate and round the same.
inline double stored(double x) {
  volatile double v = x;
  return v;
}

}  // namespace ctlio::modules::analog
