// The moves of the motion cards against the driver model: records sent,
// checks that send nothing, deceleration points, and where the axes end.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>

#include "tests/motion_fixture.h"

namespace ctlio::test {
namespace {

using Words = std::array<uint32_t, 12>;
// Negative values travel in the unsigned record words as two's complement, so u(-3) is 0xFFFFFFFD.
// The cast keeps the expected word lists free of narrowing errors inside braces.
constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Card 0 with every axis at range 8,000,000 (M 1: registers are pulses/s).
class MoveTest : public MotionTest {
 protected:
  // The base set-up has to run first, because opened() works on the world that it prepares. The
  // pointer refers to a card held by that world, so a test that resets the world must fetch it
  // again.
  void SetUp() override {
    MotionTest::SetUp();
    card = &opened(0, 8000000);
  }
  // Runs the clock until every axis stopped (or a minute passed).
  void settle() {
    // 600 steps of 0.1 s make the minute of model time. Running out of steps is not reported here,
    // so callers have to check positions or any_running() afterwards.
    for (int i = 0; i < 600 && any_running(); ++i) advance(0.1);
  }
  bool any_running() {
    // The model numbers axes by index 0 to 3, while the q5012 calls take one bit per axis: index 2
    // here is axis 4 in a call.
    for (int a = 0; a < 4; ++a)
      if (card->running(a)) return true;
    return false;
  }
  // Set again by tests that call world().reset(), since it does not own the card.
  sim::motion::Card* card = nullptr;
};

// ---------------------------------------------------------------- single axis

TEST_F(MoveTest, SingleAxisRecords) {
  // Each case runs one call and compares the whole record, so unused trailing words must be 0 as
  // well. Words left out of a braced list are zero-filled by std::array.
  struct Case {
    const char* name;
    std::function<int()> op;
    unsigned command;
    uint16_t status;  // as sent
    Words words;
  };
  // Accelerations become register values by dividing by 125 (2500 gives 20), and jerks by dividing
  // 62,500,000 (2000 gives 31250). The sixth word selects the profile: 0 for equal rates, 2 when A
  // and D differ, 4 for a symmetric S-curve, 7 when K and L differ. Distance follows as a
  // magnitude, then a direction word: -500 becomes 500 and 0, while a distance of 0 counts as
  // positive. The last word is the offset, except with profile 7, where it is the finished
  // deceleration point.
  const Case kCases[] = {
      {"velocity", [] { return q5012_velocity_move(0, 2, 100, 1000, 2000, 0); }, 0x26, 0, {2, 100, 1000, 16, 0}},
      {"constant, negative", [] { return q5012_const_move(0, 1, 500, -300); }, 0x27, 0xFE97, {1, 500, 0x1000, 300, 0}},
      {"trapezoid, -500", [] { return q5012_t_move(0, 1, 100, 1000, 2500, 2500, -500, -3); }, 0x28, 0,
       {1, 100, 1000, 20, 20, 0, 500, 0, u(-3)}},
      {"trapezoid, 0, A above D", [] { return q5012_t_move(0, 1, 100, 1000, 5000, 2500, 0, 7); }, 0x28, 0,
       {1, 100, 1000, 40, 20, 2, 0, 1, 7}},
      {"S-curve, K = L", [] { return q5012_s_move(0, 4, 100, 1100, 100000, 100000, 100000, 12); }, 0x29, 0,
       {4, 100, 1100, 625, 625, 4, 100000, 1, 12}},
      // 100000 - trunc(1200 x sqrt(1000 / 1000)) = 98800.
      {"S-curve, K != L", [] { return q5012_s_move(0, 4, 100, 1100, 2000, 1000, -100000, 0); }, 0x29, 0,
       {4, 100, 1100, 31250, 62500, 7, 100000, 0, 98800}},
      {"S-curve, L 0 is symmetric", [] { return q5012_s_move(0, 4, 100, 1100, 1000, 0, 5000, 9); }, 0x29, 0,
       {4, 100, 1100, 62500, 0, 4, 5000, 1, 9}},
      // Too short to decelerate: the point before the first pulse is 0.
      {"S-curve, too short", [] { return q5012_s_move(0, 4, 100, 1100, 2000, 1000, 1000, 0); }, 0x29, 0,
       {4, 100, 1100, 31250, 62500, 7, 1000, 1, 0}},
      {"synch trapezoid", [] { return q5012_synch_t_move_cfg(0, 8, 100, 1000, 2500, 2500, 700); }, 0x28, 0,
       {8, 100, 1000, 20, 20, 0, 700, 252, 8}},
      {"synch S-curve, K = L", [] { return q5012_synch_s_move_cfg(0, 8, 100, 1100, 1000, 1000, 700); }, 0x29, 0,
       {8, 100, 1100, 62500, 62500, 4, 700, 252, 8}},
      // 100000 - 8 - 1200.
      {"synch S-curve, K != L", [] { return q5012_synch_s_move_cfg(0, 8, 100, 1100, 2000, 1000, 100000); }, 0x29, 0,
       {8, 100, 1100, 31250, 62500, 7, 100000, 252, 98792}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case leaves no axis moving from the case before; the driver would
    // refuse a second move on a running axis.
    world().reset();
    card = &opened(0, 8000000);
    ASSERT_EQ(c.op(), 0);
    // One command and no more: these calls make no preliminary query. Stopping here on a mismatch
    // keeps sent() from being read when there may be no record.
    ASSERT_EQ(commands(), std::vector<unsigned>{c.command});
    EXPECT_EQ(sent().status, c.status);
    EXPECT_EQ(sent().p, c.words);
  }
}

// Needs no card, since the function works on its arguments alone. The result is distance - offset
// - trunc((SV + V) x sqrt((V - SV) / L)), so a negative offset moves the point later.
TEST(MotionDeceleration, SCurvePoint) {
  struct Case {
    uint32_t sv, v, l, distance;
    int16_t offset;
    int32_t point;
  };
  // The two x87 cases pin plain double arithmetic: extended precision would shift the truncated
  // result by one pulse. The last two rows pass the 32-bit limits in each direction and must
  // saturate instead of wrapping; distance is unsigned, so it can exceed INT32_MAX by itself.
  constexpr Case kCases[] = {
      {100, 1100, 100, 100000, 0, 100000 - 3794},  // 1200 x sqrt(10) = 3794.73
      {100, 1100, 100, 100000, -6, 100000 + 6 - 3794},
      {100, 1100, 1000, 1000, 0, 1000 - 1200},      // returned below 0
      {1100, 100, 1000, 500, 0, 500},               // no deceleration room needed
      {100, 1100, 0, 500, 0, 0},                    // L 0 never divides
      // 396 x sqrt(196 / 9) is 1848 exactly; x87 intermediates give 1847.
      {100, 296, 9, 10000, 0, 10000 - 1848},
      // 876 x sqrt(676 / 9) rounds to 7591.99... in double; x87 gives 7592.
      {100, 776, 9, 10000, 0, 10000 - 7591},
      {0, 1, 1, 0xFFFFFFFFu, 0, INT32_MAX},         // held within 32 bits
      {0, 4000000, 1, 0, 0, INT32_MIN},             // 0 - 4,000,000 x 2000
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sv << " " << c.v << " " << c.l << " " << c.distance);
    EXPECT_EQ(S_curve_manual_deceleration_point_calculate(c.sv, c.v, c.l, c.distance, c.offset), c.point);
  }
}

// Every refusal has to come from the library's own checks, before a record leaves for the driver.
// The result codes tell which argument was at fault.
TEST_F(MoveTest, SingleAxisChecksSendNothing) {
  struct Case {
    const char* name;
    std::function<int()> op;
    int result;
  };
  // At range 8,000,000 the speed limit is 8000, so 8001 is the first value refused. An
  // acceleration of 124 falls under one register step of 125. Jerk is bounded at both ends:
  // 62,500,001 is above the divided constant, and 952 would need 62,500,000 / 952 = 65651, which
  // no longer fits in 16 bits.
  const Case kCases[] = {
      {"velocity direction", [] { return q5012_velocity_move(0, 1, 100, 1000, 2000, 2); }, -223},
      {"velocity start speed", [] { return q5012_velocity_move(0, 1, 0, 1000, 2000, 1); }, -244},
      {"velocity speed", [] { return q5012_velocity_move(0, 1, 100, 8001, 2000, 1); }, -245},
      {"velocity acceleration", [] { return q5012_velocity_move(0, 1, 100, 1000, 124, 1); }, -233},
      {"constant speed", [] { return q5012_const_move(0, 1, 9000, 10); }, -245},
      {"trapezoid SV above V", [] { return q5012_t_move(0, 1, 1001, 1000, 2000, 2000, 10, 0); }, -247},
      {"trapezoid deceleration", [] { return q5012_t_move(0, 1, 100, 1000, 2000, 100, 10, 0); }, -234},
      // A above D needs D > V x A / 4,000,000 = 2000.
      {"trapezoid deceleration too slow", [] { return q5012_t_move(0, 1, 100, 8000, 1000000, 2000, 10, 0); }, -234},
      {"S-curve SV equals V", [] { return q5012_s_move(0, 1, 1000, 1000, 1000, 1000, 10, 0); }, -247},
      {"S-curve K 0", [] { return q5012_s_move(0, 1, 100, 1000, 0, 1000, 10, 0); }, -235},
      {"S-curve K too fast", [] { return q5012_s_move(0, 1, 100, 1000, 62500001, 1000, 10, 0); }, -235},
      {"S-curve L too slow", [] { return q5012_s_move(0, 1, 100, 1000, 1000, 952, 10, 0); }, -236},
      {"synch negative distance", [] { return q5012_synch_t_move_cfg(0, 1, 100, 1000, 2000, 2000, -1); }, -223},
      {"synch S negative distance", [] { return q5012_synch_s_move_cfg(0, 1, 100, 1000, 1000, 1000, -1); }, -223},
      {"two axes", [] { return q5012_t_move(0, 3, 100, 1000, 2000, 2000, 10, 0); }, -248},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(), c.result);
  }
  // Has to stand before the accepted move below, which does send a record.
  EXPECT_TRUE(requests().empty());
  // The limit is strict: D 2000 was refused in the table with the same V and A, and 2001 passes.
  EXPECT_EQ(q5012_t_move(0, 1, 100, 8000, 1000000, 2001, 10, 0), 0);  // just fast enough
}

// Follows moves through the model to their final positions, which catches wrong signs or
// deceleration points that a comparison of records would not show.
TEST_F(MoveTest, MovesEndWhereTheyWereSent) {
  // Starting from 1000 tells relative distances from absolute targets: -3000 must end at -2000,
  // not at -3000.
  ASSERT_EQ(q5012_set_cmdcounter(0, 1, 1000), 0);
  ASSERT_EQ(q5012_t_move(0, 1, 100, 2000, 5000, 5000, -3000, 0), 0);
  EXPECT_TRUE(card->running(0));
  // After 0.2 s at 5000 pulses/s^2 the speed is about 1100, and the axis has covered some 120 of
  // its 3000 pulses. The bounds below are therefore wide and do not depend on the model's exact
  // timing.
  advance(0.2);
  const int32_t midway = card->command_position(0);
  EXPECT_LT(midway, 1000);
  EXPECT_GT(midway, -2000);
  // 9 is neither of the expected answers, so the check on 0 also proves that the call wrote the
  // value.
  uint8_t done = 9;
  uint16_t bits = 0;
  ASSERT_EQ(q5012_motion_done(0, 1, &done, &bits), 0);
  EXPECT_EQ(done, 0);
  EXPECT_NE(bits & 1, 0);
  // The other three axes start while the first still moves, so this also shows that a running axis
  // does not block its neighbours.
  ASSERT_EQ(q5012_const_move(0, 2, 1000, 500), 0);
  // K and L differ, so this move relies on the computed point: 2100 x sqrt(1900 / 5000) is 1294,
  // and deceleration starts at pulse 2706 of 4000.
  ASSERT_EQ(q5012_s_move(0, 4, 100, 2000, 20000, 5000, 4000, 0), 0);
  ASSERT_EQ(q5012_s_move(0, 8, 100, 2000, 20000, 20000, -4000, 0), 0);
  settle();
  EXPECT_FALSE(any_running());
  EXPECT_EQ(card->command_position(0), -2000);
  EXPECT_EQ(card->command_position(1), 500);
  EXPECT_EQ(card->command_position(2), 4000);
  EXPECT_EQ(card->command_position(3), -4000);
  int32_t pos = 0;
  ASSERT_EQ(q5012_get_cmdcounter(0, 1, &pos), 0);
  EXPECT_EQ(pos, -2000);
  ASSERT_EQ(q5012_motion_done(0, 1, &done, &bits), 0);
  EXPECT_EQ(done, 1);
  // A move on a running axis is refused by the driver.
  ASSERT_EQ(q5012_velocity_move(0, 1, 100, 1000, 5000, 1), 0);
  // The velocity move has no end of its own, so the axis is certain to be running when this second
  // move arrives.
  EXPECT_EQ(q5012_const_move(0, 1, 1000, 10), -328);
}

// Goes through one axis's life in order: reach speed, change it, stop it, then stop it again.
// Later steps depend on the speed and the stopped state left by earlier ones.
TEST_F(MoveTest, StopAndChangesOnTheFly) {
  ASSERT_EQ(q5012_velocity_move(0, 1, 100, 1000, 10000, 1), 0);
  // Reaching 1000 from 100 at 10000 pulses/s^2 takes 0.09 s, so after a second the speed is steady
  // and can be compared exactly.
  advance(1.0);
  uint32_t speed = 0;
  ASSERT_EQ(q5012_get_speed(0, 1, &speed), 0);
  EXPECT_EQ(speed, 1000u);
  ASSERT_EQ(q5012_t_change_v(0, 1, 2000, 0, 0), 0);
  // Zero acceleration and deceleration pass the checks and are sent as 0; the axis still reaches
  // the new speed below.
  EXPECT_EQ(sent().p, (Words{1, 2000, 0, 0}));
  advance(1.0);
  ASSERT_EQ(q5012_get_speed(0, 1, &speed), 0);
  EXPECT_EQ(speed, 2000u);
  driver().clear_log();
  ASSERT_EQ(q5012_stop_move(0, 1, 38), 0);
  // The stop first asks for the axis state with 0x19 and sends 0x1D because the axis is running.
  // That query is what lets a stopped axis be skipped further down.
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x19, 0x1D}));
  EXPECT_EQ(sent().p, (Words{1, 38}));
  // Read before the clock moves again, so the difference after settle() is the braking distance
  // alone.
  const int32_t at_stop = card->command_position(0);
  settle();
  EXPECT_FALSE(card->running(0));
  // 2000 down to 100 at 10000 pulses/s^2: 199.5 pulses.
  EXPECT_NEAR(card->command_position(0) - at_stop, 200, 2);
  // A stopped axis gets no stop request.
  driver().clear_log();
  ASSERT_EQ(q5012_stop_move(0, 1, 39), 0);
  EXPECT_EQ(commands(), std::vector<unsigned>{0x19});
  EXPECT_EQ(q5012_stop_move(0, 1, 40), -210);
  EXPECT_EQ(q5012_stop_move(9, 1, 37), -210);  // before the card
  // One failure is armed at a time, which separates the two steps: a failed state query gives
  // -125, a failed stop -129. The call after it goes through normally.
  card->fail_calls(0x19, 1);
  EXPECT_EQ(q5012_stop_move(0, 1, 39), -125);
  ASSERT_EQ(q5012_velocity_move(0, 2, 100, 1000, 10000, 0), 0);
  card->fail_calls(0x1D, 1);
  EXPECT_EQ(q5012_stop_move(0, 2, 39), -129);
  ASSERT_EQ(q5012_stop_move(0, 2, 39), 0);
  // No time has passed since the stop, so mode 39 halts the axis at once, whereas mode 38 above
  // ran down a ramp.
  EXPECT_FALSE(card->running(1));

  // A new target for a running move.
  const int32_t start = card->command_position(2);
  ASSERT_EQ(q5012_t_move(0, 4, 100, 1000, 5000, 5000, 10000, 0), 0);
  // The new target counts from where the move began, not from the current position: 2500 replaces
  // 10000, and the axis ends 2500 from start. It is sent before the clock advances, so the new end
  // still lies ahead.
  ASSERT_EQ(q5012_change_p(0, 4, 2500), 0);
  EXPECT_EQ(sent().p, (Words{4, 2500}));
  settle();
  EXPECT_EQ(card->command_position(2) - start, 2500);

  struct Case {
    const char* name;
    std::function<int()> op;
    int result;
  };
  // An acceleration of 1 is refused although 0 is accepted in the same place: 0 passes as it is,
  // and other values must be in range.
  const Case kChecks[] = {
      {"change speed", [] { return q5012_t_change_v(0, 1, 9000, 0, 0); }, -245},
      {"change acceleration", [] { return q5012_t_change_v(0, 1, 1000, 1, 0); }, -233},
      {"change deceleration", [] { return q5012_t_change_v(0, 1, 1000, 0, 1000001); }, -234},
      {"triangle mode", [] { return q5012_t_set_avtri(0, 1, 4); }, -229},
  };
  driver().clear_log();
  for (const auto& c : kChecks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(), c.result);
  }
  EXPECT_TRUE(requests().empty());
  ASSERT_EQ(q5012_t_change_v(0, 1, 1000, 2500, 5000), 0);
  // The new rates use the same divisor as a fresh move: 2500 / 125 = 20 and 5000 / 125 = 40.
  EXPECT_EQ(sent().p, (Words{1, 1000, 20, 40}));
  ASSERT_EQ(q5012_t_set_avtri(0, 1, 8), 0);
  EXPECT_EQ(sent().p, (Words{1, 8}));
}

