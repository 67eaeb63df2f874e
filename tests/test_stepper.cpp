// The stepper interpolation module against its model: the frames the model
// decodes, and the position it integrates from them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ctlio.h"
#include "sim/models/stepper.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// The slot every helper of the fixture works on. Tests use slots 3 and 5 as empty slots and slot 4
// for a module with another id, so moving this one needs a look at those numbers too.
constexpr uint8_t kSlot = 2;
using Module = sim::StepperModule;
using Steps = std::vector<std::array<int32_t, 2>>;

// Plugs a model of the module into a simulated slot and drives it through the library's Q5018
// calls. The bytes those calls write are decoded by the model, so a test can compare what it asked
// for with the frames, pulses and position the model reports. Simulated time moves only through
// the world's clock and the calls that wait. Each test has to call plug() or plug_registered()
// before it touches the module pointer.
class StepperTest : public SimTest {
 protected:
  // Inserts the module before Open_SlotAll. The local shared_ptr ends with this function, so the
  // returned raw pointer relies on the slot to keep the module alive.
  Module* plug(Module::Options o = {}) {
    auto m = std::make_shared<Module>(o);
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    module = m.get();
    return module;
  }
  // Most tests start here, because jobs and commands return -1 for a slot whose card is not
  // registered.
  Module* plug_registered(Module::Options o = {}) {
    plug(o);
    EXPECT_EQ(Q5018_REGISTRATION(kSlot, 0x1234), 1);
    return module;
  }
  // Feeds the job to its end, then lets the module run what it holds.
  void finish() {
    // Q5018_INTP_STOP feeds a running job and returns 1 while there is more to do, 0 when no job
    // is left and -1 when feeding failed, so r starts at 1 to enter the loop. The cap of 200000
    // calls turns a job that never ends into a failure instead of a hang. The waits are needed
    // after it because the last pulses may still sit in the FIFO. A failed ASSERT here leaves only
    // this helper, not the calling test.
    int r = 1;
    for (int calls = 0; r == 1 && calls < 200000; ++calls) r = Q5018_INTP_STOP();
    ASSERT_EQ(r, 0) << "the job did not end";
    ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
    ASSERT_EQ(Q5018_WAIT_Y(kSlot), 0);
  }
  // The bytes written to the FIFO register since the log was cleared.
  std::vector<uint8_t> wire() {
    // Keeps only byte writes at offset 1, in log order. Writes to register 2, which resets the
    // FIFO, are left out.
    std::vector<uint8_t> b;
    for (const auto& r : log())
      if (r.code == SLOT_IOC_WRITE_BYTE && r.in.offset == 1) b.push_back(static_cast<uint8_t>(r.in.data));
    return b;
  }
  size_t frames() const { return module->frames().size(); }
  // Time for the module to take what the FIFO holds.
  void drain() {
    // Moves the clock and then makes one status call, whose result is not needed, so that the
    // model catches up with the new time. Unlike finish() it does not wait for an axis to stop, so
    // it also works after commands that run until stopped.
    world().clock().advance(std::chrono::milliseconds(100));
    Q5018_LIMIT_X(kSlot);
  }
  // Reports each violation the model recorded as its own non-fatal failure, so one run shows them
  // all.
  void expect_clean() {
    for (const auto& v : module->violations()) ADD_FAILURE() << "violation: " << v;
  }

  // Not owned, and null until plug() has run.
  Module* module = nullptr;
};

// ---------------------------------------------------------------- set-up

TEST_F(StepperTest, RegistrationChecksTheModuleAndTheSlot) {
  plug();
  EXPECT_EQ(Q5018_REGISTRATION(kSlot, 7), 1);
  EXPECT_EQ(Q5018_REGISTRATION(3, 7), 0);  // empty slot: reads 0xFF
  // An occupied slot is refused as well when the module in it has another id.
  world().slot(4).insert(sim::module_with_id(5));
  EXPECT_EQ(Q5018_REGISTRATION(4, 7), 0);
  // Slots past the card table are refused before its cells are touched.
  for (unsigned s : {20u, 21u, 99u, 255u}) EXPECT_EQ(Q5018_REGISTRATION(static_cast<uint8_t>(s), 1), 0) << s;
  // The parameters are valid ones, so the -1 comes from the slot alone. Bad parameters on a
  // registered card give -2 instead.
  EXPECT_EQ(Q5018_SET_VAR(200, 10, 1, 10, 100), -1);
  EXPECT_EQ(Q5018_SET_VAR(255, 10, 1, 10, 100), -1);
  // Jobs need a registered card (its speeds plan the path).
  EXPECT_EQ(Q5018_INTP_LINE02(3, 100, 0, 10, 1), -1);
  EXPECT_EQ(Q5018_INTP_LINE02(200, 100, 0, 10, 1), -1);
  // The refused calls above must not leave a job behind.
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  expect_clean();
  EXPECT_EQ(frames(), 0u);
}

TEST_F(StepperTest, SetVarChecksAndSendsItsParameters) {
  plug_registered();
  struct Case {
    uint8_t dda, acc;
    int32_t low, high;
  };
  // Each case spoils one value next to its limit: low equal to high, a cycle of 0 or 255, an
  // acceleration of 0 or 201, a low speed of 0 or 201, and a high speed of 2048 or -1. All must be
  // refused before a byte is written, hence the cleared log.
  for (const Case c : {Case{10, 1, 200, 200}, Case{0, 1, 10, 100}, Case{255, 1, 10, 100}, Case{10, 0, 10, 100},
                       Case{10, 201, 10, 100}, Case{10, 1, 0, 100}, Case{10, 1, 201, 2000}, Case{10, 1, 10, 2048},
                       Case{10, 1, 10, -1}}) {
    world().clear_log();
    EXPECT_EQ(Q5018_SET_VAR(kSlot, c.dda, c.acc, c.low, c.high), -2) << int{c.dda} << " " << c.low << " " << c.high;
    EXPECT_TRUE(wire().empty());
  }
  EXPECT_EQ(frames(), 0u);
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 7, 3, 150, 2047), 0);
  // The model decodes as simulated time passes, so the wait comes before the frame count is read.
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  ASSERT_EQ(frames(), 1u);
  const auto& f = module->frames()[0];
  EXPECT_EQ(f.command, 32);
  // Speeds travel as two bytes, high byte first: 150 is 0, 150 and 2047 is 0x07, 0xFF. The last
  // two bytes are unused and stay 0.
  EXPECT_EQ(f.params, (std::array<uint8_t, 8>{7, 3, 0, 150, 0x07, 0xFF, 0, 0}));
  EXPECT_EQ(module->cycle_ms(), 7);
  EXPECT_EQ(module->acceleration(), 3);
  EXPECT_EQ(module->low_speed(), 150);
  EXPECT_EQ(module->high_speed(), 2047);
  expect_clean();
}

