// motion/stepper_math.h: the floating point of the stepper paths, the same
// in the 64-bit and the 32-bit build.
//
// The x87 unit of the 32-bit build rounds to 64-bit mantissas, and the C
// library's sin, cos and atan differ in their last bit between builds (and
// between processors). A step is the truncation of a difference of such
// values, so one bit can move a step. The paths therefore use functions of
// their own, made of additions, multiplications, divisions and square
// roots only, and run them under DoublePrecision, which sets the x87
// precision to 53 bits: then every operation gives the IEEE double result
// of the 64-bit build.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace ctlio::motion::fp {

#if defined(__i386__) && !defined(__SSE2_MATH__)
// Holds the x87 precision control at double for its lifetime.
class DoublePrecision {
 public:
  DoublePrecision() {
    asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    const uint16_t cw = static_cast<uint16_t>((saved_ & ~0x0300) | 0x0200);
    asm volatile("fldcw %0" : : "m"(cw) : "memory");
  }
  ~DoublePrecision() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  DoublePrecision(const DoublePrecision&) = delete;
  DoublePrecision& operator=(const DoublePrecision&) = delete;

 private:
  uint16_t saved_ = 0;
};
#else
class DoublePrecision {
 public:
  DoublePrecision() {}  // user-provided: a guard, never "unused"
};
#endif

// A value stored as a double: what a truncation sees (the card
// conversions use it too).
inline double as_double(double v) {
  volatile double r = v;
  return r;
}

namespace detail {
// pi/2 in three parts; the first has 33 bits, so k * part is exact.
inline const double kPio2Hi = std::bit_cast<double>(uint64_t{0x3FF921FB54400000});
inline const double kPio2Mid = std::bit_cast<double>(uint64_t{0x3DD0B4611A600000});
inline const double kPio2Lo = std::bit_cast<double>(uint64_t{0x3BA3198A2E037073});
inline const double kPio2 = std::bit_cast<double>(uint64_t{0x3FF921FB54442D18});
inline const double kPio4 = std::bit_cast<double>(uint64_t{0x3FE921FB54442D18});
inline const double kTanPi8 = std::bit_cast<double>(uint64_t{0x3FDA827999FCEF32});  // sqrt(2) - 1
constexpr double kTwoOverPi = 0.63661977236758134308;

// Taylor series on |r| <= pi/4 (the terms left out are below 1e-19).
inline double sin_kernel(double r) {
  const double z = r * r;
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * z - 1.0 / 1307674368000.0;
  p = p * z + 1.0 / 6227020800.0;
  p = p * z - 1.0 / 39916800.0;
  p = p * z + 1.0 / 362880.0;
  p = p * z - 1.0 / 5040.0;
  p = p * z + 1.0 / 120.0;
  p = p * z - 1.0 / 6.0;
  return r + r * z * p;
}
inline double cos_kernel(double r) {
  const double z = r * r;
  double p = -1.0 / 6402373705728000.0;  // -1/18!
  p = p * z + 1.0 / 20922789888000.0;
  p = p * z - 1.0 / 87178291200.0;
  p = p * z + 1.0 / 479001600.0;
  p = p * z - 1.0 / 3628800.0;
  p = p * z + 1.0 / 40320.0;
  p = p * z - 1.0 / 720.0;
  p = p * z + 1.0 / 24.0;
  return 1.0 - 0.5 * z + z * z * p;
}
// atan on |z| <= tan(pi/8), Taylor series (terms left out below 1e-18).
inline double atan_kernel(double z) {
  const double w = z * z;
  double p = 0;
  for (int n = 41; n >= 3; n -= 2) p = p * w + ((n & 2) ? -1.0 : 1.0) / n;
  return z + z * w * p;
}
}  // namespace detail

// sin and cos of x together (|x| up to about a million).
inline void sincos(double x, double& s, double& c) {
  using namespace detail;
  const double k = std::floor(x * kTwoOverPi + 0.5);
  const double r = ((x - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
  const double sr = sin_kernel(r), cr = cos_kernel(r);
  const int64_t q = static_cast<int64_t>(k) & 3;
  s = q == 0 ? sr : q == 1 ? cr : q == 2 ? -sr : -cr;
  c = q == 0 ? cr : q == 1 ? -sr : q == 2 ? -cr : sr;
}
inline double sin(double x) {
  double s, c;
  sincos(x, s, c);
  return s;
}
inline double cos(double x) {
  double s, c;
  sincos(x, s, c);
  return c;
}

inline double atan(double x) {
  using namespace detail;
  if (std::isnan(x)) return x;
  const bool negative = x < 0;
  double y = negative ? -x : x;
  double base = 0;
  bool invert = false;
  if (y > 1) {
    y = 1 / y;
    invert = true;
  }
  if (y > kTanPi8) {
    y = (y - 1) / (y + 1);
    base = kPio4;
  }
  double a = base + atan_kernel(y);
  if (invert) a = kPio2 - a;
  return negative ? -a : a;
}

// asin on [-1, 1]; arguments beyond are held at the ends.
inline double asin(double x) {
  if (x >= 1) return detail::kPio2;
  if (x <= -1) return -detail::kPio2;
  return atan(x / std::sqrt((1 - x) * (1 + x)));
}

}  // namespace ctlio::motion::fp
