// The DI interrupt module against its model, with real signals: edge
// enables, latched events and their counters, the inputs, and the handler
// installed on the slot interrupt.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "ctlio.h"
#include "sim/board_services.h"
#include "sim/models/di_interrupt.h"
#include "sim/system_space.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

using Module = sim::DiInterruptModule;
// The slots map to signals SIGRTMIN + 3 and SIGRTMIN + 5, and to bits 0x08 and 0x20 of the master
// mask in system register 34. Both stay below 8 because slot 8 has no bit there.
constexpr int kSlot = 3, kOther = 5;
constexpr uint32_t kTimeOutSource = 0x04;

struct Write {
  uint32_t offset, value;
  // Lets a whole vector of writes be compared at once, so a test checks the order of the writes as
  // well as their contents.
  bool operator==(const Write&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Write& w) { return o << "{" << w.offset << ", 0x" << std::hex << w.value << std::dec << "}"; }

// The byte writes to one slot since the log was cleared.
std::vector<Write> writes(int slot) {
  // Reads and other requests are dropped while the log order is kept. System registers are logged
  // under slot 9, so writes(9) shows what went to the mask and the timers.
  std::vector<Write> out;
  for (const auto& r : sim::world().log())
    if (r.slot == slot && r.code == SLOT_IOC_WRITE_BYTE) out.push_back({r.in.offset, r.in.data});
  return out;
}
// Counts requests of every kind, reads included, so a result of 0 shows that a call was refused
// before it touched the slot.
size_t requests(int slot) {
  size_t n = 0;
  for (const auto& r : sim::world().log()) n += r.slot == slot;
  return n;
}

// What the handler saw: (slot, channel, 'r' or 'f').
std::vector<std::tuple<int, int, char>> g_events;
int g_handler_calls = 0;
// Both edges are read before the channel is unfrozen, since UnFreezeINT clears the channel's
// latch. The tests on > 0 leave out both 0 (no event) and -1 (failed read), so a failed read is
// not recorded as an edge.
void serve(int slot) {
  ++g_handler_calls;
  for (int ch = 0; ch < 8; ++ch) {
    const int r = Q5032W_Read_RisingEvent(slot, ch);
    const int f = Q5032W_Read_FallingEvent(slot, ch);
    if (r > 0) g_events.emplace_back(slot, ch, 'r');
    if (f > 0) g_events.emplace_back(slot, ch, 'f');
    if (r > 0 || f > 0) Q5032W_UnFreezeINT(slot, ch);
  }
}
int g_previous_calls = 0;
// Plays the action the process had before the install. A call counted here means a slot signal
// arrived while the library's own action was not in place.
void previous_handler(int) { ++g_previous_calls; }

// A null new action makes sigaction a pure query, so looking at the handler does not change it.
void (*current(int signo))(int) {
  struct sigaction a {};
  sigaction(signo, nullptr, &a);
  return a.sa_handler;
}

class DiInterruptTest : public SimTest {
 protected:
  // Some tests call this again for each table row to get a fresh world. The handler counters are
  // zeroed and previous_handler is put back on both slot signals each time.
  void SetUp() override {
    SimTest::SetUp();
    g_events.clear();
    g_handler_calls = g_previous_calls = 0;
    struct sigaction a {};
    a.sa_handler = previous_handler;
    sigemptyset(&a.sa_mask);
    // Tests that run SetUp again per case keep the actions from the first.
    for (int s : {kSlot, kOther}) ASSERT_EQ(sigaction(SIGRTMIN + s, &a, saved_once_ ? nullptr : &saved_[s]), 0);
    // From the second call on, the action in place is one the test itself set. Saving it again
    // would make TearDown restore that instead of the process's original.
    saved_once_ = true;
  }
  void TearDown() override {
    SimTest::TearDown();  // uninstalls what a test left installed
    // Must follow the base TearDown: an uninstall puts back the action found at install time,
    // which would overwrite the originals if they were restored first.
    for (int s : {kSlot, kOther}) sigaction(SIGRTMIN + s, &saved_[s], nullptr);
  }