// ---------------------------------------------------------------- frames

TEST_F(StepperTest, FramesCarryCheckBytesAndANumberThatWraps) {
  plug_registered();
  world().clear_log();
  // Pulses are sign and magnitude, not two's complement: -5 becomes 0x80, 0x05 and 300 becomes
  // 0x01, 0x2C. A frame is two copies of 14 bytes: three header bytes, the command, eight
  // parameters, the check byte and the number. The second copy carries the check byte inverted,
  // 0xB8 against 0x47.
  ASSERT_EQ(Q5018_INTP_PULSE(kSlot, -5, 300), 0);
  // The first frame of the process is number 1; x = 16 ^ 0x80 ^ 0x05 ^ 0x01 ^ 0x2C.
  const std::vector<uint8_t> want{0x00, 0x55, 0xAA, 16, 0x80, 0x05, 0x01, 0x2C, 0, 0, 0, 0, 0xB8, 1,
                                  0x00, 0x55, 0xAA, 16, 0x80, 0x05, 0x01, 0x2C, 0, 0, 0, 0, 0x47, 1};
  EXPECT_EQ(wire(), want);
  world().clear_log();
  // 2047 is the largest step either axis can take in one frame. One past it, in either direction,
  // is refused without a write.
  EXPECT_EQ(Q5018_INTP_PULSE(kSlot, 2048, 0), -2);
  EXPECT_EQ(Q5018_INTP_PULSE(kSlot, 0, -2048), -2);
  EXPECT_TRUE(wire().empty());
  // With the pulse frame above this makes 85 frames, enough to pass the wrap: index 79 carries
  // number 80 and index 80 carries number 1 again, never 0.
  for (int i = 0; i < 84; ++i) ASSERT_EQ(Q5018_SET_NC(kSlot, static_cast<uint8_t>(i)), 0);
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  ASSERT_EQ(frames(), 85u);
  for (size_t i = 0; i < 85; ++i) EXPECT_EQ(module->frames()[i].number, i % 80 + 1) << i;
  EXPECT_EQ(module->pulses()[0], (std::array<int32_t, 2>{-5, 300}));
  expect_clean();
}

TEST_F(StepperTest, CommandsSendTheirParameterBytes) {
  plug_registered();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they can still use
    // kSlot since it is a constant expression.
    int (*call)();
    uint8_t command;
    // Bytes a case does not list are zero, and the comparison covers all eight, so a stray value
    // in an unused byte fails the case.
    std::array<uint8_t, 8> params;
  };
  // Axis arguments are cut to two bits and the direction goes to bit 0x10: axis 7 with direction 3
  // gives 0x13. Relative moves send the magnitude and take the direction from the sign, where a
  // count of 0 sets the bit just as -5 does. The line command puts the sign in 0x80 of the first
  // byte, so -0x7FFFF becomes 0x80, 0x07, 0xFF, 0xFF.
  static const Case kCases[] = {
      {"defdir", [] { return Q5018_SET_DEFDIR(kSlot, 3, 2); }, 33, {1}},
      {"mode", [] { return Q5018_SET_MODE(kSlot, 0, 1); }, 34, {2}},
      {"servo", [] { return Q5018_SET_SERVO_ON(kSlot, 1, 0); }, 35, {1}},
      {"nc", [] { return Q5018_SET_NC(kSlot, 0xA5); }, 37, {0xA5}},
      {"lsp org", [] { return Q5018_LSP_ORG(kSlot, 7, 3); }, 1, {0x13}},
      {"hsp org", [] { return Q5018_HSP_ORG(kSlot, 2, 0); }, 2, {0x02}},
      {"hsd org", [] { return Q5018_HSD_ORG(kSlot, 1, 1); }, 3, {0x11}},
      {"lsp pulses", [] { return Q5018_LSP_PULSE_MOVE(kSlot, 1, 0x1234); }, 4, {1, 0, 0, 0x12, 0x34}},
      {"lsp pulses -5", [] { return Q5018_LSP_PULSE_MOVE(kSlot, 2, -5); }, 4, {0x12, 0, 0, 0, 5}},
      {"lsp pulses 0", [] { return Q5018_LSP_PULSE_MOVE(kSlot, 1, 0); }, 4, {0x11}},
      {"hsp pulses", [] { return Q5018_HSP_PULSE_MOVE(kSlot, 3, 300, 2047); }, 5, {3, 0, 0, 1, 0x2C, 7, 0xFF}},
      {"lsp run", [] { return Q5018_LSP_MOVE(kSlot, 1, 1); }, 6, {0x11}},
      {"hsp run", [] { return Q5018_HSP_MOVE(kSlot, 2, 0); }, 7, {0x02}},
      {"csp run", [] { return Q5018_CSP_MOVE(kSlot, 1, 0, 1000); }, 8, {0x01, 0x03, 0xE8}},
      {"slow down", [] { return Q5018_SLOW_DOWN(kSlot, 7); }, 9, {3}},
      {"slow stop", [] { return Q5018_SLOW_STOP(kSlot, 3); }, 10, {3}},
      {"stop x", [] { return Q5018_STOP_X(kSlot); }, 49, {1}},
      {"stop y", [] { return Q5018_STOP_Y(kSlot); }, 49, {2}},
      {"hw line", [] { return Q5018_INTP_LINE(kSlot, -0x7FFFF, 3); }, 17, {0x80, 0x07, 0xFF, 0xFF, 0, 0, 0, 3}},
      {"reset fifo", [] { return Q5018_reset_fifo(kSlot); }, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one module and earlier moves may still be running, so each one checks for
    // exactly one more frame rather than a total.
    const size_t before = frames();
    ASSERT_EQ(c.call(), 0);
    drain();
    ASSERT_EQ(frames(), before + 1);
    EXPECT_EQ(module->frames().back().command, c.command);
    EXPECT_EQ(module->frames().back().params, c.params);
  }
  expect_clean();
  // The stops and the FIFO reset that followed have not changed the stored setting.
  EXPECT_EQ(module->setting(37), 0xA5);
}

