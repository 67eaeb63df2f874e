// Slot devices, register access, serial routing and module identification,
// checked on the exact request records the slot driver receives.
#include <gtest/gtest.h>

#include "ctlio.h"
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "sim/backplane.h"
#include "sim/models/digital.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

using sim::Slot;

// Runs the library's slot calls against a simulated backplane and checks the return values, the
// request records that reach the driver, and the state left in the simulated modules. The fixture
// supplies world(), which holds the slots, modules and board platform, and log(), which holds the
// requests received. A typical test sets up slots and modules, opens the slots, makes one library
// call and compares the outcome. The table-driven tests reset the world for each row and then open
// the slots again, so the platform, modules and faults have to be set in that order around the
// open. Faults are injected per slot, mostly after opening, so that the call under test is what
// meets them.
class SlotTest : public SimTest {};

// ---------------------------------------------------------------- opening
TEST_F(SlotTest, OpenAllOpensSlotsZeroToNineAndClosesThem) {
  // A full open touches each of the ten nodes exactly once. Closing must also forget the
  // descriptor, which is why a further Close_Slot(3) reports -1 instead of closing a number that
  // may by then belong to something else.
  EXPECT_EQ(Open_SlotAll(), 0);
  for (int s = 0; s <= 9; ++s) EXPECT_EQ(world().slot(s).open_count(), 1) << "slot " << s;
  EXPECT_EQ(Close_SlotAll(), 0);
  EXPECT_EQ(Close_Slot(3), -1) << "closed twice";
}

TEST_F(SlotTest, OpenAllStopsAtTheFirstMissingSlotAndKeepsTheEarlierOnesOpen) {
  world().slot(4).remove();
  // Slots are opened in ascending order, so a gap at 4 leaves 0 to 3 open and 4 to 8 unopened.
  // There is no rollback: after a result of 2 the caller still owns the earlier slots and has to
  // close them.
  EXPECT_EQ(Open_SlotAll(), 2);
  for (int s = 0; s <= 3; ++s) EXPECT_EQ(Close_Slot(s), 0) << "slot " << s << " should be open";
  for (int s = 4; s <= 8; ++s) EXPECT_EQ(Close_Slot(s), -1) << "slot " << s << " should not be open";
}

TEST_F(SlotTest, OpenWithoutSystemSpaceNodeStillSucceeds) {
  // Slot 9 is the exception to the stop-at-first-missing rule. Its absence still gives 0 from
  // Open_SlotAll, and the slot simply stays unopened, so a later close of it returns -1.
  world().slot(9).remove();
  EXPECT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(Close_Slot(9), -1);
}

