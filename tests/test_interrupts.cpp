// Slot interrupts: trigger types, enables and acknowledges of the
// backplane's interrupt controller, round-robin dispatch, the backplane
// vector and real signal delivery.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "ctlio.h"
#include "interrupts/registration.h"
#include "sim/board_services.h"
#include "sim/sim.h"
#include "platform/state_hooks.h"

namespace sim = ctlio::sim;
using namespace ctlio;  // request codes

namespace {

// The fixture empties this vector before a test starts. Slot handlers push their slot number, 0 to
// 7 in these tests, while the handlers without a parameter push fixed numbers from 101 up, so one
// sequence shows the order across different kinds of source.
std::vector<int> g_served;  // what the handlers saw, in order
void record(int slot) { g_served.push_back(slot); }
void record_timer1() { g_served.push_back(101); }
void record_timer2() { g_served.push_back(102); }
void record_timeout() { g_served.push_back(103); }
void record_plug() { g_served.push_back(104); }
void record_battery() { g_served.push_back(105); }
void record_com2() { g_served.push_back(202); }

// The defaulted comparison covers all three fields, so an expected read has to be written with
// value 0, which is what system_accesses() stores for reads.
struct Access {
  bool write;
  uint32_t offset;
  uint32_t value;  // written value (reads: not compared)
  bool operator==(const Access&) const = default;
};

// The slot-9 register accesses since the last clear.
std::vector<Access> system_accesses() {
  // The world's log mixes requests of every slot. Keeping slot 9's byte reads and byte writes, in
  // log order, lets a test compare the exact read-modify-write sequence of a call; other request
  // codes are dropped.
  std::vector<Access> out;
  for (const auto& r : sim::world().log()) {
    if (r.slot != 9) continue;
    if (r.code == SLOT_IOC_READ_BYTE) out.push_back({false, r.in.offset, 0});
    else if (r.code == SLOT_IOC_WRITE_BYTE) out.push_back({true, r.in.offset, r.in.data});
  }
  return out;
}

class Interrupts : public ::testing::Test {
 protected:
  // The order matters: the world is reset before the slots are opened, and the log is cleared
  // last, so the requests made by opening do not show up in what a test compares. Some tests call
  // this again inside a loop to give a row fresh registers and a fresh log.
  void SetUp() override {
    sim::world().reset();
    g_served.clear();
    ASSERT_EQ(Open_SlotAll(), 0);
    sim::world().clear_log();
  }
  sim::SystemSpace& sys() { return sim::system_space(); }
};

// Shows how a trigger type picks a register pair: the enable register is 8 + 2 x type and the
// acknowledge register is the one after it, so type 2 uses 12 and 13. Types outside 0..2, here 5
// and -1, are stored as 0 and use 8 and 9.
TEST_F(Interrupts, TriggerTypeSelectsEnableAndAcknowledgeRegisters) {
  struct Row {
    int type, stored;
    uint32_t enable, ack;
  };
  constexpr Row rows[] = {{0, 0, 8, 9}, {1, 1, 10, 11}, {2, 2, 12, 13}, {5, 0, 8, 9}, {-1, 0, 8, 9}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    // Starts the row from reset registers; otherwise the bits and log entries of the previous type
    // would count in this one.
    SetUp();
    EXPECT_EQ(pac_SetTriggerType(3, r.type), r.stored);
    EXPECT_EQ(_pac_TriggerType[3], r.stored);
    EXPECT_EQ(pac_EnableSlotInterrupt(3, 1), 0);
    // Slot 3 is bit 0x08. Enabling reads and rewrites the type's enable register, does the same
    // with the master mask at 34, and then writes the acknowledge register without reading it
    // first, so the access list has five entries.
    EXPECT_EQ(system_accesses(), (std::vector<Access>{{false, r.enable, 0},
                                                      {true, r.enable, 0x08},
                                                      {false, 34, 0},
                                                      {true, 34, 0x08},
                                                      {true, r.ack, 0x08}}));
    sim::world().clear_log();
    EXPECT_EQ(pac_InterruptDone(3), 0);
    EXPECT_EQ(system_accesses(), (std::vector<Access>{{true, r.ack, 0x08}}));
    sim::world().clear_log();
    // 0x81 holds the bits of slots 0 and 7, which makes the register 0x89 together with slot 3.
    // Disabling slot 3 must give 0x81 again, while the master mask, where slot 3 was alone, goes
    // to 0.
    sys().reg(r.enable) |= 0x81;  // other slots stay enabled
    EXPECT_EQ(pac_EnableSlotInterrupt(3, 0), 0);
    EXPECT_EQ(sys().reg(r.enable), 0x81);
    EXPECT_EQ(sys().reg(34), 0x00);
  }
}

// Checks the refusals and that they leave no trace. A slot out of range gives -1 and a null
// handler gives -2. The trigger type accepts slot 8, but the mask registers have eight bits, for
// slots 0 to 7, so enabling or acknowledging slot 8 is refused.
TEST_F(Interrupts, BadSlotsTouchNothing) {
  EXPECT_EQ(pac_SetTriggerType(9, 1), -1);
  EXPECT_EQ(pac_SetTriggerType(-1, 1), -1);
  EXPECT_EQ(pac_SetTriggerType(8, 1), 1) << "slot 8 has a trigger type";
  EXPECT_EQ(pac_EnableSlotInterrupt(8, 1), -1) << "but no bit in the masks";
  EXPECT_EQ(pac_EnableSlotInterrupt(200, 1), -1);
  EXPECT_EQ(pac_InterruptDone(8), -1);
  EXPECT_EQ(pac_InterruptDone(-3), -1);
  EXPECT_EQ(InstallSlotRisingIsr(8, record), -1);
  EXPECT_EQ(InstallSlotRisingIsr(-1, record), -1);
  EXPECT_EQ(InstallSlotRisingIsr(2, nullptr), -2);
  EXPECT_EQ(UnInstallSlotRisingIsr(8), -1);
  EXPECT_EQ(InstallSlotLevelIsr(8, record), -1);
  EXPECT_EQ(InstallSlotLevelIsr(-1, record), -1);
  EXPECT_EQ(InstallSlotLevelIsr(1, nullptr), -2);
  EXPECT_EQ(InstallComIsr_2(nullptr), -2);
  EXPECT_EQ(InstallModulePlugIsr(nullptr), -2);
  EXPECT_EQ(InstallTimerOutIsr(nullptr, 1, 2), -2);
  EXPECT_EQ(InstallTimer1Isr(nullptr, 1), -2);
  EXPECT_EQ(pac_UnregisterSlotInterrupt(3), -1) << "nothing installed";
  EXPECT_EQ(pac_UnregisterSlotInterrupt(42), -1);
  // The log may hold reads, because a call may look something up before it refuses, but a single
  // write here would mean that a rejected call changed a register.
  for (const auto& r : sim::world().log()) EXPECT_EQ(r.code, SLOT_IOC_READ_BYTE) << "only reads";
  EXPECT_EQ(RisingIsr[2], &NullRisingIsr);
  EXPECT_EQ(LevelIsr[1], &NullLevelIsr);
}

// Proves that the search for the next slot goes on after the one served last. A scan that began at
// slot 0 on every call would record 2, 2, 5 here instead of 2, 5, 2.
TEST_F(Interrupts, RisingDispatchIsRoundRobin) {
  ASSERT_EQ(InstallSlotRisingIsr(2, record), 0);
  ASSERT_EQ(InstallSlotRisingIsr(5, record), 0);
  // 0x24 is bit 2 plus bit 5: installing a handler also enables its slot in the rising register.
  EXPECT_EQ(sys().reg(8), 0x24);
  sys().raise(2);
  sys().raise(5);
  // One call serves one slot. It takes 2 and acknowledges that bit alone, so the pending mask goes
  // from 0x24 to 0x20.
  SlotRisingIsr();
  EXPECT_EQ(sys().rising_pending(), 0x20) << "2 acknowledged";
  // The line has to drop before it can make another rising edge. Slot 2 is then pending again
  // beside 5, which is the situation where the turn decides.
  sys().release(2);
  sys().raise(2);
  SlotRisingIsr();
  SlotRisingIsr();
  EXPECT_EQ(g_served, (std::vector<int>{2, 5, 2}));
  EXPECT_EQ(sys().rising_pending(), 0);
  SlotRisingIsr();  // nothing pending: nobody called
  EXPECT_EQ(g_served.size(), 3u);

  EXPECT_EQ(UnInstallSlotRisingIsr(5), 0);
  EXPECT_EQ(sys().reg(8), 0x04);
  EXPECT_EQ(RisingIsr[5], &NullRisingIsr);
}

// Level handlers are searched between two global bounds, which installation widens and removal
// narrows. Slots 1 and 4 give the bounds 1 and 4, and both slots must get their turn although
// neither line drops.
TEST_F(Interrupts, LevelDispatchIsRoundRobinWithinBounds) {
  ASSERT_EQ(InstallSlotLevelIsr(1, record), 0);
  ASSERT_EQ(InstallSlotLevelIsr(4, record), 0);
  EXPECT_EQ(MinLevelIsrSlot, 1);
  EXPECT_EQ(MaxLevelIsrSlot, 4);
  // A level stays pending while the line is up.
  sys().raise(1);
  sys().raise(4);
  for (int i = 0; i < 4; ++i) SlotLevelIsr();
  // Both lines stay up, so both slots are pending at every call and just the turn decides who is
  // served. Slot 4 comes first and then the two alternate.
  EXPECT_EQ(g_served, (std::vector<int>{4, 1, 4, 1}));
  sys().release(4);
  g_served.clear();
  SlotLevelIsr();
  SlotLevelIsr();
  EXPECT_EQ(g_served, (std::vector<int>{1, 1}));

  EXPECT_EQ(UnInstallSlotLevelIsr(1), 0);
  EXPECT_EQ(UnInstallSlotLevelIsr(4), 0);
  EXPECT_EQ(MaxLevelIsrSlot, -1);
  EXPECT_EQ(MinLevelIsrSlot, 8);
  g_served.clear();
  SlotLevelIsr();
  EXPECT_TRUE(g_served.empty());
}

// On a board that reports its slot count, the valid level indices run from 0 to count - 1: with a
// count of 2, index 2 is refused and index 1 is accepted.
TEST_F(Interrupts, LevelIndicesFollowTheSlotCount) {
  sim::world().board().set_platform(3);
  sys().set_slot_count(2);
  EXPECT_EQ(InstallSlotLevelIsr(2, record), -1);
  EXPECT_EQ(InstallSlotLevelIsr(1, record), 0);
  EXPECT_EQ(MinLevelIsrSlot, 1);
  EXPECT_EQ(MaxLevelIsrSlot, 1);
  // Boards that do not tell the slot count: the table's eight entries, and
  // no "not supported" line from the installation.
  for (int platform : {5, 100}) {
    SCOPED_TRACE(platform);
    // The fixture's reset comes first and the platform is set after it, so the reset cannot undo
    // the choice. It also clears the handlers and bounds of the round before.
    SetUp();
    sim::world().board().set_platform(platform);
    testing::internal::CaptureStdout();
    EXPECT_EQ(InstallSlotLevelIsr(8, record), -1);
    EXPECT_EQ(InstallSlotLevelIsr(7, record), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(MaxLevelIsrSlot, 7);
  }
}

// The handler cells and the level bounds are plain globals that an application can overwrite, so
// the dispatchers have to check them at each call and cannot rely on what the install functions
// stored.
TEST_F(Interrupts, DispatchersNeverCallNullOrOutOfRangeCells) {
  ASSERT_EQ(InstallSlotRisingIsr(3, record), 0);
  RisingIsr[3] = nullptr;  // the application cleared the cell itself
  sys().raise(3);
  SlotRisingIsr();
  EXPECT_EQ(sys().rising_pending(), 0) << "still acknowledged";

  ASSERT_EQ(InstallSlotLevelIsr(2, record), 0);
  sys().raise(2);
  // Slot 2 is pending and its cell still holds a handler, but bounds reaching outside the
  // eight-entry table make the call serve nobody; the final check for an empty record covers this.
  MinLevelIsrSlot = -4;
  MaxLevelIsrSlot = 40;
  SlotLevelIsr();
  MinLevelIsrSlot = MaxLevelIsrSlot = 2;
  LevelIsr[2] = nullptr;
  SlotLevelIsr();
  // A source with a null cell still has its status bit cleared. A bit left set would keep the
  // second level pending with no handler to serve it.
  Timer1Isr = nullptr;
  sys().raise_second(0);
  SecondIsr();
  EXPECT_EQ(sys().second_level(), 0);
  EXPECT_TRUE(g_served.empty());
}

// One SecondIsr() call serves all pending second-level sources in a fixed order, in contrast to
// the slot dispatchers, which serve one slot for each call.
TEST_F(Interrupts, SecondLevelSourcesInOrder) {
  ASSERT_EQ(InstallTimer1Isr(record_timer1, 10), 0);
  ASSERT_EQ(InstallTimer2Isr(record_timer2, 20), 0);
  ASSERT_EQ(InstallTimerOutIsr(record_timeout, 0x11, 0x22), 0);
  ASSERT_EQ(InstallModulePlugIsr(record_plug), 0);
  BatteryLowIsr = record_battery;
  EXPECT_EQ(sys().reg(28), 10);
  EXPECT_EQ(sys().reg(30), 20);
  // Each time-out value is written to two neighbouring registers: 0x11 goes to 16 and 17, and 0x22
  // to 18 and 19.
  EXPECT_EQ(sys().reg(16), 0x11);
  EXPECT_EQ(sys().reg(17), 0x11);
  EXPECT_EQ(sys().reg(18), 0x22);
  EXPECT_EQ(sys().reg(19), 0x22);
  // The bits are raised out of order on purpose, so that the recorded order can come only from the
  // dispatcher.
  for (unsigned b : {4u, 2u, 0u, 3u, 1u}) sys().raise_second(b);
  SecondIsr();
  EXPECT_EQ(g_served, (std::vector<int>{101, 102, 103, 104, 105}));
  EXPECT_EQ(sys().second_level(), 0) << "acknowledged by writing back the status";

  EXPECT_EQ(UnInstallTimerOutIsr(), 0);
  EXPECT_EQ(sys().reg(16), 0);
  EXPECT_EQ(sys().reg(18), 0);
  EXPECT_EQ(UnInstallTimer1Isr(), 0);
  EXPECT_EQ(sys().reg(28), 0);
  EXPECT_EQ(UnInstallTimer2Isr(), 0);
  EXPECT_EQ(sys().reg(30), 0);
  EXPECT_EQ(TimerOutIsr, &NullSecondIsr);
}

TEST_F(Interrupts, SourceEnablesAreNotTakenFromTheStatus) {
  // Offset 5 reads the source status; enabling one source must not turn
  // pending sources into enables.
  ASSERT_EQ(InstallSlotLevelIsr(1, record), 0);
  sys().raise(1);  // status bit 3 (level) is now set
  EXPECT_EQ(InstallComIsr_2(record_com2), 0);
  // The pending level source is bit 3, 0x08, in the status. Had the status been used as the base
  // for the new enables, the result would be 0x28 instead of 0x20.
  EXPECT_EQ(sys().source_enables(), 0x20);
  EXPECT_EQ(InstallModulePlugIsr(record_plug), 0);
  EXPECT_EQ(InstallComIsr_4(record_com2), 0);
  // 0xA8 is COM2's 0x20, the module plug's 0x08 and COM4's 0x80; taking the first two away leaves
  // 0x80.
  EXPECT_EQ(sys().source_enables(), 0xA8);
  EXPECT_EQ(UnInstallComIsr_2(), 0);
  EXPECT_EQ(UnInstallModulePlugIsr(), 0);
  EXPECT_EQ(sys().source_enables(), 0x80);
  EXPECT_EQ(GetBatteryStatus(), 0);
  // With all bits set in register 14 the function returns 6, so it keeps bits 1 and 2 and masks
  // out the rest.
  sys().reg(14) = 0xFF;
  EXPECT_EQ(GetBatteryStatus(), 6);
}

// Follows the backplane vector through install, repeated install, dispatch and removal. Old_BP_Isr
// is 0 while nothing is installed; an empty old vector is therefore saved as a non-zero marker,
// which lets a repeated install be recognised.
TEST_F(Interrupts, BackplaneVector) {
  sys().reg(8) = 0xFF;
  sys().int_control = 0x0D;
  ASSERT_EQ(Install_5KIsr(), 0);
  EXPECT_EQ(Old_BP_Isr, 0x71887188u) << "the vector was empty";
  EXPECT_EQ(Old_BP_IntCon, 0x0D);
  // 0x0D becomes 5 because bit 3 is cleared and the other bits are kept. The original value stays
  // in Old_BP_IntCon so that removal can write it back.
  EXPECT_EQ(sys().int_control, 5);
  EXPECT_EQ(sys().reg(8), 0);
  EXPECT_EQ(sys().reg(10), 0);
  EXPECT_EQ(sys().reg(12), 0);
  ASSERT_NE(IntVect[BP_IntType], nullptr);

  sim::world().clear_log();
  EXPECT_EQ(Install_5KIsr(), 0);
  EXPECT_TRUE(sim::world().log().empty()) << "a second install changes nothing";

  // The vector serves one source, then ends the dispatch.
  ASSERT_EQ(InstallSlotRisingIsr(6, record), 0);
  ASSERT_EQ(InstallComIsr_3(record_com2), 0);
  sys().raise(6);
  sys().raise_com(3);
  int done = sys().dispatch_done;
  // Slot 6 and COM3 are both pending. The first call serves the slot and signals the end of the
  // dispatch once; COM3 has to wait for the second call.
  IntVect[BP_IntType]();
  EXPECT_EQ(g_served, (std::vector<int>{6}));
  EXPECT_EQ(sys().dispatch_done, done + 1);
  EXPECT_EQ(sys().end_of_interrupt, (std::vector<uint8_t>{12}));
  IntVect[BP_IntType]();
  EXPECT_EQ(g_served, (std::vector<int>{6, 202}));

  EXPECT_EQ(UnInstall_5KIsr(), 0);
  EXPECT_EQ(IntVect[BP_IntType], nullptr);
  EXPECT_EQ(sys().int_control, 0x0D);
  EXPECT_EQ(Old_BP_Isr, 0u);
  EXPECT_EQ(UnInstall_5KIsr(), 0);
}

// Each way an install can fail must leave Old_BP_Isr at 0, or the next attempt would pass for a
// repeat and enable nothing.
TEST_F(Interrupts, BackplaneVectorOutsideTheTable) {
  BP_IntType = 40;
  EXPECT_EQ(Install_5KIsr(), -1);
  EXPECT_EQ(Old_BP_Isr, 0u);
  BP_IntType = -1;
  EXPECT_EQ(Install_5KIsr(), -1);
  // A valid number again, so the next failure can come only from the closed slot.
  BP_IntType = 12;
  Close_Slot(9);
  EXPECT_EQ(Install_5KIsr(), -1) << "the controller cannot be read";
  EXPECT_EQ(Old_BP_Isr, 0u);

  ASSERT_EQ(Open_Slot(9), 0);
  // Makes one write to the interrupt control register fail. By then the vector is already in
  // place, so this failure needs a rollback.
  sim::world().slot(9).fail_requests(SLOT_IOC_WRITE_BYTE, 1, BP_IntCon);
  EXPECT_EQ(Install_5KIsr(), -1) << "the backplane interrupt was never enabled";
  EXPECT_EQ(Old_BP_Isr, 0u);
  EXPECT_EQ(IntVect[BP_IntType], nullptr) << "the vector is put back";
  EXPECT_EQ(Install_5KIsr(), 0) << "a later install is not taken for a repeat";
  // The return value alone could also come from the shortcut for repeated installs; the changed
  // control register proves that this install did its work.
  EXPECT_EQ(sys().int_control, 5);
}

// ---------------------------------------------------------------- signals
using ctlio::interrupts::IsrTable;
using ctlio::interrupts::ModuleInterrupt;
using Outcome = ModuleInterrupt::Outcome;

// A family of our own on the registration road: a handler cell, its table
// (slot 0 calls the handler too) and the registration.
ctlio::interrupts::SlotHandler g_cell = nullptr;
// The table holds one signal handler for each slot, built at compile time around the address of
// the cell. That address is a template argument, so the cell must have static storage.
constexpr IsrTable kTable = ctlio::interrupts::isr_for_slot<&g_cell, true>();
ModuleInterrupt g_family{g_cell, kTable};

int g_previous_calls = 0;
void previous_handler(int) { ++g_previous_calls; }

// What an application's handler does: serve the controller, acknowledge.
void serve_rising(int) { SlotRisingIsr(); }

// The module's own source, as the test sees it.
struct Source {
  int enables = 0, disables = 0;
  bool fail = false;
  // The signal action in force at the moment the source was switched off. Tests compare it with
  // the family's own handler to prove the order of the removal steps.
  void (*action_at_disable)(int) = nullptr;
};
Source g_source;

ctlio::Result<void> enable_source(int) {
  // Counted before the failure check, so the counter tells attempts and not successes.
  ++g_source.enables;
  if (g_source.fail) return ctlio::Failure{ctlio::Fault::Io, 5};
  return {};
}

// Returns the handler now set for a signal. Passing a null new action makes sigaction() a pure
// query.
void (*current(int signo))(int) {
  struct sigaction a {};
  sigaction(signo, nullptr, &a);
  return a.sa_handler;
}

ctlio::Result<void> disable_source(int slot) {
  ++g_source.disables;
  g_source.action_at_disable = current(SIGRTMIN + slot);
  return {};
}

// Adds real signals to the base fixture. Slot n uses SIGRTMIN + n, and slot 3's action is set to
// previous_handler beforehand, so a test can tell whether the old action came back.
class SlotSignals : public Interrupts {
 protected:
  void SetUp() override {
    Interrupts::SetUp();
    g_previous_calls = 0;
    g_source = {};
    g_family.reset();
    struct sigaction a {};
    a.sa_handler = previous_handler;
    sigemptyset(&a.sa_mask);
    ASSERT_EQ(sigaction(SIGRTMIN + 3, &a, &saved_), 0);
  }
  void TearDown() override {
    // The family is reset first, so the action saved from before the test is the last one written
    // for this signal.
    g_family.reset();
    sigaction(SIGRTMIN + 3, &saved_, nullptr);
  }
  // Gives the policy and priority of the latest scheduler call. With no call recorded it answers
  // with the normal policy at priority 0, so an untouched process and a restored one compare
  // equal.
  static std::pair<int, int> scheduling() {
    const auto& calls = sim::world().board().scheduler_calls;
    return calls.empty() ? std::pair{SCHED_OTHER, 0} : calls.back();
  }
  struct sigaction saved_ {};
};

TEST_F(SlotSignals, ModuleInterruptReachesTheHandlerAndIsAcknowledged) {
  ASSERT_EQ(g_family.install(3, serve_rising, enable_source), Outcome::Installed);
  EXPECT_EQ(sim::world().slot(3).signal(), SIGRTMIN + 3);
  EXPECT_EQ(sim::world().slot(3).signal_pid(), getpid());
  EXPECT_EQ(scheduling(), (std::pair{SCHED_RR, sched_get_priority_min(SCHED_RR)}));
  EXPECT_EQ(g_source.enables, 1);
  // Two layers meet here: the slot's signal runs serve_rising, which calls the rising dispatcher,
  // which finds slot 3 pending and calls record.
  ASSERT_EQ(InstallSlotRisingIsr(3, record), 0);
  ASSERT_EQ(pac_SetTriggerType(3, 0), 0);
  ASSERT_EQ(pac_EnableSlotInterrupt(3, 1), 0);

  sys().raise(3);  // the signal runs before raise() returns
  EXPECT_EQ(g_served, (std::vector<int>{3}));
  EXPECT_EQ(sys().rising_pending(), 0);

  // Masked in the master mask: latched, but no signal.
  sys().release(3);
  ASSERT_EQ(pac_EnableSlotInterrupt(3, 0), 0);
  // Disabling the slot cleared its bit in the enable register and in the master mask. Setting it
  // again in register 8 alone isolates the master mask: the edge is latched, but no signal is
  // sent.
  sys().reg(8) = 0x08;
  sys().raise(3);
  EXPECT_EQ(g_served.size(), 1u);
  EXPECT_EQ(sys().rising_pending(), 0x08);
}

// A handler whose register accesses fail leaves the interrupted code's
// errno as it was.
void clobber_errno(int slot) {
  g_served.push_back(slot);
  errno = EIO;
}

TEST_F(SlotSignals, TheInterruptedCodeKeepsItsErrno) {
  ASSERT_EQ(g_family.install(3, clobber_errno, enable_source), Outcome::Installed);
  // Any value other than the handler's EIO will do. The family's signal handler has to save errno
  // before it calls the cell and put it back afterwards.
  errno = ENOENT;
  ASSERT_TRUE(sim::world().fire_interrupt(3));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(g_served, (std::vector<int>{3}));
}

// A module that interrupts the moment its source goes on, with a handler
// that gives the slot back (as a watchdog handler does): the action from
// before the install is back once install returns.
void release_from_handler(int slot) {
  g_served.push_back(slot);
  (void)g_family.release(slot);
}
ctlio::Result<void> enable_and_interrupt(int slot) {
  ++g_source.enables;
  // Raises the slot's signal in this thread while install is still running, the earliest moment at
  // which a module could interrupt.
  raise(SIGRTMIN + slot);
  return {};
}

TEST_F(SlotSignals, AnInterruptAtTheSourcesStartFindsTheRegistrationWhole) {
  // Install still reports success although the handler has given the slot back by the time it
  // returns. For that, the registration must be complete before the handler can run.
  ASSERT_EQ(g_family.install(3, release_from_handler, enable_and_interrupt), Outcome::Installed);
  EXPECT_EQ(g_served, (std::vector<int>{3}));
  EXPECT_FALSE(g_family.installed(3));
  EXPECT_EQ(current(SIGRTMIN + 3), &previous_handler);
}

// One slot's handler sets its master-mask bit while the application changes
// another slot's bit of the same register: both changes stay.
void unfreeze_own_slot(int slot) {
  g_served.push_back(slot);
  ASSERT_TRUE(ctlio::interrupts::set_master_mask(slot, true));
}

TEST_F(SlotSignals, AHandlerNeverFallsBetweenTheReadAndWriteOfAMask) {
  ASSERT_EQ(g_family.install(3, unfreeze_own_slot, enable_source), Outcome::Installed);
  sys().reg(34) = 0x00;
  bool fired = false;
  sys().on_read(34, [&](uint32_t) {
    // The value is taken before the interrupt fires. If the handler ran at once, its 0x08 would be
    // overwritten by 0x20 computed from this old value; with delivery held until the write is
    // done, the result is 0x28.
    const uint8_t v = sys().reg(34);
    if (!fired) fired = sim::world().fire_interrupt(3);  // between this read and its write
    return v;
  });
  ASSERT_TRUE(ctlio::interrupts::set_master_mask(5, true));
  EXPECT_TRUE(fired);
  EXPECT_EQ(g_served, (std::vector<int>{3}));
  EXPECT_EQ(sys().reg(34), 0x28);
}

// Another slot's handler may give its slot back and, with it the last one,
// clear the family's cell: it never runs inside an install or uninstall.
bool g_other_slot_held = false;
ctlio::Result<void> note_other_slot(int) {
  // A null new set makes this a query of the thread's blocked signals. It asks about slot 2
  // although slot 3 is being changed, to show that other slots' signals are held as well.
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  g_other_slot_held = sigismember(&now, SIGRTMIN + 2) == 1;
  return {};
}

TEST_F(SlotSignals, NoSlotHandlerRunsInsideTheSequences) {
  g_other_slot_held = false;
  ASSERT_EQ(g_family.install(3, record, note_other_slot), Outcome::Installed);
  EXPECT_TRUE(g_other_slot_held) << "install";
  // Cleared between the two steps, so the install's result cannot stand in for the uninstall's.
  g_other_slot_held = false;
  EXPECT_EQ(g_family.uninstall(3, note_other_slot), 0);
  EXPECT_TRUE(g_other_slot_held) << "uninstall";
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGRTMIN + 2), 0) << "the mask is back";
}