TEST_F(StepperTest, SpeedsAreCheckedNotCutTo16Bits) {
  plug_registered();
  world().clear_log();
  // Cut to 16 bits, 65546 would become 10, a valid speed, and the axis would run at a speed nobody
  // asked for.
  EXPECT_EQ(Q5018_HSP_PULSE_MOVE(kSlot, 1, 100, 65536 + 10), -2);
  EXPECT_EQ(Q5018_HSP_PULSE_MOVE(kSlot, 1, 100, 2048), -2);
  EXPECT_EQ(Q5018_HSP_PULSE_MOVE(kSlot, 1, 100, -1), -2);
  EXPECT_EQ(Q5018_CSP_MOVE(kSlot, 1, 0, 2048), -2);
  EXPECT_EQ(Q5018_CSP_MOVE(kSlot, 1, 0, -1), -2);
  // A line without length is refused here, whereas Q5018_INTP_LINE02 accepts one and returns 0.
  EXPECT_EQ(Q5018_INTP_LINE(kSlot, 0, 0), -2);
  EXPECT_EQ(Q5018_INTP_LINE(kSlot, 0x80000, 0), -2);
  // The negative of INT32_MIN does not fit an int32_t, so this value tests the range check at the
  // point where taking a magnitude first would overflow.
  EXPECT_EQ(Q5018_INTP_LINE(kSlot, 0, INT32_MIN), -2);
  EXPECT_TRUE(wire().empty());
}

TEST_F(StepperTest, MovesAndWaitsFollowTheAxes) {
  plug_registered();
  ASSERT_EQ(Q5018_LSP_PULSE_MOVE(kSlot, 1, 500), 0);
  ASSERT_EQ(Q5018_HSP_PULSE_MOVE(kSlot, 2, -300, 50), 0);
  // One millisecond is long enough for both moves to start and far too short for either to end.
  world().clock().advance(std::chrono::milliseconds(1));
  EXPECT_EQ(Q5018_IS_X_STOP(kSlot), 0);
  EXPECT_EQ(Q5018_IS_Y_STOP(kSlot), 0);
  EXPECT_EQ(Q5018_LIMIT_Y(kSlot) & 0xC0, 0xC0);
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  ASSERT_EQ(Q5018_WAIT_Y(kSlot), 0);
  EXPECT_EQ(Q5018_IS_X_STOP(kSlot), 1);
  EXPECT_EQ(Q5018_IS_Y_STOP(kSlot), 1);
  EXPECT_EQ(module->x(), 500);
  EXPECT_EQ(module->y(), -300);
  // The line is relative to the position the moves left: 500 - 100 is 400 and -300 + 40 is -260.
  ASSERT_EQ(Q5018_INTP_LINE(kSlot, -100, 40), 0);
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  EXPECT_EQ(module->x(), 400);
  EXPECT_EQ(module->y(), -260);
  // The two calls return the limit bits in different widths, five for X and six for Y, below the
  // top bits used above.
  module->set_limits(0x15, 0x2A);
  EXPECT_EQ(Q5018_LIMIT_X(kSlot) & 0x1F, 0x15);
  EXPECT_EQ(Q5018_LIMIT_Y(kSlot) & 0x3F, 0x2A);
  EXPECT_EQ(Q5018_WAIT_X(5), -1);  // not registered
  EXPECT_EQ(Q5018_IS_X_STOP(5), 0);  // an empty slot reads 0xFF: busy
  expect_clean();
}

TEST_F(StepperTest, StopsClearTheFifoAndFlushTheDecoder) {
  plug_registered();
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 100000, 0, 100, 1), 0);
  // Two rounds of feeding leave the job unfinished and bytes in the FIFO, so the stop has
  // something to cut off.
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  const int resets = module->resets();
  world().clear_log();
  ASSERT_EQ(Q5018_STOP_ALL(kSlot), 0);
  EXPECT_EQ(module->resets(), resets + 1);
  std::vector<uint8_t> w = wire();
  // The stop writes 15 zero bytes, one more than a frame copy is long, and then its own 28-byte
  // frame. The model takes zeros ahead of a header as padding. The command is the fourth byte of
  // the frame, after the three header bytes.
  ASSERT_EQ(w.size(), 15u + 28u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(w[i], 0);
  EXPECT_EQ(w[15 + 3], 50);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);  // the job is gone
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  ASSERT_EQ(Q5018_RESET_SYSTEM(kSlot), 0);
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  // From here the log holds only the bytes of the emergency stop.
  world().clear_log();
  ASSERT_EQ(Q5018_EMG_STOP(kSlot), 0);
  w = wire();
  ASSERT_EQ(w.size(), 15u + 28u);
  EXPECT_EQ(w[15 + 3], 50);
  // All parameters are 0, so the check byte equals the command, 50. In the second copy, 14 bytes
  // later, it is inverted to 205.
  EXPECT_EQ(w[15 + 12], 50);
  EXPECT_EQ(w[15 + 26], 205);
  ASSERT_EQ(Q5018_WAIT_X(kSlot), 0);
  const auto& f = module->frames();
  // The last three frames are those of the stop, the system reset and the emergency stop, in that
  // order. Earlier line frames may come before them, so the count is only a lower bound.
  ASSERT_GE(f.size(), 3u);
  EXPECT_EQ(f[f.size() - 3].command, 50);
  EXPECT_EQ(f[f.size() - 2].command, 48);
  EXPECT_EQ(f.back().command, 50);
  expect_clean();
}

// ---------------------------------------------------------------- paths

TEST_F(StepperTest, LineAtConstantSpeedCarriesTheRemainder) {
  plug_registered();
  // X takes 10 of 300 steps a cycle, which makes 30 cycles. Y is due 1000/300: 3 with 100 left
  // over, then 1100/300 is 3 with 200 left, then 1200/300 is 4 with nothing left. Without the
  // carried remainder Y would end at 90 instead of 100.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 300, 100, 10, 1), 0);
  EXPECT_EQ(frames(), 0u);  // the set-up sends nothing
  finish();
  const Steps p = module->pulses();
  ASSERT_EQ(p.size(), 30u);
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i][0], 10) << i;
    EXPECT_EQ(p[i][1], i % 3 == 2 ? 4 : 3) << i;
  }
  EXPECT_EQ(module->x(), 300);
  EXPECT_EQ(module->y(), 100);
  expect_clean();
}