TEST_F(SlotTest, BadSlotNumbersAreRefusedWithoutTouchingAnything) {
  // -1 and 10 sit just outside the valid range 0 to 9, and the larger values would land far
  // outside a per-slot table if used as an index. Each kind of call has its own refusal value: 2
  // for opening, -1 for closing and writing, and 0 for reading, where the result is the data
  // itself.
  for (int s : {-1, 10, 255, 1 << 30}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Open_Slot(s), 2);
    EXPECT_EQ(Close_Slot(s), -1);
    EXPECT_EQ(inb(s, 0), 0);
    EXPECT_EQ(outb(s, 0, 1), -1);
    EXPECT_EQ(inw(s, 0), 0);
    EXPECT_EQ(outw(s, 0, 1), -1);
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(SlotTest, UnopenedSlotIsNeverUsedAsDescriptorZero) {
  // Descriptor 0 is the test's stdin: a request or close on it would show.
  EXPECT_EQ(Close_Slot(2), -1);
  // Closing all slots with none open counts as success, unlike closing one unopened slot by
  // number.
  EXPECT_EQ(Close_SlotAll(), 0);
  EXPECT_EQ(inb(2, 0), 0);
  EXPECT_EQ(outb(2, 0, 0x55), -1);
  EXPECT_EQ(setSignal(2, 34, 1), -1);
  EXPECT_TRUE(log().empty());
  // F_GETFD only queries the descriptor, and fails when it is not open, so it detects a closed
  // stdin without disturbing it.
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "stdin was closed";
}

TEST_F(SlotTest, PassedThroughDescriptorIsNeverZero) {
  // An opener's real descriptor (a pty) that lands on 0 while stdin is closed.
  world().add_node("/dev/ttyT0", [](const std::string&, int) {
    sim::Opened o;
    o.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return o;
  });
  // The copy keeps stdin recoverable. It is asserted before descriptor 0 is closed, because an
  // early return after that point would leave stdin closed for the tests that follow. POSIX hands
  // out the lowest free number, so with 0 closed the opener's own open() gets 0, and
  // world().open() has to pass on a different one.
  int saved = ::dup(0);
  ASSERT_GT(saved, 0);
  ::close(0);
  // The result is only stored here and is checked after stdin is back, so a failure cannot skip
  // the restore. If 0 did come back, the dup2 below replaces it, hence the close only for positive
  // values.
  int fd = world().open("/dev/ttyT0", O_RDWR);
  if (fd > 0) ::close(fd);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_GT(fd, 0) << "descriptor 0 reads as not opened";
}

TEST_F(SlotTest, ReopeningClosesTheOldDescriptor) {
  ASSERT_EQ(Open_Slot(1), 0);
  // Counts the descriptors in use by probing 0 to 1023; each successful query adds 1. The baseline
  // is taken after the first open, so it already includes one descriptor for slot 1, and five
  // reopenings must leave the total unchanged.
  auto open_fds = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  };
  int fds = open_fds();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Open_Slot(1), 0);
  EXPECT_EQ(open_fds(), fds);
  // open_count() counts opens over time, not those still held: one initial open plus five in the
  // loop gives 6. This shows that each Open_Slot really opened the node again and did not just
  // keep the old descriptor.
  EXPECT_EQ(world().slot(1).open_count(), 6);
}

TEST_F(SlotTest, FailedReopenKeepsTheWorkingDescriptor) {
  // The module's ID, 0x12, is what register 0 reads as, so the final inb proves that the old
  // descriptor still reaches it. A reopen may therefore give up the old descriptor only once the
  // new open has succeeded; otherwise the read would give 0.
  world().slot(1).insert(sim::module_with_id(0x12));
  ASSERT_EQ(Open_Slot(1), 0);
  world().slot(1).fail_open(true);
  EXPECT_EQ(Open_Slot(1), 2);
  EXPECT_EQ(inb(1, 0), 0x12);
}

// ---------------------------------------------------------------- records
struct RecordCase {
  const char* name;
  std::function<int()> call;
  // The slot whose driver node receives the request, which can differ from the slot named in the
  // call: ChangeToSlot(3) is sent on slot 0.
  int slot;
  unsigned long code;
  // The whole expected record. Words not set through the Record builder are compared too, so a
  // stray value in an unused word fails the row.
  slot_io_arg in;
};

