// motion/stepper.cpp: the two-axis stepper interpolation module.
//
// Commands go to the module as frames through its command FIFO, one byte
// per register write, each byte after the status shows room. Lines,
// circles and arcs are computed here: a job plans the steps of each
// interpolation cycle along the path, splits them over the axes and feeds
// one pulse command per cycle while the FIFO has room; each call of the
// feeder continues where the last one stopped.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "ctlio/stepper.h"
#include "motion/stepper_math.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

namespace ctlio::motion {
namespace {

using namespace std::chrono_literals;

// Registers.
constexpr uint32_t kId = 0, kFifo = 1, kStatus = 1, kFifoReset = 2, kAxes = 2;
constexpr uint8_t kModuleId = 14;
// Register 1 status bits; register 2 axis bits.
constexpr uint8_t kBusy = 0x20, kRoom = 0x40, kInterpolating = 0x80;
constexpr uint8_t kXRunning = 0x40, kYRunning = 0x80;

// Commands.
enum : uint8_t {
  kCmdNone = 0, kCmdLowHome = 1, kCmdHighHome = 2, kCmdSlowHome = 3, kCmdLowPulses = 4, kCmdHighPulses = 5,
  kCmdLowRun = 6, kCmdHighRun = 7, kCmdSpeedRun = 8, kCmdSlowDown = 9, kCmdSlowStop = 10, kCmdPulse = 16,
  kCmdLine = 17, kCmdReset = 48, kCmdStopAxis = 49, kCmdStopAll = 50, kCmdSetVar = 32, kCmdDefDir = 33,
  kCmdMode = 34, kCmdServo = 35, kCmdNc = 37,
};

constexpr int kOk = 0, kFailed = -1, kBadArgument = -2;
constexpr int kCards = 20;
constexpr int32_t kMaxSpeed = 2047;      // a speed field of the frames
constexpr int32_t kMaxPulse = 2047;      // a pulse command's steps per axis
constexpr int64_t kMaxStep = 2040;       // the steps a job makes per cycle at most
constexpr int32_t kMaxLine = 0x7FFFF;    // the module's own line
constexpr uint8_t kLastWorkNo = 80;

constexpr std::chrono::microseconds kRoomPoll = 100us, kRoomTimeout = 1s, kLateByte = 5us;
constexpr std::chrono::microseconds kStopGap = 10us, kAxisPoll = 1ms, kAxisTimeout = 60s;

// Constants of the paths, as the module's makers wrote them.
constexpr double kTurn = 6.283185308, kHalfTurn = 3.141592654, kQuarterTurn = 1.570796327;

struct Card {
  uint32_t base = 0;
  bool registered = false;
  uint8_t dda_cycle = 0, acc_dec = 0;
  int32_t low_speed = 0, high_speed = 0;
};

enum class Kind : uint8_t { None = 0, Line = 2, Circle = 3, Arc = 4 };

struct Job {
  Kind kind = Kind::None;
  uint8_t slot = 0;
  int32_t p1 = 0, p2 = 0, p3 = 0;
  uint8_t direction = 0;
  int32_t speed = 0;
  bool constant = false;
};

// What the job engine keeps between cycles and calls.
struct Engine {
  int state = 1;  // 1 set-up pending, 2 running
  int64_t high_speed = 100;
  bool last = false;  // the last step has been planned
  bool dec = false;
  int64_t d_length = 0, rem_pulse = 0, total_pulse = 0, total_x = 0, total_y = 0, pulse_r = 0;
  int x_dir = 1, y_dir = 1;
  double radius = 0, theta = 0, xn = 0, yn = 0, xc = 0, yc = 0;
  double x_old = 0, y_old = 0, xx1 = 0, yy1 = 0;
};

std::array<Card, kCards> card{};
Job sys{};
Engine eng{};
uint8_t workno = 0;
bool fifo_full = false;

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  card = {};
  sys = {};
  eng = {};
  workno = 0;
  fifo_full = false;
});

Result<uint8_t> get(uint8_t slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }
Result<void> put(uint8_t slot, uint32_t reg, uint8_t v) { return slot::requests::write_byte(slot, reg, v); }

int status(const Result<void>& r) { return r ? kOk : kFailed; }

void drop_job() {
  sys.kind = Kind::None;
  eng.state = 1;
}