TEST_F(StepperTest, ShortPathsRunAtTheLowSpeed) {
  plug_registered();
  struct Case {
    int32_t x, y;
    Steps steps;
  };
  // No speeds are set, so the card's own low speed of 10 applies, although the calls ask for 100.
  // These paths are shorter than four times that speed and skip the ramp: 25 steps become 10, 10
  // and 5.
  const Case kCases[] = {
      {25, 0, {{10, 0}, {10, 0}, {5, 0}}},
      {0, -30, {{0, -10}, {0, -10}, {0, -10}, {0, 0}}},  // a multiple of the low speed ends with an empty step
      {-7, 3, {{-7, 3}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    // Position and pulse list carry over from case to case, so each case is judged by its
    // difference from these starting values.
    const int64_t x0 = module->x(), y0 = module->y();
    const size_t before = module->pulses().size();
    ASSERT_EQ(Q5018_INTP_LINE02(kSlot, c.x, c.y, 100, 0), 0);
    finish();
    const Steps p = module->pulses();
    EXPECT_EQ(Steps(p.begin() + static_cast<long>(before), p.end()), c.steps);
    EXPECT_EQ(module->x() - x0, c.x);
    EXPECT_EQ(module->y() - y0, c.y);
  }
  expect_clean();
}

TEST_F(StepperTest, DefaultProfileLineRampsUpAndDown) {
  plug_registered();
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 1000, 0, 100, 0), 0);
  finish();
  const Steps p = module->pulses();
  // Up by one step per cycle, while the steps left exceed the braking
  // distance; then down.
  int64_t sum = 0;
  std::vector<int32_t> s;
  for (const auto& q : p) {
    EXPECT_EQ(q[1], 0);
    s.push_back(q[0]);
    sum += q[0];
  }
  EXPECT_EQ(sum, 1000);
  ASSERT_GE(s.size(), 40u);
  // The card's own acceleration step is 1, so the first ten cycles take 1 to 10 steps. Climbing to
  // 31 already uses 31 x 32 / 2 = 496 steps, about half the path, so this line has to brake well
  // before it reaches speed 100.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s[i], i + 1);
  // The first cycle at the top speed. Up to it every rise is exactly one step; after it the speed
  // may hold or fall but not rise.
  const auto peak = std::max_element(s.begin(), s.end()) - s.begin();
  for (long i = 1; i <= peak; ++i) EXPECT_EQ(s[i] - s[i - 1], 1);
  for (size_t i = static_cast<size_t>(peak) + 1; i < s.size(); ++i) EXPECT_LE(s[i], s[i - 1]);
  EXPECT_EQ(module->x(), 1000);
  expect_clean();
}

// The ideal circle through the start around (cx, cy): every issued point
// within one step per axis of it, and the path back at its start.
void expect_on_circle(const Steps& p, double cx, double cy, double r, int64_t ex, int64_t ey) {
  // Coordinates are relative to the start of the path, as are the centre and the end the caller
  // passes in.
  int64_t x = 0, y = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    x += p[i][0];
    y += p[i][1];
    // The distance from the circle, positive outside and negative inside. One step off on both
    // axes is sqrt(2), and the small extra term allows for floating-point rounding.
    const double off = std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy) - r;
    EXPECT_LT(std::fabs(off), std::sqrt(2.0) + 1e-9) << "cycle " << i << " at " << x << "," << y;
  }
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);
}

TEST_F(StepperTest, CircleAtConstantSpeedReturnsToItsStart) {
  plug_registered();
  // The centre is given relative to the start, so the path starts at the west point of a circle of
  // radius 100.
  ASSERT_EQ(Q5018_INTP_CIRCLE02(kSlot, 100, 0, 1, 20, 1), 0);
  finish();
  const Steps p = module->pulses();
  ASSERT_EQ(p.size(), 32u);  // 628 steps: 31 of 20 and 8
  EXPECT_LT(p[0][1], 0);     // counter-clockwise from the west point: down first
  expect_on_circle(p, 100, 0, 100, 0, 0);
  EXPECT_EQ(module->x(), 0);
  EXPECT_EQ(module->y(), 0);
  expect_clean();
}

TEST_F(StepperTest, ArcsOfPositiveAndNegativeRadius) {
  plug_registered();
  struct Case {
    int32_t r;
    uint8_t dir;
    double cx, cy;  // the centre: left of the chord for a short arc counter-clockwise
    size_t cycles;
  };
  // The chord runs from 0,0 to 100,100, and two circles of radius 100 pass through both ends,
  // centred at 0,100 and 100,0. Changing either the direction or the sign of the radius picks the
  // other centre; changing both comes back to the same one. At 10 steps a cycle, 157 steps take 16
  // cycles and 471 take 48, the last one partial.
  const Case kCases[] = {
      {100, 1, 0, 100, 16},     // a quarter: 157 steps
      {-100, 1, 100, 0, 48},    // three quarters: 471 steps
      {100, 0, 100, 0, 16},
      {-100, 0, 0, 100, 48},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.r * (c.dir ? 1 : -1));
    const size_t before = module->pulses().size();
    const int64_t x0 = module->x(), y0 = module->y();
    ASSERT_EQ(Q5018_INTP_ARC02(kSlot, 100, 100, c.r, c.dir, 10, 1), 0);
    finish();
    // The model's list covers the whole test, so the part before this case is cut off.
    const Steps all = module->pulses();
    const Steps p(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(p.size(), c.cycles);
    expect_on_circle(p, c.cx, c.cy, 100, 100, 100);
    EXPECT_EQ(module->x() - x0, 100);
    EXPECT_EQ(module->y() - y0, 100);
  }
  expect_clean();
}

TEST_F(StepperTest, PathsThatCannotRunEndAtOnce) {
  plug_registered();
  // No arc has these: refused, not reported as run; a running job ends too.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 100000, 0, 10, 1), 0);
  EXPECT_EQ(Q5018_INTP_ARC02(kSlot, 300, 0, 100, 1, 10, 1), -2);  // farther than the diameter
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  // One step farther than the diameter of 200, this time with a negative radius and the ramp, must
  // be refused just the same.
  EXPECT_EQ(Q5018_INTP_ARC02(kSlot, 201, 0, -100, 0, 10, 0), -2);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  EXPECT_EQ(Q5018_INTP_ARC02(kSlot, 10, 0, 0, 1, 10, 1), -2);  // radius 0
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  // Lines and circles of length 0 have nothing to do.
  EXPECT_EQ(Q5018_INTP_CIRCLE02(kSlot, 0, 0, 1, 10, 1), 0);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  EXPECT_EQ(Q5018_INTP_LINE02(kSlot, 0, 0, 10, 1), 0);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  EXPECT_EQ(frames(), 0u);
}

