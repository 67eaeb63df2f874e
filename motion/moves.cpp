// motion/moves.cpp: the moves of the motion cards: single-axis profiles,
// interpolated lines and arcs, continuous interpolation, changes on the
// fly, synchronous actions, MPG drive, homing and stopping.
//
// Each move checks everything first (card and axes, options, profile,
// computed deceleration points), then sends the axes direction check when
// it interpolates, then the move itself; a check that fails sends nothing.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ctlio/motion.h"
#include "motion/card.h"

namespace ctlio::motion {
namespace {

constexpr int kBadDirection = -223, kBadArcDirection = -253, kBadFlag = -254;
constexpr uint16_t kClockwise = 50, kCounterClockwise = 51;
constexpr uint32_t kConstantSpeed = 0x1000;
// These are the per-axis bytes of send_directions. A line uses the first three, by the sign of
// each distance; arcs and continuous paths use kFollowsPath, because an axis on a curve has no
// single direction.
constexpr uint8_t kZeroDistance = 0xFF, kPositive = 1, kNegative = 0, kFollowsPath = 0xFE;
// These stand in for the direction flag and the offset in the records of synchronous moves, so
// such a record cannot carry a sign.
constexpr uint32_t kSynchDirection = 252, kSynchOffset = 8;

// Negating in unsigned arithmetic keeps INT32_MIN defined: it gives 2147483648, where -d on the
// signed value would overflow.
uint32_t magnitude(int32_t d) { return d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d); }
// A distance of 0 counts as positive here, unlike in direction_byte, which has a value of its own
// for it.
uint32_t direction_flag(int32_t d) { return d >= 0 ? 1u : 0u; }
// Negative values keep their two's complement form, widened to 32 bits: an offset of -1 goes out
// as 0xFFFFFFFF.
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
// A deceleration point before the first pulse: decelerate from the start.
uint32_t point_word(int64_t p) { return p < 0 ? 0u : p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p); }
int32_t saturate(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The axis code of an interpolated move: each axis's index in two bits.
uint32_t axis_code(uint16_t first, uint16_t second, uint16_t third) {
  // kNoAxis becomes 0, the same bits as axis index 0, so the code alone cannot show that an axis
  // is absent. Any other mask without an axis bit would give -1 and flood the whole word, which is
  // why real_axes runs before this.
  auto index = [](uint16_t a) { return static_cast<uint32_t>(a == kNoAxis ? 0 : axis_index(a)); };
  // Axes 1, 2 and 4 have the indexes 0, 1 and 2 and give 0 | 1 << 2 | 2 << 4 = 36.
  return index(first) | index(second) << 2 | index(third) << 4;
}

// Fills `p` from the arguments and has the library check it against the limits of `axis`. The
// moves then read the register values (sv_reg, v_reg and so on) from the same struct, so `p` may
// be used only after kOk.
int profile(int card, uint16_t axis, uint16_t kind, uint32_t sv, uint32_t v, uint32_t a, uint32_t d, uint32_t k,
            uint32_t l, q5012_motion_profile& p) {
  p = q5012_motion_profile{};
  p.kind = kind;
  p.sv = sv;
  p.v = v;
  p.acc = a;
  p.dec = d;
  p.jerk_acc = k;
  p.jerk_dec = l;
  return q5012_motion_parameter_check(card, axis, &p);
}

// For requests whose reply matters only as success or failure. Callers that need words from the
// reply call request themselves.
int send(int card, uint8_t command, const Words& w, int call_failure) {
  return examine(request(card, command, w), call_failure);
}

// The axes direction check before an interpolated move: one byte per axis.
int send_directions(int card, std::initializer_list<std::pair<uint16_t, uint8_t>> axes) {
  Words w;
  w.status = kDriveStatus;
  for (const auto& [axis, byte] : axes) {
    // Skipping kNoAxis lets two-axis moves pass their unused third axis. It also protects the
    // index below, which would otherwise be 1 + -1 and overwrite the mask in P0.
    if (axis == kNoAxis) continue;
    w.p[0] |= axis;
    // The slot follows the axis index, not the order of the arguments. Axes 2 and 1 with distances
    // -5 and 100 give P0 = 3, P1 = 1 and P2 = 0. Slots of axes not taking part also hold 0, the
    // value of kNegative, so the mask is what tells them apart.
    w.p[1 + axis_index(axis)] = byte;
  }
  return send(card, kDirections, w, -360);
}

uint8_t direction_byte(int32_t d) { return d > 0 ? kPositive : d == 0 ? kZeroDistance : kNegative; }

// The direction check of a line: each axis by the sign of its distance.
int line_directions(int card, uint16_t a1, uint16_t a2, uint16_t a3, bool three, const int32_t* dist) {
  // With `three` false, `dist` has only two elements, so dist[2] must not be read; the byte given
  // instead is dropped along with kNoAxis.
  return send_directions(card, {{a1, direction_byte(dist[0])}, {a2, direction_byte(dist[1])},
                                {a3, three ? direction_byte(dist[2]) : kZeroDistance}});
}

// Deceleration jerk 0 decelerates like the acceleration: the controller
// does it by itself.
bool symmetric(uint32_t k, uint32_t l) { return k == l || l == 0; }

// The pulse at which an S-curve must begin to slow down: the distance less the offset and less the
// braking room (sv + v) * sqrt((v - sv) / l). With sv 100, v 500, l 4, distance 10000 and offset
// 8, the root is 10, the room 6000 and the point 3992. The result may be negative; point_word or
// saturate brings it into range.
int64_t s_curve_point(uint32_t sv, uint32_t v, uint32_t l, uint32_t distance, int16_t offset) {
  // Jerk 0 would divide by zero below.
  if (l == 0) return 0;
  int64_t room = 0;
  // The speeds are unsigned, so v - sv would wrap to a huge number if v were lower. Without a rise
  // in speed no braking room is needed.
  if (v > sv) {
    const double root = as_double(std::sqrt(as_double(static_cast<double>(v - sv) / static_cast<double>(l))));
    room = static_cast<int64_t>(as_double((static_cast<double>(sv) + static_cast<double>(v)) * root));
  }
  return static_cast<int64_t>(distance) - offset - room;
}

// ---------------------------------------------------------------- arcs

// Octant 0..7 of a point, counter-clockwise from the positive x axis; a
// point on a diagonal takes the lower or the higher of its quadrant's two.
int octant(int64_t x, int64_t y, bool higher_on_diagonal) {
  // Zero counts as positive on both axes. Points on the positive y axis therefore fall in octant
  // 1, on the negative x axis in octant 3 and on the negative y axis in octant 6.
  const int quadrant = x >= 0 ? (y >= 0 ? 0 : 3) : (y >= 0 ? 1 : 2);
  const int64_t ax = std::llabs(x), ay = std::llabs(y);
  // The caller chooses the side, since a point at 45 degrees ends one octant and begins the next.
  if (ax == ay) return quadrant * 2 + (higher_on_diagonal ? 1 : 0);
  // In quadrants 0 and 2 the lower octant is the one nearer the x axis.
  const bool lower = quadrant % 2 == 0 ? ax > ay : ax < ay;
  // The point (-3, 10) lies in quadrant 1 and is nearer the y axis, so it gets octant 2.
  return quadrant * 2 + (lower ? 0 : 1);
}

// What arc_plan works out for an arc: its length in pulses and the part of it spent braking.
struct Arc {
  int64_t pulses = 0;  // T
  // 0 means that there is no ramp to brake from, and both callers treat it as a case of its own.
  int64_t decel = 0;   // d
};

// Counts the pulses of an arc octant by octant, then the pulses needed to brake. The centre and
// the end are given relative to the start point, so a full circle has its end at 0, 0. A
// counter-clockwise quarter of radius 1000 (centre -1000, 0; end -1000, 1000) has r8 = 707, start
// = 707, end = 707 and n = 0, thus 1414 pulses.
Arc arc_plan(uint16_t dir, uint32_t sv, uint32_t v, uint32_t a, int32_t cx, int32_t cy, int32_t ex, int32_t ey) {
  const bool cw = dir == kClockwise;
  // From here on the points are relative to the centre. Widening comes before the negation and the
  // subtractions because those can leave the 32-bit range.
  const int64_t sx = -static_cast<int64_t>(cx), sy = -static_cast<int64_t>(cy);
  const int64_t px = static_cast<int64_t>(ex) - cx, py = static_cast<int64_t>(ey) - cy;
  // On a diagonal the start takes the octant the arc is about to enter, and the end takes the
  // octant it arrives from. Counter-clockwise at 45 degrees that is octant 1 for a start and
  // octant 0 for an end.
  const int s = octant(sx, sy, !cw), e = octant(px, py, cw);
  // Each square can reach 2^62, and the sum of two such squares, 2^63, fits only an unsigned
  // 64-bit number.
  const uint64_t square = static_cast<uint64_t>(sx * sx) + static_cast<uint64_t>(sy * sy);
  const double radius = as_double(std::sqrt(as_double(static_cast<double>(square))));
  // Within an octant the smaller coordinate runs between 0 and radius / sqrt(2), so this is the
  // pulse count of one whole octant.
  const int64_t r8 = static_cast<int64_t>(as_double(radius / 1.4142135623730951));
  const int64_t asx = std::llabs(sx), asy = std::llabs(sy), aex = std::llabs(px), aey = std::llabs(py);
  int64_t start = 0, end = 0;
  // The pulses left in the first octant, measured on its smaller coordinate: |y| in octants 0, 3,
  // 4 and 7, |x| in the others. Counter-clockwise in octant 0, |y| still grows to r8, which leaves
  // r8 - |y|; clockwise it falls to 0, which leaves |y|.
  switch (s % 4) {
    case 0: start = cw ? asy : r8 - asy; break;
    case 1: start = cw ? r8 - asx : asx; break;
    case 2: start = cw ? asx : r8 - asx; break;
    default: start = cw ? r8 - asy : asy; break;
  }
  // The pulses already used in the last octant when the end is reached. This is the complement of
  // the start table: each entry swaps the coordinate with r8 minus the coordinate.
  switch (e % 4) {
    case 0: end = cw ? r8 - aey : aey; break;
    case 1: end = cw ? aex : r8 - aex; break;
    case 2: end = cw ? r8 - aex : aex; break;
    default: end = cw ? aey : r8 - aey; break;
  }
  int64_t n;
  // With r8 = 707 in octant 0, counter-clockwise from |y| = 100 to 300: start 607 plus end 300 is
  // 907, and less one octant gives 200 pulses. From 300 to 100 the sum is 507, and seven octants
  // more give 5456, which is the full 5656 less 200.
  if (s == e) {
    // Both ends in one octant: the short way overlaps the two parts; when
    // the end lies behind the start the arc goes round the other seven.
    n = start + end < r8 ? 7 : -1;
  } else if (dir == kCounterClockwise) {
    // n counts the whole octants strictly between the two ends. The + 7 handles passing the
    // positive x axis: from octant 6 to octant 1 it gives 2, for octants 7 and 0.
    n = s < e ? e - s - 1 : e - s + 7;
  } else {
    n = s > e ? s - e - 1 : s - e + 7;
  }
  Arc arc;
  // A full circle needs its own case: with equal ends, start + end is exactly r8, so the general
  // formula would give 0 pulses.
  arc.pulses = (ex == 0 && ey == 0) ? 8 * r8 : start + end + n * r8;
  // Leaves decel at 0. Going on would divide by zero when a is 0, and the unsigned difference of
  // the squares would wrap when v is below sv.
  if (a == 0 || v <= sv) return arc;
  const uint64_t two_a = 2ull * a;
  const uint64_t sv2 = static_cast<uint64_t>(sv) * sv;
  // The braking distance (v^2 - sv^2) / 2a. With sv 100, v 1000 and a 5000 it is 990000 / 10000 =
  // 99 pulses.
  int64_t d = static_cast<int64_t>((static_cast<uint64_t>(v) * v - sv2) / two_a);
  // On the quarter of 1414 pulses with sv 100, v 1000 and a 1000, d is 495 and 4 * d = 1980
  // exceeds the arc. The peak speed then comes to 846 and d to 352, about a quarter of the pulses.
  if (arc.pulses <= 4 * d) {
    // Too short to reach V: the peak speed where acceleration meets
    // deceleration.
    const double t = static_cast<double>(arc.pulses < 0 ? 0 : arc.pulses);
    const double da = static_cast<double>(a);
    const double num = as_double(as_double(as_double(da * da) * t) + as_double(2.0 * da * static_cast<double>(sv2)));
    const auto peak = static_cast<uint64_t>(as_double(std::sqrt(as_double(num / (2.0 * da)))));
    const uint64_t peak2 = peak * peak;
    // The peak is cut to a whole number, so its square can end up no greater than sv2; the test
    // keeps the unsigned subtraction from wrapping.
    d = peak2 > sv2 ? static_cast<int64_t>((peak2 - sv2) / two_a) : 0;
  }
  arc.decel = d;
  return arc;
}

// ---------------------------------------------------------------- shared move steps

// The first two axes of an interpolation are axes, not the 0x80 of "none":
// the first one's limits check the profile.
bool real_axes(uint16_t first, uint16_t second) { return axis_index(first) >= 0 && axis_index(second) >= 0; }

// The checks every line and arc move starts with. A three-axis move needs
// a third axis: with 0x80 it would run as some other move.
int interpolation_checks(int card, uint16_t first, uint16_t second, uint16_t third, bool three, int check,
                         uint16_t option) {
  // True when the first axis is also the second or the third, and also for a first axis of 0,
  // since 0 & anything equals 0. The 0x80 of an unused third axis does not collide with the axis
  // bits 1 to 8.
  if (((second | third) & first) == first) return -250;
  if (int c = q5012_api_parameter_check(check, option, 0, 0, 0, 0); c != kOk) return c;
  if (int c = q5012_foundation_check(card, first, second, third); c != kOk) return c;
  if (!real_axes(first, second) || (three && axis_index(third) < 0)) return -249;
  // The first axis has been compared with both others above, so only this pair remains.
  if (three && second == third) return -251;
  return kOk;
}

// Both trapezoid lines: two axes and three differ only in the number of distances, the parameter
// check, the command and the failure code.
int t_line(int card, uint16_t a1, uint16_t a2, uint16_t a3, bool three, uint32_t sv, uint32_t v, uint32_t acc,
           uint32_t dec, const int32_t* dist, int16_t offset, uint16_t option) {
  if (int c = interpolation_checks(card, a1, a2, a3, three, three ? 43 : 42, option); c != kOk) return c;
  q5012_motion_profile p;
  const bool constant = sv == v;
  // With equal speeds there is nothing to ramp, so the caller's acc and dec are ignored and zeros
  // are checked instead. Only the limits of the first axis apply.
  if (int c = constant ? profile(card, a1, Q5012_CONST_SPEED, sv, v, 0, 0, 0, 0, p)
                       : profile(card, a1, Q5012_TRAPEZOID, sv, v, acc, dec, 0, 0, p);
      c != kOk)
    return c;
  if (int c = line_directions(card, a1, a2, a3, three, dist); c != kOk) return c;
  Words w;
  w.p = {axis_code(a1, a2, a3), p.sv_reg, p.v_reg, p.acc_reg, p.dec_reg,
         constant ? kConstantSpeed : (acc == dec ? 0u : 2u)};
  // Distances, offset and option follow each other without a gap, so their places depend on the
  // axis count: the offset is in P8 for two axes and in P9 for three, with the option right after
  // it.
  size_t k = 6;
  for (int i = 0; i < (three ? 3 : 2); ++i) w.p[k++] = word(dist[i]);
  w.p[k++] = word(offset);
  w.p[k] = option;
  return send(card, three ? kTLine3 : kTLine2, w, three ? -144 : -143);
}

// Like t_line, but with jerks in place of accelerations, and with a deceleration point worked out
// here when the two jerks differ.
int s_line(int card, uint16_t a1, uint16_t a2, uint16_t a3, bool three, uint32_t sv, uint32_t v, uint32_t jk,
           uint32_t jl, const int32_t* dist, int16_t offset, uint16_t option) {
  if (int c = interpolation_checks(card, a1, a2, a3, three, three ? 45 : 44, option); c != kOk) return c;
  q5012_motion_profile p;
  if (int c = profile(card, a1, Q5012_S_CURVE, sv, v, 0, 0, jk, jl, p); c != kOk) return c;
  const int n = three ? 3 : 2;
  // The point is measured along the axis with the most pulses, whatever its sign: distances 3000
  // and -10000 give 10000.
  uint32_t longest = 0;
  for (int i = 0; i < n; ++i)
    if (magnitude(dist[i]) > longest) longest = magnitude(dist[i]);
  const bool sym = symmetric(jk, jl);
  // One word with two meanings: the plain offset when the controller finds the point itself,
  // otherwise the point, with the offset already taken off. The 4 or 7 in P5 goes with this
  // choice.
  const uint32_t eighth = sym ? word(offset) : point_word(s_curve_point(sv, v, jl, longest, offset));
  if (int c = line_directions(card, a1, a2, a3, three, dist); c != kOk) return c;
  Words w;
  w.p = {axis_code(a1, a2, a3), p.sv_reg, p.v_reg, p.jerk_acc_reg, p.jerk_dec_reg, sym ? 4u : 7u};
  size_t k = 6;
  for (int i = 0; i < n; ++i) w.p[k++] = word(dist[i]);
  w.p[k++] = eighth;
  w.p[k] = option;
  return send(card, three ? kSLine3 : kSLine2, w, three ? -146 : -145);
}

// The trapezoid move's record; `synch` prepares it for a synchronous action.
int trapezoid(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint32_t dec, int32_t distance,
              int16_t offset, bool synch) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  // The record of a synchronous move has a fixed direction word, so a negative distance could not
  // be expressed in it.
  if (synch && distance < 0) return kBadDirection;
  q5012_motion_profile p;
  if (int c = profile(card, axis, Q5012_TRAPEZOID, sv, v, acc, dec, 0, 0, p); c != kOk) return c;
  Words w;
  // For distance -250, P6 is 250 and P7 is 0: the sign travels apart from the size. In a
  // synchronous move the offset argument goes unused.
  w.p = {axis, p.sv_reg, p.v_reg, p.acc_reg, p.dec_reg, acc == dec ? 0u : 2u, magnitude(distance),
         synch ? kSynchDirection : direction_flag(distance), synch ? kSynchOffset : word(offset)};
  return send(card, kTrapezoid, w, -141);
}

