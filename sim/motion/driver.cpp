// sim/motion/driver.cpp: the motion card driver: discovery file, device
// nodes, request decoding and the per-axis kinematic model.
#include "sim/motion/driver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace ctlio::sim::motion {

// ---------------------------------------------------------------- drives

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Success is 0x8000, not 0. A refusal by the card also travels in the record's status word, while
// the ioctl itself returns 0.
constexpr uint16_t kOk = 0x8000;
constexpr uint16_t kBadAxis = 0x8001, kBadValue = 0x8002, kNoVexbus = 0x8003, kAxisRunning = 0x8004,
                   kBusy = 0x8005, kNoRun = 0x8006, kNoDirectionCheck = 0x800D;
constexpr double kPi = 3.14159265358979323846;

double now_seconds() { return static_cast<double>(World::get().clock().now().count()) / 1e6; }

// Accepts exactly one set bit. No bit or several bits give -1, which the single-axis commands in
// handle() answer with kBadAxis.
int one_axis(uint32_t mask) {
  switch (mask) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

// Serves speed and acceleration registers alike. Excluding 0 matters for the latter, because a
// drive takes an acceleration of 0 as "at once".
bool speed_ok(uint32_t reg) { return reg >= 1 && reg <= 8000; }

// Copies the bits, so 0xFFFFFFFF becomes -1.
int32_t as_signed(uint32_t w) {
  int32_t v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}

}  // namespace

// A drive along a path: speed profile, and each axis's displacement at a
// path position.
struct Card::Drive {
  double length = 0;              // pulses along the path (kInf: until stopped)
  double s0 = 0, v = 0, s1 = 0;   // start, drive and end speed, pulses/s
  double acc = 0, dec = 0;        // pulses/s^2 (0: at once)
  double start = std::nan("");    // seconds; NaN while held
  // A changed or stopping move becomes a new drive that keeps the axes' origins and the
  // displacement function. The pulses already done go into base, so the path goes on from the
  // point reached.
  double base = 0;                // path position this drive starts at
  std::function<double(int k, double s)> displacement;  // k: index among the axes
  std::vector<int> axes;

  // The plan: accelerate to vp, cruise, decelerate.
  double vp = 0, t1 = 0, t2 = 0, t3 = 0, sa = 0, sc = 0;

  // Must run before position(), speed() or duration() mean anything; start() calls it. It splits
  // the path into a ramp to vp (t1, sa), a cruise (t2, sc) and a ramp down to s1 (t3).
  void plan() {
    if (v <= 0) v = 1;
    if (s0 <= 0) s0 = std::min(v, 1.0);
    double a = acc > 0 ? acc : kInf, d = dec > 0 ? dec : kInf;
    vp = v;
    // Distance covered while the speed changes at a constant rate: from 100 to 1000 pulses/s at
    // 1000 pulses/s^2 takes (1000000 - 10000) / 2000 = 495 pulses. An infinite rate takes none.
    auto ramp = [](double from, double to, double rate) { return rate == kInf ? 0.0 : std::fabs(to * to - from * from) / (2 * rate); };
    if (length != kInf) {
      const double need = ramp(s0, vp, vp >= s0 ? a : d) + (vp > s1 ? ramp(vp, s1, d) : 0);
      if (need > length && a != kInf && d != kInf) {
        // The path is too short for the drive speed, so solve for the peak at which both ramps
        // just fill it. With s0 = s1 = 100, both rates 1000 and 90 pulses, peak2 is 100000 and vp
        // about 316; each ramp then takes 45 pulses.
        const double peak2 = (2 * a * d * length + d * s0 * s0 + a * s1 * s1) / (a + d);
        vp = std::max(std::sqrt(std::max(peak2, 0.0)), std::max(s1, 1.0));
        if (vp < s0) vp = s0;
      }
    }
    // A drive that begins faster than its drive speed, as after a change to a lower speed, slows
    // to vp at the deceleration rate.
    const double rate1 = vp >= s0 ? a : d;
    t1 = rate1 == kInf ? 0 : std::fabs(vp - s0) / rate1;
    sa = ramp(s0, vp, rate1);
    if (length == kInf) {
      // An endless drive has no end ramp, and its cruise time keeps duration() infinite.
      t2 = kInf;
      return;
    }
    const double sd = vp > s1 ? ramp(vp, s1, d) : 0;
    t3 = vp > s1 && d != kInf ? (vp - s1) / d : 0;
    sc = std::max(length - sa - sd, 0.0);
    t2 = sc / vp;
  }
  double duration() const { return t1 + t2 + t3; }
  bool held() const { return std::isnan(start); }
  bool finished(double now) const { return !held() && length != kInf && now - start >= duration(); }
  // Path position (from `base`) and speed after `t` seconds.
  double position(double t) const {
    if (t <= 0) return 0;
    // With acc or dec 0 the matching ramp time is 0, so the branch that would use the zero rate is
    // not reached.
    const double r1 = vp >= s0 ? acc : -dec;
    if (t < t1) return s0 * t + r1 * t * t / 2;
    if (t < t1 + t2) return sa + vp * (t - t1);
    if (t < duration()) {
      const double u = t - t1 - t2;
      // The cap keeps rounding in the ramp sums from carrying the position past the end of the
      // path.
      return std::min(sa + sc + vp * u - dec * u * u / 2, length);
    }
    return length;
  }
  double speed(double t) const {
    if (t <= 0) return s0;
    if (t < t1) return s0 + (vp >= s0 ? acc : -dec) * t;
    if (t < t1 + t2) return vp;
    if (t < duration()) return vp - dec * (t - t1 - t2);
    return 0;
  }
};