TEST_F(StepperTest, CommandsEndARunningJob) {
  plug_registered();
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 50000, 0, 100, 1), 0);
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  // A command to the card drops the job even when it is accepted and has nothing to do with
  // motion, so the next feeding call finds none.
  ASSERT_EQ(Q5018_SET_NC(kSlot, 1), 0);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 50000, 0, 100, 1), 0);
  // Counting bytes shows whether a call fed the job: asking for the card of an unregistered slot
  // must not, asking for the registered one must.
  const size_t queued = module->bytes_written();
  ASSERT_EQ(Q5018_GET_CARD(5), 0);  // not registered: the job does not move
  EXPECT_EQ(module->bytes_written(), queued);
  ASSERT_EQ(Q5018_GET_CARD(kSlot), 0);
  EXPECT_GT(module->bytes_written(), queued);
  ASSERT_EQ(Q5018_INTP_PULSE(kSlot, 1, 1), 0);  // does not end it
  EXPECT_EQ(Q5018_INTP_STOP(), 1);
  expect_clean();
}

// Paths whose arithmetic lands on a truncation: exact lengths and radii,
// the vertical chords and centres with their own angle rules, a half chord
// equal to the radius.
TEST_F(StepperTest, TruncationBoundaries) {
  plug_registered();
  // Low speed 10 and acceleration step 1 give the lines room to reach full speed, so their top
  // step shows the speed calculation and not the limits of the ramp.
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, 1, 10, 2047), 0);
  struct Case {
    const char* name;
    int kind;  // 0 line, 1 circle, 2 arc
    int32_t a, b, r, speed;
    uint8_t constant;
    size_t cycles;     // 0: not checked
    // An exact quotient that came out a hair low before truncation would show here as 39 where 40
    // is due.
    int32_t top;       // the largest step on an axis
    int64_t ex, ey;    // where the path ends
  };
  const Case kCases[] = {
      {"3-4-5 line", 0, 4000, 3000, 0, 50, 0, 0, 40, 4000, 3000},            // 50 x 4000 / 5000 is 40 exactly
      {"5-12-13 line", 0, -5000, 12000, 0, 13, 0, 0, 12, -5000, 12000},
      {"8-15-17 line", 0, -8000, -15000, 0, 17, 0, 0, 15, -8000, -15000},
      {"diagonal at speed 2", 0, 300, 300, 0, 2, 0, 0, 1, 300, 300},     // 2 / sqrt(2): one step
      {"centre straight below", 1, 0, -100, 0, 20, 1, 32, 20, 0, 0},     // radius 100: 628 steps
      {"centre on a 3-4-5 ray", 1, 60, 80, 0, 20, 1, 32, 20, 0, 0},
      {"vertical chord, half chord = radius", 2, 0, 100, 50, 10, 1, 16, 10, 0, 100},  // 157 steps
      {"vertical chord down, long arc", 2, 0, -100, -50, 10, 1, 16, 10, 0, -100},
      {"horizontal chord", 2, -100, 0, 50, 10, 1, 16, 10, -100, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = module->pulses().size();
    const int64_t x0 = module->x(), y0 = module->y();
    // Circles and arcs run counter-clockwise in each case; only lines are free of a direction.
    const int r = c.kind == 0   ? Q5018_INTP_LINE02(kSlot, c.a, c.b, c.speed, c.constant)
                  : c.kind == 1 ? Q5018_INTP_CIRCLE02(kSlot, c.a, c.b, 1, c.speed, c.constant)
                                : Q5018_INTP_ARC02(kSlot, c.a, c.b, c.r, 1, c.speed, c.constant);
    ASSERT_EQ(r, 0);
    finish();
    const Steps all = module->pulses();
    const Steps p(all.begin() + static_cast<long>(before), all.end());
    if (c.cycles) {
      EXPECT_EQ(p.size(), c.cycles);
    }
    int32_t top = 0;
    for (const auto& q : p) top = std::max({top, std::abs(q[0]), std::abs(q[1])});
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(module->x() - x0, c.ex);
    EXPECT_EQ(module->y() - y0, c.ey);
  }
  expect_clean();
}