  // The module goes into the slot before Open_SlotAll. The returned pointer does not own it and is
  // usable only while the slot keeps the module.
  Module* plug(int slot) {
    auto m = std::make_shared<Module>();
    world().slot(slot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    return m.get();
  }
  // A module with edges enabled on `rising` and `falling` channels, its
  // interrupt level-triggered at the controller and served by `serve`.
  Module* plug_served(int slot, uint8_t rising, uint8_t falling) {
    Module* m = plug(slot);
    // Init comes first because it zeroes RR_Enable and FR_Enable, so edges enabled earlier would
    // be forgotten.
    EXPECT_EQ(Q5032W_Init(slot), 0);
    // Bit ch of each mask decides channel ch: rising 0x03 enables channels 0 and 1 and explicitly
    // disables the other six.
    for (int ch = 0; ch < 8; ++ch) {
      EXPECT_EQ(Q5032W_Set_RisingReg(slot, ch, (rising >> ch) & 1), 0);
      EXPECT_EQ(Q5032W_Set_FallingReg(slot, ch, (falling >> ch) & 1), 0);
    }
    EXPECT_EQ(pac_SetTriggerType(static_cast<int8_t>(slot), 1), 1);
    EXPECT_EQ(pac_EnableSlotInterrupt(static_cast<uint8_t>(slot), 1), 0);
    EXPECT_EQ(Q5032W_InstallISR(slot, serve), 0);
    return m;
  }
  // A register file that shows the module's ID, for the register-level cases.
  sim::RegisterDevice* plug_registers(int slot, uint8_t id = Module::kId) {
    auto d = std::make_shared<sim::RegisterDevice>(id);
    world().slot(slot).insert(d);
    EXPECT_EQ(Open_SlotAll(), 0);
    // Drops the requests made by opening the slots, so the log holds only what the call under test
    // sends.
    world().clear_log();
    return d.get();
  }
  sim::SystemSpace& sys() { return sim::system_space(); }
  // The last recorded scheduler call is what is in force. With none recorded, the answer is the
  // ordinary policy SCHED_OTHER with priority 0.
  static std::pair<int, int> scheduling() {
    const auto& calls = sim::world().board().scheduler_calls;
    return calls.empty() ? std::pair{SCHED_OTHER, 0} : calls.back();
  }

  // Indexed by slot number, hence nine entries, of which only those for kSlot and kOther are used.
  struct sigaction saved_[9] {};
  bool saved_once_ = false;
};

TEST_F(DiInterruptTest, VersionAndChannelMasks) {
  EXPECT_EQ(Q5032W_GetLibVersion(), 0x1040);
  EXPECT_EQ(Lib_Ver, 0x1040);
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(iCh[ch], 1u << ch);
}

// The register-level cases, each on a fresh register file.
TEST_F(DiInterruptTest, RegisterLevelCases) {
  // One register is preset, one call is made, then its result, its exact writes and channel 3's
  // rising count are checked. A plain function pointer suffices for call because the lambdas
  // capture nothing.
  struct Case {
    const char* name;
    uint32_t reg;
    uint8_t value;
    int (*call)();
    int result;
    std::vector<Write> written;
    uint32_t rising_count_ch3;
  };
  // Inputs read inverted: 0xF0 in register 13 gives 0x0F, so channel 2 is 1 and channel 4 is 0.
  // Enables are read, changed and written back: 0x01 with channel 5 added becomes 0x21. Then 0
  // goes to the channel's own offset, which clears its latch. An event read writes that offset
  // only if the channel's bit was set.
  const Case cases[] = {
      {"input complement", 13, 0xF0, [] { return Q5032W_DI_ALL(kSlot); }, 0x0F, {}, 0},
      {"input channel 2 active", 13, 0xF0, [] { return Q5032W_DI_Ch(kSlot, 2); }, 1, {}, 0},
      {"input channel 4 inactive", 13, 0xF0, [] { return Q5032W_DI_Ch(kSlot, 4); }, 0, {}, 0},
      {"rising event latched", 12, 0x08, [] { return Q5032W_Read_RisingEvent(kSlot, 3); }, 0x08, {{3, 0}}, 1},
      {"other channel latched", 12, 0x04, [] { return Q5032W_Read_RisingEvent(kSlot, 3); }, 0, {}, 0},
      {"rising enable set", 9, 0x01, [] { return Q5032W_Set_RisingReg(kSlot, 5, 1); }, 0, {{9, 0x21}, {5, 0}}, 0},
      {"rising enable cleared", 9, 0x21, [] { return Q5032W_Set_RisingReg(kSlot, 0, 0); }, 0, {{9, 0x20}, {0, 0}}, 0},
      {"falling enable set", 8, 0x80, [] { return Q5032W_Set_FallingReg(kSlot, 1, 1); }, 0, {{8, 0x82}, {1, 0}}, 0},
      {"rising enable bit", 9, 0x20, [] { return Q5032W_Read_RisingReg(kSlot, 5); }, 1, {}, 0},
      {"falling enable bit", 8, 0x20, [] { return Q5032W_Read_FallingReg(kSlot, 4); }, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from zeroed counters; otherwise the count of 1 from the latched row would
    // show up in the rows that expect 0.
    SetUp();
    sim::RegisterDevice* d = plug_registers(kSlot);
    d->reg(c.reg) = c.value;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(writes(kSlot), c.written);
    EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 3), c.rising_count_ch3);
  }
  SetUp();
  // The bit is placed straight in the register, so RR_Enable can reach 0x21 only if the library
  // copies the whole register value and not just the bit it was asked to set.
  plug_registers(kSlot)->reg(9) = 0x01;
  ASSERT_EQ(Q5032W_Set_RisingReg(kSlot, 5, 1), 0);
  EXPECT_EQ(RR_Enable[kSlot], 0x21);
  ASSERT_EQ(Q5032W_Set_FallingReg(kSlot, 2, 1), 0);
  EXPECT_EQ(FR_Enable[kSlot], 0x04);
}

TEST_F(DiInterruptTest, InitAndUnFreezeSetOnlyTheirOwnMasterMaskBit) {
  plug_registers(kSlot);
  // Nonzero on purpose, so that the zeros checked after Init must come from Init.
  RR_Enable[kSlot] = FR_Enable[kSlot] = 0x55;
  // Bits 0 and 7 belong to other slots and must survive: 0x81 with bit 3 added for slot 3 gives
  // 0x89.
  sys().reg(34) = 0x81;
  ASSERT_EQ(Q5032W_Init(kSlot), 0);
  // Offsets 0 to 7 are the per-channel latch clears, so Init starts with no old event pending.
  EXPECT_EQ(writes(kSlot), (std::vector<Write>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {10, 0}}));
  EXPECT_EQ(writes(9), (std::vector<Write>{{34, 0x89}}));
  EXPECT_EQ(RR_Enable[kSlot], 0);
  EXPECT_EQ(FR_Enable[kSlot], 0);
  // Takes slot 3's bit away again, to show that UnFreezeINT sets it by itself as well as clearing
  // the channel's latch.
  sys().reg(34) = 0x81;
  world().clear_log();
  ASSERT_EQ(Q5032W_UnFreezeINT(kSlot, 6), 0);
  EXPECT_EQ(sys().reg(34), 0x89);
  EXPECT_EQ(writes(kSlot), (std::vector<Write>{{6, 0}}));