// The S-curve counterpart of trapezoid, with the same synchronous rules; in addition it sends a
// computed deceleration point when the jerks differ.
int s_curve(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t k, uint32_t l, int32_t distance, int16_t offset,
            bool synch) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (synch && distance < 0) return kBadDirection;
  q5012_motion_profile p;
  if (int c = profile(card, axis, Q5012_S_CURVE, sv, v, 0, 0, k, l, p); c != kOk) return c;
  const bool sym = symmetric(k, l);
  // Chosen before the record is built, because the offset enters it either directly or through
  // s_curve_point, and both must see the synchronous value.
  const int16_t off = synch ? static_cast<int16_t>(kSynchOffset) : offset;
  Words w;
  w.p = {axis, p.sv_reg, p.v_reg, p.jerk_acc_reg, p.jerk_dec_reg, sym ? 4u : 7u, magnitude(distance),
         synch ? kSynchDirection : direction_flag(distance),
         sym ? word(off) : point_word(s_curve_point(sv, v, l, magnitude(distance), off))};
  return send(card, kSCurve, w, -142);
}

int check_card(int card) { return q5012_foundation_check(card, kNoAxis, kNoAxis, kNoAxis); }

// Hold or start the drives of the axes in `mask`.
int drive_axes(int card, uint16_t mask, uint8_t command, int call_failure) {
  if (int c = check_card(card); c != kOk) return c;
  // The mask holds one bit for each of the four axes, so several can be held or started in one
  // request. A mask of 0 passes and is sent.
  if (mask > 15) return -248;
  Words w;
  w.p[0] = mask;
  return send(card, command, w, call_failure);
}