TEST_F(SlotTest, EachAccessorSendsExactlyItsRecord) {
  // The inp and outp rows pin down the packed address: the top byte is the slot and the low 16
  // bits are the offset. 0x0312ABCD goes to slot 3 at offset 0xABCD, and the 0x12 is dropped.
  // ChangeToSlot sends a one-bit mask with the shift taken modulo 32, so 3 gives 1 << 3 = 0x08 and
  // 33 gives 1 << 1 = 0x02.
  const RecordCase cases[] = {
      {"inb", [] { return inb(3, 0x10); }, 3, SLOT_IOC_READ_BYTE, Record().offset(0x10)},
      {"outb", [] { return outb(3, 0x21, 0xA5); }, 3, SLOT_IOC_WRITE_BYTE, Record().offset(0x21).data(0xA5)},
      {"inw", [] { return inw(5, 0x40); }, 5, SLOT_IOC_READ_WORD, Record().offset(0x40)},
      {"outw", [] { return outw(5, 0x42, 0xBEEF); }, 5, SLOT_IOC_WRITE_WORD,
       Record().offset(0x42).data(0xBEEF)},
      {"inp", [] { return inp(0x03000010); }, 3, SLOT_IOC_READ_BYTE, Record().offset(0x10)},
      {"inp ignores bits 16-23", [] { return inp(0x03FF0010); }, 3, SLOT_IOC_READ_BYTE,
       Record().offset(0x10)},
      {"outp", [] { return outp(0x0312ABCD, 0x5A); }, 3, SLOT_IOC_WRITE_BYTE,
       Record().offset(0xABCD).data(0x5A)},
      {"inb on slot 9", [] { return inb(9, 101); }, 9, SLOT_IOC_READ_BYTE, Record().offset(101)},
      {"ChangeToSlot(3)", [] { return ChangeToSlot(3); }, 0, SLOT_IOC_SELECT_SLOT, Record().data(0x08)},
      {"ChangeToSlot(0)", [] { return ChangeToSlot(0); }, 0, SLOT_IOC_SELECT_SLOT, Record().data(0x01)},
      {"ChangeToSlot(33) wraps", [] { return ChangeToSlot(33); }, 0, SLOT_IOC_SELECT_SLOT,
       Record().data(0x02)},
      {"setSignal", [] { return setSignal(4, 38, 1234); }, 4, SLOT_IOC_SET_SIGNAL,
       Record().signo(38).data(1234).aux3(1).lo(1)},
      {"GetModuleType", [] { return GetModuleType(6); }, 6, SLOT_IOC_READ_BYTE, Record().offset(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    ASSERT_EQ(Open_SlotAll(), 0);
    // Cleared after opening so that the log holds only what the call sends. The size is asserted
    // before log()[0] is read, and it also catches a call that sends a second request.
    world().clear_log();
    c.call();
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].slot, c.slot);
    EXPECT_EQ(log()[0].code, c.code);
    EXPECT_EQ(log()[0].in, c.in);
  }
}

// Every request code the library sends, with the caller that sends it and
// the exact record: the words the driver reads are filled, every other word
// is 0. The list of codes below is the driver's whole set; each must appear.
struct RequestCase {
  const char* name;
  int platform;  // the board whose caller sends it
  std::function<int()> call;
  int slot;
  unsigned long code;
  slot_io_arg in;
};