TEST_F(MoveTest, HeldDrivesStartTogether) {
  ASSERT_EQ(q5012_drv_hold(0, 3), 0);
  EXPECT_EQ(sent().p, (Words{3}));
  ASSERT_EQ(q5012_const_move(0, 1, 1000, 400), 0);
  // Axis 4 is not in the hold mask 3, yet it must not move either: a move configured with this
  // call waits for the start command by itself.
  ASSERT_EQ(q5012_synch_t_move_cfg(0, 4, 100, 1000, 5000, 5000, 300), 0);
  advance(2.0);
  EXPECT_EQ(card->command_position(0), 0);
  EXPECT_EQ(card->command_position(2), 0);
  // Mask 5 names the first and third axes, the two that have a move waiting. The second is held
  // too but has nothing to run.
  ASSERT_EQ(q5012_drv_start(0, 5), 0);
  settle();
  EXPECT_EQ(card->command_position(0), 400);
  EXPECT_EQ(card->command_position(2), 300);
  // 16 is the first bit past the four axes. Unlike the single-axis moves, hold and start accept
  // several axis bits together, as 3 and 5 show.
  EXPECT_EQ(q5012_drv_hold(0, 16), -248);
  EXPECT_EQ(q5012_drv_start(0, 16), -248);
  card->fail_calls(0x20, 1);
  EXPECT_EQ(q5012_drv_hold(0, 1), -132);
  card->fail_calls(0x1F, 1);
  EXPECT_EQ(q5012_drv_start(0, 1), -131);
}

