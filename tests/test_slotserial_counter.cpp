// Serial counter/frequency modules: remote-style (0x3033, 0x42063, 0x42028)
// and in a slot (0x5033), with the checksum off and on.
#include "sim/serial/serial_counter.h"
#include "slotserial_support.h"

using namespace slotserial_test;

namespace {

using Fn = Member;
// Shows up as the "07" that follows the lead character in the command texts below.
constexpr uint32_t kAddress = 0x07;
// Goes both into the module built by plug() and into params[7], so the two agree; it is the "S5"
// in the slot commands.
constexpr int kSlot = 5;

class Counter : public LineTest {
 protected:
  // Swaps the module on the line. Clearing the faults as well keeps one left over from an earlier
  // case from hitting the next exchange. The returned pointer lets a test preset counts and look
  // at the module after a call.
  std::shared_ptr<sim::SerialCounterModule> plug(uint32_t code) {
    line->detach_all();
    line->clear_faults();
    auto m = std::make_shared<sim::SerialCounterModule>(code, kSlot);
    line->attach(kAddress, m);
    return m;
  }
  // Puts the slot in params[7] and the mode in params[8]; results are expected from params[9] on.
  // For SetCounterStatus and ReadCounterStatus, params[8] carries the status digit instead of a
  // mode.
  Args counter_args(uint32_t code, uint32_t channel = 0, uint32_t mode = 0) {
    Args a = args(kAddress, code, channel);
    a.params[7] = kSlot;
    a.params[8] = mode;
    return a;
  }
  uint16_t call(Fn f, Args& a) { return f(a.params.data(), a.fvalues.data(), a.send.data(), a.reply.data()); }
};

// One call that must fail on its arguments alone, with the status it has to return.
struct Refusal {
  const char* name;
  Fn fn;
  uint32_t code, channel, mode;
  uint16_t status;
};
// Status 21 goes with a channel or mode out of range, 17 with a module code the function does not
// take, and 4 with a status digit of 10. The same code can be good for one function and refused by
// another: 0x3033 works with ReadCounter but gives 17 with ReadCounter_All.
constexpr Refusal kRefusals[] = {
    {"ReadCounter 5033 channel 8", ReadCounter, 0x5033, 8, 0, 21},
    {"ReadCounter 42063 channel 2", ReadCounter, 0x42063, 2, 0, 21},
    {"ReadCounter mode 3", ReadCounter, 0x3033, 0, 3, 21},
    {"ReadCounter other code", ReadCounter, 0x42064, 0, 0, 17},
    {"UpDown mode 3", ReadUpDownDirPulse, 0x5033, 0, 3, 21},
    {"UpDown 42063", ReadUpDownDirPulse, 0x42063, 0, 0, 17},
    {"UpDownAll 42028", ReadUpDownDirPulse_All, 0x42028, 0, 0, 17},
    {"UpDownAll channel 8", ReadUpDownDirPulse_All, 0x5033, 8, 0, 21},
    {"CounterAll 3033", ReadCounter_All, 0x3033, 0, 0, 17},
    {"CounterAll mode 7", ReadCounter_All, 0x5033, 0, 7, 21},
    {"ReadFreq 3033 channel 2", ReadFreq, 0x3033, 2, 0, 21},
    {"FreqAll 42063", ReadFreq_All, 0x42063, 0, 0, 17},
    {"ClearCounter 5033 channel 8", ClearCounter, 0x5033, 8, 0, 21},
    {"SetStatus digit 10", SetCounterStatus, 0x42063, 0, 10, 4},
    {"ReadStatus 42028", ReadCounterStatus, 0x42028, 0, 0, 17},
    {"Overflow 42063", ReadCNTOverflow, 0x42063, 0, 0, 17},
};

TEST_P(Counter, RefusedBeforeSending) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.name);
    Args a = counter_args(c.code, c.channel, c.mode);
    EXPECT_EQ(call(c.fn, a), c.status);
    EXPECT_TRUE(a.guards_intact());
  }
  Args a = counter_args(0x5033);
  a.params[7] = 16;
  EXPECT_EQ(call(ReadCounter, a), 4);  // one slot digit
  // Checked once at the end, so a command sent by any of the calls above fails the test.
  EXPECT_EQ(sent(), 0u);
}