TEST_F(SlotTest, EveryRequestFillsExactlyTheWordsTheDriverReads) {
  // Static storage lets the lambda in the table use the buffer without capturing it.
  static uint8_t sn[8];
  // Some records are not a plain copy of the arguments. The EEPROM address 0x1A5 travels twice,
  // split into hi 0x01 and lo 0xA5 and whole in offset. The system and module watchdog calls share
  // their enable and disable codes and differ by the key word, 0x5A5A for the module calls and 0
  // for the system ones. SetLED(6) sends 7 at offset 84.
  const RequestCase cases[] = {
      {"system status", 1, [] { return getSystemStatus(); }, 0, SLOT_IOC_SYSTEM_STATUS, Record()},
      {"set signal", 1, [] { return setSignal(4, 38, 1234); }, 4, SLOT_IOC_SET_SIGNAL,
       Record().signo(38).data(1234).aux3(1).lo(1)},
      {"read byte", 1, [] { return inb(3, 0x10); }, 3, SLOT_IOC_READ_BYTE, Record().offset(0x10)},
      {"write byte", 1, [] { return outb(3, 0x21, 0xA5); }, 3, SLOT_IOC_WRITE_BYTE,
       Record().offset(0x21).data(0xA5)},
      {"select slot", 1, [] { return ChangeToSlot(7); }, 0, SLOT_IOC_SELECT_SLOT, Record().data(0x80)},
      {"EEPROM read", 1, [] { return Read_EEP(0, 0x1A5); }, 0, SLOT_IOC_EEP_READ,
       Record().hi(0x01).lo(0xA5).offset(0x1A5)},
      {"EEPROM write", 1, [] { return Write_EEP(0, 0x1A5, 0x3C); }, 0, SLOT_IOC_EEP_WRITE,
       Record().hi(0x01).lo(0xA5).offset(0x1A5).data(0x3C)},
      {"EEPROM write enable", 1, [] { return Enable_EEP(); }, 0, SLOT_IOC_EEP_WRITE_ENABLE, Record()},
      {"EEPROM write disable", 1, [] { return Disable_EEP(); }, 0, SLOT_IOC_EEP_WRITE_DISABLE, Record()},
      {"serial number", 2, [] { return Read_SN(sn); }, 0, SLOT_IOC_READ_SN, Record()},
      {"SRAM read", 1, [] { return Read_SRAM(0x1F0); }, 0, SLOT_IOC_SRAM_READ, Record().offset(0x1F0)},
      {"SRAM write", 1, [] { return Write_SRAM(0x1F0, 0x77); }, 0, SLOT_IOC_SRAM_WRITE,
       Record().offset(0x1F0).data(0x77)},
      {"system watchdog enable", 2, [] { return EnableSysWDT(12000); }, 0, SLOT_IOC_WDT_ENABLE,
       Record().data(12000)},
      {"module watchdog enable", 1, [] { return EnableWDT(300); }, 0, SLOT_IOC_WDT_ENABLE,
       Record().data(300).key(0x5A5A)},
      {"system watchdog disable", 1, [] { return DisableSysWDT(); }, 0, SLOT_IOC_WDT_DISABLE, Record()},
      {"module watchdog disable", 1, [] { return DisableWDT(); }, 0, SLOT_IOC_WDT_DISABLE,
       Record().key(0x5A5A)},
      {"watchdog event", 1, [] { return WatchDogSWEven(); }, 0, SLOT_IOC_WDT_SW_EVENT, Record()},
      {"clear watchdog event", 1, [] { return ClearWDTSWEven(0x11); }, 0, SLOT_IOC_WDT_CLEAR_SW_EVENT,
       Record().data(0x11)},
      {"timer enable", 1, [] { return EnableTimer(250); }, 0, SLOT_IOC_TIMER_ENABLE, Record().data(250)},
      {"timer disable", 1, [] { return DisableTimer(); }, 0, SLOT_IOC_TIMER_DISABLE, Record()},
      {"read back byte", 1, [] { return static_cast<int>(DO_8_RB(2)); }, 2, SLOT_IOC_READ_BACK_BYTE,
       Record().offset(0)},
      {"LED", 1, [] { return SetLED(6); }, 0, SLOT_IOC_SET_LED, Record().offset(84).data(7)},
      {"rotary switch", 2, [] { return GetRotaryID(5); }, 0, SLOT_IOC_READ_ROTARY, Record()},
      {"Atom LED", 1, [] { return SetATOMLED(1, 0); }, 0, SLOT_IOC_SET_ATOM_LED, Record().offset(1)},
      {"read word", 1, [] { return inw(5, 0x40); }, 5, SLOT_IOC_READ_WORD, Record().offset(0x40)},
      {"write word", 1, [] { return outw(5, 0x42, 0xBEEF); }, 5, SLOT_IOC_WRITE_WORD,
       Record().offset(0x42).data(0xBEEF)},
  };
  const unsigned long every_code[] = {
      SLOT_IOC_SYSTEM_STATUS,     SLOT_IOC_SET_SIGNAL,         SLOT_IOC_READ_BYTE,     SLOT_IOC_WRITE_BYTE,
      SLOT_IOC_SELECT_SLOT,       SLOT_IOC_EEP_READ,           SLOT_IOC_EEP_WRITE,     SLOT_IOC_EEP_WRITE_ENABLE,
      SLOT_IOC_EEP_WRITE_DISABLE, SLOT_IOC_READ_SN,            SLOT_IOC_SRAM_READ,     SLOT_IOC_SRAM_WRITE,
      SLOT_IOC_WDT_ENABLE,        SLOT_IOC_WDT_DISABLE,        SLOT_IOC_WDT_SW_EVENT,  SLOT_IOC_WDT_CLEAR_SW_EVENT,
      SLOT_IOC_TIMER_ENABLE,      SLOT_IOC_TIMER_DISABLE,      SLOT_IOC_READ_BACK_BYTE, SLOT_IOC_SET_LED,
      SLOT_IOC_READ_ROTARY,       SLOT_IOC_SET_ATOM_LED,       SLOT_IOC_READ_WORD,     SLOT_IOC_WRITE_WORD,
  };
  // This loop compares codes with the table only; the next loop proves that each row's call really
  // sends its code. Both are needed, and a new request code has to be added to the list as well as
  // to the table.
  for (unsigned long code : every_code) {
    bool covered = false;
    for (const auto& c : cases) covered = covered || c.code == code;
    EXPECT_TRUE(covered) << std::hex << "request 0x" << code << " has no case";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    // The platform is chosen before the slots are opened and the call is made, so the whole row
    // runs on the board that the caller belongs to.
    world().board().set_platform(c.platform);
    ASSERT_EQ(Open_SlotAll(), 0);
    world().clear_log();
    c.call();
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].slot, c.slot);
    EXPECT_EQ(log()[0].code, c.code);
    EXPECT_EQ(log()[0].in, c.in);
  }
}