// ---------------------------------------------------------------- lines

TEST_F(MoveTest, LineRecordsFollowTheirDirectionCheck) {
  ASSERT_EQ(q5012_t_line2_move(0, 2, 8, 100, 1000, 2500, 5000, -300, 0, 5, 0), 0);
  // Lines take two requests, the direction check 0x38 and then the move. The move must not be sent
  // when the check fails, because its directions would be unconfirmed.
  ASSERT_EQ(commands(), (std::vector<unsigned>{0x38, 0x2A}));
  EXPECT_EQ(requests()[0].in.status, 0xFE97);
  // After the axis mask (2 + 8 = 10) comes one word per axis in fixed X, Y, Z, U order, whatever
  // the order of the arguments: 0 for a negative distance, 1 for a positive one, 0xFF for no
  // movement. Axes outside the mask stay 0.
  EXPECT_EQ(requests()[0].in.p, (Words{10, 0, 0, 0, 0xFF}));
  // Axis code: Y (1) in bits 1..0, U (3) in bits 3..2.
  EXPECT_EQ(sent().p, (Words{0x0D, 100, 1000, 20, 40, 2, u(-300), 0, 5, 0}));
  settle();
  EXPECT_EQ(card->command_position(1), -300);
  EXPECT_EQ(card->command_position(3), 0);

  // SV equal to V: constant speed, only the V register.
  driver().clear_log();
  ASSERT_EQ(q5012_t_line3_move(0, 4, 1, 2, 700, 700, 2500, 5000, 100, -200, 300, -1, 0), 0);
  // Z positive, X negative, Y positive.
  EXPECT_EQ(requests()[0].in.p, (Words{7, 0, 1, 1}));
  // The axis code keeps the argument order, two bits each: Z is 2, X is 0 shifted by 2 and Y is 1
  // shifted by 4, giving 0x12. The distances follow in that same order, unlike the direction words
  // above.
  EXPECT_EQ(sent().p, (Words{0x12, 0, 700, 0, 0, 0x1000, 100, u(-200), 300, u(-1), 0}));
  settle();
  EXPECT_EQ(card->command_position(2), 100);
  EXPECT_EQ(card->command_position(0), -200);
  EXPECT_EQ(card->command_position(1), -300 + 300);

  // S-curve lines: the deceleration point of the longest axis,
  // 10000 - 1200.
  driver().clear_log();
  ASSERT_EQ(q5012_s_line2_move(0, 1, 2, 100, 1100, 2000, 1000, 2000, -10000, 0, 0), 0);
  // The longest distance counts by magnitude, so -10000 sets the point although it belongs to the
  // second axis and is negative.
  EXPECT_EQ(sent().p, (Words{0x04, 100, 1100, 31250, 62500, 7, 2000, u(-10000), 8800, 0}));
  settle();
  driver().clear_log();
  ASSERT_EQ(q5012_s_line3_move(0, 1, 2, 4, 100, 1100, 1000, 1000, 1, 2, 3, -4, 0), 0);
  EXPECT_EQ(sent().p, (Words{0x24, 100, 1100, 62500, 62500, 4, 1, 2, 3, u(-4), 0}));
  settle();
  // Distances add up over the three lines of this test, so an error in an earlier line shows up
  // here as well.
  EXPECT_EQ(card->command_position(0), -200 + 2000 + 1);
  EXPECT_EQ(card->command_position(1), -10000 + 2);
  EXPECT_EQ(card->command_position(2), 100 + 3);
}