// ---------------------------------------------------------------- frames

// Waits for room, the status read twice in a row, then writes the byte; a
// frame that had to wait spaces its further bytes.
Result<void> fifo_byte(uint8_t slot, uint8_t value) {
  const auto deadline = platform::now() + kRoomTimeout;
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      Result<uint8_t> s = get(slot, kStatus);
      if (!s) return s.failure();
      if (*s & kRoom) break;
      fifo_full = true;
      if (platform::now() >= deadline) return Failure{Fault::Timeout};
      platform::sleep_for(kRoomPoll);
    }
  }
  if (fifo_full) platform::sleep_for(kLateByte);
  return put(slot, kFifo, value);
}

using Params = std::array<uint8_t, 8>;

uint8_t next_workno() {
  workno = workno >= kLastWorkNo ? 1 : static_cast<uint8_t>(workno + 1);
  return workno;
}

// The frame twice: header, command, parameters, xor, sequence number; the
// second copy with the xor inverted.
std::array<uint8_t, 28> frame_bytes(uint8_t cmd, const Params& p, uint8_t number) {
  std::array<uint8_t, 28> f{};
  uint8_t x = cmd;
  for (uint8_t b : p) x ^= b;
  for (int copy = 0; copy < 2; ++copy) {
    uint8_t* o = f.data() + copy * 14;
    o[0] = 0x00, o[1] = 0x55, o[2] = 0xAA, o[3] = cmd;
    std::copy(p.begin(), p.end(), o + 4);
    o[12] = copy ? static_cast<uint8_t>(~x) : x;
    o[13] = number;
  }
  return f;
}

// A frame cut short (no room in time, a failed write) ends the software
// job: its next frame would fall into the half frame and be lost while the
// job counts its steps as made.
Result<void> output_fifo(uint8_t slot, uint8_t cmd, const Params& p = {}) {
  fifo_full = false;
  for (uint8_t b : frame_bytes(cmd, p, next_workno()))
    if (Result<void> r = fifo_byte(slot, b); !r) {
      drop_job();
      return r;
    }
  return {};
}

// A command of the application: it ends any software job first.
int command(uint8_t slot, uint8_t cmd, const Params& p = {}) {
  drop_job();
  return status(output_fifo(slot, cmd, p));
}