// The synchronous targets as three bits for the axes after `axis`, in
// cyclic order.
uint32_t relative_targets(uint16_t axis, uint16_t targets) {
  // Rotates the four-bit mask right by the axis index, so that the axis itself lands on bit 0. For
  // axis 2 with targets 9 (axes 1 and 8), 9 turns into 12, and the final shift gives 6: bit 1 is
  // axis 8, two places on, and bit 2 is axis 1, three places on.
  const int i = axis_index(axis);
  const unsigned m = targets & 0x0F;
  const unsigned rotated = i <= 0 ? m : ((m >> i) | (m << (4 - i))) & 0x0F;
  // Drops the bit of the axis itself, which q5012_set_synch has already refused as a target.
  return rotated >> 1;
}

}  // namespace
}  // namespace ctlio::motion

using namespace ctlio;
using namespace ctlio::motion;

extern "C" {

// ---------------------------------------------------------------- single axis

CTLIO_API int q5012_velocity_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint16_t direction) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (direction > 1) return kBadDirection;
  q5012_motion_profile p;
  if (int c = profile(card, axis, Q5012_VELOCITY, sv, v, acc, 0, 0, 0, p); c != kOk) return c;
  Words w;
  // No distance goes into this record, only the direction as 0 or 1.
  w.p = {axis, p.sv_reg, p.v_reg, p.acc_reg, direction};
  return send(card, kVelocity, w, -139);
}