// The model's own decoder: what it must refuse, byte by byte.
TEST_F(StepperTest, ModelRefusesBadFrames) {
  // Not registered on purpose: the test writes raw bytes to the register itself, so the first
  // number the decoder sees is the one in the first case.
  plug();
  using Bytes = std::vector<uint8_t>;
  // Builds both copies of a frame. The check byte is the exclusive or of the command and the eight
  // parameters; header and number are not part of it. With good_copy false the second copy repeats
  // the check byte without inverting it.
  auto frame = [](uint8_t cmd, std::array<uint8_t, 8> p, uint8_t number, bool good_copy = true) {
    uint8_t x = cmd;
    for (uint8_t b : p) x ^= b;
    Bytes f(28);
    for (size_t copy = 0; copy < 2; ++copy) {
      uint8_t* o = &f[copy * 14];
      o[0] = 0x00, o[1] = 0x55, o[2] = 0xAA, o[3] = cmd;
      for (size_t i = 0; i < 8; ++i) o[4 + i] = p[i];
      o[12] = copy && good_copy ? static_cast<uint8_t>(~x) : x;
      o[13] = number;
    }
    return f;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    const char* violation;  // nullptr: the frame runs
  };
  // The cases share one decoder, so their order matters. The numbers run on from case to case, 9
  // and then 10 to 13, so that each bad frame shows its own violation and not a sequence error as
  // well.
  const std::vector<Case> kCases = {
      {"good", frame(37, {9}, 1), nullptr},
      {"padding first", [&] { Bytes b(5, 0); Bytes f = frame(37, {8}, 2); b.insert(b.end(), f.begin(), f.end()); return b; }(), nullptr},
      {"stray byte", {0x12}, "header"},
      {"second copy not inverted", frame(37, {7}, 3, false), "inverted check byte"},
      {"number out of order", frame(37, {7}, 9), "sequence number 9 after"},
      {"number 0", frame(37, {7}, 0), "outside 1 to 80"},
      {"unknown command", frame(99, {}, 10), "unknown command"},
      {"unused byte set", frame(33, {1, 0, 0, 0, 0, 0, 0, 1}, 11), "unused bytes"},
      {"pulse too large", frame(16, {0x08, 0x00}, 12), "more than 2047"},
      {"bad cycle", frame(32, {0, 1, 0, 10, 0, 100}, 13), "cycle 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t violations = module->violations().size(), frames_before = frames();
    for (uint8_t b : c.bytes) module->write(1, b);
    // The model decodes only when time has passed and it is accessed, so the clock moves first and
    // the read follows.
    world().clock().advance(std::chrono::milliseconds(50));
    module->read(1);
    if (c.violation) {
      // Exactly one more: a bad frame must not upset the decoder so far that its remaining bytes
      // are reported too.
      ASSERT_EQ(module->violations().size(), violations + 1);
      EXPECT_NE(module->violations().back().find(c.violation), std::string::npos) << module->violations().back();
      EXPECT_EQ(frames(), frames_before);
    } else {
      EXPECT_EQ(module->violations().size(), violations);
      EXPECT_EQ(frames(), frames_before + 1);
    }
  }
  // A full FIFO takes nothing more; two zeros to register 2 empty it.
  module->set_capacity(4);
  for (int i = 0; i < 10; ++i) module->write(1, 0x00);
  EXPECT_NE(module->violations().back().find("no room"), std::string::npos);
  // Bit 0x40 of register 1 says there is room. It is clear while the four bytes are held and set
  // again once the FIFO is empty.
  EXPECT_EQ(module->read(1) & 0x40, 0);
  module->write(2, 0);
  module->write(2, 0);
  EXPECT_EQ(module->queued(), 0u);
  EXPECT_EQ(module->read(1) & 0x40, 0x40);
}

// ---------------------------------------------------------------- mended faults

TEST_F(StepperTest, FirstStepIsClampedToTheRemainingSteps) {
  plug_registered();
  // Acceleration step 10 and low speed 2: paths of 8 and 10 steps are no
  // short paths, and their first step would reach past the end.
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, 10, 2, 100), 0);
  // 8 is four times the low speed, the shortest path that ramps, and its first step of 10 has to
  // be cut to 8. With 10 the first step fits exactly, and no empty cycle may follow.
  for (int32_t n : {8, 10}) {
    SCOPED_TRACE(n);
    const size_t before = module->pulses().size();
    const int64_t x0 = module->x();
    ASSERT_EQ(Q5018_INTP_LINE02(kSlot, n, 0, 100, 0), 0);
    finish();
    const Steps all = module->pulses();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back()[0], n);
    EXPECT_EQ(module->x() - x0, n);
  }
  expect_clean();
}

TEST_F(StepperTest, SpeedBelowOneIsRefusedAndDiagonalsStillMove) {
  plug_registered();
  EXPECT_EQ(Q5018_INTP_LINE02(kSlot, 100, 0, 0, 1), -2);
  EXPECT_EQ(Q5018_INTP_LINE02(kSlot, 100, 0, -5, 1), -2);
  EXPECT_EQ(Q5018_INTP_CIRCLE02(kSlot, 10, 0, 1, -1, 0), -2);
  EXPECT_EQ(Q5018_INTP_ARC02(kSlot, 10, 0, 10, 1, 0, 0), -2);
  // The refused calls leave no job, and as the next check shows, no frame either.
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  EXPECT_EQ(frames(), 0u);
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, 1, 10, 100), 0);
  // Speed 1 along a 45-degree line is 0.7 steps per cycle on the major axis.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 100, 100, 1, 0), 0);
  finish();
  EXPECT_EQ(module->x(), 100);
  EXPECT_EQ(module->y(), 100);
  // The path has to advance although its speed truncates to 0, and without ever stepping
  // backwards.
  for (const auto& q : module->pulses()) EXPECT_GE(q[0], 0);
  expect_clean();
}

TEST_F(StepperTest, ConstantSpeedStaysWithinAFramesSteps) {
  plug_registered();
  // 3000 steps a cycle do not fit a frame, which carries 2047 at most. The speed is lowered rather
  // than refused, and the end point must still be exact.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 5000, -4000, 3000, 1), 0);
  finish();
  EXPECT_EQ(module->x(), 5000);
  EXPECT_EQ(module->y(), -4000);
  ASSERT_EQ(Q5018_INTP_CIRCLE02(kSlot, 0, 2000, 0, 5000, 1), 0);
  finish();
  // A full circle ends where it began, so the position is still the end of the line.
  EXPECT_EQ(module->x(), 5000);
  EXPECT_EQ(module->y(), -4000);
  for (const auto& q : module->pulses()) {
    EXPECT_LE(std::abs(q[0]), 2047);
    EXPECT_LE(std::abs(q[1]), 2047);
  }
  expect_clean();
}

TEST_F(StepperTest, LongLinesSplitTheMinorAxisIn64Bits) {
  plug_registered();
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, 1, 10, 100), 0);
  // 1100000 x 2040 does not fit 31 bits.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, -1200000, 1100000, 2040, 1), 0);
  finish();
  EXPECT_EQ(module->x(), -1200000);
  EXPECT_EQ(module->y(), 1100000);
  int64_t x = 0, y = 0;
  for (const auto& q : module->pulses()) {
    // X is mirrored because the line runs towards negative X; the slope is then positive and Y can
    // be compared with the ideal line at every cycle. A remainder that overflowed would push it
    // more than one step off.
    x -= q[0];
    y += q[1];
    ASSERT_LT(std::fabs(static_cast<double>(y) - static_cast<double>(x) * 1100000.0 / 1200000.0), 1.0);
  }
  expect_clean();
}