  // Not the module: nothing is written.
  SetUp();
  // Any ID other than Module::kId will do; Init must look at it before its first write.
  plug_registers(kSlot, 0x03);
  EXPECT_EQ(Q5032W_Init(kSlot), -1);
  EXPECT_TRUE(writes(kSlot).empty());
  EXPECT_TRUE(writes(9).empty());

  // Slot 8 has no master-mask bit: refused before anything is read.
  SetUp();
  plug_registers(8);
  EXPECT_EQ(Q5032W_Init(8), -1);
  EXPECT_EQ(Q5032W_UnFreezeINT(8, 0), -1);
  EXPECT_EQ(requests(8) + requests(9), 0u);
}

// A bad slot or channel is refused before any counter or register is
// touched: channel 8 of slot 3 must not reach slot 4's first counter.
TEST_F(DiInterruptTest, SlotAndChannelCheckedBeforeAnyCounter) {
  sim::RegisterDevice* d = plug_registers(kSlot);
  // Both event registers show all channels latched, so a call that got past the checks would
  // return an event and raise a counter instead of passing unnoticed.
  d->reg(11) = d->reg(12) = 0xFF;
  // Cells are found at slot * 8 + channel. Slot 3 with channel -1 would land on 23, the last
  // channel of slot 2; slot 9 would land on 72, just past slots 0 to 8; slot -8 with channel 7
  // would give -57.
  const std::pair<int, int> bad[] = {{kSlot, 8}, {kSlot, -1}, {kSlot, 1000}, {9, 0}, {0, 0}, {-1, 0}, {-8, 7}};
  for (auto [slot, ch] : bad) {
    SCOPED_TRACE(testing::Message() << "slot " << slot << " channel " << ch);
    EXPECT_EQ(Q5032W_Read_RisingEvent(slot, ch), -1);
    EXPECT_EQ(Q5032W_Read_FallingEvent(slot, ch), -1);
    // The count functions return an unsigned value, so their error is -1 seen as 0xFFFFFFFF.
    EXPECT_EQ(Q5032W_Read_RisingEventCount(slot, ch), 0xFFFFFFFFu);
    EXPECT_EQ(Q5032W_Read_FallingEventCount(slot, ch), 0xFFFFFFFFu);
    EXPECT_EQ(Q5032W_Clear_RisingEventCount(slot, ch), -1);
    EXPECT_EQ(Q5032W_Clear_FallingEventCount(slot, ch), -1);
    EXPECT_EQ(Q5032W_Set_RisingReg(slot, ch, 1), -1);
    EXPECT_EQ(Q5032W_Set_FallingReg(slot, ch, 1), -1);
    EXPECT_EQ(Q5032W_Read_RisingReg(slot, ch), -1);
    EXPECT_EQ(Q5032W_Read_FallingReg(slot, ch), -1);
    EXPECT_EQ(Q5032W_DI_Ch(slot, ch), -1);
    EXPECT_EQ(Q5032W_UnFreezeINT(slot, ch), -1);
  }
  EXPECT_EQ(Q5032W_DI_ALL(9), -1);
  EXPECT_EQ(Q5032W_Init(0), -1);
  // The log covers all slots, so this rules out reads as well as writes.
  EXPECT_TRUE(sim::world().log().empty());
  for (uint32_t c : q5032_RisingEventCount) EXPECT_EQ(c, 0u);
  for (uint32_t c : q5032_FallingEventCount) EXPECT_EQ(c, 0u);
  for (int s = 0; s < 9; ++s) EXPECT_EQ(RR_Enable[s] | FR_Enable[s], 0);
}