CTLIO_API int q5012_const_move(int card, uint16_t axis, uint32_t v, int32_t distance) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  q5012_motion_profile p;
  // The profile is checked with a start speed of 0, and the record below carries only the drive
  // speed.
  if (int c = profile(card, axis, Q5012_CONST_SPEED, 0, v, 0, 0, 0, 0, p); c != kOk) return c;
  Words w;
  w.status = kDriveStatus;
  w.p = {axis, p.v_reg, kConstantSpeed, magnitude(distance), direction_flag(distance)};
  return send(card, kConstant, w, -140);
}

CTLIO_API int q5012_t_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint32_t dec, int32_t distance,
                           int16_t offset) {
  return trapezoid(card, axis, sv, v, acc, dec, distance, offset, false);
}

CTLIO_API int q5012_s_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t jerk_acc, uint32_t jerk_dec,
                           int32_t distance, int16_t offset) {
  return s_curve(card, axis, sv, v, jerk_acc, jerk_dec, distance, offset, false);
}

CTLIO_API int q5012_synch_t_move_cfg(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint32_t dec,
                                     int32_t distance) {
  return trapezoid(card, axis, sv, v, acc, dec, distance, 0, true);
}

CTLIO_API int q5012_synch_s_move_cfg(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t jerk_acc,
                                     uint32_t jerk_dec, int32_t distance) {
  return s_curve(card, axis, sv, v, jerk_acc, jerk_dec, distance, 0, true);
}