TEST_P(Counter, RemoteStyleModes) {
  for (uint32_t code : {0x3033u, 0x42063u, 0x42028u}) {
    SCOPED_TRACE(code);
    auto m = plug(code);
    m->set_count(1, 12345678);
    m->set_overflow(1, 3);
    // Mode 2 takes two exchanges, the count first and then the overflow count, which is why the
    // last command is no longer the "#071" left in the send buffer.
    Args a = counter_args(code, 1, 2);
    ASSERT_EQ(call(ReadCounter, a), 0);
    EXPECT_EQ(a.params[9], 12345678u);
    EXPECT_EQ(a.params[10], 3u);
    EXPECT_EQ(last_command(), "$077" "1");
    EXPECT_STREQ(a.send.data(), "#071");  // only the first command is echoed
    // Mode 1 is expected to give 1 in params[10], not the 3 that mode 2 just returned.
    a.params[8] = 1;
    ASSERT_EQ(call(ReadCounter, a), 0);
    EXPECT_EQ(a.params[10], 1u);
    EXPECT_EQ(m->count(1), 0);  // mode 1 clears after reading
    a.params[8] = 0;
    // A marker: mode 0 must leave params[10] alone. The count of 0 read here depends on the mode 1
    // call before it, so the order of the three modes matters.
    a.params[10] = 77;
    ASSERT_EQ(call(ReadCounter, a), 0);
    EXPECT_EQ(a.params[9], 0u);
    EXPECT_EQ(a.params[10], 77u);

    m->set_count(0, 4321);
    Args f = counter_args(code, 0);
    ASSERT_EQ(call(ReadFreq, f), 0);
    EXPECT_EQ(f.params[9], 4321u);
    // The frequency arrives as an integer in params[9]; the float array is not used for it.
    EXPECT_EQ(f.fvalues[0], 0.0f);
    ASSERT_EQ(call(ClearCounter, f), 0);
    EXPECT_EQ(last_command(), "$0760");
    EXPECT_EQ(m->count(0), 0);
    // 0x42028 is left out because ReadCounterStatus refuses that code with 17, as listed in
    // kRefusals.
    if (code != 0x42028) {
      f.params[8] = 1;
      ASSERT_EQ(call(SetCounterStatus, f), 0);
      EXPECT_EQ(last_command(), "$07501");
      EXPECT_EQ(m->status(0), 1);
      // A value the module does not hold, so the 1 found afterwards must have come from the reply.
      f.params[8] = 9;
      ASSERT_EQ(call(ReadCounterStatus, f), 0);
      EXPECT_EQ(f.params[8], 1u);
    }
  }
}

TEST_P(Counter, SecondReplyIsCheckedBeforeItCounts) {
  auto m = plug(0x3033);
  m->set_count(0, 99);
  for (auto fault : {sim::ReplyFault::silence(), sim::ReplyFault::sized(6)}) {
    Args a = counter_args(0x3033, 0, 2);
    a.params[4] = 1;
    a.params[9] = a.params[10] = 55;
    // Faults are used up one per reply, in order. The default one leaves the count reply intact,
    // so the real fault lands on the overflow reply.
    line->fault_next(sim::ReplyFault{});
    line->fault_next(fault);
    EXPECT_NE(call(ReadCounter, a), 0);
    EXPECT_EQ(a.params[9], 55u);  // nothing stored from a failed pair
    EXPECT_EQ(a.params[10], 55u);
  }
}

TEST_P(Counter, SlotModuleReadingsByMode) {
  auto m = plug(0x5033);
  m->set_count(6, 87654321);
  m->set_overflow(6, 12);
  Args a = counter_args(0x5033, 6, 0);
  ASSERT_EQ(call(ReadCounter, a), 0);
  EXPECT_EQ(last_command(), "#07S5C6");
  EXPECT_EQ(a.params[9], 87654321u);
  a.params[8] = 2;
  ASSERT_EQ(call(ReadCounter, a), 0);
  EXPECT_EQ(last_command(), "#07S5C6V");
  EXPECT_EQ(a.params[10], 12u);
  EXPECT_EQ(a.params[9], 87654321u);
  // The same stored values must come out of the longer reply form, with no change to the
  // arguments.
  m->set_wide(true);
  ASSERT_EQ(call(ReadCounter, a), 0);  // 18-character form
  EXPECT_EQ(a.params[10], 12u);
  EXPECT_EQ(a.params[9], 87654321u);
  a.params[8] = 1;
  ASSERT_EQ(call(ReadCounter, a), 0);
  EXPECT_EQ(last_command(), "#07S5C6R");
  EXPECT_EQ(m->count(6), 0);

  // The up/down reading keeps the sign by storing two's complement in the unsigned slot: -1234
  // becomes 4294966062, and the cast turns it back. ReadCounter gets the same reply and rejects it
  // with 12.
  m->set_count(2, -1234);
  Args u = counter_args(0x5033, 2, 0);
  ASSERT_EQ(call(ReadUpDownDirPulse, u), 0);
  EXPECT_EQ(static_cast<int32_t>(u.params[9]), -1234);
  ASSERT_EQ(call(ReadCounter, u), 12);  // a count is never negative
}