TEST_F(DiInterruptTest, FailedAccessCountsNothing) {
  sim::RegisterDevice* d = plug_registers(kSlot);
  d->reg(12) = 0x08;
  // Only the next byte write fails, which is the one that clears the latch. The event stays
  // latched in the register, so counting it now would count the same edge twice once the retry
  // succeeds.
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1);
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 3), -1) << "the latch could not be cleared";
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 3), 0u);
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 3), 0x08) << "read again once the module answers";
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 3), 1u);
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1);
  EXPECT_EQ(Q5032W_DI_ALL(kSlot), -1);
  EXPECT_EQ(Q5032W_Clear_RisingEventCount(kSlot, 3), 0);
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 3), 0u);
}

// Polled: edges latch only where enabled, reads count and clear them.
TEST_F(DiInterruptTest, PolledEdgesLatchWhereEnabled) {
  Module* m = plug(kSlot);
  ASSERT_EQ(Q5032W_Init(kSlot), 0);
  ASSERT_EQ(Q5032W_Set_RisingReg(kSlot, 1, 1), 0);
  ASSERT_EQ(Q5032W_Set_FallingReg(kSlot, 6, 1), 0);
  // Both channels go active, but only channel 1 has its rising edge enabled, so the inputs read
  // 0x42 while a single event, 0x02, is latched.
  m->set_inputs(0x42);  // channels 1 and 6 active
  EXPECT_EQ(Q5032W_DI_ALL(kSlot), 0x42);
  EXPECT_EQ(Q5032W_DI_Ch(kSlot, 6), 1);
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 1), 0x02);
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 6), 0) << "rising edges of channel 6 are not enabled";
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 1), 0) << "cleared by the first read";
  // Both inputs drop. Channel 1 has no falling enable and reports 0; channel 6 reports its own
  // bit, 0x40, not 1.
  m->set_inputs(0x00);
  EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 1), 0);
  EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 6), 0x40);
  EXPECT_EQ(m->rising_latched() | m->falling_latched(), 0);
  EXPECT_FALSE(m->line());
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 1), 1u);
  EXPECT_EQ(Q5032W_Read_FallingEventCount(kSlot, 6), 1u);
}