CTLIO_API int32_t S_curve_manual_deceleration_point_calculate(uint32_t sv, uint32_t v, uint32_t jerk_dec,
                                                              uint32_t distance, int16_t offset) {
  // A negative point is returned as it is, whereas the moves clamp it to 0. Results above
  // INT32_MAX, possible because the distance is unsigned, are cut to that value.
  return saturate(s_curve_point(sv, v, jerk_dec, distance, offset));
}

// ---------------------------------------------------------------- interpolation

CTLIO_API int q5012_t_line2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t acc,
                                 uint32_t dec, int32_t distance1, int32_t distance2, int16_t offset, uint16_t option) {
  // The array has just two elements, so `three` must be false here for the helper not to read past
  // its end.
  const int32_t d[2] = {distance1, distance2};
  return t_line(card, axis1, axis2, kNoAxis, false, sv, v, acc, dec, d, offset, option);
}

CTLIO_API int q5012_t_line3_move(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t sv, uint32_t v,
                                 uint32_t acc, uint32_t dec, int32_t distance1, int32_t distance2, int32_t distance3,
                                 int16_t offset, uint16_t option) {
  const int32_t d[3] = {distance1, distance2, distance3};
  return t_line(card, axis1, axis2, axis3, true, sv, v, acc, dec, d, offset, option);
}