TEST_F(StepperTest, CirclesAndArcsAfterALineStartAfresh) {
  plug_registered();
  // Runs both profiles, constant speed first and then the ramp, since each must start without
  // anything left from the line before.
  for (uint8_t constant : {1, 0}) {
    SCOPED_TRACE(int{constant});
    ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 777, 0, 50, constant), 0);
    finish();
    size_t before = module->pulses().size();
    ASSERT_EQ(Q5018_INTP_CIRCLE02(kSlot, 100, 0, 1, 20, constant), 0);
    finish();
    Steps all = module->pulses();
    expect_on_circle(Steps(all.begin() + static_cast<long>(before), all.end()), 100, 0, 100, 0, 0);
    // 628 steps at 20 a cycle need 32 cycles, and a ramp needs more. A path that took over the
    // finished state of the line would end sooner.
    EXPECT_GT(all.size() - before, 31u);
    ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 0, 555, 50, constant), 0);
    finish();
    before = module->pulses().size();
    ASSERT_EQ(Q5018_INTP_ARC02(kSlot, 100, 100, 100, 1, 10, constant), 0);
    finish();
    all = module->pulses();
    expect_on_circle(Steps(all.begin() + static_cast<long>(before), all.end()), 0, 100, 100, 100, 100);
    // The quarter circle has 157 steps, so at 10 a cycle it cannot take fewer than 16 cycles.
    EXPECT_GT(all.size() - before, 15u);
  }
  expect_clean();
}

TEST_F(StepperTest, AFifoThatNeverHasRoomIsAbandoned) {
  Module::Options o;
  o.never_room = true;
  plug_registered(o);
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 1000, 0, 10, 1), 0);
  // The failure is reported once, by the call that gave up waiting; the next call finds no job.
  EXPECT_EQ(Q5018_INTP_STOP(), -1);
  EXPECT_EQ(Q5018_INTP_STOP(), 0);  // the job was abandoned
  EXPECT_EQ(Q5018_SET_NC(kSlot, 1), -1);
  EXPECT_EQ(Q5018_INTP_PULSE(kSlot, 1, 1), -1);
  EXPECT_TRUE(module->violations().empty());  // the library never wrote without room
  EXPECT_EQ(Q5018_STOP_ALL(kSlot), -1);  // its flush is written room or not
  EXPECT_EQ(frames(), 0u);
}

TEST_F(StepperTest, AFrameWithoutRoomEndsTheJob) {
  plug_registered();
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 100000, 0, 100, 1), 0);
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  // Room disappears only after the job has started, so the failing call is a single pulse frame
  // and not the feeding of the job.
  module->set_never_room(true);
  EXPECT_EQ(Q5018_INTP_PULSE(kSlot, 1, 1), -1);
  EXPECT_EQ(Q5018_reset_fifo(kSlot), -1);
  module->set_never_room(false);
  // Room is back by now, so an unchanged byte count proves that the job is gone and not merely
  // held up.
  const uint64_t written = module->bytes_written();
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  EXPECT_EQ(module->bytes_written(), written);
  expect_clean();
}

TEST_F(StepperTest, WaitingForARunningAxisHasADeadline) {
  plug_registered();
  ASSERT_EQ(Q5018_LSP_MOVE(kSlot, 1, 0), 0);  // runs until stopped
  EXPECT_EQ(Q5018_WAIT_X(kSlot), -1);
  // Y was never started, so its wait succeeds while X is still running.
  EXPECT_EQ(Q5018_WAIT_Y(kSlot), 0);
  // A job waited on past the deadline is abandoned.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 0, 100000, 100, 1), 0);
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  EXPECT_EQ(Q5018_WAIT_X(kSlot), -1);
  // Taken after the job was given up, so any later pulse frame would show in the final count.
  const size_t sent = frames();
  EXPECT_EQ(Q5018_INTP_STOP(), 0);
  ASSERT_EQ(Q5018_STOP_X(kSlot), 0);
  EXPECT_EQ(Q5018_WAIT_X(kSlot), 0);
  EXPECT_EQ(frames(), sent + 1);  // the stop, and no more pulses
  expect_clean();
}

TEST_F(StepperTest, AModuleBusyPastTheDeadlineIsNoStoppedAxis) {
  Module::Options o;
  // 65536 bytes hold 2340 frames of 28 bytes. At 254 ms each, a full FIFO would last almost ten
  // minutes.
  o.capacity = 1 << 16;
  plug_registered(o);
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 254, 1, 10, 100), 0);
  // Y alone, at 254 ms a cycle: the FIFO holds minutes of pulses, and X
  // never runs. Busy all the while, the module never showed X stopped.
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 0, 1000000, 100, 1), 0);
  ASSERT_EQ(Q5018_INTP_STOP(), 1);
  EXPECT_EQ(Q5018_WAIT_X(kSlot), -1);
  const size_t written = module->bytes_written();
  EXPECT_EQ(Q5018_INTP_STOP(), 0);  // the job was abandoned
  EXPECT_EQ(module->bytes_written(), written);
  expect_clean();
}

TEST_F(StepperTest, ALateInterpolatingBitDoesNotDropTheJob) {
  Module::Options o;
  // Delays the model's interpolating status by 100 ms. If the library took the module's idle look
  // in that time for the end of the job, the line would stop short of its end point.
  o.late_interpolating = std::chrono::milliseconds(100);
  plug_registered(o);
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 3000, 1000, 10, 1), 0);
  finish();
  EXPECT_EQ(module->x(), 3000);
  EXPECT_EQ(module->y(), 1000);
  expect_clean();
}

TEST_F(StepperTest, DecelerationNeverExceedsTheHighSpeed) {
  plug_registered();
  // The acceleration step of 50 is far larger than the line's speed of 10, so braking worked out
  // in whole acceleration steps has to be capped at that speed.
  ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, 50, 1, 100), 0);
  ASSERT_EQ(Q5018_INTP_LINE02(kSlot, 1000, 0, 10, 0), 0);
  finish();
  for (const auto& q : module->pulses()) EXPECT_LE(q[0], 10);
  EXPECT_EQ(module->x(), 1000);
  expect_clean();
}

// ---------------------------------------------------------------- properties

// FNV-1a over the frames, so that the 32-bit build can be held to the
// 64-bit build's frames.
struct Hash {
  uint64_t h = 14695981039346656037ull;
  // Exclusive or first and multiplication second is the order that makes this FNV-1a; the
  // multiplication wraps modulo 2^64 as unsigned arithmetic does.
  void add(uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  }
};