// A pulse latches both edges; the module clears both latches of the
// channel at once, and neither edge may be lost by it.
TEST_F(DiInterruptTest, SimultaneousRisingAndFallingEdgeNotLost) {
  Module* m = plug(kSlot);
  ASSERT_EQ(Q5032W_Init(kSlot), 0);
  ASSERT_EQ(Q5032W_Set_RisingReg(kSlot, 2, 1), 0);
  ASSERT_EQ(Q5032W_Set_FallingReg(kSlot, 2, 1), 0);
  // The order matters because the first read clears both latches in the module. The library has to
  // remember the edge it was not asked for and hand it to the second read, whichever edge comes
  // first.
  for (bool rising_first : {true, false}) {
    SCOPED_TRACE(rising_first ? "rising read first" : "falling read first");
    m->pulse(2);
    ASSERT_EQ(m->rising_latched() & m->falling_latched(), 0x04);
    if (rising_first) {
      EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 2), 0x04);
      EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 2), 0x04);
    } else {
      EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 2), 0x04);
      EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 2), 0x04);
    }
    // A remembered edge is delivered once; if it were left in place, each pulse would be counted
    // again here.
    EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 2), 0);
    EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 2), 0);
  }
  // Two pulses, one per reading order, give exactly two of each edge.
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 2), 2u);
  EXPECT_EQ(Q5032W_Read_FallingEventCount(kSlot, 2), 2u);

  // An edge that latches after the handler's reads is kept when UnFreezeINT
  // clears the latch, and the next read reports it.
  m->set_input(2, true);
  ASSERT_EQ(Q5032W_UnFreezeINT(kSlot, 2), 0);
  EXPECT_FALSE(m->line()) << "the latch is cleared, so the line can rise again";
  EXPECT_EQ(Q5032W_Read_RisingEvent(kSlot, 2), 0x04);
  // The kept edge is counted when it is read, not when UnFreezeINT saves it: two from the pulses
  // and this one make three.
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 2), 3u);

  // Reconfiguring a channel starts it afresh, as the module clears it.
  m->pulse(2);
  ASSERT_EQ(Q5032W_Read_RisingEvent(kSlot, 2), 0x04);  // the falling one is kept
  // The enable is already 1, so nothing changes in the register. Writing it still discards the
  // falling edge kept by the read above.
  ASSERT_EQ(Q5032W_Set_FallingReg(kSlot, 2, 1), 0);
  EXPECT_EQ(Q5032W_Read_FallingEvent(kSlot, 2), 0);
}