// Pins both the result codes and their precedence. Where several arguments are bad, the code
// returned is that of the check that runs first, so reordering the checks would change results
// that callers see.
TEST_F(MoveTest, InterpolatedChecksComeFirstAndSendNothing) {
  struct Case {
    const char* name;
    std::function<int()> op;
    int result;
  };
  // In the last row d is (101^2 - 100^2) / 400000, which truncates to 0. That gives -330, a
  // library result although its number lies among the translated driver statuses, and still
  // nothing is sent.
  const Case kCases[] = {
      // Before any other check, even the card's.
      {"first axis among the others", [] { return q5012_t_line2_move(5, 1, 3, 0, 0, 0, 0, 0, 0, 0, 9); }, -250},
      {"first axis among three", [] { return q5012_t_line3_move(0, 2, 1, 2, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); },
       -250},
      {"option", [] { return q5012_t_line2_move(0, 1, 2, 100, 1000, 2000, 2000, 1, 1, 0, 1); }, -228},
      {"option S", [] { return q5012_s_line3_move(0, 1, 2, 4, 100, 1000, 2000, 2000, 1, 1, 1, 0, 2); }, -228},
      {"second equals third", [] { return q5012_t_line3_move(0, 1, 2, 2, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); }, -251},
      {"axis", [] { return q5012_t_line2_move(0, 1, 6, 100, 1000, 2000, 2000, 1, 1, 0, 0); }, -248},
      {"no first axis", [] { return q5012_t_line3_move(0, 0x80, 1, 2, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); }, -249},
      {"no second axis", [] { return q5012_t_line2_move(0, 1, 0x80, 100, 1000, 2000, 2000, 1, 1, 0, 0); }, -249},
      // A three-axis line never runs as a two-axis one.
      {"no third axis", [] { return q5012_t_line3_move(0, 1, 2, 0x80, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); }, -249},
      {"no third axis S", [] { return q5012_s_line3_move(0, 1, 2, 0x80, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); },
       -249},
      // The profile is checked before the axes direction check goes out.
      {"line speed", [] { return q5012_t_line2_move(0, 1, 2, 100, 9000, 2000, 2000, 1, 1, 0, 0); }, -245},
      {"constant line speed", [] { return q5012_t_line2_move(0, 1, 2, 9000, 9000, 2000, 2000, 1, 1, 0, 0); }, -245},
      {"line deceleration", [] { return q5012_t_line3_move(0, 1, 2, 4, 100, 1000, 2000, 1, 1, 1, 1, 0, 0); }, -234},
      {"S line jerk", [] { return q5012_s_line2_move(0, 1, 2, 100, 1000, 0, 1000, 1, 1, 0, 0); }, -235},
      {"arc option", [] { return q5012_t_arc2_move(0, 1, 2, 100, 1000, 2000, 51, -100, 0, 0, 0, 0, 1); }, -228},
      {"arc direction", [] { return q5012_t_arc2_move(0, 1, 2, 100, 1000, 2000, 52, -100, 0, 0, 0, 0, 0); }, -253},
      {"arc acceleration", [] { return q5012_t_arc2_move(0, 1, 2, 100, 1000, 20, 51, -100, 0, 0, 0, 0, 0); }, -233},
      {"arc same axis", [] { return q5012_t_arc2_move(0, 2, 2, 100, 1000, 2000, 51, -100, 0, 0, 0, 0, 0); }, -250},
      // No deceleration room at all.
      {"arc without deceleration", [] { return q5012_t_arc2_move(0, 1, 2, 100, 101, 200000, 51, -100, 0, 0, 0, 0, 0); },
       -330},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(), c.result);
  }
  EXPECT_TRUE(requests().empty());
  // The check can go wrong in two ways: a failed call gives -360, while a call that succeeds with
  // status 0x8002 gives -325. Both must keep the move command out of the log.
  card->fail_calls(0x38, 1);
  EXPECT_EQ(q5012_t_line2_move(0, 1, 2, 100, 1000, 2000, 2000, 1, 1, 0, 0), -360);
  EXPECT_EQ(commands(), std::vector<unsigned>{0x38});
  card->script_status(0x38, 0x8002);
  EXPECT_EQ(q5012_t_line2_move(0, 1, 2, 100, 1000, 2000, 2000, 1, 1, 0, 0), -325);
  // The log is not cleared in between, so the first entry is the failed check from the call
  // before.
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x38, 0x38}));
  struct Failure {
    unsigned command;
    std::function<int()> op;
    int result;
  };
  // Here the direction check succeeds and the move itself fails, so each kind of move reports its
  // own code. The arc has SV equal to V and so needs no deceleration point.
  const Failure kFailures[] = {
      {0x2A, [] { return q5012_t_line2_move(0, 1, 2, 100, 1000, 2000, 2000, 1, 1, 0, 0); }, -143},
      {0x2B, [] { return q5012_t_line3_move(0, 1, 2, 4, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); }, -144},
      {0x2C, [] { return q5012_s_line2_move(0, 1, 2, 100, 1000, 2000, 2000, 1, 1, 0, 0); }, -145},
      {0x2D, [] { return q5012_s_line3_move(0, 1, 2, 4, 100, 1000, 2000, 2000, 1, 1, 1, 0, 0); }, -146},
      {0x2E, [] { return q5012_t_arc2_move(0, 1, 2, 1000, 1000, 2000, 51, -100, 0, 0, 0, 0, 0); }, -147},
  };
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.command);
    card->fail_calls(f.command, 1);
    EXPECT_EQ(f.op(), f.result);
  }
}