TEST_F(SlotSignals, DeliveryCanBeHeldBack) {
  ASSERT_EQ(g_family.install(3, record, enable_source), Outcome::Installed);
  {
    // Both signals are sent inside this scope and stay pending. They are delivered when the hold
    // ends, so the record must be empty before the brace and hold two entries after it.
    ctlio::interrupts::SignalHold hold(3);
    EXPECT_TRUE(sim::world().fire_interrupt(3));
    EXPECT_TRUE(sim::world().fire_interrupt(3));
    EXPECT_TRUE(g_served.empty());
  }
  EXPECT_EQ(g_served, (std::vector<int>{3, 3})) << "real-time signals queue";
}

// Every failing step leaves the process as it was: the previous action, the
// handler cell, the scheduling.
TEST_F(SlotSignals, FailedRegistrationLeavesTheProcessAsItWas) {
  struct Row {
    const char* step;
    void (*arrange)();
    Outcome outcome;
    const char* printed;
    // Tells how far the sequence got: the source is switched on once in the row where it fails
    // itself, and not at all when an earlier step fails.
    int enables;
  };
  const Row rows[] = {
      {"setSignal", [] { sim::world().slot(3).fail_requests(SLOT_IOC_SET_SIGNAL); }, Outcome::SignalFailed,
       "FAILURE?\n", 0},
      {"source", [] { g_source.fail = true; }, Outcome::SourceFailed, "", 1},
      {"sigaction", [] { sim::world().board().refused_signal_actions.insert(SIGRTMIN + 3); }, Outcome::ActionFailed,
       "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    g_source = {};
    // A non-null earlier value shows that a failed install restores what the cell held and does
    // not just clear it.
    g_cell = previous_handler;
    r.arrange();
    testing::internal::CaptureStdout();
    EXPECT_EQ(g_family.install(3, record, enable_source), r.outcome);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(g_source.enables, r.enables);
    EXPECT_EQ(current(SIGRTMIN + 3), &previous_handler);
    EXPECT_EQ(g_cell, &previous_handler);
    EXPECT_EQ(scheduling(), (std::pair{SCHED_OTHER, 0}));
    EXPECT_FALSE(g_family.installed(3));
    // With the old action in place this reaches previous_handler, once for each of the three rows,
    // which gives the 3 checked after the loop.
    raise(SIGRTMIN + 3);
    EXPECT_TRUE(g_served.empty());
    sim::world().slot(3).clear_faults();
    sim::world().board().refused_signal_actions.clear();
  }
  EXPECT_EQ(g_previous_calls, 3);
  g_cell = nullptr;
}

TEST_F(SlotSignals, UninstallRestoresTheActionFromBeforeTheFirstInstall) {
  ASSERT_EQ(g_family.install(3, record, enable_source), Outcome::Installed);
  // A second install on the same slot must not save the family's own handler as the previous
  // action, or removal would restore that one instead of previous_handler.
  ASSERT_EQ(g_family.install(3, record, enable_source), Outcome::Installed);  // again
  void (*trampoline)(int) = current(SIGRTMIN + 3);
  EXPECT_EQ(trampoline, kTable[3]);
  raise(SIGRTMIN + 3);
  EXPECT_EQ(g_served, (std::vector<int>{3}));

  EXPECT_EQ(g_family.uninstall(3, disable_source), 0);
  // The source goes off while the family's handler is still set, so a late interrupt of the module
  // cannot land in the old action.
  EXPECT_EQ(g_source.action_at_disable, trampoline) << "the source went off after the old action came back";
  EXPECT_EQ(current(SIGRTMIN + 3), &previous_handler);
  EXPECT_EQ(g_cell, nullptr) << "no slot left: the cell is cleared";

  // Nothing installed: nothing changes, the source is not touched.
  EXPECT_EQ(g_family.uninstall(3, disable_source), -1);
  EXPECT_EQ(g_source.disables, 1);
  raise(SIGRTMIN + 3);
  EXPECT_EQ(g_previous_calls, 1);
  EXPECT_EQ(g_family.install(9, record, enable_source), Outcome::BadArgument);
  EXPECT_EQ(g_family.install(2, nullptr, enable_source), Outcome::BadArgument);
  EXPECT_EQ(g_source.enables, 2);
}

TEST_F(SlotSignals, OneCellServesEverySlotUntilTheLastGoes) {
  ASSERT_EQ(g_family.install(3, record, enable_source), Outcome::Installed);
  ASSERT_EQ(g_family.install(5, record, enable_source), Outcome::Installed);
  // Slots 3 and 5 share one cell. Clearing it with the first removal would leave slot 5's signal
  // with no handler to call.
  EXPECT_EQ(g_family.uninstall(3, disable_source), 0);
  raise(SIGRTMIN + 5);
  EXPECT_EQ(g_served, (std::vector<int>{5})) << "slot 5 still reaches the handler";
  EXPECT_EQ(g_family.uninstall(5, disable_source), 0);
  EXPECT_EQ(g_cell, nullptr);
}

TEST_F(SlotSignals, UnregisterSwitchesTheModuleOffBeforeTheOldActionReturns) {
  auto module = std::make_shared<sim::RegisterDevice>(0x48);
  void (*action_at_disable)(int) = nullptr;
  // Each write to register 9 overwrites the sample, so after the unregister call it shows the
  // action at the last write.
  module->on_write(9, [&](uint32_t, uint8_t) { action_at_disable = current(SIGRTMIN + 3); });
  sim::world().slot(3).insert(module);
  ASSERT_EQ(Open_Slot(3), 0);
  ASSERT_EQ(Q5032W_InstallISR(3, record), 0);
  void (*trampoline)(int) = current(SIGRTMIN + 3);
  ASSERT_NE(trampoline, &previous_handler);

  EXPECT_EQ(pac_UnregisterSlotInterrupt(3), 0);
  EXPECT_EQ(action_at_disable, trampoline)
      << "the module's source was still on after the old action came back";
  EXPECT_EQ(current(SIGRTMIN + 3), &previous_handler);
  EXPECT_EQ(pac_UnregisterSlotInterrupt(3), -1);
}

ctlio::interrupts::SlotHandler g_silent_cell = record;
constexpr IsrTable kSilentTable = ctlio::interrupts::isr_for_slot<&g_silent_cell, false>();

TEST_F(SlotSignals, SlotZeroEntryCanBeSilent) {
  // The table entries are called directly with their signal numbers. With the second template
  // argument false, the entry for slot 0 calls nobody, while the entry for slot 4 passes on slot
  // 4.
  kSilentTable[0](SIGRTMIN);
  kSilentTable[4](SIGRTMIN + 4);
  EXPECT_EQ(g_served, (std::vector<int>{4}));
}

// Every per-slot mask change touches the one slot's bit, and a slot without
// a bit is refused before anything is read or written.
TEST_F(SlotSignals, OneSlotBitRule) {
  // Starts with slots 0 and 7 set. Adding slot 3 gives 0x89, and removing slot 7 gives 0x09; the
  // other bits survive both changes.
  sys().reg(34) = 0x81;
  ASSERT_TRUE(ctlio::interrupts::set_master_mask(3, true));
  EXPECT_EQ(sys().reg(34), 0x89);
  ASSERT_TRUE(ctlio::interrupts::set_master_mask(7, false));
  EXPECT_EQ(sys().reg(34), 0x09);
  sim::world().clear_log();
  for (int slot : {8, 9, -1}) {
    auto r = ctlio::interrupts::set_master_mask(slot, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().fault, ctlio::Fault::BadArgument);
  }
  EXPECT_TRUE(system_accesses().empty());
  EXPECT_EQ(pac_EnableSlotInterrupt(8, 1), -1);
  EXPECT_EQ(pac_InterruptDone(8), -1);
  EXPECT_TRUE(system_accesses().empty());
}

}  // namespace