// Real signals: each slot's edges reach the one handler with its own slot
// number and are counted in that slot's own cells.
TEST_F(DiInterruptTest, EdgesCountedPerChannelAndKeptApartPerSlot) {
  Module* a = plug_served(kSlot, 0x03, 0x02);   // rising 0 and 1, falling 1
  Module* b = plug_served(kOther, 0x40, 0x40);  // rising and falling 6
  EXPECT_EQ(scheduling(), (std::pair{SCHED_RR, sched_get_priority_min(SCHED_RR)}));
  // Bits 3 and 5 give 0x28: the second Init must add its slot's bit without dropping the first.
  EXPECT_EQ(sys().reg(34), (1u << kSlot) | (1u << kOther));

  a->set_input(1, true);
  a->set_input(1, false);
  a->set_input(0, true);
  b->set_input(6, true);
  // Channel 6 is already active here. The pulse latches both edges and leaves the input active, so
  // the later drop to false is a falling edge of its own.
  b->pulse(6);
  a->set_input(7, true);  // no edge of channel 7 is enabled
  b->set_input(6, false);
  using E = std::tuple<int, int, char>;
  EXPECT_EQ(g_events, (std::vector<E>{{kSlot, 1, 'r'}, {kSlot, 1, 'f'}, {kSlot, 0, 'r'}, {kOther, 6, 'r'},
                                      {kOther, 6, 'r'}, {kOther, 6, 'f'}, {kOther, 6, 'f'}}));
  // Slot 3 interrupts three times and slot 5 three times. The pulse yields two events in one call,
  // which makes seven events from six calls.
  EXPECT_EQ(g_handler_calls, 6) << "one interrupt per latching, the pulse's two edges in one";
  EXPECT_EQ(g_previous_calls, 0);
  EXPECT_FALSE(a->line());
  EXPECT_FALSE(b->line());

  for (int s = 0; s < 9; ++s)
    for (int ch = 0; ch < 8; ++ch) {
      SCOPED_TRACE(testing::Message() << "slot " << s << " channel " << ch);
      // Expected cells are 24 and 25 for slot 3 and 46 for slot 5, which has two of each edge. The
      // loop visits all 72 cells, so a count in the wrong one is caught too.
      const uint32_t rising = s == kSlot && (ch == 0 || ch == 1) ? 1 : s == kOther && ch == 6 ? 2 : 0;
      const uint32_t falling = (s == kSlot && ch == 1) ? 1 : s == kOther && ch == 6 ? 2 : 0;
      EXPECT_EQ(q5032_RisingEventCount[s * 8 + ch], rising);
      EXPECT_EQ(q5032_FallingEventCount[s * 8 + ch], falling);
    }
  ASSERT_EQ(Q5032W_Clear_RisingEventCount(kOther, 6), 0);
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kOther, 6), 0u);
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 0), 1u);
}

TEST_F(DiInterruptTest, InstallRunsTheRegistrationAndLoadsTheTimeOutTimer) {
  plug(kSlot);
  // A value the install does not write, so the later checks on registers 16 to 19 cannot pass on
  // leftovers.
  sys().reg(16) = sys().reg(18) = 0x11;
  ASSERT_EQ(InstallTimerOutIsr(NullSecondIsr, 1, 2), 0);
  // The time-out source has to be on beforehand, or finding it off after the install would prove
  // nothing.
  ASSERT_NE(sys().source_enables() & kTimeOutSource, 0u);
  ASSERT_EQ(Q5032W_InstallISR(kSlot, serve), 0);
  EXPECT_EQ(isr5032, &serve);
  EXPECT_EQ(world().slot(kSlot).signal(), SIGRTMIN + kSlot);
  EXPECT_EQ(world().slot(kSlot).signal_pid(), getpid());
  EXPECT_EQ(scheduling(), (std::pair{SCHED_RR, sched_get_priority_min(SCHED_RR)}));
  EXPECT_EQ(sys().source_enables() & kTimeOutSource, 0u);
  EXPECT_EQ(sys().reg(16), 32);
  EXPECT_EQ(sys().reg(17), 0);
  EXPECT_EQ(sys().reg(18), 32);
  EXPECT_EQ(sys().reg(19), 0);
  // Raised directly, without an edge in the module: serve is called but finds no event to record.
  raise(SIGRTMIN + kSlot);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(Q5032W_InstallISR(kSlot, nullptr), -1);
  EXPECT_EQ(Q5032W_InstallISR(0, serve), -1);
  EXPECT_EQ(Q5032W_InstallISR(9, serve), -1);
  // The refused installs must not disturb the handler already in the cell.
  EXPECT_EQ(isr5032, &serve);
}