CTLIO_API int q5012_s_line2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t jerk_acc,
                                 uint32_t jerk_dec, int32_t distance1, int32_t distance2, int16_t offset, uint16_t option) {
  const int32_t d[2] = {distance1, distance2};
  return s_line(card, axis1, axis2, kNoAxis, false, sv, v, jerk_acc, jerk_dec, d, offset, option);
}

CTLIO_API int q5012_s_line3_move(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t sv, uint32_t v,
                                 uint32_t jerk_acc, uint32_t jerk_dec, int32_t distance1, int32_t distance2,
                                 int32_t distance3, int16_t offset, uint16_t option) {
  const int32_t d[3] = {distance1, distance2, distance3};
  return s_line(card, axis1, axis2, axis3, true, sv, v, jerk_acc, jerk_dec, d, offset, option);
}

CTLIO_API int32_t q5012_arc_manual_deceleration_point_calculate(int, uint16_t direction, uint16_t, uint32_t sv,
                                                                uint32_t v, uint32_t acc, int32_t cx, int32_t cy,
                                                                int32_t ex, int32_t ey, int16_t offset) {
  // The card and the axis take no part in the result. The quarter of 1414 pulses with 99 braking
  // pulses and an offset of 8 gives 1307.
  const Arc arc = arc_plan(direction, sv, v, acc, cx, cy, ex, ey);
  if (arc.decel == 0) return 0;
  return saturate(arc.pulses - arc.decel - offset);
}

CTLIO_API int q5012_t_arc2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t acc,
                                uint16_t direction, int32_t cx, int32_t cy, int32_t ex, int32_t ey, int16_t offset,
                                uint16_t option) {
  if (int c = interpolation_checks(card, axis1, axis2, kNoAxis, false, 46, option); c != kOk) return c;
  if (direction != kClockwise && direction != kCounterClockwise) return kBadArcDirection;
  q5012_motion_profile p;
  const bool constant = sv == v;
  // An arc has one acceleration for both ramps, so it is passed as acc and dec alike.
  if (int c = constant ? profile(card, axis1, Q5012_CONST_SPEED, sv, v, 0, 0, 0, 0, p)
                       : profile(card, axis1, Q5012_TRAPEZOID, sv, v, acc, acc, 0, 0, p);
      c != kOk)
    return c;
  uint32_t point = 0;
  if (!constant) {
    const Arc arc = arc_plan(direction, sv, v, acc, cx, cy, ex, ey);
    // Reached when the speeds differ but no braking distance comes out: acc is 0, v lies below sv,
    // or the distance rounds down to 0.
    if (arc.decel == 0) return -330;
    point = point_word(arc.pulses - arc.decel - offset);
  }
  if (int c = send_directions(card, {{axis1, kFollowsPath}, {axis2, kFollowsPath}}); c != kOk) return c;
  Words w;
  // This record uses all twelve words. At constant speed the point stays 0.
  w.p = {axis_code(axis1, axis2, kNoAxis), p.sv_reg, p.v_reg, p.acc_reg, direction, constant ? kConstantSpeed : 1u,
         word(cx), word(cy), word(ex), word(ey), point, option};
  return send(card, kArc, w, -147);
}

// ---------------------------------------------------------------- continuous interpolation

CTLIO_API int q5012_conti_interp_begin(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t v) {
  // Callers may say "no third axis" with 0 or 0xFF; both become the one marker that the checks and
  // send_directions know.
  const uint16_t third = (axis3 == 0 || axis3 == 0xFF) ? kNoAxis : axis3;
  if (int c = q5012_foundation_check(card, axis1, axis2, third); c != kOk) return c;
  if (!real_axes(axis1, axis2)) return -249;
  if (axis2 == third) return -251;
  if (((axis2 | third) & axis1) == axis1) return -250;
  if (v > 2000000) return -245;
  q5012_motion_profile p;
  if (int c = profile(card, axis1, Q5012_CONST_SPEED, 0, v, 0, 0, 0, 0, p); c != kOk) return c;
  if (int c = send_directions(card, {{axis1, kFollowsPath}, {axis2, kFollowsPath}, {third, kFollowsPath}}); c != kOk)
    return c;
  Words w;
  w.p[0] = axis_code(axis1, axis2, third);
  w.p[1] = p.v_reg;
  if (int c = send(card, kContiBegin, w, -148); c != kOk) return c;
  // The other axes run on the first one's path: their ranges widen by the
  // diagonal of the square and of the cube.
  const uint32_t range = Q5012_INFO[card].axis[axis_index(axis1)].range;
  // Done only once the driver has accepted the start. A first range of 8000 makes the second 11313
  // and the third 13856, with fractions cut off.
  int c = q5012_set_range(card, axis2, static_cast<uint32_t>(as_double(range * 1.414213)));
  if (c == kOk && third != kNoAxis) c = q5012_set_range(card, third, static_cast<uint32_t>(as_double(range * 1.73205)));
  // A failed range change must not leave the interpolation open. The caller gets the range error;
  // the result of the end call is dropped.
  if (c != kOk) q5012_conti_interp_end(card);
  return c;
}