// A refused request is a failure at every caller, never a value the driver
// did not give (the record's words are left as the library filled them).
struct RefusalCase {
  const char* name;
  std::function<int()> call;
  unsigned long code;
  // -1 for callers that return a status, but 0 for inb, inw and DO_8_RB, whose result is register
  // data.
  int refused;  // the caller's result when the driver refuses
};

TEST_F(SlotTest, RefusedRequestsAreFailuresAtEveryCaller) {
  static uint8_t sn[8];
  const RefusalCase cases[] = {
      {"getSystemStatus", [] { return getSystemStatus(); }, SLOT_IOC_SYSTEM_STATUS, -1},
      {"setSignal", [] { return setSignal(3, 40, 1); }, SLOT_IOC_SET_SIGNAL, -1},
      {"inb", [] { return inb(3, 0x10); }, SLOT_IOC_READ_BYTE, 0},
      {"outb", [] { return outb(3, 0x10, 1); }, SLOT_IOC_WRITE_BYTE, -1},
      {"inw", [] { return inw(3, 0x10); }, SLOT_IOC_READ_WORD, 0},
      {"outw", [] { return outw(3, 0x10, 1); }, SLOT_IOC_WRITE_WORD, -1},
      {"ChangeToSlot", [] { return ChangeToSlot(3); }, SLOT_IOC_SELECT_SLOT, -1},
      {"Read_EEP", [] { return Read_EEP(0, 3); }, SLOT_IOC_EEP_READ, -1},
      {"Write_EEP", [] { return Write_EEP(0, 3, 1); }, SLOT_IOC_EEP_WRITE, -1},
      {"Enable_EEP", [] { return Enable_EEP(); }, SLOT_IOC_EEP_WRITE_ENABLE, -1},
      {"Disable_EEP", [] { return Disable_EEP(); }, SLOT_IOC_EEP_WRITE_DISABLE, -1},
      {"Read_SN", [] { return Read_SN(sn); }, SLOT_IOC_READ_SN, -1},
      {"Read_SRAM", [] { return Read_SRAM(3); }, SLOT_IOC_SRAM_READ, -1},
      {"Write_SRAM", [] { return Write_SRAM(3, 1); }, SLOT_IOC_SRAM_WRITE, -1},
      {"EnableSysWDT", [] { return EnableSysWDT(9000); }, SLOT_IOC_WDT_ENABLE, -1},
      {"EnableWDT", [] { return EnableWDT(9000); }, SLOT_IOC_WDT_ENABLE, -1},
      {"DisableSysWDT", [] { return DisableSysWDT(); }, SLOT_IOC_WDT_DISABLE, -1},
      {"DisableWDT", [] { return DisableWDT(); }, SLOT_IOC_WDT_DISABLE, -1},
      {"WatchDogSWEven", [] { return WatchDogSWEven(); }, SLOT_IOC_WDT_SW_EVENT, -1},
      {"ClearWDTSWEven", [] { return ClearWDTSWEven(1); }, SLOT_IOC_WDT_CLEAR_SW_EVENT, -1},
      {"EnableTimer", [] { return EnableTimer(1); }, SLOT_IOC_TIMER_ENABLE, -1},
      {"DisableTimer", [] { return DisableTimer(); }, SLOT_IOC_TIMER_DISABLE, -1},
      {"DO_8_RB", [] { return static_cast<int>(DO_8_RB(2)); }, SLOT_IOC_READ_BACK_BYTE, 0},
      {"SetLED", [] { return SetLED(1); }, SLOT_IOC_SET_LED, -1},
      {"GetATOMRotaryID", [] { return GetATOMRotaryID(); }, SLOT_IOC_READ_ROTARY, -1},
      {"SetATOMLED", [] { return SetATOMLED(0, 1); }, SLOT_IOC_SET_ATOM_LED, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    world().board().set_platform(1);
    ASSERT_EQ(Open_SlotAll(), 0);
    // Slots 0, 2 and 3 are the ones the rows send on: 0 for the system calls, 2 for DO_8_RB and 3
    // for the register accessors and setSignal. A row that uses another slot needs its own line
    // here, or its request would succeed. The faults are set after opening, so they apply to the
    // call itself.
    world().slot(0).fail_requests(c.code);
    world().slot(2).fail_requests(c.code);
    world().slot(3).fail_requests(c.code);
    // GoogleTest allows one stdout capture at a time, so each start must be paired with the fetch
    // below. The check between them is an EXPECT, which does not return early and leave a capture
    // running.
    testing::internal::CaptureStdout();  // setSignal's "FAILURE?"
    EXPECT_EQ(c.call(), c.refused);
    testing::internal::GetCapturedStdout();
  }
  // Nothing is sent on a slot that is not open.
  world().reset();
  // The slots opened by the last row do not survive the reset, and nothing reopens them, so slot 3
  // and slot 0 both count as closed for the calls that follow.
  world().clear_log();
  EXPECT_EQ(outb(3, 0, 1), -1);
  EXPECT_EQ(getSystemStatus(), -1);
  EXPECT_TRUE(log().empty());
}

TEST_F(SlotTest, AccessorsReturnTheDriversValuesAndFailures) {
  // The device is shared between the test and the slot, so the test can preset registers and later
  // see what the library wrote without going through the library again.
  auto m = std::make_shared<sim::RegisterDevice>(0x12);
  m->reg(0x10) = 0xC3;
  m->reg(0x11) = 0x7E;
  world().slot(3).insert(m);
  ASSERT_EQ(Open_SlotAll(), 0);

  EXPECT_EQ(inb(3, 0x10), 0xC3);
  EXPECT_EQ(inp(0x03000011), 0x7E);
  EXPECT_EQ(inw(3, 0x10), 0x7EC3) << "low byte at the lower offset";
  // Words are split low byte first on writes too: 0x1234 at 0x20 puts 0x34 in 0x20 and 0x12 in
  // 0x21, mirroring the read of 0x7EC3 above.
  EXPECT_EQ(outw(3, 0x20, 0x1234), 0);
  EXPECT_EQ(m->reg(0x20), 0x34);
  EXPECT_EQ(m->reg(0x21), 0x12);
  EXPECT_EQ(outp(0x03000022, 0x99), 0);
  EXPECT_EQ(m->reg(0x22), 0x99);

  // Passing 0 instead of a request code makes byte and word requests, reads and writes alike, fail
  // on this slot. Slot 0 is untouched, which the ChangeToSlot check below depends on.
  world().slot(3).fail_requests(0);
  EXPECT_EQ(inb(3, 0x10), 0) << "a failed read is not the stale data word";
  EXPECT_EQ(inw(3, 0x10), 0);
  EXPECT_EQ(outb(3, 0x10, 1), -1);
  EXPECT_EQ(outw(3, 0x10, 1), -1);
  EXPECT_EQ(ChangeToSlot(3), 0) << "routing goes to slot 0, which still works";
}

TEST_F(SlotTest, SetSignalFailurePrintsFailure) {
  ASSERT_EQ(Open_SlotAll(), 0);
  // The second argument limits the fault to one request, so the first setSignal is refused and an
  // identical second one goes through. The slot must then hold the signal number and process ID of
  // that second call.
  world().slot(2).fail_requests(SLOT_IOC_SET_SIGNAL, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(setSignal(2, 36, 99), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAILURE?\n");
  EXPECT_EQ(setSignal(2, 36, 99), 0);
  EXPECT_EQ(world().slot(2).signal(), 36);
  EXPECT_EQ(world().slot(2).signal_pid(), 99);
}

TEST_F(SlotTest, ChangeToSlotRoutesTheSerialChannel) {
  ASSERT_EQ(Open_SlotAll(), 0);
  // The cast gives null if slot 0 holds some other kind of device, so it is asserted before use.
  // selected_slots is a mask with one bit per slot; selecting slot 5 must leave exactly 1 << 5 =
  // 0x20 set.
  auto* bp = dynamic_cast<sim::Backplane*>(world().slot(0).device());
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(ChangeToSlot(5), 0);
  EXPECT_EQ(bp->selected_slots, 1u << 5);
}

// ---------------------------------------------------------------- model table
struct ModelCase {
  const char* name;
  // Wider than the one-byte module ID so that -1 can stand apart from every real ID, including
  // 0x00.
  int id;  // -1: empty slot
  int platform;
  int model;
  int type;
};

// An ID fixes the last three digits of the model and the type, while the platform fixes the
// series: 0x03 is 5099 on platform 1 and 6099 on platform 4, with type 0xA0 on both. An unknown ID
// and an empty slot both give the bare series number, 5000 or 6000, with type 0. The unknown rows
// probe gaps inside the table and values beyond its last ID, 0x73.
constexpr ModelCase kModels[] = {
    {"0x03 names 5099", 0x03, 1, 5099, 0xA0},
    {"0x07 aliases 5099", 0x07, 1, 5099, 0xA0},
    {"0x09 aliases 5099", 0x09, 1, 5099, 0xA0},
    {"0x44 names 5012", 0x44, 1, 5012, 0xE2},
    {"0x45 names 5012", 0x45, 2, 5012, 0xE2},
    {"0x53 names 5012", 0x53, 3, 5012, 0xE2},
    {"0x55 names 5012", 0x55, 5, 5012, 0xE2},
    {"0x05 names 5086", 0x05, 1, 5086, 0xA1},
    {"0x2A three-digit suffix", 0x2A, 1, 5243, 0x80},
    {"0x73 last row", 0x73, 1, 5202, 0xF0},
    {"0x41 names 5176", 0x41, 100, 5176, 0xF0},
    {"0x00 unknown", 0x00, 1, 5000, 0x00},
    {"0x0A unknown gap", 0x0A, 1, 5000, 0x00},
    {"0x70 unknown gap", 0x70, 1, 5000, 0x00},
    {"0x74 above the table", 0x74, 1, 5000, 0x00},
    {"0xFE above the table", 0xFE, 1, 5000, 0x00},
    {"empty slot", -1, 1, 5000, 0x00},
    {"platform 4 series", 0x03, 4, 6099, 0xA0},
    {"platform 4 unknown", 0x00, 4, 6000, 0x00},
    {"platform 4 empty", -1, 4, 6000, 0x00},
    {"platform 4 0x62", 0x62, 4, 6057, 0xB1},
};

TEST_F(SlotTest, ModelTable) {
  for (const auto& c : kModels) {
    SCOPED_TRACE(c.name);
    world().reset();
    world().board().set_platform(c.platform);
    // For -1 nothing is inserted, leaving slot 3 empty after the reset. The cast is reached only
    // for values that fit a byte.
    if (c.id >= 0) world().slot(3).insert(sim::module_with_id(static_cast<uint8_t>(c.id)));
    ASSERT_EQ(Open_SlotAll(), 0);
    EXPECT_EQ(GetNameOfModule(3), c.model);
    EXPECT_EQ(GetModuleType(3), c.type);
  }
}

struct VariantCase {
  const char* name;
  uint8_t id;
  int platform;
  // The register preset to value before the name is asked for; the rest of the module keeps what
  // its constructor gave it.
  uint32_t reg;
  uint8_t value;
  const char* text;
  // Usually the length of the text, but the raw register value when a probed variant is not
  // recognised.
  int result;
};

// The 5086 is refined by register 4 and the 5181 by register 8. A recognised value returns the
// name's length, so "5090U" gives 5 and "5144W-V1A/V2C/V2E" gives 17. An unrecognised one keeps
// the plain name and returns the register value, such as 0x40 or 0x33. Platform 4 still probes the
// 6086 but not the 6181, so that row returns 4 although its register holds 0.
constexpr VariantCase kVariants[] = {
    {"5086 at 0x80 is 5090U", 0x05, 1, 4, 0x80, "5090U", 5},
    {"5086 at 0xC0 is 5086U", 0x05, 1, 4, 0xC0, "5086U", 5},
    {"5086 other value returned", 0x05, 1, 4, 0x40, "5086", 0x40},
    {"6086 at 0x80 is 6090U", 0x05, 4, 4, 0x80, "6090U", 5},
    {"6086 at 0xC0 is 6086U", 0x05, 4, 4, 0xC0, "6086U", 5},
    {"5181 at 0x21", 0x21, 1, 8, 0x21, "5181", 4},
    {"5181 at 0 is 5243W", 0x21, 1, 8, 0x00, "5243W", 5},
    {"5181 at 5 is 5144W-V1A/V2C/V2E", 0x21, 1, 8, 0x05, "5144W-V1A/V2C/V2E", 17},
    {"5181 other value returned", 0x21, 1, 8, 0x33, "5181", 0x33},
    {"6181 is not probed", 0x21, 4, 8, 0x00, "6181", 4},
    {"plain model", 0x12, 1, 8, 0x00, "5080", 4},
    {"unknown module", 0x00, 1, 8, 0x00, "5000", 4},
};

TEST_F(SlotTest, ExactModuleNames) {
  for (const auto& c : kVariants) {
    SCOPED_TRACE(c.name);
    world().reset();
    world().board().set_platform(c.platform);
    auto m = std::make_shared<sim::RegisterDevice>(c.id);
    m->reg(c.reg) = c.value;
    world().slot(2).insert(m);
    ASSERT_EQ(Open_SlotAll(), 0);
    char name[32];
    // The longest name has 17 characters and a terminator, filling indexes 0 to 17. The array is
    // deliberately larger and prefilled, so a write to index 18 would replace the '#' and be
    // noticed without damaging other memory.
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(GetExactlyNameOfModule(2, name), c.result);
    EXPECT_STREQ(name, c.text);
    EXPECT_EQ(name[18], '#') << "wrote past the 18-byte name buffer";
  }
}

TEST_F(SlotTest, ExactNameRejectsNullBuffer) { EXPECT_EQ(GetExactlyNameOfModule(1, nullptr), -1); }

TEST_F(SlotTest, ExactNameOfAFailedReadIsTreatedAsAnyOtherValue) {
  auto m = std::make_shared<sim::RegisterDevice>(0x05);
  // With a working read this value would name the module 5090U and return 5. Getting "5086" and 0
  // shows that the register's content was not used.
  m->reg(4) = 0x80;
  world().slot(2).insert(m);
  ASSERT_EQ(Open_SlotAll(), 0);
  // The ID read succeeds; the variant register's read fails and reads as 0.
  world().slot(2).fail_requests(SLOT_IOC_READ_BYTE, -1, 4);
  char name[18];
  EXPECT_EQ(GetExactlyNameOfModule(2, name), 0);
  EXPECT_STREQ(name, "5086");

  // On a 5181 the 0 of a failed read must not name the variant 0 (5243W).
  world().slot(2).insert(std::make_shared<sim::RegisterDevice>(0x21));
  // A successful read of 0 here gives "5243W" and 5, as the variant table expects. The name lookup
  // therefore has to tell a failed read from a genuine 0, which the return value of inb alone
  // cannot do.
  world().slot(2).fail_requests(SLOT_IOC_READ_BYTE, -1, 8);
  EXPECT_EQ(GetExactlyNameOfModule(2, name), 0);
  EXPECT_STREQ(name, "5181");
}

// ---------------------------------------------------------------- faults
TEST_F(SlotTest, StuckBitShowsInReads) {
  // The ID 0x12 sits in register 0, next to the faulty register 1. Bit 3 stuck high turns the
  // stored 0x00 into 0x08, and a word read from offset 0 combines low byte 0x12 with high byte
  // 0x08 into 0x0812, so the fault shows in both access widths.
  auto m = std::make_shared<sim::RegisterDevice>(0x12);
  m->reg(1) = 0x00;
  world().slot(1).insert(m);
  ASSERT_EQ(Open_SlotAll(), 0);
  world().slot(1).stick_bit(1, 3, true);
  EXPECT_EQ(inb(1, 1), 0x08);
  EXPECT_EQ(inw(1, 0), 0x0812);
}

}  // namespace
}  // namespace ctlio::test