struct Card::Segment {
  std::shared_ptr<Drive> drive;
  double queued = 0;
};

Card::Card(uint16_t type) : type_(type) {}

std::optional<Record> Card::setting(int axis, unsigned command) const {
  auto it = axes_[axis].settings.find(command);
  if (it == axes_[axis].settings.end()) return std::nullopt;
  return it->second;
}

void Card::script_status(unsigned command, uint16_t status, uint32_t detail, int count) {
  faults_.push_back({command, count, false, 0, status, detail});
}

void Card::fail_calls(unsigned command, int count, int error, std::optional<uint16_t> status) {
  faults_.push_back({command, count, true, error, status, 0});
}

// Gives one shared drive to its axes, so a later change to it is seen by them together. The list
// passed in may belong to the drive being replaced; the caller must hold that drive until this
// returns.
void Card::start(std::shared_ptr<Drive> d, const std::vector<int>& axes) {
  d->axes = axes;
  d->plan();
  for (int a : axes) axes_[a].drive = d;
}

// Folds finished drives into the axes' positions, starts queued segments
// and applies the software limits.
void Card::settle() {
  const double now = now_seconds();
  // One pass can make work for the next: folding a finished drive frees the axes for a queued
  // segment, and that segment may itself be over already if the clock moved far. The loop ends
  // when a pass changes nothing, or after 1000 passes.
  for (int guard = 0; guard < 1000; ++guard) {
    bool changed = false;
    for (int a = 0; a < 4; ++a) {
      // A copy of the pointer, since the loop below resets the axes' own pointers while it still
      // reads the drive.
      auto d = axes_[a].drive;
      if (!d || !d->finished(now)) continue;
      for (size_t k = 0; k < d->axes.size(); ++k) {
        Axis& x = axes_[d->axes[k]];
        // The displacement is taken at the exact path end and rounded, so an idle axis rests on a
        // whole pulse and fractions do not add up over moves.
        x.origin += std::round(d->displacement(static_cast<int>(k), d->base + d->length));
        x.drive.reset();
      }
      changed = true;
    }
    // The queue is still served after command 0x30 has cleared the active flag, so segments
    // already queued are run to the end.
    if (conti_.active || !conti_.queue.empty()) {
      const int lead = conti_.axes[0];
      if (lead >= 0 && !axes_[lead].drive && !conti_.queue.empty()) {
        auto seg = conti_.queue.front();
        conti_.queue.pop_front();
        // Starts on the run's own time line, not at the moment of this call. If the last segment
        // ended at 2.0 s, one queued at 1.5 s starts at 2.0 s without a gap, and one queued at 2.3
        // s starts at 2.3 s.
        seg->drive->start = std::max(seg->queued, conti_end_);
        std::vector<int> run;
        for (int i : conti_.axes)
          if (i >= 0) run.push_back(i);
        start(seg->drive, run);
        // Must follow start(), which makes the plan that duration() adds up.
        conti_end_ = seg->drive->start + seg->drive->duration();
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (int a = 0; a < 4; ++a) {
    Axis& x = axes_[a];
    if (!x.soft_enabled || !x.drive) continue;
    const double p = position(a);
    if (p <= x.soft_plus && p >= x.soft_minus) continue;
    // The controller stops the whole drive at the limit.
    auto d = x.drive;
    for (int b : d->axes) {
      // The axis that crossed is set on its limit, since the crossing is noticed only at the next
      // settle() and the computed position may be well past it. The other axes of the drive stop
      // at their rounded positions of this moment.
      const double q = b == a ? (p > x.soft_plus ? x.soft_plus : x.soft_minus) : std::round(position(b));
      axes_[b].origin = q;
      axes_[b].drive.reset();
    }
    x.origin = p > x.soft_plus ? x.soft_plus : x.soft_minus;
    error_status[a] |= p > x.soft_plus ? 1 : 2;
  }
}

// Does not fold finished drives, so callers run settle() first. The origin stays where the move
// began, and the drive's displacement is added to it; a held drive adds nothing.
double Card::position(int axis) {
  const Axis& x = axes_[axis];
  if (!x.drive || x.drive->held()) return x.origin;
  const Drive& d = *x.drive;
  size_t k = 0;
  while (k < d.axes.size() && d.axes[k] != axis) ++k;
  return x.origin + d.displacement(static_cast<int>(k), d.base + d.position(now_seconds() - d.start));
}

int32_t Card::command_position(int axis) {
  settle();
  return static_cast<int32_t>(std::llround(position(axis)));
}

// The encoder has no motion of its own: it is the command position plus an offset that commands
// 0x12, 0x15 and 0x17 change.
int32_t Card::encoder_position(int axis) {
  settle();
  return static_cast<int32_t>(std::llround(position(axis) + axes_[axis].encoder_offset));
}

bool Card::running(int axis) {
  settle();
  return axes_[axis].drive != nullptr;
}

size_t Card::queued_segments() {
  settle();
  return conti_.queue.size();
}

// ---------------------------------------------------------------- commands

namespace {

// Decoded move words.
struct Profile {
  double sv, v, acc, dec;
};

}  // namespace

uint16_t Card::handle(unsigned cmd, Record& r) {
  // Brings the axes up to the present first, so that the idle checks below do not refuse a move
  // because of a drive that has already run out.
  settle();
  auto& p = r.p;
  const double now = now_seconds();
  const int axis = one_axis(p[0]);
  auto mult = [&](int a) { return multiplier(a); };
  auto speed = [&](int a, uint32_t reg) { return reg * mult(a); };
  // At multiplier 10, register value 80 means 800 pulses/s as a speed and 80 * 125 * 10 = 100000
  // pulses/s^2 as an acceleration.
  auto accel = [&](int a, uint32_t reg) { return reg * 125.0 * mult(a); };
  // The S-curve phase played as its average acceleration.
  auto jerk_acc = [&](int a, double dv, uint32_t reg) {
    // An S-shaped rise by dv peaks at sqrt(dv * jerk), and its average is half of that. With
    // multiplier 1, register 625 and dv 1000, the jerk is 100000, the peak 10000 and the result
    // 5000. The floor of 1 for dv keeps the result above 0, which would mean "at once".
    const double jerk = 62500000.0 * mult(a) / reg;
    return std::sqrt(std::max(dv, 1.0) * jerk) / 2;
  };
  auto idle = [&](int a) { return !axes_[a].drive; };
  auto ranges = [&] {
    for (int i = 0; i < 4; ++i) p[i] = reported_ranges ? (*reported_ranges)[i] : axes_[i].range;
  };
  auto keep = [&] {
    if (axis < 0) return kBadAxis;
    // Stores the whole record under its command number, where setting() finds it; a repeated
    // command replaces the earlier record.
    axes_[axis].settings[cmd] = r;
    return kOk;
  };
  // A single-axis drive of `distance` pulses (kInf: until stopped).
  auto single = [&](double distance, double dir, Profile f, bool wait) -> uint16_t {
    auto d = std::make_shared<Drive>();
    d->length = distance;
    d->s0 = f.sv;
    d->v = f.v;
    d->s1 = f.sv;
    d->acc = f.acc;
    d->dec = f.dec;
    d->displacement = [dir](int, double s) { return dir * s; };
    // A NaN start keeps the drive on the axis, which counts as running, but without motion until
    // command 0x1F gives it a start time.
    d->start = (wait || axes_[axis].held) ? std::nan("") : now;
    start(d, {axis});
    return kOk;
  };
  // The interpolated move's axes from its axis code; empty when they repeat.
  auto code_axes = [&](int n) {
    std::vector<int> a;
    // Two bits per axis, lowest first: code 0x24 for three axes gives 0, 1, 2. Code 0x05 for two
    // axes names axis 1 twice and gives an empty list.
    for (int i = 0; i < n; ++i) a.push_back(static_cast<int>((p[0] >> (2 * i)) & 3));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (a[i] == a[j]) return std::vector<int>{};
    return a;
  };
  // The direction check the move consumes: exactly its axes, matching bytes.
  auto checked = [&](const std::vector<int>& a, const std::vector<uint8_t>& bytes) {
    uint32_t mask = 0;
    for (int i : a) mask |= 1u << i;
    bool ok = mask == check_mask_;
    for (size_t i = 0; ok && i < a.size(); ++i) ok = check_bytes_[a[i]] == bytes[i];
    // The check is used up whether it matched or not, so the next move needs a new command 0x38.
    check_mask_ = 0;
    return ok;
  };
  // The direction byte a line must have announced: 1 for plus, 0 for minus, 0xFF for an axis that
  // does not move.
  auto sign_byte = [](int32_t d) -> uint8_t { return d > 0 ? 1 : d == 0 ? 0xFF : 0; };
  auto line = [&](const std::vector<int>& a, const std::vector<double>& dist, Profile f) {
    double len2 = 0;
    for (double d : dist) len2 += d * d;
    auto d = std::make_shared<Drive>();
    d->length = std::sqrt(len2);
    d->s0 = f.sv;
    d->v = f.v;
    d->s1 = f.sv;
    d->acc = f.acc;
    d->dec = f.dec;
    const double len = d->length;
    // Axes share the path in proportion: distances 300 and 400 make a path of 500, and at 250 the
    // axes are at 150 and 200. From the path's end on, the exact distances are returned, which
    // also covers a path of length 0.
    d->displacement = [dist, len](int k, double s) { return s >= len ? dist[k] : len == 0 ? 0 : dist[k] * s / len; };
    bool held = false;
    for (int i : a) held = held || axes_[i].held;
    d->start = held ? std::nan("") : now;
    return d;
  };
  // Centre and end are relative to the start point, so the start's angle is that of (-cx, -cy).
  // Counter-clockwise with centre (100, 0) and end (100, -100) sweeps a quarter turn, about 157
  // pulses; clockwise the difference is negative, and one full turn is added to give three
  // quarters.
  auto arc = [&](bool ccw, double cx, double cy, double ex, double ey) {
    const double r = std::hypot(cx, cy);
    const double ts = std::atan2(-cy, -cx), te = std::atan2(ey - cy, ex - cx);
    double sweep = ccw ? te - ts : ts - te;
    while (sweep <= 1e-12) sweep += 2 * kPi;
    // An end equal to the start means a full circle, not an empty move.
    if (ex == 0 && ey == 0) sweep = 2 * kPi;
    auto d = std::make_shared<Drive>();
    d->length = r * sweep;
    const double len = d->length, dirn = ccw ? 1 : -1;
    d->displacement = [=](int k, double s) {
      // The radius comes from the start point alone, so the programmed end is returned at the end
      // of the path even if it lies slightly off the circle.
      if (s >= len) return k == 0 ? ex : ey;
      const double t = ts + dirn * (r == 0 ? 0 : s / r);
      return k == 0 ? cx + r * std::cos(t) : cy + r * std::sin(t);
    };
    return d;
  };
  auto all_idle = [&](const std::vector<int>& a) {
    for (int i : a)
      if (!idle(i)) return false;
    return true;
  };

  switch (cmd) {
    case 0x02:  // open
    case 0x04:  // reset
      if (cmd == 0x04) {
        // Drops drives, held flags, positions and kept settings together. The interpolation queue
        // goes with them, as its segments refer to the axes.
        for (auto& x : axes_) x = Axis{};
        conti_ = Conti{};
        check_mask_ = 0;
      }
      ranges();
      p[4] = type_;
      return kOk;
    case 0x03: {  // set range
      if (axis < 0) return kBadAxis;
      if (p[1] < 16000 || p[1] > 8000000) return kBadValue;
      if (!idle(axis)) return kAxisRunning;
      axes_[axis].range = p[1];
      return kOk;
    }
    case 0x05:
      if ((p[1] & ~0x1C0u) != 0) return kBadValue;
      return keep();
    case 0x06:
      if (p[1] != 0 && p[1] != 0x200 && p[1] != 0x400 && p[1] != 0x800) return kBadValue;
      return keep();
    case 0x07: case 0x08: case 0x09: case 0x0E: case 0x10: case 0x21: case 0x22: case 0x23: case 0x24: case 0x36:
      return keep();
    case 0x0B:  // servo on: the axis's output bit in its nibble
      if (axis < 0) return kBadAxis;
      // Each axis has its own four bits and uses the second of them: axis 0 is 0x2, axis 2 is
      // 0x200.
      axes_[axis].servo = (p[1] >> (4 * axis)) & 0x2;
      if (p[1] & ~(0x2u << (4 * axis))) return kBadValue;
      return keep();
    case 0x0F:
      if (axis < 0) return kBadAxis;
      axes_[axis].soft_enabled = p[1] == 3;
      axes_[axis].soft_plus = as_signed(p[3]);
      axes_[axis].soft_minus = as_signed(p[4]);
      return keep();
    case 0x0A:  // output 1
      if (axis < 0) return kBadAxis;
      p[0] = axes_[axis].servo ? 0x02 : 0;
      return kOk;
    case 0x0D:
      if (axis < 0) return kBadAxis;
      p[0] = in3[axis];
      return kOk;
    case 0x13:
      if (axis < 0) return kBadAxis;
      p[0] = mdi[axis];
      return kOk;
    case 0x14:
      if (axis < 0) return kBadAxis;
      p[0] = error_status[axis];
      return kOk;
    case 0x25:
      if (axis < 0) return kBadAxis;
      p[0] = int_status[axis];
      return kOk;
    case 0x1C:
      if (axis < 0) return kBadAxis;
      p[0] = latch[axis];
      return kOk;
    case 0x15:
    case 0x17: {
      if (axis < 0) return kBadAxis;
      const double cur = position(axis);
      if (cmd == 0x15) {
        // The drive goes on from the new count.
        axes_[axis].origin += as_signed(p[1]) - std::round(cur);
        axes_[axis].encoder_offset -= as_signed(p[1]) - std::round(cur);
      } else {
        // Only the encoder changes here: setting it to 20 at position 500 gives offset -480.
        axes_[axis].encoder_offset = as_signed(p[1]) - std::round(cur);
      }
      return kOk;
    }
    case 0x16:
      if (axis < 0) return kBadAxis;
      p[0] = static_cast<uint32_t>(static_cast<int32_t>(std::llround(position(axis))));
      return kOk;
    case 0x18:
      if (axis < 0) return kBadAxis;
      p[0] = static_cast<uint32_t>(static_cast<int32_t>(std::llround(position(axis) + axes_[axis].encoder_offset)));
      return kOk;
    case 0x19: {  // motion status: 1 stopped; P1 bit 0 driving, 1 accelerating, 2 decelerating, 4 held
      if (axis < 0) return kBadAxis;
      const auto& d = axes_[axis].drive;
      p[0] = d ? 0 : 1;
      p[1] = 0;
      if (d && d->held()) p[1] = 0x10;
      else if (d) {
        const double t = now - d->start;
        p[1] = 1 | (t < d->t1 ? 2 : 0) | (t >= d->t1 + d->t2 ? 4 : 0);
      }
      return kOk;
    }
    case 0x1A: {
      if (axis < 0) return kBadAxis;
      const auto& d = axes_[axis].drive;
      const double u = d && !d->held() ? d->speed(now - d->start) : 0;
      // Back to register units, the inverse of speed(). For an interpolated move this is the speed
      // along the path, not that of the one axis.
      p[0] = static_cast<uint32_t>(std::llround(u / mult(axis)));
      return kOk;
    }
    case 0x1B:
      if (axis < 0) return kBadAxis;
      // Returns the register value stored by the last velocity or trapezoid command, not an
      // acceleration computed from the drive.
      p[0] = axes_[axis].acc_reg;
      return kOk;
    case 0x1D: {  // stop: 38 decelerating, 39 at once
      if (axis < 0) return kBadAxis;
      if (p[1] != 38 && p[1] != 39) return kBadValue;
      auto d = axes_[axis].drive;
      if (!d) return kOk;
      const double t = d->held() ? 0 : now - d->start;
      const double s = d->position(t), u = d->speed(t);
      // Stops on the spot when asked to, when nothing moves yet, when there is no deceleration
      // rate, or when the speed is already down to the end speed. Either way the stop takes in the
      // other axes of an interpolated move.
      if (p[1] == 39 || d->held() || d->dec <= 0 || u <= d->s1) {
        for (int b : d->axes) {
          axes_[b].origin = std::round(position(b));
          axes_[b].drive.reset();
        }
        return kOk;
      }
      auto n = std::make_shared<Drive>(*d);
      n->base = d->base + s;
      // Start and drive speed are both the present speed, so the plan has no first ramp and goes
      // straight to slowing down.
      n->s0 = n->v = u;
      n->acc = d->dec;
      // From 1000 down to 200 pulses/s at 1000 pulses/s^2 takes (1000000 - 40000) / 2000 = 480
      // pulses. If less than that is left, the move ends at its target.
      n->length = std::min((u * u - d->s1 * d->s1) / (2 * d->dec), d->length - s);
      n->start = now;
      start(n, d->axes);
      return kOk;
    }
    case 0x1F:
    case 0x20:  // start / hold the drives of the axes in P0
      if (p[0] > 15) return kBadAxis;
      for (int a = 0; a < 4; ++a) {
        if (!(p[0] & (1u << a))) continue;
        // Holding sets a flag that single moves and lines read when they are made; a drive already
        // under way goes on. An interpolated drive is shared, so releasing one of its axes starts
        // the whole move.
        axes_[a].held = cmd == 0x20;
        if (cmd == 0x1F && axes_[a].drive && axes_[a].drive->held()) axes_[a].drive->start = now;
      }
      return kOk;
    case 0x12: {  // home: back to 0 on the profile, then both counters 0
      if (axis < 0) return kBadAxis;
      if (!idle(axis)) return kBusy;
      if (!speed_ok(p[1]) || !speed_ok(p[4]) || !speed_ok(p[2]) || !speed_ok(p[3]) || !speed_ok(p[5])) return kBadValue;
      const double here = position(axis);
      axes_[axis].encoder_offset = 0;  // the encoder reads 0 at home too
      return single(std::fabs(here), here > 0 ? -1 : 1,
                    {speed(axis, p[1]), speed(axis, p[4]), accel(axis, p[2]), accel(axis, p[3])}, false);
    }
    case 0x26: {  // velocity
      if (axis < 0) return kBadAxis;
      if (!idle(axis)) return kBusy;
      if (!speed_ok(p[1]) || !speed_ok(p[2]) || !speed_ok(p[3]) || p[4] > 1) return kBadValue;
      axes_[axis].acc_reg = static_cast<uint16_t>(p[3]);
      return single(kInf, p[4] == 1 ? 1 : -1,
                    {speed(axis, p[1]), speed(axis, p[2]), accel(axis, p[3]), accel(axis, p[3])}, false);
    }
    case 0x27: {  // constant speed
      if (axis < 0) return kBadAxis;
      if (!idle(axis)) return kBusy;
      if (!speed_ok(p[1]) || p[2] != 0x1000 || p[4] > 1) return kBadValue;
      const double v = speed(axis, p[1]);
      // Start, drive and end speed are equal and the rates 0, so the plan is cruise alone.
      return single(p[3], p[4] == 1 ? 1 : -1, {v, v, 0, 0}, false);
    }
    case 0x28: {  // trapezoid
      if (axis < 0) return kBadAxis;
      if (!idle(axis)) return kBusy;
      if (!speed_ok(p[1]) || !speed_ok(p[2]) || !speed_ok(p[3]) || !speed_ok(p[4])) return kBadValue;
      // P5 = 0 is the symmetric form and needs equal rates, 2 allows different ones. P7 gives the
      // direction; 252 goes the plus way and waits for command 0x1F.
      if ((p[5] != 0 && p[5] != 2) || (p[5] == 0 && p[3] != p[4]) || (p[7] > 1 && p[7] != 252)) return kBadValue;
      axes_[axis].acc_reg = static_cast<uint16_t>(p[3]);
      return single(p[6], p[7] == 0 ? -1 : 1,
                    {speed(axis, p[1]), speed(axis, p[2]), accel(axis, p[3]), accel(axis, p[4])}, p[7] == 252);
    }
    case 0x29: {  // S-curve
      if (axis < 0) return kBadAxis;
      if (!idle(axis)) return kBusy;
      if (!speed_ok(p[1]) || !speed_ok(p[2]) || p[3] == 0 || p[3] > 65535 || p[4] > 65535) return kBadValue;
      if ((p[5] != 4 && p[5] != 7) || (p[7] > 1 && p[7] != 252)) return kBadValue;
      const double sv = speed(axis, p[1]), v = speed(axis, p[2]);
      // A second jerk register of 0 means the same ramp down as up.
      const double a = jerk_acc(axis, v - sv, p[3]), d = p[4] ? jerk_acc(axis, v - sv, p[4]) : a;
      return single(p[6], p[7] == 0 ? -1 : 1, {sv, v, a, d}, p[7] == 252);
    }
    case 0x2A: case 0x2B: case 0x2C: case 0x2D: {  // lines
      const int n = (cmd == 0x2B || cmd == 0x2D) ? 3 : 2;
      const bool s_curve = cmd >= 0x2C;
      const std::vector<int> a = code_axes(n);
      if (a.empty()) return kBadAxis;
      std::vector<double> dist;
      std::vector<uint8_t> bytes;
      for (int i = 0; i < n; ++i) {
        dist.push_back(as_signed(p[6 + i]));
        bytes.push_back(sign_byte(as_signed(p[6 + i])));
      }
      // Comes before the idle check, so a move answered with kBusy has used up its direction check
      // too.
      if (!checked(a, bytes)) return kNoDirectionCheck;
      if (!all_idle(a)) return kBusy;
      if (p[7 + n] != 0) return kBadValue;  // option
      // The first axis in the code sets the units: its multiplier turns the registers into speeds
      // along the path.
      const int lead = a[0];
      Profile f{};
      if (!s_curve) {
        if (p[5] == 0x1000) {
          if (!speed_ok(p[2])) return kBadValue;
          f = {speed(lead, p[2]), speed(lead, p[2]), 0, 0};
        } else {
          if (!speed_ok(p[1]) || !speed_ok(p[2]) || !speed_ok(p[3]) || !speed_ok(p[4])) return kBadValue;
          if ((p[5] != 0 && p[5] != 2) || (p[5] == 0 && p[3] != p[4])) return kBadValue;
          f = {speed(lead, p[1]), speed(lead, p[2]), accel(lead, p[3]), accel(lead, p[4])};
        }
      } else {
        if (!speed_ok(p[1]) || !speed_ok(p[2]) || p[3] == 0 || p[3] > 65535 || (p[5] != 4 && p[5] != 7))
          return kBadValue;
        const double sv = speed(lead, p[1]), v = speed(lead, p[2]);
        const double ja = jerk_acc(lead, v - sv, p[3]);
        f = {sv, v, ja, p[4] ? jerk_acc(lead, v - sv, p[4]) : ja};
      }
      start(line(a, dist, f), a);
      return kOk;
    }
    case 0x2E: {  // arc
      const std::vector<int> a = code_axes(2);
      if (a.empty()) return kBadAxis;
      if (!checked(a, {0xFE, 0xFE})) return kNoDirectionCheck;
      if (!all_idle(a)) return kBusy;
      if ((p[4] != 50 && p[4] != 51) || (p[5] != 0x1000 && p[5] != 1) || p[11] != 0) return kBadValue;
      if (!speed_ok(p[2]) || (p[5] == 1 && (!speed_ok(p[1]) || !speed_ok(p[3])))) return kBadValue;
      auto d = arc(p[4] == 51, as_signed(p[6]), as_signed(p[7]), as_signed(p[8]), as_signed(p[9]));
      const int lead = a[0];
      d->v = speed(lead, p[2]);
      // P5 = 1 ramps at one rate for both ends; 0x1000 runs the whole arc at the drive speed.
      d->s0 = d->s1 = p[5] == 1 ? speed(lead, p[1]) : d->v;
      d->acc = d->dec = p[5] == 1 ? accel(lead, p[3]) : 0;
      d->start = now;
      start(d, a);
      return kOk;
    }
    case 0x38: {  // axes direction check
      if (p[0] == 0 || p[0] > 15) return kBadAxis;
      for (int i = 0; i < 4; ++i) {
        if (!(p[0] & (1u << i))) continue;
        const uint32_t b = p[1 + i];
        if (b != 0 && b != 1 && b != 0xFF && b != 0xFE) return kBadValue;
        check_bytes_[i] = static_cast<uint8_t>(b);
      }
      // Set after the bytes have passed, since the mask is what makes the check count for the next
      // move.
      check_mask_ = p[0];
      return kOk;
    }
    case 0x2F: {  // continuous interpolation begins
      // Two or three axes: the direction check before names them.
      std::vector<int> a = code_axes(2);
      if (a.empty()) return kBadAxis;
      const int third = static_cast<int>((p[0] >> 4) & 3);
      // The code always has bits for a third axis, so the direction check decides. Code 0x24 with
      // check mask 7 runs axes 0, 1 and 2, with mask 3 just 0 and 1. The mask must be read here,
      // before checked() clears it.
      if (third != a[0] && third != a[1] && (check_mask_ & (1u << third))) a.push_back(third);
      std::vector<uint8_t> bytes(a.size(), 0xFE);
      if (!checked(a, bytes)) return kNoDirectionCheck;
      if (!all_idle(a) || conti_.active) return kBusy;
      if (!speed_ok(p[1])) return kBadValue;
      conti_ = Conti{};
      conti_.active = true;
      for (size_t i = 0; i < a.size(); ++i) {
        conti_.axes[i] = a[i];
        // Kept for command 0x30, which hands back the ranges of the second and third axis as they
        // were at this point.
        conti_.saved[i] = axes_[a[i]].range;
      }
      conti_.speed = speed(a[0], p[1]);
      conti_end_ = now;
      return kOk;
    }
    case 0x32: case 0x33: case 0x34: {  // segments
      if (!conti_.active) return kNoRun;
      const bool three = conti_.axes[2] >= 0;
      // Command 0x33 goes with a three-axis run, 0x32 and 0x34 with a two-axis run; a mix is
      // refused.
      if ((cmd == 0x33) != three) return kBadAxis;
      std::shared_ptr<Drive> d;
      if (cmd == 0x34) {
        if (p[0] != 50 && p[0] != 51) return kBadValue;
        if (p[5] > 1) return kBadValue;
        d = arc(p[0] == 51, as_signed(p[1]), as_signed(p[2]), as_signed(p[3]), as_signed(p[4]));
      } else {
        const int n = cmd == 0x33 ? 3 : 2;
        if (p[n] > 1) return kBadValue;
        std::vector<double> dist;
        for (int i = 0; i < n; ++i) dist.push_back(as_signed(p[i]));
        // No axes are passed, so held flags play no part; start() assigns the run's axes once the
        // segment leaves the queue.
        d = line({}, dist, {0, 0, 0, 0});
      }
      // Equal speeds and zero rates let segments join without slowing down.
      d->s0 = d->v = d->s1 = conti_.speed;
      d->acc = d->dec = 0;
      d->start = now;
      // Only queued here; the next settle() starts it. The queue time goes along so that the wait
      // for that call does not delay the motion.
      conti_.queue.push_back(std::make_shared<Segment>(Segment{d, now}));
      return kOk;
    }
    case 0x31:  // ready for the next segment: room for two
      if (!conti_.active) return kNoRun;
      // The segment being driven has left the queue and is not counted, so two more can wait
      // behind it.
      p[1] = conti_.queue.size() < 2 ? 1 : 0;
      return kOk;
    case 0x30: {  // continuous interpolation ends: the ranges before the run
      if (!conti_.active) return kNoRun;
      conti_.active = false;
      // The second and third axis are reported as bit masks, axis 2 as 4, and a missing third axis
      // as 0.
      p[1] = conti_.axes[1] >= 0 ? 1u << conti_.axes[1] : 0;
      p[2] = conti_.axes[2] >= 0 ? 1u << conti_.axes[2] : 0;
      p[3] = conti_.saved[1];
      p[4] = conti_.axes[2] >= 0 ? conti_.saved[2] : 0;
      return kOk;
    }
    case 0x35: {  // change speed
      if (axis < 0) return kBadAxis;
      if (!speed_ok(p[1]) || p[2] > 8000 || p[3] > 8000) return kBadValue;
      auto d = axes_[axis].drive;
      if (!d) return kOk;
      const double t = d->held() ? 0 : now - d->start;
      auto n = std::make_shared<Drive>(*d);
      // At 300 of 1000 pulses the new drive gets base 300 and length 700, and starts at the speed
      // just reached. A held drive keeps its start speed and its NaN start, so it goes on waiting.
      n->base = d->base + d->position(t);
      n->s0 = d->held() ? d->s0 : d->speed(t);
      n->v = speed(axis, p[1]);
      // A zero acceleration or deceleration register leaves that rate as it was.
      if (p[2]) n->acc = accel(axis, p[2]);
      if (p[3]) n->dec = accel(axis, p[3]);
      if (d->length != kInf) n->length = d->length - d->position(t);
      n->start = d->held() ? d->start : now;
      start(n, d->axes);
      return kOk;
    }
    case 0x37: {  // change target: the move's new distance from where it began
      if (axis < 0) return kBadAxis;
      auto d = axes_[axis].drive;
      // Interpolated and endless drives are left as they are, and the command still succeeds.
      if (!d || d->axes.size() != 1 || d->length == kInf) return kOk;
      const double t = d->held() ? 0 : now - d->start;
      const double done = d->base + d->position(t);
      auto n = std::make_shared<Drive>(*d);
      n->base = done;
      n->s0 = d->held() ? d->s0 : d->speed(t);
      // The sign of the new distance is ignored and the direction kept. With 400 pulses done, a
      // new distance of 600 leaves 200; 300 leaves 0, so the axis goes no further than 400 and
      // does not turn back.
      n->length = std::max(std::fabs(static_cast<double>(as_signed(p[1]))) - done, 0.0);
      n->start = d->held() ? d->start : now;
      start(n, d->axes);
      return kOk;
    }
    case 0x3A:
      if (type_ != kTypeVexbus) return kNoVexbus;
      // Indices 0 to 7 are the outputs, 8 to 15 the inputs read by command 0x3B.
      if (p[0] > 7) return kBadValue;
      vexbus_out[p[0]] = static_cast<uint16_t>(p[1]);
      return kOk;
    case 0x3B:
      if (type_ != kTypeVexbus) return kNoVexbus;
      if (p[0] < 8 || p[0] > 15 || p[1] != 1) return kBadValue;
      p[0] = vexbus_in[p[0]];
      return kOk;
    default:
      return kBadValue;
  }
}

// ---------------------------------------------------------------- driver

namespace {

constexpr unsigned kCommands[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F,
                                  0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
                                  0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B,
                                  0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                  0x3A, 0x3B};

bool known(unsigned long code, unsigned& command) {
  if ((code & ~0xFFul) != kRequestBase) return false;
  command = static_cast<unsigned>(code & 0xFF);
  for (unsigned c : kCommands)
    if (c == command) return true;
  return false;
}

// The record is 50 bytes: a 16-bit status, then twelve 32-bit words from offset 2, low byte first.
// Reading byte by byte copes with words that are not aligned.
Record decode(const uint8_t* b) {
  Record r;
  r.status = static_cast<uint16_t>(b[0] | b[1] << 8);
  for (int k = 0; k < 12; ++k) {
    const uint8_t* w = b + 2 + 4 * k;
    r.p[k] = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 | static_cast<uint32_t>(w[2]) << 16 |
             static_cast<uint32_t>(w[3]) << 24;
  }
  return r;
}

void encode(const Record& r, uint8_t* b) {
  b[0] = static_cast<uint8_t>(r.status);
  b[1] = static_cast<uint8_t>(r.status >> 8);
  for (int k = 0; k < 12; ++k)
    for (int i = 0; i < 4; ++i) b[2 + 4 * k + i] = static_cast<uint8_t>(r.p[k] >> (8 * i));
}

class CardNode : public Node {
 public:
  explicit CardNode(int card) : card_(card) {}
  // Passes the card's number, not a pointer, so the card is looked up at each call and a node left
  // open after install() gets ENODEV.
  int ioctl(unsigned long request, void* arg) override { return Driver::get().request(card_, request, arg); }

 private:
  int card_;
};

class ProcNode : public Node {
 public:
  explicit ProcNode(std::string text) : text_(std::move(text)) {}
  ssize_t read(void* buf, size_t len) override {
    // Reads continue where the last one stopped and return 0 at the end of the text.
    const size_t n = std::min(len, text_.size() - at_);
    std::memcpy(buf, text_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

}  // namespace

Driver& Driver::get() {
  static Driver* d = new Driver();  // never destroyed: nodes may close at exit
  return *d;
}

Card& Driver::add_card(int number, uint16_t type) {
  loaded = true;
  // The number wraps to 0 to 7, so 9 means card 1; a card already there is replaced.
  auto& c = cards_[number & 7];
  c = std::make_unique<Card>(type);
  return *c;
}

Card* Driver::card(int number) {
  auto it = cards_.find(number);
  return it == cards_.end() ? nullptr : it->second.get();
}

std::vector<unsigned> Driver::commands() const {
  std::vector<unsigned> c;
  for (const auto& l : log_) c.push_back(l.command);
  return c;
}

void Driver::install(World& world) {
  cards_.clear();
  log_.clear();
  loaded = false;
  proc_text.reset();
  proc_reads = 0;
  world.add_node("/proc/q5012", [this](const std::string&, int) {
    Opened o;
    if (!loaded) {
      o.error = ENOENT;
      return o;
    }
    ++proc_reads;
    std::string text = "{";
    for (int k = 0; k < 8; ++k) {
      char t[16];
      // One hexadecimal type per slot, 0 for an empty one. The count() test comes first because
      // indexing the map would add an empty entry for a missing card.
      std::snprintf(t, sizeof t, "%s%x", k ? ", " : "", cards_.count(k) ? cards_[k]->type() : 0);
      text += t;
    }
    text += "}\n";
    o.node = std::make_unique<ProcNode>(proc_text ? *proc_text : text);
    return o;
  });
  for (int k = 0; k < 8; ++k) {
    world.add_node("/dev/q5012W" + std::to_string(k), [this, k](const std::string&, int) {
      Opened o;
      Card* c = loaded ? card(k) : nullptr;
      if (!c) o.error = ENOENT;
      else if (c->fail_open) o.error = EIO;
      else {
        ++c->opens;
        o.node = std::make_unique<CardNode>(k);
      }
      return o;
    });
  }
}

int Driver::request(int number, unsigned long code, void* arg) {
  Logged l{number, code, static_cast<unsigned>(code - kRequestBase), {}, {}, 0, 0};
  unsigned command = 0;
  Card* c = card(number);
  // Refused requests are logged as well, with the errno the caller gets.
  auto refuse = [&](int err) {
    l.result = -1;
    l.error = err;
    log_.push_back(l);
    errno = err;
    return -1;
  };
  if (!known(code, command)) return refuse(ENOTTY);
  if (!arg) return refuse(EFAULT);
  if (!c) return refuse(ENODEV);
  auto* bytes = static_cast<uint8_t*>(arg);
  l.in = decode(bytes);
  Record r = l.in;
  // The first fault that matches is used, in the order they were set up; command 0 matches any
  // command. The card does not run the request in that case.
  for (auto it = c->faults_.begin(); it != c->faults_.end(); ++it) {
    if (it->command != 0 && it->command != command) continue;
    // Copied before the erase below, which ends the life of the list entry.
    Card::Fault f = *it;
    // A positive count is used up one request at a time; 0 or a negative count stays in force.
    if (it->count > 0 && --it->count == 0) c->faults_.erase(it);
    if (f.fail) {
      if (f.status) r.status = *f.status;
      // The record goes back to the caller even though the ioctl fails, with the scripted status
      // if there is one.
      encode(r, bytes);
      l.out = r;
      return refuse(f.error);
    }
    r.status = *f.status;
    r.p[0] = f.detail;
    encode(r, bytes);
    l.out = r;
    log_.push_back(l);
    return 0;
  }
  const uint16_t status = c->handle(command, r);
  bool leave = false;
  for (unsigned s : c->leave_status_) leave = leave || s == command;
  // For the commands listed in leave_status_ the caller finds the status it sent, although the
  // command has run.
  r.status = leave ? l.in.status : status;
  encode(r, bytes);
  l.out = r;
  log_.push_back(l);
  return 0;
}

// The card's face on the backplane: register 0 reads its type letter.
namespace {
// These entries give the backplane module; the card behind the device nodes is made by add_card().
const ModelRegistrar plain("5012", [](std::string_view) { return module_with_id(kTypePlain); });
const ModelRegistrar vexbus("5012F", [](std::string_view) { return module_with_id(kTypeVexbus); });
}  // namespace

}  // namespace ctlio::sim::motion