// ---------------------------------------------------------------- arcs

struct ArcCase {
  const char* name;
  // 51 runs counter-clockwise and 50 clockwise.
  uint16_t dir;
  uint32_t sv, v, a;
  // Centre and end are relative to the start, so the start seen from the centre is (-cx, -cy) and
  // the end is (ex - cx, ey - cy). An end of (0, 0) makes a full circle.
  int32_t cx, cy, ex, ey;
  int16_t offset;
  // The expected value is T - d - offset, with d truncated. For the short octant, the peak 509
  // gives (509^2 - 100^2) / 20000 = 12, so the point is 50 - 12 = 38.
  int32_t point;
};

// T is the arc's pulse count; d = (V^2 - SV^2) / 2A, or from the peak speed
// when T <= 4d.
constexpr ArcCase kArcs[] = {
    // Counter-clockwise quarter: S (1000, 0) in octant 0, E (0, 1000) in 1;
    // r8 707, T = 707 + 707 = 1414. d = 4999 > T / 4: peak 2660, d 353.
    // (A^2 x T = 1.414e11 needs more than 32 bits.)
    {"quarter ccw, A 10000", 51, 100, 10000, 10000, -1000, 0, -1000, 1000, 0, 1414 - 353},
    {"quarter ccw, offset", 51, 100, 10000, 10000, -1000, 0, -1000, 1000, 61, 1414 - 353 - 61},
    // Long enough to reach V: d = (1000^2 - 100^2) / 20000 = 49.
    {"quarter ccw, reaches V", 51, 100, 1000, 10000, -1000, 0, -1000, 1000, 0, 1414 - 49},
    // The same quarter clockwise is the other three quarters.
    {"three quarters cw", 50, 100, 1000, 10000, -1000, 0, -1000, 1000, 0, 4242 - 49},
    {"half cw", 50, 100, 1000, 10000, 0, -500, 0, -1000, 0, 1412 - 49},
    {"diagonal start and end", 51, 100, 1000, 10000, -707, -707, -1414, 0, 0, 1414 - 49},
    // Full circle: T = 8 x r8 = 5656.
    {"full circle ccw", 51, 100, 1000, 10000, -1000, 0, 0, 0, 0, 5656 - 49},
    {"full circle cw", 50, 100, 1000, 10000, 0, 1000, 0, 0, 0, 5656 - 49},
    // Start (1000, 1000): r8 = sqrt(2 x 1000^2) / sqrt(2) is 1000 in double;
    // x87 intermediates give 999.
    {"full circle from a diagonal", 51, 100, 1000, 10000, -1000, -1000, 0, 0, 0, 8000 - 49},
    // Start (1000, 100) and end (1000, 50) in octant 0, r8 710: clockwise
    // the short way, T = 100 + 660 - 710 = 50 (peak 509, d 12);
    // counter-clockwise the long way round, 7 whole octants: 610 + 50 + 4970.
    {"one octant, short way", 50, 100, 1000, 10000, -1000, -100, 0, -50, 0, 50 - 12},
    {"one octant, long way", 51, 100, 1000, 10000, -1000, -100, 0, -50, 0, 5630 - 49},
    // V^2 = 10^10 and a radius whose square passes 32 bits.
    {"quarter ccw, V 100000", 51, 100, 100000, 1000000, -1000, 0, -1000, 1000, 0, 1414 - 353},
    {"full circle of radius 100000", 51, 100, 1000, 10000, -100000, 0, 0, 0, 0, 565680 - 49},
    // A negative point is returned as computed.
    {"negative point", 51, 100, 1000, 10000, -1000, 0, -1000, 1000, 2000, 1414 - 49 - 2000},
};

// The calculation is tested apart from the move, because the move clips negative points to 0 and
// would hide what was computed.
TEST_F(MoveTest, ArcDecelerationPoints) {
  for (const auto& c : kArcs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(q5012_arc_manual_deceleration_point_calculate(0, c.dir, 3, c.sv, c.v, c.a, c.cx, c.cy, c.ex, c.ey, c.offset),
              c.point);
  }
  // No deceleration distance: acceleration 0, or SV equal to V.
  EXPECT_EQ(q5012_arc_manual_deceleration_point_calculate(0, 51, 3, 100, 1000, 0, -1000, 0, -1000, 1000, 0), 0);
  EXPECT_EQ(q5012_arc_manual_deceleration_point_calculate(0, 51, 3, 1000, 1000, 100, -1000, 0, -1000, 1000, 0), 0);
}

