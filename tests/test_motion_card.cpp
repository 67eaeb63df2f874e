// The motion cards against the driver model: discovery, opening, ranges and
// conversions, checks, status translation and configuration.
#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "tests/motion_fixture.h"

namespace ctlio::test {
namespace {

using sim::motion::kTypePlain;
using sim::motion::kTypeVexbus;

// ---------------------------------------------------------------- discovery

TEST_F(MotionTest, ScanListsTheCardsOnceAndGetCardinfoWalksThem) {
  // Cards 1 and 4 leave gaps on purpose: the map is indexed by card number, while
  // q5012_get_cardinfo() takes a position in the list of found cards, so position 1 must give card
  // 4.
  plug(1);
  plug(4, kTypeVexbus);
  uint16_t count = 0;
  uint8_t map[8] = {};
  ASSERT_EQ(q5012_scan(&count, map), 0);
  EXPECT_EQ(count, 2);
  const uint8_t want[8] = {0, 1, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(map, want, 8), 0);
  EXPECT_EQ(driver().proc_reads, 1);
  // A second scan reports the first one without reading again.
  plug(6);
  // Card 6 is plugged in after the first scan and stays unknown, because the count comes from the
  // stored result. The map pointer may be null.
  count = 0;
  ASSERT_EQ(q5012_scan(&count, nullptr), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(driver().proc_reads, 1);

  uint8_t card = 0xAA;
  uint16_t type = 0;
  EXPECT_EQ(q5012_get_cardinfo(0, &card, &type), 0);
  EXPECT_EQ(card, 1);
  EXPECT_EQ(type, kTypePlain);
  EXPECT_EQ(q5012_get_cardinfo(1, &card, nullptr), 0);
  EXPECT_EQ(card, 4);
  // Two cards were counted, so the valid positions are 0 and 1. A null card pointer is an error,
  // but a null type pointer is accepted, as the call before shows.
  EXPECT_EQ(q5012_get_cardinfo(2, &card, &type), -202);
  EXPECT_EQ(q5012_get_cardinfo(0, nullptr, &type), -203);
  // The map holds fewer cards than counted.
  AVAILABLE_MODULES[4] = 0;
  // The count still says two cards while the public map now shows one, so the walk ends without
  // finding a second card and reports its own code.
  EXPECT_EQ(q5012_get_cardinfo(1, &card, &type), -362);
}

TEST_F(MotionTest, ScanWithoutTheDriverOrCards) {
  uint16_t count = 7;
  EXPECT_EQ(q5012_scan(&count, nullptr), -102);
  // The driver is still missing here, yet the null count pointer is what gets reported, so the
  // argument is checked before the driver is looked for.
  EXPECT_EQ(q5012_scan(nullptr, nullptr), -203);
  driver().loaded = true;  // loaded, no card
  ASSERT_EQ(q5012_scan(&count, nullptr), 0);
  EXPECT_EQ(count, 0);
  uint8_t card = 0;
  // With no card at all, position 0 gives -316, a different code from the -202 for a position past
  // the end of a list that is not empty.
  EXPECT_EQ(q5012_get_cardinfo(0, &card, nullptr), -316);
}

// Leaves a pattern on the stack where the next call's locals will be.
__attribute__((noinline)) void dirty_stack() {
  // The volatile writes cannot be optimised away, so stack memory that the scan reads without
  // setting it first is likely to hold 0x5A and give a visibly wrong count.
  volatile unsigned char junk[4096];
  for (auto& b : junk) b = 0x5A;
}

TEST_F(MotionTest, MalformedDiscoveryFiles) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t count;
    uint8_t map[8];
  };
  // A non-zero entry marks a card, entries missing from a cut-off text count as 0, and parsing
  // stops where a separator is missing. In the last two rows the visible text is 21 characters, so
  // 59 spaces bring it to exactly 80; the 5 that follows is the 81st character and must not be
  // seen.
  const Case kCases[] = {
      {"well formed", "{45, 0, 53, 0, 0, 0, 0, 0}\n", 2, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"truncated after one value", "{45", 1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"truncated after three", "{45, 0, 45,", 2, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"empty", "", 0, {}},
      {"garbage", "no cards here", 0, {}},
      {"no separator", "{45 45 45 45 45 45 45 45}", 1, {1, 0, 0, 0, 0, 0, 0, 0}},
      // 80 bytes and no end: the read is terminated by the library.
      {"eighty bytes unterminated", "{1, 2, 3, 4, 5, 6, 7," + std::string(59, ' '), 7, {1, 1, 1, 1, 1, 1, 1, 0}},
      {"value beyond the read", "{1, 0, 0, 0, 0, 0, 0," + std::string(59, ' ') + "5}", 1, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A successful scan is remembered, so without this reset every later case would get the first
    // case's result.
    world().reset();
    driver().loaded = true;
    driver().proc_text = c.text;
    uint16_t count = 0xFFFF;
    uint8_t map[8];
    // Filled with a value that no expected map contains, so an entry the scan forgot to write
    // makes the comparison fail.
    std::memset(map, 0xEE, sizeof map);
    dirty_stack();
    ASSERT_EQ(q5012_scan(&count, map), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(std::memcmp(map, c.map, 8), 0);
  }
}

// ---------------------------------------------------------------- open, close, reset

TEST_F(MotionTest, OpenReadsTypeAndRangesAndComputesTheLimits) {
  plug(3, kTypeVexbus);
  ASSERT_EQ(q5012_open(3), 0);
  EXPECT_GE(Q5012_INFO[3].fd, 0);
  EXPECT_EQ(Q5012_INFO[3].type, kTypeVexbus);
  for (const auto& a : Q5012_INFO[3].axis) {
    // The multiplier M is 8,000,000 / range, here 8,000,000 / 800,000 = 10. The lowest speed is
    // then 1 x M = 10 and the highest 8000 x M = 80,000.
    EXPECT_EQ(a.range, 800000u);
    EXPECT_DOUBLE_EQ(a.multiplier, 10.0);
    EXPECT_EQ(a.minSpeed, 10u);
    EXPECT_EQ(a.maxSpeed, 80000u);
  }
  // Opening sends one request, command 0x02, with all parameter words zero; the ranges come back
  // in the driver's answer.
  ASSERT_EQ(commands(), std::vector<unsigned>{0x02});
  EXPECT_EQ(requests()[0].in.p, (std::array<uint32_t, 12>{}));
  EXPECT_EQ(q5012_close(3), 0);
  EXPECT_EQ(Q5012_INFO[3].fd, -1);
  EXPECT_EQ(q5012_close(3), -201);
}

// Separates the reasons for a failed open: a card number outside 0..7 gives -201, a missing node
// or a refused open gives -102, and a failed first request gives -103. In the last case the
// descriptor already exists and must be given up again.
TEST_F(MotionTest, OpenFailures) {
  EXPECT_EQ(q5012_open(8), -201);
  EXPECT_EQ(q5012_open(-1), -201);
  EXPECT_EQ(q5012_open(0), -102);  // no node
  sim::motion::Card& c = plug(0);
  c.fail_open = true;
  EXPECT_EQ(q5012_open(0), -102);
  c.fail_open = false;
  c.fail_calls(0x02, 1);
  EXPECT_EQ(q5012_open(0), -103);
  EXPECT_EQ(Q5012_INFO[0].fd, -1);
}

// Opening an open card again initialises it on the descriptor it has: no
// descriptor is left behind, and one close closes the card.
TEST_F(MotionTest, OpenAgainKeepsOneDescriptor) {
  sim::motion::Card& c = opened(0, 100000);
  const int fd = Q5012_INFO[0].fd;
  ASSERT_EQ(q5012_open(0), 0);
  // The second open sends the initialising request again but opens no new node, so the model still
  // counts one open.
  EXPECT_EQ(commands(), std::vector<unsigned>{0x02});
  EXPECT_EQ(c.opens, 1);
  EXPECT_EQ(Q5012_INFO[0].fd, fd);
  EXPECT_EQ(Q5012_INFO[0].axis[1].range, 100000u);  // what the card reports now
  // A failed initialisation leaves the card open as it was.
  c.fail_calls(0x02, 1);
  EXPECT_EQ(q5012_open(0), -103);
  EXPECT_EQ(Q5012_INFO[0].fd, fd);
  // The request itself succeeds but reports ranges of 0, which are refused. The stored ranges must
  // still be the earlier 100,000, so the new values may be copied only after they have been
  // checked.
  c.reported_ranges = std::array<uint32_t, 4>{0, 0, 0, 0};
  EXPECT_EQ(q5012_open(0), -103);
  EXPECT_EQ(Q5012_INFO[0].fd, fd);
  EXPECT_EQ(Q5012_INFO[0].axis[1].range, 100000u);
  EXPECT_TRUE(world().is_node(fd));
  ASSERT_EQ(q5012_close(0), 0);
  // If the repeated opens had left a second descriptor behind, the first would still be closed
  // here; the open count of 1 below rules that out.
  EXPECT_FALSE(world().is_node(fd));
  EXPECT_EQ(c.opens, 1);
}

// A close that fails has still released the descriptor: the card counts as
// closed, so a later call never reaches a file that reuses the number.
TEST_F(MotionTest, FailedCloseLeavesTheCardClosed) {
  opened(0);
  const int fd = Q5012_INFO[0].fd;
  ASSERT_EQ(::close(fd), 0);  // behind the library's back: its close fails
  // The failure is reported once, and the table entry is set to -1 all the same. The second close
  // then gives -201, as for any closed card.
  EXPECT_EQ(q5012_close(0), -103);
  EXPECT_EQ(Q5012_INFO[0].fd, -1);
  EXPECT_EQ(q5012_close(0), -201);
  // The output pointer is null as well, but the closed card is reported, so the card is checked
  // before the pointer.
  EXPECT_EQ(q5012_get_cmdcounter(0, 1, nullptr), -201);
}

// Ranges are divisors of every conversion: the card stays closed, or keeps
// its ranges, when the driver reports one outside 16,000..8,000,000.
TEST_F(MotionTest, RangesTheDriverReportsAreValidated) {
  struct Case {
    const char* name;
    std::array<uint32_t, 4> ranges;
  };
  // The outer rows sit one step beyond the limits, 15,999 and 8,000,001. Each row has one bad axis
  // at a different place, so checking the first axis alone would not be enough.
  const Case kCases[] = {
      {"zero", {800000, 0, 800000, 800000}},
      {"below", {15999, 800000, 800000, 800000}},
      {"above", {800000, 800000, 800000, 8000001}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    world().reset();
    sim::motion::Card& card = plug(0);
    card.reported_ranges = c.ranges;
    EXPECT_EQ(q5012_open(0), -103);
    EXPECT_EQ(Q5012_INFO[0].fd, -1);
    // Without the override the model reports its own ranges again, so the card can be opened and
    // the same bad values tried on the reset path.
    card.reported_ranges.reset();
    ASSERT_EQ(q5012_open(0), 0);
    card.reported_ranges = c.ranges;
    // A reset reads the ranges again and applies the same check, but with its own code, -104
    // instead of -103, and the card stays open with the ranges it had.
    EXPECT_EQ(q5012_reset(0), -104);
    for (const auto& a : Q5012_INFO[0].axis) EXPECT_EQ(a.range, 800000u);
  }
}

TEST_F(MotionTest, ResetReloadsTheRanges) {
  sim::motion::Card& c = opened(0, 100000);
  // 8,000,000 / 100,000 = 80. The reset must replace this by the power-up range, with the limits
  // computed anew: the lowest acceleration is 125 x M, and 1250 corresponds to M = 10.
  EXPECT_DOUBLE_EQ(Q5012_INFO[0].axis[2].multiplier, 80.0);
  ASSERT_EQ(q5012_reset(0), 0);
  EXPECT_EQ(commands(), std::vector<unsigned>{0x04});
  EXPECT_EQ(c.range(2), sim::motion::kPowerUpRange);
  EXPECT_EQ(Q5012_INFO[0].axis[2].range, sim::motion::kPowerUpRange);
  EXPECT_EQ(Q5012_INFO[0].axis[2].minAcc, 1250u);
  c.fail_calls(0x04, 1);
  EXPECT_EQ(q5012_reset(0), -104);
  EXPECT_EQ(q5012_load_config(), -380);
}

// The check reads the identification of the module in a slot, independent of the driver's card
// numbers. A different module and an empty slot are treated alike: both return -1 and print the
// same line with their slot number.
TEST_F(MotionTest, InitChecksSlotRegisterZero) {
  world().slot(1).insert(sim::make_model("5012"));
  world().slot(2).insert(sim::make_model("5012F"));
  world().slot(3).insert(sim::module_with_id(0x44));
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(q5012_Init(1), 0);
  EXPECT_EQ(q5012_Init(2), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q5012_Init(3), -1);
  EXPECT_EQ(q5012_Init(4), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "There is no Q5012/Q5012F at slot 3 \nThere is no Q5012/Q5012F at slot 4 \n");
}

// ---------------------------------------------------------------- ranges and conversions

struct Limits {
  // The limits follow from M = 8,000,000 / range. For 3,000,000, M is 8/3: the lowest speed M =
  // 2.67 is rounded up to 3, the highest 8000 x M = 21,333.3 down to 21,333, and the lowest
  // acceleration 125 x M = 333.3 up to 334. Rounding inwards keeps each speed and acceleration
  // limit a value the card can take.
  uint32_t range;
  // The highest jerk is 62,500,000 x M. For M = 500 that is 31,250,000,000, more than 32 bits
  // hold, so it is held at 0xFFFFFFFF. The lowest is that product before the cap divided by 65,535
  // and rounded down, for M = 1 953.
  uint32_t maxJerk, minJerk, minAcc, maxAcc, minSpeed, maxSpeed;
};

// The limits at the ends of the range and where M is no exact binary
// fraction: 125 M, S / M and A / (125 M) land on whole numbers only when
// each product is rounded to double (x87 keeps more bits and misses them).
constexpr Limits kLimits[] = {
    {8000000, 62500000, 953, 125, 1000000, 1, 8000},
    {16000, 0xFFFFFFFFu, 476844, 62500, 500000000, 500, 4000000},
    {3000000, 166666666, 2543, 334, 2666666, 3, 21333},
    {5000000, 100000000, 1525, 200, 1600000, 2, 12800},
    {78125, 0xFFFFFFFFu, 97657, 12800, 102400000, 103, 819200},
};

TEST_F(MotionTest, RangeLimitsAtTheBoundaries) {
  opened(0);
  for (const auto& l : kLimits) {
    SCOPED_TRACE(l.range);
    // The axis argument is a bit mask: 2 selects the second axis, which is index 1 in the table.
    ASSERT_EQ(q5012_set_range(0, 2, l.range), 0);
    uint32_t v[6] = {};
    ASSERT_EQ(q5012_get_range_settings(0, 2, v), 0);
    // The six values come in a fixed order, jerk first as highest and lowest, then acceleration as
    // lowest and highest, then speed as lowest and highest.
    EXPECT_EQ(v[0], l.maxJerk);
    EXPECT_EQ(v[1], l.minJerk);
    EXPECT_EQ(v[2], l.minAcc);
    EXPECT_EQ(v[3], l.maxAcc);
    EXPECT_EQ(v[4], l.minSpeed);
    EXPECT_EQ(v[5], l.maxSpeed);
  }
  EXPECT_DOUBLE_EQ(Q5012_INFO[0].axis[1].multiplier, 102.4);
  EXPECT_EQ(q5012_get_range_settings(0, 2, nullptr), -203);
}

TEST_F(MotionTest, SetRangeChecksFirstAndKeepsOnlyWhatTheDriverTook) {
  sim::motion::Card& c = opened(0);
  EXPECT_EQ(q5012_set_range(0, 1, 15999), -204);
  EXPECT_EQ(q5012_set_range(0, 1, 8000001), -204);
  // Card 9 does not exist, yet the range is what gets reported, so it is checked first. The empty
  // request list then confirms that no refused call reached the driver.
  EXPECT_EQ(q5012_set_range(9, 1, 8000001), -204);  // before the card
  EXPECT_TRUE(requests().empty());
  ASSERT_EQ(q5012_set_range(0, 4, 8000000), 0);
  // The first parameter word carries the axis mask as given and the second the range. Mask 4 is
  // the third axis, index 2 in the table and in the model.
  EXPECT_EQ(sent().p[0], 4u);
  EXPECT_EQ(sent().p[1], 8000000u);
  EXPECT_EQ(c.range(2), 8000000u);
  EXPECT_DOUBLE_EQ(Q5012_INFO[0].axis[2].multiplier, 1.0);
  // Here the driver takes the request and answers with an error status, which is translated to
  // -325. In the next case the request itself fails, which gives the command's own code, -105.
  // Neither may change the stored range, or later conversions would use an M the card does not
  // have.
  c.script_status(0x03, 0x8002);
  EXPECT_EQ(q5012_set_range(0, 4, 16000), -325);
  EXPECT_EQ(Q5012_INFO[0].axis[2].range, 8000000u);
  c.fail_calls(0x03, 1);
  EXPECT_EQ(q5012_set_range(0, 4, 16000), -105);
  EXPECT_EQ(Q5012_INFO[0].axis[2].range, 8000000u);
}

// A driver that leaves the status word as it was sent (0) did not answer.
TEST_F(MotionTest, StatusLeftAtZeroIsAFailure) {
  sim::motion::Card& c = opened(0);
  c.leave_status(0x03);
  c.leave_status(0x0F);
  c.leave_status(0x26);
  // Each call returns the same code as for a failed request of its command, not a translated
  // status. The translation function on its own turns status 0 into -1.
  EXPECT_EQ(q5012_set_range(0, 1, 1000000), -105);
  EXPECT_EQ(Q5012_INFO[0].axis[0].range, 800000u);
  EXPECT_EQ(q5012_set_softlimit(0, 1, 3, 0, 1000, -1000), -115);
  EXPECT_EQ(q5012_velocity_move(0, 1, 100, 1000, 10000, 1), -139);
  EXPECT_EQ(q5012_kernel_error_transfer(0, 0), -1);
}

// One conversion at a given range. Speeds become value / M, accelerations value / (125 x M), and
// jerks 62,500,000 x M / value, each truncated to a whole register. With M = 8/3 the top speed
// 21,333 gives 7999.9 and so 7999, and with M = 500 the highest jerk gives 7.3 and so 7.
struct Conversion {
  const char* name;
  uint32_t range;
  char kind;  // 's' speed, 'a' acceleration, 'j' jerk
  uint32_t value;
  // 0 for an accepted value and -1 for one outside the limits; reg is compared only when the value
  // was accepted.
  int result;
  uint16_t reg;
};

constexpr Conversion kConversions[] = {
    {"speed at min, M 1", 8000000, 's', 1, 0, 1},
    {"speed at max, M 1", 8000000, 's', 8000, 0, 8000},
    {"speed above max, M 1", 8000000, 's', 8001, -1, 0},
    {"speed below min, M 500", 16000, 's', 499, -1, 0},
    {"speed at min, M 500", 16000, 's', 500, 0, 1},
    {"speed at max, M 500", 16000, 's', 4000000, 0, 8000},
    {"speed at max, M 8/3", 3000000, 's', 21333, 0, 7999},
    {"speed 3, M 8/3", 3000000, 's', 3, 0, 1},
    {"speed 8, M 1.6 (x87 truncates to 4)", 5000000, 's', 8, 0, 5},
    {"speed 1024, M 102.4 (x87 truncates to 9)", 78125, 's', 1024, 0, 10},
    {"acc at min, M 1", 8000000, 'a', 125, 0, 1},
    {"acc below min, M 1", 8000000, 'a', 124, -1, 0},
    {"acc at max, M 500", 16000, 'a', 500000000, 0, 8000},
    {"acc above max, M 500", 16000, 'a', 500000001, -1, 0},
    {"acc at min, M 8/3", 3000000, 'a', 334, 0, 1},
    {"acc at max, M 8/3", 3000000, 'a', 2666666, 0, 7999},
    {"acc 1000, M 1.6 (x87 truncates to 4)", 5000000, 'a', 1000, 0, 5},
    {"acc at min, M 1.6 (x87 ceils to 201)", 5000000, 'a', 200, 0, 1},
    {"jerk at max, M 1", 8000000, 'j', 62500000, 0, 1},
    {"jerk 62500, M 1", 8000000, 'j', 62500, 0, 1000},
    {"jerk at min, M 1: held at 65535", 8000000, 'j', 953, 0, 65535},
    {"jerk below min, M 1", 8000000, 'j', 952, -1, 0},
    {"jerk at min, M 8/3: held at 65535", 3000000, 'j', 2543, 0, 65535},
    {"jerk at max, M 8/3", 3000000, 'j', 166666666, 0, 1},
    {"jerk at min, M 500", 16000, 'j', 476844, 0, 65535},
    {"jerk at max, M 500", 16000, 'j', 0xFFFFFFFFu, 0, 7},
};

TEST_F(MotionTest, ConversionBoundaries) {
  opened(0);
  for (const auto& c : kConversions) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(q5012_set_range(0, 8, c.range), 0);
    // A starting value that no row expects, so a conversion that reports success without writing
    // the register is noticed.
    uint16_t reg = 0xDEAD;
    int r = 0;
    if (c.kind == 's') {
      r = q5012_speed_validate(0, 8, c.value, &reg);
    } else if (c.kind == 'a') {
      r = q5012_accelration_validate(0, 8, c.value, &reg);
    } else {
      // Jerks are converted by the S-curve check (acceleration jerk).
      q5012_motion_profile p{};
      p.kind = Q5012_S_CURVE;
      // Start speed and speed are set to the axis limits, which are valid, so the jerk is the one
      // value that can be refused.
      p.sv = Q5012_INFO[0].axis[3].minSpeed;
      p.v = Q5012_INFO[0].axis[3].maxSpeed;
      p.jerk_acc = c.value;
      r = q5012_motion_parameter_check(0, 8, &p);
      // The profile check has its own code for a bad acceleration jerk. It is mapped to the -1 of
      // the two other functions so that one table serves all three; any other code passes through
      // and fails the comparison.
      r = r == -235 ? -1 : r;
      reg = p.jerk_acc_reg;
    }
    EXPECT_EQ(r, c.result);
    if (c.result == 0) {
      EXPECT_EQ(reg, c.reg);
    }
  }
  uint16_t reg = 0;
  // The mask 0x80 stands for no axis. The speed 0 would be below any minimum, but it is accepted
  // because there are no limits to compare it with.
  EXPECT_EQ(q5012_speed_validate(0, 0x80, 0, &reg), 0);  // no axis: unchecked
  EXPECT_EQ(q5012_speed_validate(0, 8, 1, nullptr), -203);
  EXPECT_EQ(q5012_speed_validate(-1, 8, 1, &reg), -201);
  // A card never opened has no limits to convert with.
  plug(5);
  // Card 5 is plugged in but not opened, so its multipliers were never computed. The conversions
  // must refuse it before they divide by one.
  q5012_motion_profile p{};
  p.kind = Q5012_CONST_SPEED;
  EXPECT_EQ(q5012_speed_validate(5, 1, 0, &reg), -201);
  EXPECT_EQ(q5012_accelration_validate(5, 1, 0, &reg), -201);
  EXPECT_EQ(q5012_motion_parameter_check(5, 1, &p), -201);
}

// The jerk register of the slowest jerk passes 65535 by a little: held
// there, it stays the slowest instead of wrapping to a fast one.
TEST_F(MotionTest, SCurveAtTheMinimumJerkSendsRegister65535) {
  opened(0, 8000000);
  // With M = 1 the register is 62,500,000 / 953 = 65,582, which is 47 above the largest 16-bit
  // value. Cut to 16 bits it would be 46, a jerk more than a thousand times faster than the one
  // asked for.
  ASSERT_EQ(q5012_s_move(0, 1, 100, 1000, 953, 953, 100000, 0), 0);
  EXPECT_EQ(sent().p[3], 65535u);
  EXPECT_EQ(sent().p[4], 65535u);
  uint32_t v[6];
  ASSERT_EQ(q5012_get_range_settings(0, 1, v), 0);
  EXPECT_EQ(v[1], 953u);  // the reported minimum is unchanged
}

TEST_F(MotionTest, SpeedAndAccelerationReadBack) {
  sim::motion::Card& c = opened(0, 16000);
  // The largest register times 125 x 500 passes the signed 32-bit range.
  c.script_status(0x1B, 0x8000, 0xFFFF);
  uint32_t acc = 0;
  ASSERT_EQ(q5012_get_acc(0, 1, &acc), 0);
  // 65,535 x 125 x 500 = 4,095,937,500, which fits an unsigned 32-bit value but not a signed one,
  // so the result must not pass through a signed integer.
  EXPECT_EQ(acc, 4095937500u);
  c.script_status(0x1A, 0x8000, 0x12345);  // only the low 16 bits count
  uint32_t speed = 0;
  ASSERT_EQ(q5012_get_speed(0, 1, &speed), 0);
  // The driver's word 0x12345 is cut to 0x2345 = 9029, and 9029 x 500 = 4,514,500.
  EXPECT_EQ(speed, 0x2345u * 500u);
  ASSERT_EQ(q5012_set_range(0, 2, 5000000), 0);
  c.script_status(0x1B, 0x8000, 5);
  ASSERT_EQ(q5012_get_acc(0, 2, &acc), 0);
  // Register 5 times 125 x 1.6 = 200 gives back the 1000 that the conversion table turns into
  // register 5.
  EXPECT_EQ(acc, 1000u);
  // M 8/3 is stored a little low: 3 x M and 375 x M are 8 and 1000 in
  // double, 7 and 999 with x87 intermediates.
  ASSERT_EQ(q5012_set_range(0, 4, 3000000), 0);
  c.script_status(0x1A, 0x8000, 3);
  ASSERT_EQ(q5012_get_speed(0, 4, &speed), 0);
  EXPECT_EQ(speed, 8u);
  c.script_status(0x1B, 0x8000, 3);
  ASSERT_EQ(q5012_get_acc(0, 4, &acc), 0);
  EXPECT_EQ(acc, 1000u);
  c.fail_calls(0x1A, 1);
  EXPECT_EQ(q5012_get_speed(0, 1, &speed), -126);
  c.fail_calls(0x1B, 1);
  EXPECT_EQ(q5012_get_acc(0, 1, &acc), -127);
}

TEST_F(MotionTest, RangeSettingsFollowTheMultipliers) {
  opened(0);
  // The calculation starts from the multiplier in the table and not from the range. Changing it by
  // hand on one axis must move that axis's limits and leave those of the others, still at M = 10,
  // as they were.
  Q5012_INFO[0].axis[3].multiplier = 500.0;
  ASSERT_EQ(q5012_range_settings_calculate(0), 0);
  EXPECT_EQ(Q5012_INFO[0].axis[3].maxSpeed, 4000000u);
  EXPECT_EQ(Q5012_INFO[0].axis[3].maxJerk, 0xFFFFFFFFu);
  EXPECT_EQ(Q5012_INFO[0].axis[0].maxSpeed, 80000u);

  // The table is the application's: multipliers no range gives saturate
  // (or give 0) instead of reaching an undefined conversion.
  struct Case {
    // Multipliers that no valid range can give. Converting a double that does not fit to an
    // unsigned integer is undefined in C++, so a result too large becomes 0xFFFFFFFF, and a
    // negative or NaN one becomes 0.
    double m;
    uint32_t max_acc, min_speed;
  };
  for (const Case& k : {Case{1e12, 0xFFFFFFFFu, 0xFFFFFFFFu}, Case{-3.0, 0, 0},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
    Q5012_INFO[0].axis[2].multiplier = k.m;
    ASSERT_EQ(q5012_range_settings_calculate(0), 0);
    EXPECT_EQ(Q5012_INFO[0].axis[2].maxAcc, k.max_acc) << k.m;
    EXPECT_EQ(Q5012_INFO[0].axis[2].minSpeed, k.min_speed) << k.m;
  }
}

TEST_F(MotionTest, ProfileCheckFillsTheRegistersOfItsKind) {
  // A profile kind decides which values are checked and converted. With M = 1 the expected
  // registers are easy to follow: 2500 / 125 = 20, 5000 / 125 = 40 and 62,500,000 / 62,500 = 1000.
  opened(0, 8000000);
  struct Case {
    const char* name;
    // The six trailing 7s fill the register fields beforehand, so a register that the kind does
    // not use must be set to 0 and not left alone. The 9s are below the lowest acceleration and
    // jerk; where the kind ignores such a field, checking it by mistake would make the case fail.
    q5012_motion_profile in;
    int result;
    uint16_t regs[6];
  };
  const Case kCases[] = {
      {"velocity", {Q5012_VELOCITY, 100, 1000, 2500, 5000, 9, 9, 7, 7, 7, 7, 7, 7}, 0, {100, 1000, 20, 0, 0, 0}},
      {"constant", {Q5012_CONST_SPEED, 0, 1000, 0, 0, 9, 9, 7, 7, 7, 7, 7, 7}, 0, {0, 1000, 0, 0, 0, 0}},
      {"trapezoid", {Q5012_TRAPEZOID, 100, 1000, 2500, 5000, 9, 9, 7, 7, 7, 7, 7, 7}, 0, {100, 1000, 20, 40, 0, 0}},
      {"S-curve", {Q5012_S_CURVE, 100, 1000, 9, 9, 62500, 0, 7, 7, 7, 7, 7, 7}, 0, {100, 1000, 0, 0, 1000, 0}},
      {"other kind", {9, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7}, 0, {0, 0, 0, 0, 0, 0}},
      {"trapezoid SV = V", {Q5012_TRAPEZOID, 1000, 1000, 2500, 2500, 0, 0, 7, 7, 7, 7, 7, 7}, 0, {1000, 1000, 20, 20, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    q5012_motion_profile p = c.in;
    ASSERT_EQ(q5012_motion_parameter_check(0, 1, &p), c.result);
    // The registers are gathered in a fixed order for one comparison, so the position of a value
    // is checked along with its size.
    const uint16_t got[6] = {p.sv_reg, p.v_reg, p.acc_reg, p.dec_reg, p.jerk_acc_reg, p.jerk_dec_reg};
    EXPECT_EQ(std::memcmp(got, c.regs, sizeof got), 0);
  }
  EXPECT_EQ(q5012_motion_parameter_check(0, 1, nullptr), -203);
}

TEST_F(MotionTest, RackKeyword) {
  // A rack line names the card number first, then the slot, then optionally the model. The first
  // line puts card 2 in slot 3 as a 5012F; the second leaves the model out and gets a 5012. One
  // line thus creates both the module in the slot and the card in the driver.
  ASSERT_EQ(world().load_rack_text("motion 2 3 5012F\nmotion 0 1\n"), "");
  EXPECT_EQ(world().slot(3).device()->read(0), 'S');
  EXPECT_EQ(world().slot(1).device()->read(0), 'E');
  ASSERT_NE(driver().card(2), nullptr);
  EXPECT_EQ(driver().card(2)->type(), kTypeVexbus);
  struct Case {
    const char* text;
    // A message starts with the number of the offending line. For a slot or card described twice,
    // that is the later line, and the text names the earlier one.
    const char* error;
  };
  const Case kCases[] = {
      {"motion 8 1", "1: motion card number must be 0 to 7"},
      {"motion 0 9", "1: slot number must be 1 to 8"},
      {"motion 0 1 5013", "1: motion card is 5012 or 5012F, not '5013'"},
      {"motion 0", "1: motion takes a card number, a slot number and optionally 5012 or 5012F"},
      {"slot 1 5057\nmotion 0 1", "2: slot 1 is already described on line 1"},
      {"motion 0 1\nmotion 0 2", "2: motion card 0 is already described on line 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Cards and slots from the previous case would otherwise count as already described.
    world().reset();
    EXPECT_EQ(world().load_rack_text(c.text), c.error);
  }
}

// ---------------------------------------------------------------- checks

TEST_F(MotionTest, FoundationCheck) {
  opened(2);
  struct Case {
    int card;
    // Three axis masks, checked together. A valid one is a single axis bit, 1, 2, 4 or 8, or 0x80
    // for no axis. More than one bit, such as 3 or 0x11, gives -248; a single bit that is no axis,
    // such as 0x10, or no bit at all gives -249.
    uint16_t a1, a2, a3;
    int result;
  };
  constexpr Case kCases[] = {
      {2, 1, 2, 4, 0},          {2, 8, 0x80, 0x80, 0},  {2, 0x80, 0x80, 0x80, 0}, {2, 3, 0x80, 0x80, -248},
      {2, 0x10, 0x80, 0x80, -249}, {2, 1, 0x11, 0x80, -248}, {2, 1, 2, 0, -249},     {3, 1, 0x80, 0x80, -201},
      {8, 1, 0x80, 0x80, -201}, {-1, 1, 0x80, 0x80, -201}, {INT_MIN, 1, 0x80, 0x80, -201},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.card << " " << c.a1 << " " << c.a2 << " " << c.a3);
    EXPECT_EQ(q5012_foundation_check(c.card, c.a1, c.a2, c.a3), c.result);
  }
  EXPECT_EQ(q5012_range_settings_calculate(-3), -201);
}

// Every operation refuses a card that was never opened, and negative card
// numbers never index the table.
TEST_F(MotionTest, EveryOperationNeedsAnOpenCard) {
  // Card 0 exists but is not opened, so the refusal has to come from the state of the card and not
  // from a missing node.
  plug(0);
  int32_t i32 = 0;
  uint32_t u32 = 0, six[6];
  uint16_t u16 = 0;
  uint8_t u8 = 0;
  // Each entry takes the card number and passes otherwise acceptable arguments, so the card is the
  // one thing that can be refused. A new operation of the library needs its own entry here to be
  // covered.
  const std::function<int(int)> kOps[] = {
      [](int c) { return q5012_close(c); },
      [](int c) { return q5012_reset(c); },
      [](int c) { return q5012_set_range(c, 1, 100000); },
      [&](int c) { return q5012_get_range_settings(c, 1, six); },
      [](int c) { return q5012_set_pls_cfg(c, 1, 0, 0, 0); },
      [](int c) { return q5012_set_enc_cfg(c, 1, 0); },
      [](int c) { return q5012_set_limit(c, 1, 0, 0); },
      [](int c) { return q5012_set_inp(c, 1, 0, 0); },
      [](int c) { return q5012_set_alarm(c, 1, 0, 0); },
      [](int c) { return q5012_servo_on(c, 1, 1, 0); },
      [](int c) { return q5012_set_filter(c, 1, 0, 0, 0); },
      [](int c) { return q5012_set_softlimit(c, 1, 0, 0, 0, 0); },
      [](int c) { return q5012_set_home_cfg(c, 1, 0, 0, 0, 0, 0); },
      [](int c) { return q5012_set_vring(c, 1, 0, 10); },
      [](int c) { return q5012_set_int_factor(c, 1, 0); },
      [](int c) { return q5012_set_cmdcounter(c, 1, 0); },
      [](int c) { return q5012_set_enccounter(c, 1, 0); },
      [&](int c) { return q5012_get_cmdcounter(c, 1, &i32); },
      [&](int c) { return q5012_get_enccounter(c, 1, &i32); },
      [&](int c) { return q5012_get_latch(c, 1, &i32); },
      [&](int c) { return q5012_get_mdi_status(c, 1, &u16); },
      [&](int c) { return q5012_get_error_status(c, 1, &u16); },
      [&](int c) { return q5012_get_int_status(c, 1, &u16); },
      [&](int c) { return q5012_get_in3(c, 1, &u8); },
      [&](int c) { return q5012_get_out1_status(c, 1, &u8); },
      [&](int c) { return q5012_get_speed(c, 1, &u32); },
      [&](int c) { return q5012_get_acc(c, 1, &u32); },
      [&](int c) { return q5012_get_Vexbus_DI(c, 8, &u16, 1); },
      [](int c) { return q5012_set_Vexbus_DO(c, 0, 1); },
      [](int c) { return q5012_velocity_move(c, 1, 100, 1000, 10000, 1); },
      [](int c) { return q5012_const_move(c, 1, 1000, 100); },
      [](int c) { return q5012_t_move(c, 1, 100, 1000, 10000, 10000, 100, 0); },
      [](int c) { return q5012_s_move(c, 1, 100, 1000, 10000, 10000, 100, 0); },
      [](int c) { return q5012_synch_t_move_cfg(c, 1, 100, 1000, 10000, 10000, 100); },
      [](int c) { return q5012_synch_s_move_cfg(c, 1, 100, 1000, 10000, 10000, 100); },
      [](int c) { return q5012_t_line2_move(c, 1, 2, 100, 1000, 10000, 10000, 10, 10, 0, 0); },
      [](int c) { return q5012_t_line3_move(c, 1, 2, 4, 100, 1000, 10000, 10000, 10, 10, 10, 0, 0); },
      [](int c) { return q5012_s_line2_move(c, 1, 2, 100, 1000, 10000, 10000, 10, 10, 0, 0); },
      [](int c) { return q5012_s_line3_move(c, 1, 2, 4, 100, 1000, 10000, 10000, 10, 10, 10, 0, 0); },
      [](int c) { return q5012_t_arc2_move(c, 1, 2, 100, 1000, 10000, 51, -100, 0, 0, 0, 0, 0); },
      [](int c) { return q5012_conti_interp_begin(c, 1, 2, 0, 1000); },
      [](int c) { return q5012_conti_line2_move(c, 10, 10, 0); },
      [](int c) { return q5012_conti_line3_move(c, 10, 10, 10, 0); },
      [](int c) { return q5012_conti_arc2_move(c, 51, -10, 0, 0, 0, 0); },
      [&](int c) { return q5012_conti_interp_next_ready(c, &u8); },
      [](int c) { return q5012_conti_interp_end(c); },
      [](int c) { return q5012_t_change_v(c, 1, 1000, 0, 0); },
      [](int c) { return q5012_change_p(c, 1, 100); },
      [](int c) { return q5012_t_set_avtri(c, 1, 0); },
      [](int c) { return q5012_set_mpg(c, 1, 0, 1, 1000, 1); },
      [](int c) { return q5012_set_synch(c, 1, 0, 0, 0, 0, 0, 0, 0, 0); },
      [](int c) { return q5012_home_start(c, 1, 100, 10000, 10000, 1000, 100, 0); },
      [](int c) { return q5012_stop_move(c, 1, 38); },
      [](int c) { return q5012_drv_hold(c, 1); },
      [](int c) { return q5012_drv_start(c, 1); },
      [&](int c) { return q5012_motion_done(c, 1, &u8, &u16); },
  };
  for (size_t i = 0; i < std::size(kOps); ++i) {
    SCOPED_TRACE(i);
    // The numbers cover a plugged but closed card, a valid number without a card, the first number
    // past the table, and negative ones down to INT_MIN, which would stay negative even after a
    // change of sign.
    for (int card : {0, 7, 8, -1, -8, INT_MIN}) EXPECT_EQ(kOps[i](card), -201) << "card " << card;
  }
  EXPECT_TRUE(requests().empty());
}

struct OptionCase {
  // Selects the rule set. For the options of the configuration calls it equals the command code: 5
  // is the pulse mode, 14 (0x0E) the filter and 33 (0x21) the ring. Numbers without rules, such as
  // 1 and 99, accept anything.
  int check;
  uint32_t p1, p2, p3, p4, p5;
  int result;
};

// The code tells which parameter failed, as in check 5: -205, -206 and -207 for the first, second
// and third. Some parameters count only when an earlier one switches the feature on: in check 8 a
// second value of 1 gives -212 with the feature on but passes with it off, and in check 35 an
// enable of 0 skips all the rest.
constexpr OptionCase kOptions[] = {
    {5, 0, 0, 0, 0, 0, 0},          {5, 0x40, 0x80, 0x100, 0, 0, 0}, {5, 0x20, 0, 0, 0, 0, -205},
    {5, 0, 0x40, 0, 0, 0, -206},    {5, 0x40, 0, 0x80, 0, 0, -207}, {5, 0, 0, 0x80, 0, 0, 0},
    {6, 0x800, 0, 0, 0, 0, 0},      {6, 0x600, 0, 0, 0, 0, -208},   {7, 0x18, 4, 0, 0, 0, 0},
    {7, 0x10, 0, 0, 0, 0, -209},    {7, 0, 2, 0, 0, 0, -210},       {8, 0x8000, 0x4000, 0, 0, 0, 0},
    {8, 0x4000, 0, 0, 0, 0, -211},  {8, 0x8000, 1, 0, 0, 0, -212},  {8, 0, 1, 0, 0, 0, 0},
    {9, 0x2000, 0x1000, 0, 0, 0, 0}, {9, 1, 0, 0, 0, 0, -213},      {9, 0x2000, 0x2000, 0, 0, 0, -214},
    {9, 0, 7, 0, 0, 0, 0},          {14, 1, 0x1F00, 0xE000, 0, 0, 0}, {14, 2, 0, 0, 0, 0, -218},
    {14, 1, 0x0001, 0, 0, 0, -219}, {14, 1, 0x2000, 0, 0, 0, -219}, {14, 1, 0, 0x1000, 0, 0, -220},
    {14, 0, 0xFFFF, 0x1234, 0, 0, 0}, {15, 3, 0x20, 0, 0, 0, 0},    {15, 1, 0, 0, 0, 0, -221},
    {15, 3, 0x10, 0, 0, 0, -222},   {15, 0, 0x10, 0, 0, 0, 0},      {16, 4, 1, 16, 255, 0, 0},
    {16, 2, 0, 0, 0, 0, -224},      {16, 0, 2, 0, 0, 0, -225},      {16, 0, 0, 8, 0, 0, -226},
    {16, 0, 0, 0, 256, 0, -227},    {18, 0, 0, 0, 0, 0, 0},         {18, 1, 0, 0, 0, 0, -228},
    {42, 1, 0, 0, 0, 0, -228},      {43, 2, 0, 0, 0, 0, -228},      {44, 3, 0, 0, 0, 0, -228},
    {45, 4, 0, 0, 0, 0, -228},      {46, 5, 0, 0, 0, 0, -228},      {46, 0, 0, 0, 0, 0, 0},
    {33, 0x10, 0, 0, 0, 0, 0},      {33, 0x20, 0, 0, 0, 0, -218},   {36, 0x1200, 0, 0, 0, 0, 0},
    {36, 0x1201, 0, 0, 0, 0, -270}, {1, 99, 99, 99, 99, 99, 0},     {99, 99, 99, 99, 99, 99, 0},
    // Synchronous action: enable, factor, action, action option, p6.
    {35, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}, {35, 2, 0, 0, 0, 0, -266}, {35, 1, 0x10, 0, 0, 0, 0},
    {35, 1, 0x20, 0x40, 1, 0x20, 0}, {35, 1, 0x30, 0, 0, 0, -267},   {35, 1, 15, 0, 0, 0, -267},
    {35, 1, 3, 0, 0, 0, -267},      {35, 1, 12, 0, 0, 0, -267},     {35, 1, 9, 0, 0, 0, 0},
    {35, 1, 16 + 1, 0, 0, 0, -267}, {35, 1, 0, 0x20, 0, 0, -268},   {35, 1, 0, 0x80, 0x40, 0, -268},
    {35, 1, 0, 0, 0x40, 0, 0},      {35, 1, 0, 0, 3, 0, -268},      {35, 1, 0, 0, 128, 0, 0},
    {35, 1, 0, 0, 0, 0x10, -260},
};

TEST_F(MotionTest, OptionChecks) {
  for (const auto& c : kOptions) {
    SCOPED_TRACE(testing::Message() << "check " << c.check << " " << c.p1 << " " << c.p2 << " " << c.p3 << " " << c.p4
                                    << " " << c.p5);
    EXPECT_EQ(q5012_api_parameter_check(c.check, c.p1, c.p2, c.p3, c.p4, c.p5), c.result);
  }
}

// ---------------------------------------------------------------- status translation

TEST_F(MotionTest, TheWholeStatusTable) {
  struct Case {
    // The distance from 0x8000, the driver's status for success; negative numbers reach the values
    // below it, so -1 is 0x7FFF.
    int n;
    int code;
  };
  // Several statuses share one code, such as 1, 10, 15 and 26, which all give -324. A status with
  // no entry comes back unchanged as a positive number. Status 12 is left out because its result
  // depends on the detail.
  constexpr Case kTable[] = {
      {1, -324},  {2, -325},  {3, -326},  {4, -327},  {5, -328},  {6, -329},  {7, -327},  {8, -329},   {9, 0x8009},
      {10, -324}, {11, 0x800B}, {13, -331}, {14, -333}, {15, -324}, {16, -334}, {17, -335}, {18, -336},
      {19, -334}, {20, -339}, {21, -338}, {22, -337}, {23, -340}, {24, -341}, {25, 0x8019}, {26, -324},
      {27, -327}, {28, -342}, {29, -343}, {30, 0x801E}, {31, -344}, {32, 0x8020}, {33, -345}, {34, 0x8022},
      {35, -347}, {36, 0x8024}, {0, 0x8000},  {0x7FFF, 0xFFFF}, {-1, 0x7FFF}, {-0x7FFF, 1},
  };
  for (const auto& c : kTable) {
    // The detail 77 must not show in any result here, since no status in this table uses it.
    SCOPED_TRACE(c.n);
    EXPECT_EQ(q5012_kernel_error_transfer(static_cast<uint16_t>(0x8000 + c.n), 77), c.code);
  }
  // 0x8009 has to come back as 32,777; as a signed 16-bit value it would turn negative and look
  // like one of the library's own codes.
  EXPECT_EQ(q5012_kernel_error_transfer(0x8009, 0), 32777);
}

// Status 12 carries a detail: -300 - detail, in 32 bits, so no detail comes
// back as 0 (success) or as a positive status.
TEST_F(MotionTest, DetailedStatusNeverLooksLikeSuccess) {
  struct Case {
    uint32_t detail;
    int code;
  };
  // The critical details are 0xFED4 and 0xFED3: -300 - 65,236 = -65,536 and -300 - 65,235 =
  // -65,535, whose low 16 bits are 0 and 1. The largest 32-bit detail would pass the negative end
  // of the range and is held at INT32_MIN.
  constexpr Case kCases[] = {
      {0, -300}, {5, -305}, {0xFED4, -65536}, {0xFED3, -65535}, {0x8000, -33068}, {0xFFFF, -65835},
      {0xFFFFFFFFu, INT32_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(q5012_kernel_error_transfer(0x800C, c.detail), c.code);
  }
  sim::motion::Card& card = opened(0);
  card.script_status(0x26, 0x800C, 0xFED4);
  EXPECT_EQ(q5012_velocity_move(0, 1, 100, 1000, 10000, 1), -65536);
  // The move cuts the driver's word to 0xFED4 before translating it, so the result is the same as
  // for the call before. The translation function itself takes all 32 bits.
  card.script_status(0x26, 0x800C, 0x1FED4);  // only the low 16 bits are the detail
  EXPECT_EQ(q5012_velocity_move(0, 1, 100, 1000, 10000, 1), -65536);
}

// ---------------------------------------------------------------- configuration

TEST_F(MotionTest, ConfigurationWords) {
  // Checks the exact words that each configuration call sends. The first word is the axis mask,
  // and options that share a word are combined by OR: 0x40, 0x80 and 0x100 make 0x1C0, and the
  // home flags 4, 1 and 16 make 21.
  sim::motion::Card& c = opened(0);
  struct Case {
    const char* name;
    std::function<int()> op;
    unsigned command;
    // Lists the words that matter; the rest of the twelve are expected to be 0, so stray data in
    // an unused word fails the case.
    std::vector<uint32_t> words;  // P0, P1, ...
  };
  // The servo rows show a bit that depends on the axis: 0x0002 moves up four bits for each axis,
  // to 0x2000 for the fourth. In the rows that switch a feature off, the option word is 0 even
  // though a logic or delay option was passed.
  const Case kCases[] = {
      {"pulse mode 0x40", [] { return q5012_set_pls_cfg(0, 2, 0x40, 0x80, 0x100); }, 0x05, {2, 0x1C0}},
      {"pulse mode 0 ignores direction logic", [] { return q5012_set_pls_cfg(0, 2, 0, 0x80, 0x100); }, 0x05, {2, 0x80}},
      {"encoder", [] { return q5012_set_enc_cfg(0, 4, 0x400); }, 0x06, {4, 0x400}},
      {"limits", [] { return q5012_set_limit(0, 1, 0x18, 4); }, 0x07, {1, 0x1C}},
      {"in-position on", [] { return q5012_set_inp(0, 8, 0x8000, 0x4000); }, 0x08, {8, 0xC000}},
      {"in-position off", [] { return q5012_set_inp(0, 8, 0, 0x4000); }, 0x08, {8, 0}},
      {"alarm on", [] { return q5012_set_alarm(0, 1, 0x2000, 0x1000); }, 0x09, {1, 0x3000}},
      {"alarm off", [] { return q5012_set_alarm(0, 1, 0, 0x1000); }, 0x09, {1, 0}},
      {"servo X", [] { return q5012_servo_on(0, 1, 1, 7); }, 0x0B, {1, 0x0002, 7}},
      {"servo Y", [] { return q5012_servo_on(0, 2, 1, 0); }, 0x0B, {2, 0x0020}},
      {"servo Z", [] { return q5012_servo_on(0, 4, 1, 0); }, 0x0B, {4, 0x0200}},
      {"servo U", [] { return q5012_servo_on(0, 8, 1, 0); }, 0x0B, {8, 0x2000}},
      {"servo off", [] { return q5012_servo_on(0, 8, 0, 3); }, 0x0B, {8, 0, 3}},
      {"filter on", [] { return q5012_set_filter(0, 2, 1, 0x0300, 0x6000); }, 0x0E, {2, 0x6300}},
      {"filter off", [] { return q5012_set_filter(0, 2, 0, 0x0300, 0x6000); }, 0x0E, {2, 0}},
      {"soft limits", [] { return q5012_set_softlimit(0, 4, 3, 0x20, 5000, -5000); }, 0x0F,
       {4, 3, 0x20, 5000, static_cast<uint32_t>(-5000)}},
      {"home config", [] { return q5012_set_home_cfg(0, 1, 4, 1, 16, 200, -7); }, 0x10,
       {1, 21, 200, static_cast<uint32_t>(-7)}},
      {"ring", [] { return q5012_set_vring(0, 2, 0x10, 3600); }, 0x21, {2, 0x10, 3600}},
      {"interrupt factor", [] { return q5012_set_int_factor(0, 2, 0x0300); }, 0x24, {2, 0x0300}},
      {"command counter", [] { return q5012_set_cmdcounter(0, 1, -12); }, 0x15, {1, static_cast<uint32_t>(-12)}},
      {"encoder counter", [] { return q5012_set_enccounter(0, 1, 99); }, 0x17, {1, 99}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    // Leaves just this case's request in the log, so the command list must have exactly one entry.
    driver().clear_log();
    ASSERT_EQ(k.op(), 0);
    ASSERT_EQ(commands(), std::vector<unsigned>{k.command});
    std::array<uint32_t, 12> want{};
    for (size_t i = 0; i < k.words.size(); ++i) want[i] = k.words[i];
    EXPECT_EQ(sent().p, want);
  }
  int32_t pos = 0;
  // The model keeps the counters set by the last two rows, so reading them back also covers the
  // sign of -12 on the way through an unsigned word.
  ASSERT_EQ(q5012_get_cmdcounter(0, 1, &pos), 0);
  EXPECT_EQ(pos, -12);
  ASSERT_EQ(q5012_get_enccounter(0, 1, &pos), 0);
  EXPECT_EQ(pos, 99);
  uint8_t out1 = 0;
  // The result follows the servo rows above: the fourth axis was switched on and later off, giving
  // 0, while the third is still on. Its servo bit 0x0200 arrives as 2, so the function moves the
  // axis's four bits down.
  ASSERT_EQ(q5012_get_out1_status(0, 8, &out1), 0);
  EXPECT_EQ(out1, 0);
  ASSERT_EQ(q5012_get_out1_status(0, 4, &out1), 0);
  EXPECT_EQ(out1, 2);
  EXPECT_TRUE(c.setting(1, 0x21).has_value());
}

// Each call has one or more bad arguments and must be refused with nothing sent. Some cases also
// fix the order of the checks, which callers can see in the code they get.
TEST_F(MotionTest, ConfigurationChecksSendNothing) {
  opened(0);
  struct Case {
    const char* name;
    std::function<int()> op;
    int result;
  };
  // With axis mask 3 and pulse mode 1 both wrong, the axis is reported. The servo value and the
  // ring size are reported even for card 9, which does not exist, so those two are checked before
  // the card.
  const Case kCases[] = {
      {"pulse mode", [] { return q5012_set_pls_cfg(0, 1, 1, 0, 0); }, -205},
      {"pulse axis", [] { return q5012_set_pls_cfg(0, 3, 1, 0, 0); }, -248},
      {"encoder", [] { return q5012_set_enc_cfg(0, 1, 1); }, -208},
      {"limit stop", [] { return q5012_set_limit(0, 1, 0, 1); }, -210},
      {"inp logic", [] { return q5012_set_inp(0, 1, 0x8000, 1); }, -212},
      {"alarm enable", [] { return q5012_set_alarm(0, 1, 1, 0); }, -213},
      {"servo value before card", [] { return q5012_servo_on(9, 1, 2, 0); }, -215},
      {"filter delay", [] { return q5012_set_filter(0, 1, 1, 0, 0x1000); }, -220},
      {"soft source", [] { return q5012_set_softlimit(0, 1, 3, 1, 0, 0); }, -222},
      {"home count", [] { return q5012_set_home_cfg(0, 1, 0, 0, 0, 0x100, 0); }, -227},
      {"ring below 2 before card", [] { return q5012_set_vring(9, 1, 0x10, 1); }, -237},
      {"ring negative", [] { return q5012_set_vring(0, 1, 0x10, -5); }, -237},
      {"ring enable", [] { return q5012_set_vring(0, 1, 1, 5); }, -218},
      {"interrupt factor", [] { return q5012_set_int_factor(0, 1, 1); }, -270},
      {"null output", [] { return q5012_get_latch(0, 1, nullptr); }, -203},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.op(), k.result);
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(MotionTest, StatusGettersAndTheirCallFailures) {
  sim::motion::Card& c = opened(0);
  // The model's arrays go by axis index, so index 1 is what a call with mask 2 must read. Each
  // register gets a different value, so a getter that asks for the wrong one is caught.
  c.latch[1] = static_cast<uint32_t>(-5);
  c.mdi[1] = 0x1234;
  c.error_status[1] = 0x0040;
  c.int_status[1] = 0x0101;
  c.in3[1] = 0x5A;
  int32_t latch = 0;
  uint16_t mdi = 0, err = 0, irq = 0;
  uint8_t in3 = 0;
  ASSERT_EQ(q5012_get_latch(0, 2, &latch), 0);
  ASSERT_EQ(q5012_get_mdi_status(0, 2, &mdi), 0);
  ASSERT_EQ(q5012_get_error_status(0, 2, &err), 0);
  ASSERT_EQ(q5012_get_int_status(0, 2, &irq), 0);
  ASSERT_EQ(q5012_get_in3(0, 2, &in3), 0);
  EXPECT_EQ(latch, -5);
  EXPECT_EQ(mdi, 0x1234);
  EXPECT_EQ(err, 0x0040);
  EXPECT_EQ(irq, 0x0101);
  EXPECT_EQ(in3, 0x5A);
  // One command for each getter, in the order of the calls; none of them needs a second request.
  EXPECT_EQ(commands(), (std::vector<unsigned>{0x1C, 0x13, 0x14, 0x25, 0x0D}));
  struct Case {
    unsigned command;
    std::function<int()> op;
    int result;
  };
  int32_t i = 0;
  uint16_t w = 0;
  uint8_t b = 0;
  // Each operation has its own code for a request that fails, so the caller can tell from the
  // number which command did not get through.
  const Case kFailures[] = {
      {0x16, [&] { return q5012_get_cmdcounter(0, 1, &i); }, -122},
      {0x18, [&] { return q5012_get_enccounter(0, 1, &i); }, -124},
      {0x1C, [&] { return q5012_get_latch(0, 1, &i); }, -128},
      {0x13, [&] { return q5012_get_mdi_status(0, 1, &w); }, -119},
      {0x14, [&] { return q5012_get_error_status(0, 1, &w); }, -120},
      {0x25, [&] { return q5012_get_int_status(0, 1, &w); }, -138},
      {0x0D, [&] { return q5012_get_in3(0, 1, &b); }, -113},
      {0x0A, [&] { return q5012_get_out1_status(0, 1, &b); }, -157},
      {0x05, [] { return q5012_set_pls_cfg(0, 1, 0, 0, 0); }, -106},
      {0x06, [] { return q5012_set_enc_cfg(0, 1, 0); }, -107},
      {0x07, [] { return q5012_set_limit(0, 1, 0, 0); }, -108},
      {0x08, [] { return q5012_set_inp(0, 1, 0, 0); }, -109},
      {0x09, [] { return q5012_set_alarm(0, 1, 0, 0); }, -110},
      {0x0B, [] { return q5012_servo_on(0, 1, 0, 0); }, -111},
      {0x0E, [] { return q5012_set_filter(0, 1, 0, 0, 0); }, -114},
      {0x0F, [] { return q5012_set_softlimit(0, 1, 0, 0, 0, 0); }, -115},
      {0x10, [] { return q5012_set_home_cfg(0, 1, 0, 0, 0, 0, 0); }, -116},
      {0x21, [] { return q5012_set_vring(0, 1, 0, 2); }, -133},
      {0x24, [] { return q5012_set_int_factor(0, 1, 0); }, -137},
      {0x15, [] { return q5012_set_cmdcounter(0, 1, 0); }, -121},
      {0x17, [] { return q5012_set_enccounter(0, 1, 0); }, -123},
  };
  for (const auto& k : kFailures) {
    SCOPED_TRACE(k.command);
    // The failure is used up by the one call that follows, so it cannot affect the next row.
    c.fail_calls(k.command, 1);
    EXPECT_EQ(k.op(), k.result);
  }
  // Only the operations marked so examine the status word.
  c.script_status(0x05, 0x8002);
  // The pulse mode call ignores the error status 0x8002 and reports success, while the soft limit
  // call translates the same status to -325. Changing which calls look at the status would change
  // results that callers see.
  EXPECT_EQ(q5012_set_pls_cfg(0, 1, 0, 0, 0), 0);
  c.script_status(0x0F, 0x8002);
  EXPECT_EQ(q5012_set_softlimit(0, 1, 0, 0, 0, 0), -325);
  c.script_status(0x21, 0x8003);
  EXPECT_EQ(q5012_set_vring(0, 1, 0, 2), -326);
  c.script_status(0x24, 0x8005);
  EXPECT_EQ(q5012_set_int_factor(0, 1, 0), -328);
}

TEST_F(MotionTest, VexbusPort) {
  opened(0);  // a card without the port
  uint16_t v = 0;
  // The address 99 and the count 7 are both wrong too, but a card without the port is reported
  // first.
  EXPECT_EQ(q5012_get_Vexbus_DI(0, 99, &v, 7), -380);  // before the port
  EXPECT_EQ(q5012_set_Vexbus_DO(0, 99, 1), -380);
  sim::motion::Card& c = opened(1, sim::motion::kPowerUpRange, kTypeVexbus);
  c.vexbus_in[9] = 0xBEEF;
  // Inputs use the addresses 8 to 15, so 7 and 16 are the first ones outside. Outputs use 0 to 7,
  // so 8 is refused there.
  EXPECT_EQ(q5012_get_Vexbus_DI(1, 7, &v, 1), -257);
  EXPECT_EQ(q5012_get_Vexbus_DI(1, 16, &v, 1), -257);
  EXPECT_EQ(q5012_get_Vexbus_DI(1, 9, &v, 2), -259);
  EXPECT_EQ(q5012_set_Vexbus_DO(1, 8, 1), -258);
  EXPECT_TRUE(requests().empty());
  ASSERT_EQ(q5012_get_Vexbus_DI(1, 9, &v, 1), 0);
  EXPECT_EQ(v, 0xBEEF);
  EXPECT_EQ(sent().p[0], 9u);
  EXPECT_EQ(sent().p[1], 1u);
  ASSERT_EQ(q5012_set_Vexbus_DO(1, 3, 0x1234), 0);
  EXPECT_EQ(c.vexbus_out[3], 0x1234);
  c.script_status(0x3B, 0x800C, 44);  // translated with detail 0
  // A translation that used the detail 44 would give -344; -300 shows that it is dropped here,
  // unlike in the move calls, which pass it on.
  EXPECT_EQ(q5012_get_Vexbus_DI(1, 9, &v, 1), -300);
  c.fail_calls(0x3B, 1);
  EXPECT_EQ(q5012_get_Vexbus_DI(1, 9, &v, 1), -160);
  c.fail_calls(0x3A, 1);
  EXPECT_EQ(q5012_set_Vexbus_DO(1, 3, 1), -161);
}

// ---------------------------------------------------------------- the driver model

TEST_F(MotionTest, TheDriverRefusesOtherRequests) {
  plug(0);
  ASSERT_EQ(q5012_open(0), 0);
  // The size of a request record in bytes, 50, which is the 0x32 in the second byte of the
  // accepted request codes.
  uint8_t record[50] = {};
  // A Linux request code packs direction, size, type and number. The first four codes have numbers
  // the driver does not serve; the last three change one part of a valid code each: size 0x33,
  // direction 0x80 instead of 0xC0, and type 0x4D. A driver that looked at the number alone would
  // accept those three.
  for (unsigned long code : {0xC0324C00ul + 0x01, 0xC0324C00ul + 0x0C, 0xC0324C00ul + 0x39, 0xC0324C00ul + 0x3C,
                             0xC0334C02ul, 0x80324C02ul, 0xC0324D02ul}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(world().ioctl(Q5012_INFO[0].fd, code, record), -1);
    EXPECT_EQ(errno, ENOTTY);
  }
  // The code is valid this time, so the null record is the reason for the refusal.
  EXPECT_EQ(world().ioctl(Q5012_INFO[0].fd, 0xC0324C02ul, nullptr), -1);
}

}  // namespace
}  // namespace ctlio::test