void put_be32(uint8_t* o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
uint16_t sign_magnitude16(int32_t v) { return static_cast<uint16_t>(magnitude(v) | (v < 0 ? 0x8000u : 0u)); }
uint32_t sign_magnitude32(int32_t v) { return magnitude(v) | (v < 0 ? 0x80000000u : 0u); }
uint8_t axis_dir(uint8_t axis, uint8_t dir) { return static_cast<uint8_t>((axis & 3) | (dir & 1) << 4); }
uint8_t bit_pair(uint8_t x, uint8_t y) { return static_cast<uint8_t>((y & 1) * 2 + (x & 1)); }

Result<void> pulse_frame(uint8_t slot, int32_t dx, int32_t dy) {
  const uint16_t x = sign_magnitude16(dx), y = sign_magnitude16(dy);
  const Params p{static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
                 static_cast<uint8_t>(y)};
  return output_fifo(slot, kCmdPulse, p);
}

// Two zeros in a row to the reset register empty the FIFO.
Result<void> reset_fifo(uint8_t slot) {
  for (int i = 0; i < 2; ++i)
    if (Result<void> r = put(slot, kFifoReset, 0); !r) return r;
  return {};
}

// FIFO reset, fifteen zeros for the module's frame decoder to skip, which
// ends any frame it was in the middle of.
Result<void> clear_module(uint8_t slot) {
  drop_job();
  if (Result<void> r = reset_fifo(slot); !r) return r;
  for (int i = 0; i < 15; ++i)
    if (Result<void> r = put(slot, kFifo, 0); !r) return r;
  return {};
}

// ---------------------------------------------------------------- profile

void take_step(int64_t step) {
  if (step >= eng.rem_pulse) {
    eng.d_length = eng.rem_pulse;
    eng.rem_pulse = 0;
    eng.last = true;
  } else {
    eng.d_length = step;
    eng.rem_pulse -= step;
  }
}

// Steps along the path of the next cycle at constant speed.
void profile_cspd(int64_t speed) { take_step(std::min(speed, kMaxStep)); }

// Steps of the next cycle: up by the acceleration step to the high speed,
// and down again so that the last cycles end on the path's end.
void profile(uint8_t slot) {
  const int64_t low = card[slot].low_speed, acc = card[slot].acc_dec;
  if (low * 4 > eng.total_pulse) {
    // A path that is an exact multiple of the low speed ends with an empty
    // step, as the module has always been fed.
    if (low <= eng.rem_pulse) {
      eng.d_length = low;
      eng.rem_pulse -= low;
    } else {
      eng.d_length = eng.rem_pulse;
      eng.rem_pulse = 0;
      eng.last = true;
    }
    return;
  }
  if (!eng.dec) {
    const int64_t c = eng.d_length + acc;
    if (c * c / (2 * acc) < eng.rem_pulse) {
      // A step that reaches the end is the last one, never past it.
      take_step(std::min(c, eng.high_speed));
      return;
    }
    eng.dec = true;
  }
  const int64_t next = eng.d_length - eng.d_length * eng.d_length / (2 * eng.rem_pulse);
  // Below an acceleration step larger than the high speed, the speed holds.
  const int64_t floor = eng.d_length > 0 && eng.d_length < acc ? eng.d_length : acc;
  take_step(std::max(floor, next));
}

void plan_cycle() {
  if (sys.constant) profile_cspd(sys.speed);
  else profile(sys.slot);
}

// ---------------------------------------------------------------- cores

// Refused: a set-up that cannot run (no arc has that radius and chord).
enum class Step { Continue, Done, Failed, Refused };

struct Pulses {
  int64_t dx, dy;
};

int64_t trunc_to_int(double v) { return static_cast<int64_t>(fp::as_double(v)); }

// Sends the cycle; returns Continue while more cycles follow in this call.
Step send_cycle(const Pulses& p) {
  // Never a step silently dropped: a cycle the frame cannot carry ends the job.
  if (p.dx < -kMaxPulse || p.dx > kMaxPulse || p.dy < -kMaxPulse || p.dy > kMaxPulse) return Step::Failed;
  if (!pulse_frame(sys.slot, static_cast<int32_t>(p.dx), static_cast<int32_t>(p.dy))) return Step::Failed;
  return Step::Continue;
}

void setup_common(int32_t speed) {
  eng.high_speed = std::min<int64_t>(speed, kMaxStep);
  eng.dec = false;
  eng.last = false;
  eng.d_length = 0;
  eng.pulse_r = 0;
}

Step line_setup() {
  const int32_t x = sys.p1, y = sys.p2;
  setup_common(sys.speed);
  if (x == 0 && y == 0) return Step::Done;
  eng.x_dir = x < 0 ? -1 : 1;
  eng.y_dir = y < 0 ? -1 : 1;
  eng.total_x = magnitude(x);
  eng.total_y = magnitude(y);
  eng.total_pulse = std::max(eng.total_x, eng.total_y);
  {
    fp::DoublePrecision dp;
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    const double total_length = fp::as_double(std::sqrt(fp::as_double(fx * fx + fy * fy)));
    const double major_speed =
        fp::as_double(fp::as_double(static_cast<double>(eng.high_speed) * static_cast<double>(eng.total_pulse)) /
                      total_length);
    // At least one step, or a slow diagonal would never move.
    eng.high_speed = std::max<int64_t>(1, trunc_to_int(major_speed));
  }
  eng.rem_pulse = eng.total_pulse;
  return Step::Continue;
}

Pulses line_cycle() {
  const bool x_major = eng.total_x > eng.total_y;
  const int64_t major = x_major ? eng.total_x : eng.total_y, minor_total = x_major ? eng.total_y : eng.total_x;
  const int64_t share = minor_total * eng.d_length + eng.pulse_r;
  const int64_t minor = share / major;
  eng.pulse_r = share % major;
  const int64_t sx = x_major ? eng.d_length : minor, sy = x_major ? minor : eng.d_length;
  return {sx * eng.x_dir, sy * eng.y_dir};
}

Step circle_setup() {
  const int32_t cx = sys.p1, cy = sys.p2;
  setup_common(sys.speed);
  if (cx == 0 && cy == 0) return Step::Done;
  fp::DoublePrecision dp;
  const double fx = cx, fy = cy;
  eng.radius = fp::as_double(std::sqrt(fp::as_double(fx * fx + fy * fy)));
  eng.total_pulse = trunc_to_int(eng.radius * kTurn);
  // The angle of the start point (-cx, -cy) seen from the centre.
  if (cx == 0) eng.theta = -fy > 0 ? kQuarterTurn : -kQuarterTurn;
  else eng.theta = fp::as_double(fp::atan(fp::as_double(fy / fx)) + (-fx < 0 ? kHalfTurn : 0.0));
  eng.xn = eng.yn = 0;
  eng.rem_pulse = eng.total_pulse;
  return Step::Continue;
}

void advance_angle() {
  const double d_theta = fp::as_double(static_cast<double>(eng.d_length) / eng.radius);
  eng.theta = fp::as_double(sys.direction ? eng.theta + d_theta : eng.theta - d_theta);
}

Pulses circle_cycle() {
  fp::DoublePrecision dp;
  advance_angle();
  double tx = 0, ty = 0;
  if (!eng.last) {
    double s, c;
    fp::sincos(eng.theta, s, c);
    tx = fp::as_double(sys.p1 + fp::as_double(eng.radius * c));
    ty = fp::as_double(sys.p2 + fp::as_double(eng.radius * s));
  }
  const int64_t dx = trunc_to_int(tx - eng.xn), dy = trunc_to_int(ty - eng.yn);
  eng.xn += static_cast<double>(dx);
  eng.yn += static_cast<double>(dy);
  return {dx, dy};
}

Step arc_setup() {
  const int32_t ex = sys.p1, ey = sys.p2, r = sys.p3;
  setup_common(sys.speed);
  if (r == 0) return Step::Refused;
  fp::DoublePrecision dp;
  const double fx = ex, fy = ey;
  eng.radius = static_cast<double>(magnitude(r));
  eng.xx1 = fx;
  eng.yy1 = fy;
  const double h = fp::as_double(0.5 * fp::as_double(std::sqrt(fp::as_double(fx * fx + fy * fy))));
  if (h > eng.radius) return Step::Refused;
  const double th = fp::as_double(2 * fp::asin(fp::as_double(h / eng.radius)));
  const bool ccw = sys.direction != 0;
  const double half = fp::as_double(fp::as_double(kHalfTurn - th) / 2);
  const double th1 = (ccw == (r < 0)) ? half : -half;
  double sin_th2, cos_th2;
  if (ex == 0) {
    sin_th2 = ey > 0 ? 1.0 : -1.0;
    cos_th2 = fp::cos(kQuarterTurn);
  } else {
    const double th2 = fp::as_double(fp::atan(fp::as_double(fy / fx)) + (ex < 0 ? kHalfTurn : 0.0));
    fp::sincos(th2, sin_th2, cos_th2);
  }
  const double offset = fp::as_double(eng.radius * fp::sin(th1));
  eng.xc = fp::as_double(0.5 * fx + fp::as_double(sin_th2 * offset));
  eng.yc = fp::as_double(0.5 * fy - fp::as_double(cos_th2 * offset));
  // The angle of the start point seen from the centre.
  if (eng.xc == 0) eng.theta = eng.yc < 0 ? kQuarterTurn : -kQuarterTurn;
  else eng.theta = fp::as_double(fp::atan(fp::as_double(eng.yc / eng.xc)) + (eng.xc > 0 ? kHalfTurn : 0.0));
  const double angle = r > 0 ? th : fp::as_double(kTurn - th);
  eng.total_pulse = trunc_to_int(eng.radius * angle);
  eng.x_old = eng.y_old = 0;
  eng.rem_pulse = eng.total_pulse;
  return Step::Continue;
}

Pulses arc_cycle() {
  fp::DoublePrecision dp;
  advance_angle();
  double x_new = eng.xx1, y_new = eng.yy1;
  if (!eng.last) {
    double s, c;
    fp::sincos(eng.theta, s, c);
    x_new = fp::as_double(eng.xc + fp::as_double(eng.radius * c));
    y_new = fp::as_double(eng.yc + fp::as_double(eng.radius * s));
  }
  const int64_t dx = trunc_to_int(x_new - eng.x_old), dy = trunc_to_int(y_new - eng.y_old);
  eng.x_old += static_cast<double>(dx);
  eng.y_old += static_cast<double>(dy);
  return {dx, dy};
}

// One engine run: the set-up (state 1), or cycles until the last one or
// until the FIFO was full during a frame (state 2).
Step run_core() {
  if (eng.state == 1) {
    const Step s = sys.kind == Kind::Line ? line_setup() : sys.kind == Kind::Circle ? circle_setup() : arc_setup();
    if (s == Step::Continue) eng.state = 2;
    return s;
  }
  for (;;) {
    plan_cycle();
    const Pulses p = sys.kind == Kind::Line ? line_cycle() : sys.kind == Kind::Circle ? circle_cycle() : arc_cycle();
    if (send_cycle(p) == Step::Failed) return Step::Failed;
    if (eng.last) return Step::Done;
    if (fifo_full) return Step::Continue;
  }
}

Step intp_state_machine() {
  if (sys.kind == Kind::None) return Step::Done;
  const Step s = run_core();
  if (s != Step::Continue) drop_job();
  return s;
}

bool good_card(uint8_t slot) { return slot < kCards && card[slot].registered; }

int start_job(Kind kind, uint8_t slot, int32_t p1, int32_t p2, int32_t p3, uint8_t direction, int32_t speed,
              uint8_t constant) {
  drop_job();
  if (!good_card(slot)) return kFailed;
  if (speed < 1) return kBadArgument;
  sys = Job{kind, slot, p1, p2, p3, direction, speed, constant != 0};
  // The set-up: nothing is sent yet.
  return intp_state_machine() == Step::Refused ? kBadArgument : kOk;
}

// ---------------------------------------------------------------- axes

// The axis bit clear in two readings a short gap apart.
Result<bool> axis_clear(uint8_t slot, uint8_t bit) {
  Result<uint8_t> a = get(slot, kAxes);
  if (!a) return a.failure();
  platform::sleep_for(kStopGap);
  Result<uint8_t> b = get(slot, kAxes);
  if (!b) return b.failure();
  return !(*a & bit) && !(*b & bit);
}

// Stopped: the module not busy, and the axis bit clear.
Result<bool> axis_stopped(uint8_t slot, uint8_t bit) {
  Result<uint8_t> s = get(slot, kStatus);
  if (!s) return s.failure();
  if (*s & kBusy) return false;
  return axis_clear(slot, bit);
}

int is_stopped(uint8_t slot, uint8_t bit) {
  Result<bool> r = axis_stopped(slot, bit);
  return r ? (*r ? 1 : 0) : kFailed;
}

int wait_axis(uint8_t slot, uint8_t bit) {
  if (!good_card(slot)) return kFailed;
  const auto deadline = platform::now() + kAxisTimeout;
  for (;;) {
    Result<uint8_t> s = get(slot, kStatus);
    if (!s) return kFailed;
    if (!(*s & kBusy)) break;
    // Still busy at the deadline: the axis never showed stopped.
    if (platform::now() >= deadline) {
      drop_job();
      return kFailed;
    }
    platform::sleep_for(kAxisPoll);
  }
  for (;;) {
    Result<bool> clear = axis_clear(slot, bit);
    if (!clear) return kFailed;
    if (*clear) return kOk;
    if (platform::now() >= deadline) {
      drop_job();
      return kFailed;
    }
    platform::sleep_for(kAxisPoll);
  }
}

int feed() {
  const Step s = intp_state_machine();
  return s == Step::Failed ? kFailed : kOk;
}

}  // namespace
}  // namespace ctlio::motion