TEST_F(MoveTest, ArcMoves) {
  // With the first axis at 1000 and the second at 0, a centre of (-1000, 0) falls on the origin,
  // so the radius can be read straight from the two positions.
  ASSERT_EQ(q5012_set_cmdcounter(0, 1, 1000), 0);
  driver().clear_log();
  ASSERT_EQ(q5012_t_arc2_move(0, 1, 2, 100, 1000, 10000, 51, -1000, 0, -1000, 1000, 0, 0), 0);
  ASSERT_EQ(commands(), (std::vector<unsigned>{0x38, 0x2E}));
  EXPECT_EQ(requests()[0].in.status, 0xFE97);
  // An arc marks both axes 0xFE, not 0, 1 or 0xFF as a line does.
  EXPECT_EQ(requests()[0].in.p, (Words{3, 0xFE, 0xFE}));
  // 80 is 10000 / 125 and 1365 is 1414 - 49, the point listed for the quarter that reaches V.
  EXPECT_EQ(sent().p, (Words{0x04, 100, 1000, 80, 51, 1, u(-1000), 0, u(-1000), 1000, 1365, 0}));
  // On the way the axes stay on the circle round (0, 0).
  for (int i = 0; i < 3; ++i) {
    // The three steps total 1.2 s, while 1414 pulses at 1000 per second with both ramps take about
    // 1.5 s, so the axes should still be moving at the last check.
    advance(0.4);
    ASSERT_TRUE(card->running(0));
    EXPECT_NEAR(std::hypot(card->command_position(0), card->command_position(1)), 1000.0, 1.5);
  }
  settle();
  EXPECT_EQ(card->command_position(0), 0);
  EXPECT_EQ(card->command_position(1), 1000);
  // SV equal to V: constant speed, no deceleration point.
  driver().clear_log();
  ASSERT_EQ(q5012_t_arc2_move(0, 2, 1, 500, 500, 10000, 50, 0, 200, 0, 0, 0, 0), 0);
  // With the axes given as Y then X the code is 1 + 0 x 4 = 0x01. The SV and acceleration words
  // are cleared, as for a line at constant speed.
  EXPECT_EQ(sent().p, (Words{0x01, 0, 500, 0, 50, 0x1000, 0, 200, 0, 0, 0, 0}));
  settle();
  // The end offset was (0, 0), so both axes must return to where the quarter left them.
  EXPECT_EQ(card->command_position(1), 1000);
  EXPECT_EQ(card->command_position(0), 0);
  // A deceleration point before the start is sent as 0.
  driver().clear_log();
  ASSERT_EQ(q5012_t_arc2_move(0, 1, 2, 100, 1000, 10000, 51, -1000, 0, -1000, 1000, 2000, 0), 0);
  // 1414 - 49 - 2000 is -635, which as an unsigned word would be a huge pulse count; hence the 0.
  EXPECT_EQ(sent().p[10], 0u);
}

// ---------------------------------------------------------------- continuous interpolation

TEST_F(MoveTest, ContinuousInterpolationWidensAndRestoresTheRanges) {
  // Three different ranges make a mixed-up or missing restore visible.
  ASSERT_EQ(q5012_set_range(0, 1, 1000000), 0);
  ASSERT_EQ(q5012_set_range(0, 2, 800000), 0);
  ASSERT_EQ(q5012_set_range(0, 4, 900000), 0);
  driver().clear_log();
  // R x 1.414213 and R x 1.73205 are whole numbers at R = 1,000,000: each
  // product is rounded to double before it is truncated.
  ASSERT_EQ(q5012_conti_interp_begin(0, 1, 2, 4, 1000), 0);
  ASSERT_EQ(commands(), (std::vector<unsigned>{0x38, 0x2F, 0x03, 0x03}));
  EXPECT_EQ(requests()[0].in.p, (Words{7, 0xFE, 0xFE, 0xFE}));
  // The speed goes out as a register value for the first axis's range: at 1,000,000 one step is 8
  // pulses/s, so 1000 becomes 125.
  EXPECT_EQ(requests()[1].in.p, (Words{0x24, 125}));
  EXPECT_EQ(card->range(1), 1414213u);
  EXPECT_EQ(card->range(2), 1732050u);
  EXPECT_TRUE(card->in_continuous_run());
  uint8_t ready = 9;
  ASSERT_EQ(q5012_conti_interp_next_ready(0, &ready), 0);
  EXPECT_EQ(ready, 1);
  // The distances are relative to the end of the segment before, so the first two segments add up
  // to 400 on the first axis.
  ASSERT_EQ(q5012_conti_line3_move(0, 300, -400, 100, 0), 0);
  EXPECT_EQ(sent().p, (Words{300, u(-400), 100, 0}));
  ASSERT_EQ(q5012_conti_line3_move(0, 100, 0, 0, 1), 0);
  ASSERT_EQ(q5012_conti_line3_move(0, 0, 0, 0, 1), 0);
  // One segment runs, two wait: no room for a third.
  ASSERT_EQ(q5012_conti_interp_next_ready(0, &ready), 0);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(card->queued_segments(), 2u);
  settle();
  EXPECT_EQ(card->queued_segments(), 0u);
  EXPECT_EQ(card->command_position(0), 400);
  EXPECT_EQ(card->command_position(1), -400);
  EXPECT_EQ(card->command_position(2), 100);
  driver().clear_log();
  ASSERT_EQ(q5012_conti_interp_end(0), 0);
  // The run is ended before the ranges are set back, one 0x03 for each axis that was widened.
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x30, 0x03, 0x03}));
  EXPECT_EQ(card->range(1), 800000u);
  EXPECT_EQ(card->range(2), 900000u);
  // The library's own record of the range has to follow the card's, because speed limits and
  // register values are worked out from it.
  EXPECT_EQ(Q5012_INFO[0].axis[2].range, 900000u);

  // Two axes (third 0 or 0xFF): coded as index 0, no third range.
  driver().clear_log();
  ASSERT_EQ(q5012_conti_interp_begin(0, 2, 8, 0xFF, 800), 0);
  EXPECT_EQ(requests()[0].in.p, (Words{10, 0, 0xFE, 0, 0xFE}));
  EXPECT_EQ(requests()[1].in.p[0], 0x0Du);
  // The widened range follows the first axis, here the restored 800,000. The cast truncates like
  // the library: 1,131,370.4 becomes 1,131,370.
  EXPECT_EQ(card->range(3), static_cast<uint32_t>(800000 * 1.414213));
  // Centre given and end (0, 0): a full circle that adds nothing to the final positions, so only
  // the line after it counts below.
  ASSERT_EQ(q5012_conti_arc2_move(0, 51, -100, 0, 0, 0, 0), 0);
  EXPECT_EQ(sent().p, (Words{51, u(-100), 0, 0, 0, 0}));
  ASSERT_EQ(q5012_conti_line2_move(0, 50, -50, 1), 0);
  settle();
  EXPECT_EQ(card->command_position(1), -400 + 50);
  EXPECT_EQ(card->command_position(3), -50);
  ASSERT_EQ(q5012_conti_interp_end(0), 0);
  EXPECT_EQ(card->range(3), 8000000u);
}