CTLIO_API int q5012_conti_line2_move(int card, int32_t distance1, int32_t distance2, uint16_t flag) {
  // Only the card is checked, because the axes and the speed were fixed by
  // q5012_conti_interp_begin; the segment calls carry just geometry and the flag.
  if (int c = check_card(card); c != kOk) return c;
  if (flag > 1) return kBadFlag;
  Words w;
  w.p = {word(distance1), word(distance2), flag};
  return send(card, kContiLine2, w, -151);
}

CTLIO_API int q5012_conti_line3_move(int card, int32_t distance1, int32_t distance2, int32_t distance3, uint16_t flag) {
  if (int c = check_card(card); c != kOk) return c;
  if (flag > 1) return kBadFlag;
  Words w;
  w.p = {word(distance1), word(distance2), word(distance3), flag};
  return send(card, kContiLine3, w, -152);
}

CTLIO_API int q5012_conti_arc2_move(int card, uint16_t direction, int32_t cx, int32_t cy, int32_t ex, int32_t ey,
                                    uint16_t flag) {
  if (int c = check_card(card); c != kOk) return c;
  if (direction != kClockwise && direction != kCounterClockwise) return kBadArcDirection;
  if (flag > 1) return kBadFlag;
  Words w;
  w.p = {direction, word(cx), word(cy), word(ex), word(ey), flag};
  return send(card, kContiArc, w, -153);
}

CTLIO_API int q5012_conti_interp_next_ready(int card, uint8_t* ready) {
  if (int c = check_card(card); c != kOk) return c;
  if (!ready) return kBadPointer;
  Result<Words> r = request(card, kContiReady, Words{});
  // The order matters: the reply may be read only once the call is known to have succeeded.
  // `ready` is written on full success alone, so on an error the caller's value stays as it was.
  if (!r || r->status == 0) return -150;
  if (r->status != kSuccess) return q5012_kernel_error_transfer(r->status, r->p[0]);
  *ready = static_cast<uint8_t>(r->p[1]);
  return kOk;
}

CTLIO_API int q5012_conti_interp_end(int card) {
  if (int c = check_card(card); c != kOk) return c;
  Result<Words> r = request(card, kContiEnd, Words{});
  // examine reports a failed call as an error, so the words of `r` are read below only when they
  // exist.
  if (int c = examine(r, -149); c != kOk) return c;
  // The reply names up to two axes in P1 and P2, with their ranges in P3 and P4. If setting the
  // first range fails, the second is not attempted.
  const auto first = static_cast<uint16_t>(r->p[1]), second = static_cast<uint16_t>(r->p[2]);
  if (int c = q5012_set_range(card, first, r->p[3]); c != kOk) return c;
  if (second == 0 || r->p[4] == 0) return kOk;
  return q5012_set_range(card, second, r->p[4]);
}

// ---------------------------------------------------------------- on the fly

CTLIO_API int q5012_t_change_v(int card, uint16_t axis, uint32_t v, uint32_t acc, uint32_t dec) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  uint16_t vr = 0, ar = 0, dr = 0;
  if (speed_register(card, axis, v, vr) != kOk) return -245;
  // An acceleration or deceleration of 0 skips the conversion and is sent as register 0. The
  // separate codes tell the caller which of the three values was refused.
  if (acc != 0 && acc_register(card, axis, acc, ar) != kOk) return -233;
  if (dec != 0 && acc_register(card, axis, dec, dr) != kOk) return -234;
  Words w;
  w.p = {axis, vr, ar, dr};
  return send(card, kChangeSpeed, w, -154);
}

CTLIO_API int q5012_change_p(int card, uint16_t axis, int32_t target) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  Words w;
  w.p = {axis, word(target)};
  return send(card, kChangeTarget, w, -156);
}