// Runs 90 random paths, taking lines, circles and arcs in turn, and checks each against its ideal
// geometry instead of a stored list of steps. All frames go into one hash, which also pins the
// exact bytes.
TEST_F(StepperTest, PropertiesOverRandomPaths) {
  plug_registered();
  std::mt19937 rng(20240105);
  // Both ends are included. The standard fixes the output of mt19937 but not that of its
  // distributions, so the plain remainder keeps the paths the same on every library. Adding,
  // dropping or reordering a pick changes all later paths and the hash.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  Hash hash;
  size_t hashed = 0;
  for (int n = 0; n < 90; ++n) {
    const int kind = n % 3;
    const uint8_t acc = static_cast<uint8_t>(pick(1, 25));
    const int32_t low = pick(1, 30);
    ASSERT_EQ(Q5018_SET_VAR(kSlot, 1, acc, low, 2047), 0);
    const int32_t speed = pick(1, 400);
    const uint8_t constant = static_cast<uint8_t>(pick(0, 1));
    const int32_t a = pick(-3000, 3000), b = pick(-3000, 3000);
    const uint8_t dir = static_cast<uint8_t>(pick(0, 1));
    SCOPED_TRACE(testing::Message() << "case " << n << " kind " << kind << " " << a << "," << b << " speed " << speed
                                    << " constant " << int{constant} << " acc " << int{acc} << " low " << low);
    const size_t before = module->pulses().size();
    const int64_t x0 = module->x(), y0 = module->y();
    int32_t r = 0;
    if (kind == 0) {
      ASSERT_EQ(Q5018_INTP_LINE02(kSlot, a, b, speed, constant), 0);
    } else if (kind == 1) {
      ASSERT_EQ(Q5018_INTP_CIRCLE02(kSlot, a / 6, b / 6, dir, speed, constant), 0);
    } else {
      const double h = std::hypot(a / 6.0, b / 6.0) / 2;
      // At least half the chord, so an arc exists. The length from a / 6.0 is never less than that
      // of the truncated a / 6 which is passed to the library.
      r = static_cast<int32_t>(std::ceil(h)) + pick(0, 300);
      if (pick(0, 1)) r = -r;
      ASSERT_EQ(Q5018_INTP_ARC02(kSlot, a / 6, b / 6, r, dir, speed, constant), 0);
    }
    finish();
    const Steps all = module->pulses();
    const Steps p(all.begin() + static_cast<long>(before), all.end());
    // The library plans at most 2040 steps a cycle along the path, a little under the 2047 a frame
    // can carry.
    const int64_t path = std::min(speed, 2040);
    for (const auto& q : p) {
      ASSERT_LE(std::abs(q[0]), 2047);
      ASSERT_LE(std::abs(q[1]), 2047);
      // A cycle's steps along the path, plus the truncation's one.
      ASSERT_LE(std::max(std::abs(q[0]), std::abs(q[1])), std::max<int64_t>(path, low) + 1);
    }
    if (kind == 0) {
      EXPECT_EQ(module->x() - x0, a);
      EXPECT_EQ(module->y() - y0, b);
      // Nothing to compare on an empty line, and the slope below would divide by zero. Frames
      // skipped by this jump are hashed in the next round, because hashed stays where it was.
      if (a == 0 && b == 0) continue;
      // On an exact diagonal Y counts as the major axis; both axes then have the same length, so
      // the checks hold either way.
      const bool x_major = std::abs(a) > std::abs(b);
      const double minor_per_major = x_major ? double(b) / a : double(a) / b;
      int64_t x = 0, y = 0, sum = 0;
      std::vector<int64_t> s;
      for (const auto& q : p) {
        x += q[0];
        y += q[1];
        const int64_t major = std::abs(x_major ? q[0] : q[1]);
        s.push_back(major);
        sum += major;
        const double dev = x_major ? y - x * minor_per_major : x - y * minor_per_major;
        ASSERT_LT(std::fabs(dev), 1.0);
      }
      EXPECT_EQ(sum, std::max(std::abs(a), std::abs(b)));
      // Ramps are planned only from four times the low speed upwards; shorter paths run at the low
      // speed and have no rise to check.
      if (!constant && int64_t{low} * 4 <= sum && s.size() > 1) {
        // Rises of exactly the acceleration step, then at most one smaller
        // rise to the high speed; after that, never a rise.
        bool rising = true;
        // The first step may be smaller than the acceleration step when the speed or the steps
        // left are.
        ASSERT_LE(s[0], acc);
        for (size_t i = 1; i < s.size(); ++i) {
          const int64_t d = s[i] - s[i - 1];
          if (rising && d == acc) continue;
          if (rising && d > 0 && d < acc) {
            rising = false;
            continue;
          }
          rising = false;
          ASSERT_LE(d, 0) << "cycle " << i;
        }
      }
    } else if (kind == 1) {
      // Integer division on purpose: it gives the same truncated centre that was passed to the
      // library.
      const double cx = a / 6, cy = b / 6;
      expect_on_circle(p, cx, cy, std::hypot(cx, cy), 0, 0);
    } else {
      EXPECT_EQ(module->x() - x0, a / 6);
      EXPECT_EQ(module->y() - y0, b / 6);
      // On a circle of radius |r| through start and end, on the side the
      // direction and the sign of r choose.
      const double ex = a / 6, ey = b / 6, R = std::abs(r);
      const double chord = std::hypot(ex, ey);
      if (chord > 0) {
        // When half the chord equals the radius, rounding can make the difference slightly
        // negative, and its root would not be a number.
        const double along = std::sqrt(std::max(0.0, R * R - chord * chord / 4));
        const double lx = -ey / chord, ly = ex / chord;  // left of the chord
        // Counter-clockwise with a positive radius puts the centre left of the chord, and so does
        // clockwise with a negative one; the two mixed cases put it on the right.
        const double side = (dir != 0) == (r > 0) ? 1 : -1;
        expect_on_circle(p, ex / 2 + side * along * lx, ey / 2 + side * along * ly, R, a / 6, b / 6);
      }
    }
    // Takes only frames not hashed yet, including the parameter frame that starts each case. The
    // number is hashed as well, so an additional or missing frame changes the result.
    for (size_t i = hashed; i < module->frames().size(); ++i) {
      const auto& f = module->frames()[i];
      hash.add(f.command);
      for (uint8_t byte : f.params) hash.add(byte);
      hash.add(f.number);
    }
    hashed = module->frames().size();
  }
  expect_clean();
  // Depends on the seed, the order of the picks, the number of cases and every byte of every
  // frame. A deliberate change to any of these needs a new value here, while the geometric checks
  // above keep their meaning.
  EXPECT_EQ(hash.h, 14839506569590699176ull) << "frames differ from the reference build's";
}

}  // namespace
}  // namespace ctlio::test