// Every failing step leaves the process as it was: the previous action, the
// handler cell, the scheduling; the time-out timer is only written last.
TEST_F(DiInterruptTest, EveryInstallFailureLeavesTheProcessAsItWas) {
  struct Row {
    const char* step;
    void (*arrange)();
    const char* printed;
    bool timer_written;
  };
  // The printed text is compared character for character, newline included. The rows follow the
  // order of the install's steps, so each one leaves more to undo than the row before.
  const Row rows[] = {
      {"sigaction", [] { sim::world().board().refused_signal_actions.insert(SIGRTMIN + kSlot); },
       "Failure of signal action.", false},
      {"setSignal", [] { sim::world().slot(kSlot).fail_requests(SLOT_IOC_SET_SIGNAL); },
       "FAILURE?\nFailure of signal condiction.", false},
      {"time-out timer", [] { sim::world().slot(9).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 18); }, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    SetUp();
    plug(kSlot);
    // A non-null value tells a true restore apart from a cell that was merely reset to null.
    isr5032 = previous_handler;  // what the application left in the cell
    // Armed after plug, so that opening the slots is not what runs into the failure.
    r.arrange();
    world().clear_log();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Q5032W_InstallISR(kSlot, serve), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(current(SIGRTMIN + kSlot), &previous_handler);
    EXPECT_EQ(isr5032, &previous_handler);
    EXPECT_EQ(scheduling(), (std::pair{SCHED_OTHER, 0}));
    bool timer = false;
    // Looks only at registers 16 to 19, because other system registers may be written without the
    // timer being involved.
    for (const Write& w : writes(9)) timer |= w.offset >= 16 && w.offset <= 19;
    EXPECT_EQ(timer, r.timer_written);
    EXPECT_EQ(Q5032W_UnInstallISR(kSlot), -1) << "nothing counts as installed";
    // Goes beyond comparing pointers: the signal is delivered for real and must reach the old
    // action, not serve.
    raise(SIGRTMIN + kSlot);
    EXPECT_EQ(g_previous_calls, 1);
    EXPECT_EQ(g_handler_calls, 0);
    isr5032 = nullptr;
  }
}