CTLIO_API int q5012_t_set_avtri(int card, uint16_t axis, uint16_t mode) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (mode != 0 && mode != 8) return -229;
  Words w;
  w.p = {axis, mode};
  // Success here means that the driver call went through; the status in the reply is not examined.
  // q5012_set_mpg and q5012_stop_move do the same.
  return request(card, kTriangle, w) ? kOk : -155;
}

CTLIO_API int q5012_set_mpg(int card, uint16_t axis, uint16_t mode, uint32_t multiplier, uint32_t speed, uint32_t rate) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  uint16_t reg = 0;
  if (mode == 16 || mode == 24) {
    // The pulses the generator can ask for must stay within the drive speed.
    if (static_cast<uint64_t>(multiplier) * 2 * rate > speed) return -261;
    if (speed_register(card, axis, speed, reg) != kOk) return -261;
  } else if (mode != 0) {
    return -230;
  }
  Words w;
  w.p = {axis, mode, multiplier, reg};
  return request(card, kMpg, w) ? kOk : -134;
}

CTLIO_API int q5012_set_synch(int card, uint16_t axis, uint16_t enable, uint16_t targets, uint16_t factor,
                              uint16_t action, uint16_t action_option, uint16_t p6, int32_t value1, int32_t value2) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(35, enable, factor, action, action_option, p6); c != kOk) return c;
  if ((targets & axis) == axis || targets > 15) return -252;
  Words w;
  w.p[0] = axis;
  w.p[1] = enable;
  // With any other value of `enable`, the remaining words stay 0 and the request names only the
  // axis and the setting.
  if (enable == 1) {
    w.p[2] = relative_targets(axis, targets);
    w.p[3] = factor;
    w.p[4] = action;
    w.p[5] = action_option;
    // p6 and the two values are sent only if one of the low four bits of the factor is set;
    // otherwise they are dropped without an error.
    if ((factor & 0x0F) != 0) {
      w.p[6] = p6;
      w.p[7] = word(value1);
      w.p[8] = word(value2);
    }
  }
  return send(card, kSynch, w, -136);
}

// ---------------------------------------------------------------- home, stop, hold

CTLIO_API int q5012_home_start(int card, uint16_t axis, uint32_t sv, uint32_t acc, uint32_t dec, uint32_t v,
                               uint32_t home_speed, uint16_t option) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  if (int c = q5012_api_parameter_check(18, option, 0, 0, 0, 0); c != kOk) return c;
  q5012_motion_profile p;
  if (int c = profile(card, axis, Q5012_TRAPEZOID, sv, v, acc, dec, 0, 0, p); c != kOk) return c;
  uint16_t home = 0;
  // The profile check covers only sv and v, so the home speed is converted on its own and has its
  // own error code.
  if (speed_register(card, axis, home_speed, home) != kOk) return -232;
  Words w;
  w.status = kDriveStatus;
  // The order differs from the other moves: both acceleration registers come before the drive
  // speed.
  w.p = {axis, p.sv_reg, p.acc_reg, p.dec_reg, p.v_reg, home, option};
  // A failed result holds no record, so the driver's status must be caught here to tell the known
  // refusals from a plain call failure.
  Words left;
  Result<Words> r = request(card, kHomeStart, w, &left);
  if (!r) {
    switch (left.status) {
      case 0x8001: return -324;
      case 0x8002: return -325;
      case 0x801F: return -344;
      default: return -118;
    }
  }
  return examine(r, -118);
}

CTLIO_API int q5012_stop_move(int card, uint16_t axis, uint16_t command) {
  if (command != 38 && command != 39) return -210;
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  Words q;
  q.p[0] = axis;
  Result<Words> state = request(card, kMotionStatus, q);
  if (!state) return -125;
  // A low byte of 1 means that the axis is already at rest, so the call succeeds without sending a
  // stop. q5012_motion_done hands out the same byte as `done`.
  if ((state->p[0] & 0xFF) == 1) return kOk;
  Words w;
  w.p = {axis, command};
  return request(card, kStop, w) ? kOk : -129;
}

CTLIO_API int q5012_drv_hold(int card, uint16_t mask) { return drive_axes(card, mask, kDriveHold, -132); }

CTLIO_API int q5012_drv_start(int card, uint16_t mask) { return drive_axes(card, mask, kDriveStart, -131); }

CTLIO_API int q5012_motion_done(int card, uint16_t axis, uint8_t* done, uint16_t* value) {
  if (int c = q5012_foundation_check(card, axis, kNoAxis, kNoAxis); c != kOk) return c;
  // Both pointers are checked before the driver is asked, and both values are written only after
  // the request succeeds.
  if (!done || !value) return kBadPointer;
  Words w;
  w.p[0] = axis;
  Result<Words> r = request(card, kMotionStatus, w);
  if (!r) return -125;
  *done = static_cast<uint8_t>(r->p[0]);
  *value = static_cast<uint16_t>(r->p[1]);
  return kOk;
}

}  // extern "C"