TEST_P(Counter, AllChannelsWithOverflowCounts) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    auto m = plug(0x5033);
    m->set_wide(wide);
    for (int c = 0; c < 8; ++c) {
      // Every channel gets its own value, so swapped or shifted channels would show.
      m->set_count(c, 1000 + c);
      m->set_overflow(c, static_cast<unsigned>(c));
    }
    // Mode 1 adds a second exchange: counts fill params[9] to params[16], overflow counts
    // params[17] to params[24].
    Args a = counter_args(0x5033, 0, 1);
    ASSERT_EQ(call(ReadCounter_All, a), 0);
    EXPECT_EQ(last_command(), "$07S57");
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(a.params[9 + c], 1000u + c);
      EXPECT_EQ(a.params[17 + c], static_cast<uint32_t>(c));
    }
    EXPECT_TRUE(a.guards_intact());
    Args f = counter_args(0x5033);
    ASSERT_EQ(call(ReadFreq_All, f), 0);
    EXPECT_EQ(last_command(), "#07S5");
    // Channel 7 is the last one, at 9 + 7 = 16, with the value 1000 + 7. The next element must
    // still hold the guard, since no overflow counts are read here.
    EXPECT_EQ(f.params[16], 1007u);
    EXPECT_EQ(f.params[17], kGuard);
  }
  auto r = plug(0x42028);
  r->set_count(7, 5);
  Args a = counter_args(0x42028);
  ASSERT_EQ(call(ReadCounter_All, a), 0);
  EXPECT_EQ(last_command(), "#07");
  EXPECT_EQ(a.params[16], 5u);
  EXPECT_EQ(a.params[17], kGuard);
}

TEST_P(Counter, FailedSecondExchangeOfAllChannelsIsReported) {
  auto m = plug(0x5033);
  Args a = counter_args(0x5033, 0, 1);
  a.params[4] = 1;
  // The count reply is good and only the overflow reply is lost, yet params[9] must still hold the
  // guard: counts are not stored until both exchanges succeed.
  line->fault_next(sim::ReplyFault{});
  line->fault_next(sim::ReplyFault::silence());
  EXPECT_EQ(call(ReadCounter_All, a), 15);
  EXPECT_EQ(a.params[9], kGuard);
  line->fault_next(sim::ReplyFault{});
  line->fault_next(sim::ReplyFault::sized(36));
  EXPECT_EQ(call(ReadCounter_All, a), 12);
  EXPECT_EQ(a.params[17], kGuard);
}

struct LengthCase {
  const char* name;
  Fn fn;
  uint32_t code;
  // An initializer_list only points at its elements. Keep the entries braced in place in the
  // namespace-scope table, where the backing arrays live as long as the table does.
  std::initializer_list<size_t> accepted;
};
// Reading lengths are one lead character plus 8 or 11 digits per channel: 1 + 8 = 9 and 1 + 11 =
// 12 for one channel, 1 + 8 * 8 = 65 and 1 + 8 * 11 = 89 for eight.
const LengthCase kLengths[] = {
    {"ReadFreq remote", ReadFreq, 0x42063, {9}},
    {"ReadFreq slot", ReadFreq, 0x5033, {9, 12}},
    {"ReadCounter slot", ReadCounter, 0x5033, {9, 12}},
    {"ReadCounter remote", ReadCounter, 0x3033, {9}},
    {"ReadCounter_All 42063", ReadCounter_All, 0x42063, {65, 89}},
    {"ReadFreq_All", ReadFreq_All, 0x5033, {65, 89}},
    {"ClearCounter", ClearCounter, 0x5033, {3}},
    {"ReadCounterStatus", ReadCounterStatus, 0x5033, {4}},
    {"ReadCNTOverflow", ReadCNTOverflow, 0x42028, {5}},
};