// Both ways out switch the module's edges off while the slot's signal is
// still served, and only then put the previous action back.
TEST_F(DiInterruptTest, UninstallClearsTheEdgeEnablesBeforeTheActionGoes) {
  struct Row {
    const char* name;
    int (*uninstall)(int);
  };
  const Row rows[] = {{"Q5032W_UnInstallISR", Q5032W_UnInstallISR}, {"pac_UnregisterSlotInterrupt", pac_UnregisterSlotInterrupt}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    auto d = std::make_shared<sim::RegisterDevice>(Module::kId);
    // Pairs each enable register written with the signal action in force at that moment, which is
    // how the order of the uninstall's steps becomes visible.
    std::vector<std::pair<uint32_t, void (*)(int)>> at_write;
    // The hook takes the place of the plain store, so it stores the value itself. It holds a raw
    // pointer to the device, since a shared one kept inside the device's own hook would keep it
    // alive forever.
    for (uint32_t reg : {8u, 9u})
      d->on_write(reg, [&at_write, dev = d.get()](uint32_t offset, uint8_t v) {
        at_write.emplace_back(offset, current(SIGRTMIN + kSlot));
        dev->reg(offset) = v;
      });
    world().slot(kSlot).insert(d);
    ASSERT_EQ(Open_SlotAll(), 0);
    // Set through reg(), which does not run the hooks, so at_write ends up with the uninstall's
    // two writes and nothing else.
    d->reg(8) = d->reg(9) = 0xFF;
    RR_Enable[kSlot] = FR_Enable[kSlot] = 0xFF;
    ASSERT_EQ(Q5032W_InstallISR(kSlot, serve), 0);
    // The action the library installed. It is not serve itself, which expects a slot number where
    // a signal action receives the signal number.
    void (*trampoline)(int) = current(SIGRTMIN + kSlot);
    EXPECT_EQ(r.uninstall(kSlot), 0);
    // Register 9 goes first, then 8, both with the library's action still in place. An edge
    // latching between the two writes is therefore still served and does not fall to the previous
    // action.
    EXPECT_EQ(at_write, (std::vector<std::pair<uint32_t, void (*)(int)>>{{9, trampoline}, {8, trampoline}}));
    EXPECT_EQ(d->reg(8) | d->reg(9), 0);
    EXPECT_EQ(RR_Enable[kSlot] | FR_Enable[kSlot], 0);
    EXPECT_EQ(current(SIGRTMIN + kSlot), &previous_handler);
    EXPECT_EQ(isr5032, nullptr);
    // Nothing is installed any more, so a second uninstall reports failure.
    EXPECT_EQ(r.uninstall(kSlot), -1);
  }

  // On the model: after the uninstall no edge latches, so no signal comes.
  SetUp();
  Module* m = plug_served(kSlot, 0xFF, 0xFF);
  m->set_input(4, true);
  ASSERT_EQ(g_handler_calls, 1);
  ASSERT_EQ(Q5032W_UnInstallISR(kSlot), 0);
  // With all edges still enabled, this drop and the rise on channel 5 would both latch. Neither
  // handler may see a signal from them.
  m->set_input(4, false);
  m->set_input(5, true);
  EXPECT_FALSE(m->line());
  EXPECT_EQ(g_previous_calls, 0);
  EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(DiInterruptTest, SigHandlerSwitchesTheTimeOutTimerOff) {
  plug(kSlot);
  ASSERT_EQ(InstallTimerOutIsr(NullSecondIsr, 1, 2), 0);
  struct sigaction mine {}, before {};
  // Puts a known action on SIGALRM, so the SIG_DFL found afterwards must have been set by
  // sig_handler.
  mine.sa_handler = previous_handler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &mine, &before), 0);
  sig_handler();
  EXPECT_EQ(current(SIGALRM), SIG_DFL);
  // The fixture restores only the slot signals, so SIGALRM is put back here.
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(sys().source_enables() & kTimeOutSource, 0u);
  for (uint32_t reg = 16; reg <= 19; ++reg) EXPECT_EQ(sys().reg(reg), 0xFF) << reg;
}

// The model's clock-driven input: the edges due come with the next access.
TEST_F(DiInterruptTest, ToggledInputInterruptsOnTheClock) {
  Module* m = plug_served(kSlot, 0x08, 0x08);
  m->toggle_every(3, std::chrono::milliseconds(10));
  // Changes fall due at 10 and 20 ms, one rise and one fall, which leaves the input inactive
  // again.
  world().clock().advance(std::chrono::milliseconds(25));
  EXPECT_EQ(Q5032W_DI_ALL(kSlot), 0x00) << "read before the edges due were applied";
  using E = std::tuple<int, int, char>;
  EXPECT_EQ(g_events, (std::vector<E>{{kSlot, 3, 'r'}, {kSlot, 3, 'f'}}));
  EXPECT_EQ(Q5032W_DI_ALL(kSlot), 0x00);
  world().clock().advance(std::chrono::seconds(100));  // ten thousand changes: an even number
  EXPECT_EQ(Q5032W_DI_ALL(kSlot), 0x00);
  // The ten thousand changes are applied in one access, so they merge in the latches and add just
  // one to each count. The counters count latched events that were read, not physical edges.
  EXPECT_EQ(Q5032W_Read_RisingEventCount(kSlot, 3), 2u);
  EXPECT_EQ(Q5032W_Read_FallingEventCount(kSlot, 3), 2u);
}

}  // namespace
}  // namespace ctlio::test