using namespace ctlio;
using namespace ctlio::motion;

extern "C" {

CTLIO_API int Q5018_REGISTRATION(uint8_t slot, uint32_t base) {
  if (slot >= kCards) return 0;
  card[slot].registered = false;
  Result<uint8_t> id = get(slot, kId);
  if (!id || *id != kModuleId) return 0;
  card[slot] = Card{base, true, 10, 1, 10, 100};
  drop_job();
  return 1;
}

CTLIO_API int Q5018_reset_fifo(uint8_t slot) {
  if (!reset_fifo(slot)) return kFailed;
  return status(output_fifo(slot, kCmdNone));
}

CTLIO_API int Q5018_SET_VAR(uint8_t slot, uint8_t ddaCycle, uint8_t accDec, int32_t lowSpeed, int32_t highSpeed) {
  drop_job();
  if (slot >= kCards) return kFailed;
  if (ddaCycle < 1 || ddaCycle > 254 || accDec < 1 || accDec > 200 || lowSpeed < 1 || lowSpeed > 200 ||
      highSpeed > kMaxSpeed || highSpeed <= lowSpeed)
    return kBadArgument;
  Card& c = card[slot];
  c.dda_cycle = ddaCycle;
  c.acc_dec = accDec;
  c.low_speed = lowSpeed;
  c.high_speed = highSpeed;
  const Params p{ddaCycle,
                 accDec,
                 static_cast<uint8_t>(lowSpeed >> 8),
                 static_cast<uint8_t>(lowSpeed),
                 static_cast<uint8_t>(highSpeed >> 8),
                 static_cast<uint8_t>(highSpeed)};
  return status(output_fifo(slot, kCmdSetVar, p));
}

CTLIO_API int Q5018_SET_DEFDIR(uint8_t slot, uint8_t x, uint8_t y) { return command(slot, kCmdDefDir, {bit_pair(x, y)}); }
CTLIO_API int Q5018_SET_MODE(uint8_t slot, uint8_t x, uint8_t y) { return command(slot, kCmdMode, {bit_pair(x, y)}); }
CTLIO_API int Q5018_SET_SERVO_ON(uint8_t slot, uint8_t x, uint8_t y) {
  return command(slot, kCmdServo, {bit_pair(x, y)});
}
CTLIO_API int Q5018_SET_NC(uint8_t slot, uint8_t value) { return command(slot, kCmdNc, {value}); }

CTLIO_API int Q5018_LIMIT_X(uint8_t slot) {
  Result<uint8_t> v = get(slot, kStatus);
  return v ? *v : kFailed;
}
CTLIO_API int Q5018_LIMIT_Y(uint8_t slot) {
  Result<uint8_t> v = get(slot, kAxes);
  return v ? *v : kFailed;
}

CTLIO_API int Q5018_IS_X_STOP(uint8_t slot) { return is_stopped(slot, kXRunning); }
CTLIO_API int Q5018_IS_Y_STOP(uint8_t slot) { return is_stopped(slot, kYRunning); }
CTLIO_API int Q5018_WAIT_X(uint8_t slot) { return wait_axis(slot, kXRunning); }
CTLIO_API int Q5018_WAIT_Y(uint8_t slot) { return wait_axis(slot, kYRunning); }

CTLIO_API int Q5018_LSP_ORG(uint8_t slot, uint8_t axis, uint8_t dir) {
  return command(slot, kCmdLowHome, {axis_dir(axis, dir)});
}
CTLIO_API int Q5018_HSP_ORG(uint8_t slot, uint8_t axis, uint8_t dir) {
  return command(slot, kCmdHighHome, {axis_dir(axis, dir)});
}
CTLIO_API int Q5018_HSD_ORG(uint8_t slot, uint8_t axis, uint8_t dir) {
  return command(slot, kCmdSlowHome, {axis_dir(axis, dir)});
}

namespace {
Params pulse_move(uint8_t axis, int32_t pulses) {
  Params p{static_cast<uint8_t>((axis & 3) | (pulses < 1 ? 0x10 : 0))};
  put_be32(&p[1], magnitude(pulses));
  return p;
}
}  // namespace

CTLIO_API int Q5018_LSP_PULSE_MOVE(uint8_t slot, uint8_t axis, int32_t pulses) {
  return command(slot, kCmdLowPulses, pulse_move(axis, pulses));
}

CTLIO_API int Q5018_HSP_PULSE_MOVE(uint8_t slot, uint8_t axis, int32_t pulses, int32_t speed) {
  drop_job();
  // Checked, not cut to 16 bits: 65536 + 10 is no speed of 10.
  if (speed < 0 || speed > kMaxSpeed) return kBadArgument;
  Params p = pulse_move(axis, pulses);
  p[5] = static_cast<uint8_t>(speed >> 8);
  p[6] = static_cast<uint8_t>(speed);
  return command(slot, kCmdHighPulses, p);
}

CTLIO_API int Q5018_LSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir) {
  return command(slot, kCmdLowRun, {axis_dir(axis, dir)});
}
CTLIO_API int Q5018_HSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir) {
  return command(slot, kCmdHighRun, {axis_dir(axis, dir)});
}
CTLIO_API int Q5018_CSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir, int32_t speed) {
  drop_job();
  if (speed < 0 || speed > kMaxSpeed) return kBadArgument;
  return command(slot, kCmdSpeedRun,
                 {axis_dir(axis, dir), static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed)});
}