TEST_F(MoveTest, ContinuousInterpolationChecksSendNothing) {
  struct Case {
    const char* name;
    std::function<int()> op;
    int result;
  };
  // Outlives the lambdas that capture it by reference, both in this table and in the failure table
  // below.
  uint8_t ready = 0;
  const Case kCases[] = {
      {"speed above 2,000,000", [] { return q5012_conti_interp_begin(0, 1, 2, 0, 2000001); }, -245},
      {"speed above the limit", [] { return q5012_conti_interp_begin(0, 1, 2, 0, 8001); }, -245},
      {"second equals third", [] { return q5012_conti_interp_begin(0, 1, 2, 2, 1000); }, -251},
      {"first among the others", [] { return q5012_conti_interp_begin(0, 1, 2, 1, 1000); }, -250},
      {"axis", [] { return q5012_conti_interp_begin(0, 1, 2, 3, 1000); }, -248},
      {"no first axis", [] { return q5012_conti_interp_begin(0, 0x80, 2, 4, 1000); }, -249},
      {"no second axis", [] { return q5012_conti_interp_begin(0, 1, 0x80, 4, 1000); }, -249},
      {"line flag", [] { return q5012_conti_line2_move(0, 1, 1, 2); }, -254},
      {"line3 flag", [] { return q5012_conti_line3_move(0, 1, 1, 1, 2); }, -254},
      {"arc direction", [] { return q5012_conti_arc2_move(0, 49, 1, 1, 0, 0, 0); }, -253},
      {"arc flag", [] { return q5012_conti_arc2_move(0, 50, 1, 1, 0, 0, 2); }, -254},
      {"ready pointer", [] { return q5012_conti_interp_next_ready(0, nullptr); }, -203},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(), c.result);
  }
  EXPECT_TRUE(requests().empty());
  // Without a run the driver refuses segments and the end.
  EXPECT_EQ(q5012_conti_line2_move(0, 1, 1, 0), -329);
  EXPECT_EQ(q5012_conti_interp_end(0), -329);
  // The ready query translates with the whole of P0 as detail.
  card->script_status(0x31, 0x800C, 0x10005);
  EXPECT_EQ(q5012_conti_interp_next_ready(0, &ready), -300 - 0x10005);
  struct Failure {
    unsigned command;
    std::function<int()> op;
    int result;
  };
  // The armed failure answers before any run is needed, so segments and the end can be tested here
  // without a successful begin.
  const Failure kFailures[] = {
      {0x2F, [] { return q5012_conti_interp_begin(0, 1, 2, 0, 1000); }, -148},
      {0x32, [] { return q5012_conti_line2_move(0, 1, 1, 0); }, -151},
      {0x33, [] { return q5012_conti_line3_move(0, 1, 1, 1, 0); }, -152},
      {0x34, [] { return q5012_conti_arc2_move(0, 50, 1, 1, 0, 0, 0); }, -153},
      {0x31, [&] { return q5012_conti_interp_next_ready(0, &ready); }, -150},
      {0x30, [] { return q5012_conti_interp_end(0); }, -149},
  };
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.command);
    card->fail_calls(f.command, 1);
    EXPECT_EQ(f.op(), f.result);
  }
}

// A range the run cannot take, or a restore the driver refuses, is
// reported; the run is ended first.
TEST_F(MoveTest, ContinuousInterpolationReportsFailedRangeChanges) {
  // 8,000,000 x 1.414213 is beyond the largest range.
  ASSERT_EQ(q5012_set_range(0, 2, 800000), 0);
  driver().clear_log();
  // 11,313,704 is refused by the library, so no 0x03 goes out to widen the axis. The 0x03 in the
  // log is the restore, which is sent although this axis was never changed.
  EXPECT_EQ(q5012_conti_interp_begin(0, 1, 2, 0, 1000), -204);
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x38, 0x2F, 0x30, 0x03}));
  EXPECT_FALSE(card->in_continuous_run());
  EXPECT_EQ(card->range(1), 800000u);

  // 5,000,000: the second axis fits (7,071,065), the third does not.
  ASSERT_EQ(q5012_set_range(0, 1, 5000000), 0);
  driver().clear_log();
  EXPECT_EQ(q5012_conti_interp_begin(0, 1, 2, 4, 1000), -204);
  // The first 0x03 widens the second axis; the third axis would need 8,660,250 and is refused
  // without a record. Then the run ends and both axes are restored, including the one that was not
  // widened.
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x38, 0x2F, 0x03, 0x30, 0x03, 0x03}));
  EXPECT_FALSE(card->in_continuous_run());
  EXPECT_EQ(card->range(1), 800000u);
  EXPECT_EQ(Q5012_INFO[0].axis[1].range, 800000u);

  // The first restore fails: reported, and the second is not tried.
  ASSERT_EQ(q5012_set_range(0, 1, 1000000), 0);
  ASSERT_EQ(q5012_conti_interp_begin(0, 1, 2, 4, 1000), 0);
  driver().clear_log();
  // Scripted after begin, since begin sends 0x03 itself and would use up the answer meant for the
  // restore.
  card->script_status(0x03, 0x8002);
  EXPECT_EQ(q5012_conti_interp_end(0), -325);
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x30, 0x03}));
}

// ---------------------------------------------------------------- synchronous action, MPG, homing