TEST_P(Counter, AcceptedReplyLengthsOnly) {
  for (const auto& c : kLengths) {
    SCOPED_TRACE(c.name);
    plug(c.code);
    // The lengths include close neighbours of the accepted ones, so a check that is off by one
    // fails.
    for (size_t len : {size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{8}, size_t{9}, size_t{10}, size_t{12},
                       size_t{13}, size_t{64}, size_t{65}, size_t{66}, size_t{89}, size_t{90}, size_t{250}}) {
      SCOPED_TRACE(len);
      line->fault_next(sim::ReplyFault::sized(len));
      Args a = counter_args(c.code);
      uint16_t st = call(c.fn, a);
      bool ok = std::find(c.accepted.begin(), c.accepted.end(), len) != c.accepted.end();
      if (ok) {
        EXPECT_EQ(st, 0);
      } else {
        // Parsed as (len == 250 && checksum()) ? 1 : 12, so status 1 is expected just for the
        // longest reply with the checksum on.
        EXPECT_EQ(st, len == 250 && checksum() ? 1 : 12);
        EXPECT_EQ(a.params[9], kGuard);
      }
      EXPECT_TRUE(a.guards_intact());
    }
  }
}

TEST_P(Counter, StatusReplyNeedsItsLead) {
  struct Fixed : sim::LineModule {
    // Four characters is the length ReadCounterStatus accepts, so the 12 below can only come from
    // the wrong lead character.
    std::optional<std::string> answer(std::string_view) override { return ">071"; }
  };
  line->attach(kAddress, std::make_shared<Fixed>());
  Args a = counter_args(0x5033, 0, 9);
  EXPECT_EQ(call(ReadCounterStatus, a), 12);
  EXPECT_EQ(a.params[8], 9u);
}

// Bool() runs each test of the suite twice. Tests defined further down are covered too, because
// GoogleTest combines tests and parameters at start-up.
INSTANTIATE_TEST_SUITE_P(Framing, Counter, ::testing::Bool(), checksum_name);

}  // namespace

namespace {

// The numbers after the codes are the highest value allowed, the params index it goes into (5 for
// the channel, 8 for the mode) and the status for a value beyond it.
const Limits kLimits[] = {
    {"ReadCounter", ReadCounter, {0x3033, 0x42063, 0x42028}, 1, 5, 21},
    {"ReadCounter", ReadCounter, {0x5033}, 7, 5, 21},
    {"ReadCounter mode", ReadCounter, {0x3033, 0x5033}, 2, 8, 21},
    {"ReadUpDownDirPulse", ReadUpDownDirPulse, {0x5033, 0x42028}, 7, 5, 21},
    {"ReadUpDownDirPulse_All", ReadUpDownDirPulse_All, {0x5033}, 7, 5, 21},
    {"ReadCounter_All mode", ReadCounter_All, {0x42063, 0x42028, 0x5033}, 2, 8, 21},
    {"ReadFreq", ReadFreq, {0x3033, 0x42063, 0x42028}, 1, 5, 21},
    {"ReadFreq", ReadFreq, {0x5033}, 7, 5, 21},
    {"ReadFreq_All", ReadFreq_All, {0x5033}, 7, 5, 21},
    {"ClearCounter", ClearCounter, {0x3033, 0x42063, 0x42028}, 1, 5, 21},
    {"ClearCounter", ClearCounter, {0x5033}, 7, 5, 21},
    {"SetCounterStatus", SetCounterStatus, {0x3033, 0x42028}, 1, 5, 21},
    {"SetCounterStatus", SetCounterStatus, {0x5033}, 7, 5, 21},
    {"ReadCounterStatus", ReadCounterStatus, {0x3033, 0x42063}, 1, 5, 21},
    {"ReadCounterStatus", ReadCounterStatus, {0x5033}, 7, 5, 21},
};

TEST_P(Counter, AcceptedCodesAndLimits) {
  expect_limits(kLimits, kAddress, [](Args& a) {
    a.params[7] = kSlot;
    a.params[8] = 0;
  });
  // ReadCNTOverflow has no row in kLimits. Status 15, the one a missing reply gives, shows that
  // the code got past the check that would return 17.
  Args o = counter_args(0x42028);
  o.params[4] = 0;
  EXPECT_EQ(call(ReadCNTOverflow, o), 15);
}

}  // namespace