CTLIO_API int Q5018_SLOW_DOWN(uint8_t slot, uint8_t axis) {
  return command(slot, kCmdSlowDown, {static_cast<uint8_t>(axis & 3)});
}
CTLIO_API int Q5018_SLOW_STOP(uint8_t slot, uint8_t axis) {
  return command(slot, kCmdSlowStop, {static_cast<uint8_t>(axis & 3)});
}
CTLIO_API int Q5018_STOP_X(uint8_t slot) { return command(slot, kCmdStopAxis, {1}); }
CTLIO_API int Q5018_STOP_Y(uint8_t slot) { return command(slot, kCmdStopAxis, {2}); }

CTLIO_API int Q5018_INTP_PULSE(uint8_t slot, int32_t dx, int32_t dy) {
  if (dx < -kMaxPulse || dx > kMaxPulse || dy < -kMaxPulse || dy > kMaxPulse) return kBadArgument;
  return status(pulse_frame(slot, dx, dy));
}

CTLIO_API int Q5018_INTP_LINE(uint8_t slot, int32_t x, int32_t y) {
  drop_job();
  if ((x == 0 && y == 0) || magnitude(x) > kMaxLine || magnitude(y) > kMaxLine) return kBadArgument;
  Params p{};
  put_be32(&p[0], sign_magnitude32(x));
  put_be32(&p[4], sign_magnitude32(y));
  return command(slot, kCmdLine, p);
}