TEST_F(MoveTest, SynchronousAction) {
  struct Case {
    const char* name;
    uint16_t axis, enable, targets, factor;
    Words words;
  };
  // Targets are recoded relative to the axis: bit 0 is the next axis, bit 1 the one after,
  // wrapping round. For Y the order is Z, U, X, so X and U (1 + 8) become 4 + 2 = 6. The last
  // three arguments are sent only when the factor has a low nibble. When switched off, even the
  // factor goes unchecked: 0x13 passes.
  const Case kCases[] = {
      {"off: only axis and enable", 2, 0, 0, 0x13, {2, 0}},
      {"X on Y and Z", 1, 1, 6, 0x10, {1, 1, 3, 0x10, 0x40, 1}},
      {"Y on X and U", 2, 1, 9, 0x20, {2, 1, 6, 0x20, 0x40, 1}},
      {"Z on X", 4, 1, 1, 0, {4, 1, 2, 0, 0x40, 1}},  // after Z: U, X, Y
      {"U on X, Y, Z", 8, 1, 7, 0x10, {8, 1, 7, 0x10, 0x40, 1}},
      {"factor with a low nibble sends the values", 1, 1, 2, 0x05,
       {1, 1, 1, 0x05, 0x40, 1, 0x20, u(-10), 20}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    driver().clear_log();
    ASSERT_EQ(q5012_set_synch(0, c.axis, c.enable, c.targets, c.factor, 0x40, 1, 0x20, -10, 20), 0);
    ASSERT_EQ(commands(), std::vector<unsigned>{0x23});
    EXPECT_EQ(sent().p, c.words);
  }
  driver().clear_log();
  // 3 includes the axis itself (2), which cannot be its own target; 16 on the next line is past
  // the four axes.
  EXPECT_EQ(q5012_set_synch(0, 2, 1, 3, 0x10, 0, 0, 0, 0, 0), -252);
  EXPECT_EQ(q5012_set_synch(0, 2, 1, 16, 0x10, 0, 0, 0, 0, 0), -252);
  EXPECT_EQ(q5012_set_synch(0, 2, 2, 1, 0x10, 0, 0, 0, 0, 0), -266);
  EXPECT_EQ(q5012_set_synch(0, 2, 1, 1, 0x11, 0, 0, 0, 0, 0), -267);
  EXPECT_EQ(q5012_set_synch(0, 2, 1, 1, 0x10, 0x40, 0x40, 0, 0, 0), -268);
  EXPECT_EQ(q5012_set_synch(0, 2, 1, 1, 0x10, 0, 0, 1, 0, 0), -260);
  EXPECT_TRUE(requests().empty());
  card->fail_calls(0x23, 1);
  EXPECT_EQ(q5012_set_synch(0, 2, 0, 0, 0, 0, 0, 0, 0, 0), -136);
}

TEST_F(MoveTest, ManualPulseGenerator) {
  ASSERT_EQ(q5012_set_mpg(0, 1, 16, 2, 1000, 100), 0);
  EXPECT_EQ(sent().p, (Words{1, 16, 2, 1000}));
  // 5 x 100 x 2 = 1000 just reaches the speed given, so equality is accepted. A factor of 6 gives
  // 1200 and is refused below.
  ASSERT_EQ(q5012_set_mpg(0, 1, 24, 5, 1000, 100), 0);
  // Mode 0 skips the speed checks and sends 0 in place of the speed, so values far out of range do
  // no harm here.
  ASSERT_EQ(q5012_set_mpg(0, 1, 0, 7, 99999, 99999), 0);
  EXPECT_EQ(sent().p, (Words{1, 0, 7, 0}));
  driver().clear_log();
  EXPECT_EQ(q5012_set_mpg(0, 1, 8, 1, 1000, 1), -230);
  EXPECT_EQ(q5012_set_mpg(0, 1, 16, 6, 1000, 100), -261);
  // 2^31 x 2 x 2 wraps to 0 in 32 bits.
  EXPECT_EQ(q5012_set_mpg(0, 1, 16, 0x80000000u, 1000, 2), -261);
  EXPECT_EQ(q5012_set_mpg(0, 1, 16, 1, 9000, 1), -261);
  EXPECT_TRUE(requests().empty());
  card->script_status(0x22, 0x8002);  // not examined
  EXPECT_EQ(q5012_set_mpg(0, 1, 0, 0, 0, 0), 0);
  card->fail_calls(0x22, 1);
  EXPECT_EQ(q5012_set_mpg(0, 1, 0, 0, 0, 0), -134);
}

TEST_F(MoveTest, Homing) {
  // Moves the axis away from 0, and the encoder counter is set to 5 below, so the zeros read after
  // homing show that both counters were really cleared.
  ASSERT_EQ(q5012_const_move(0, 2, 1000, 700), 0);
  settle();
  ASSERT_EQ(q5012_set_enccounter(0, 2, 5), 0);
  driver().clear_log();
  ASSERT_EQ(q5012_home_start(0, 2, 100, 2500, 5000, 1000, 200, 0), 0);
  EXPECT_EQ(sent().status, 0xFE97);
  EXPECT_EQ(sent().p, (Words{2, 100, 20, 40, 1000, 200, 0}));
  settle();
  int32_t pos = 1;
  ASSERT_EQ(q5012_get_cmdcounter(0, 2, &pos), 0);
  EXPECT_EQ(pos, 0);
  ASSERT_EQ(q5012_get_enccounter(0, 2, &pos), 0);
  EXPECT_EQ(pos, 0);
  driver().clear_log();
  EXPECT_EQ(q5012_home_start(0, 2, 100, 2500, 5000, 1000, 200, 1), -228);
  EXPECT_EQ(q5012_home_start(0, 2, 100, 2500, 5000, 1000, 9000, 0), -232);
  EXPECT_EQ(q5012_home_start(0, 2, 2000, 2500, 5000, 1000, 200, 0), -247);
  EXPECT_TRUE(requests().empty());
  struct Case {
    // The status word that a failed call leaves in the record; nullopt leaves none.
    std::optional<uint16_t> left;
    int result;
  };
  // After a failed call three statuses are still translated, while 0x8003 or no status at all
  // falls back to the general code -118. The order of these checks matters: looking at the call
  // result alone would turn the first three into -118 too.
  const Case kFailures[] = {{0x8001, -324}, {0x8002, -325}, {0x801F, -344}, {0x8003, -118}, {std::nullopt, -118}};
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.result);
    card->fail_calls(0x12, 1, EIO, f.left);
    EXPECT_EQ(q5012_home_start(0, 2, 100, 2500, 5000, 1000, 200, 0), f.result);
  }
  // This time the call succeeds and just the status reports trouble, which takes the ordinary
  // translation.
  card->script_status(0x12, 0x8016);
  EXPECT_EQ(q5012_home_start(0, 2, 100, 2500, 5000, 1000, 200, 0), -337);
}

TEST_F(MoveTest, MoveCallFailuresAndStatuses) {
  struct Case {
    unsigned command;
    std::function<int()> op;
    int result;
  };
  // Each command has its own failure code, shared by the plain and the synch form of a move
  // because both send the same command.
  const Case kCases[] = {
      {0x26, [] { return q5012_velocity_move(0, 1, 100, 1000, 2000, 1); }, -139},
      {0x27, [] { return q5012_const_move(0, 1, 1000, 1); }, -140},
      {0x28, [] { return q5012_t_move(0, 1, 100, 1000, 2000, 2000, 1, 0); }, -141},
      {0x29, [] { return q5012_s_move(0, 1, 100, 1000, 2000, 2000, 1, 0); }, -142},
      {0x28, [] { return q5012_synch_t_move_cfg(0, 1, 100, 1000, 2000, 2000, 1); }, -141},
      {0x29, [] { return q5012_synch_s_move_cfg(0, 1, 100, 1000, 2000, 2000, 1); }, -142},
      {0x35, [] { return q5012_t_change_v(0, 1, 1000, 0, 0); }, -154},
      {0x37, [] { return q5012_change_p(0, 1, 1); }, -156},
      {0x36, [] { return q5012_t_set_avtri(0, 1, 0); }, -155},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    // The failure is used up by the first call, so the status scripted after it meets a call that
    // succeeds. Neither attempt starts a move, and the same axis can serve for all the cases.
    card->fail_calls(c.command, 1);
    EXPECT_EQ(c.op(), c.result);
    card->script_status(c.command, 0x8018);
    // Triangle prevention does not examine the status.
    EXPECT_EQ(c.op(), c.command == 0x36 ? 0 : -341);
  }
  uint8_t done = 0;
  uint16_t value = 0;
  // The null pointer is reported before the state query that fails in the next step, where both
  // pointers are valid.
  EXPECT_EQ(q5012_motion_done(0, 1, nullptr, &value), -203);
  card->fail_calls(0x19, 1);
  EXPECT_EQ(q5012_motion_done(0, 1, &done, &value), -125);
}

}  // namespace
}  // namespace ctlio::test