CTLIO_API int Q5018_STOP_ALL(uint8_t slot) {
  if (!clear_module(slot)) return kFailed;
  return status(output_fifo(slot, kCmdStopAll));
}

CTLIO_API int Q5018_RESET_SYSTEM(uint8_t slot) {
  if (!clear_module(slot)) return kFailed;
  if (!output_fifo(slot, kCmdStopAll)) return kFailed;
  return status(output_fifo(slot, kCmdReset));
}

CTLIO_API int Q5018_EMG_STOP(uint8_t slot) {
  if (!clear_module(slot)) return kFailed;
  // Straight into the FIFO, room or not: the stop must not wait.
  for (uint8_t b : frame_bytes(kCmdStopAll, {}, next_workno()))
    if (!put(slot, kFifo, b)) return kFailed;
  return kOk;
}

CTLIO_API int Q5018_INTP_LINE02(uint8_t slot, int32_t x, int32_t y, int32_t speed, uint8_t constant) {
  return start_job(Kind::Line, slot, x, y, 0, 0, speed, constant);
}

CTLIO_API int Q5018_INTP_CIRCLE02(uint8_t slot, int32_t cx, int32_t cy, uint8_t direction, int32_t speed,
                                  uint8_t constant) {
  return start_job(Kind::Circle, slot, cx, cy, 0, direction, speed, constant);
}

CTLIO_API int Q5018_INTP_ARC02(uint8_t slot, int32_t ex, int32_t ey, int32_t r, uint8_t direction, int32_t speed,
                               uint8_t constant) {
  return start_job(Kind::Arc, slot, ex, ey, r, direction, speed, constant);
}

CTLIO_API int Q5018_INTP_STOP(void) {
  if (feed() != kOk) return kFailed;
  if (sys.kind == Kind::None) return 0;
  Result<uint8_t> s = get(sys.slot, kStatus);
  if (!s) {
    drop_job();
    return kFailed;
  }
  // The module raises its interpolating bit only once it works on the
  // first pulses; while it is still busy with what it was given, the job
  // goes on.
  if (!(*s & (kInterpolating | kBusy))) {
    drop_job();
    return 0;
  }
  return 1;
}

CTLIO_API int Q5018_GET_CARD(uint8_t slot) {
  if (!good_card(slot)) return kOk;
  return feed();
}

}  // extern "C"
