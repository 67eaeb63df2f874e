// System services on every board: which register, request, port or command
// each board uses, and the watchdog, LED and clock edge cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "ctlio.h"
#include "sim/backplane.h"
#include "sim/board_services.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using namespace ctlio;  // the request codes

namespace {

constexpr const char* kLedFile = "/usr/local/etc/kelvor/led_status";
// Module and system watchdog requests share their request codes. The module calls carry this key
// and the system calls carry key 0, so the key is what tells the two watchdogs apart.
constexpr uint32_t kModuleKey = 0x5A5A;  // the guard value the virtual driver expects

// Looks the model up in slot 0 on each use, so no pointer to it is held across the world reset in
// arrange().
sim::Backplane& backplane() { return *sim::world().slot(0).model<sim::Backplane>(); }

// Puts the boards' switches and registers in a known state and opens the
// slots, as an application would.
void arrange(int platform) {
  // The reset has to come first: it drops the board detection cached by earlier calls, so the
  // platform set on the next line is the one that gets probed.
  sim::world().reset();
  sim::world().board().set_platform(platform);
  backplane().status = 0x1234;
  backplane().rotary = 9;
  backplane().sram[0x100] = 0x5C;
  sim::SystemSpace& sys = sim::system_space();
  // These three registers are read back by GetBackPlaneID, GetDIPswitch and, on board 4,
  // BatteryStatus. The last returns 0x20 from the stored 0x26, so the lower bits must not leak
  // into its result.
  sys.reg(0) = 0x42;
  sys.reg(1) = 0x17;
  sys.reg(14) = 0x26;
  sys.set_slot_count(4);
  sys.set_rotary(9);
  // The rotary position is set in three places because the boards read it from different sources:
  // a slot-0 request, the system registers or the ports. All hold 9, so the expected results
  // agree.
  sim::services().ports.rotary = 9;
  // Board 1 answers GetRotaryID(2) from offset 0 of slot 2, so this module's ID is the value
  // expected there.
  sim::world().slot(2).insert(sim::module_with_id(0x09));
  sim::world().board().files[kLedFile] = "0\n";
  // ASSERT_EQ needs a function that returns void, and a failure here leaves arrange() only, not
  // the test that called it.
  ASSERT_EQ(Open_SlotAll(), 0);
  // Cleared last, so that the requests made while opening the slots are not counted against the
  // call under test.
  sim::world().clear_log();
  sim::services().ports.log.clear();
}

// What a board is expected to do for one call.
struct Req {  // one slot-0 request
  unsigned long code;
  uint32_t offset = 0, data = 0, key = 0;
};
// The comparison is exact, so a repeated or additional read on slot 9 fails the row as much as a
// missing one.
struct Sys {  // byte reads of the system register space, in order
  std::vector<uint32_t> offsets;
};
// For a write the value is what the service sent; for a read it is what the port returned.
struct Ports {  // port accesses, in order
  std::vector<sim::R3600Ports::Access> accesses;
};
struct Cmd {  // one board command
  std::vector<std::string> argv;
};
// The service prints its "not support" line, returns the length of that line and touches no
// request, port or command.
struct Unsupported {};
// The watchdog node leaves no trace in the request or port logs, so these rows inspect the model's
// state after the call instead of a list of accesses.
struct Dev {  // the watchdog device node's state afterwards
  std::function<void(const sim::WatchdogDevice&)> check;
};
using Expect = std::variant<Req, Sys, Ports, Cmd, Unsupported, Dev>;

// One service called on one board. The test arranges the board, runs the call and passes the row
// to check(), which picks its comparison by the alternative held in expect.
struct Case {
  const char* function;
  int platform;
  std::function<int()> call;
  Expect expect;
  // Not compared for Unsupported rows, whose return value is derived from the printed text.
  int result;
  // Used on board 4 to arm the watchdog before a reload or a disable, since both return -1 while
  // no device is open.
  std::function<void()> before = {};  // runs before the logs are cleared
};

// 100 stands for a board that is not recognised. The length of this list is also the number of
// boards each function must have rows for, so adding a board here demands new rows in cases().
constexpr int kBoards[] = {1, 2, 3, 4, 5, 100};

// The middle member is the write flag, so W and R build the same record and differ only in
// direction.
sim::R3600Ports::Access W(uint16_t port, uint8_t v) { return {port, true, v}; }
sim::R3600Ports::Access R(uint16_t port, uint8_t v) { return {port, false, v}; }

// The newline belongs to the text and counts in the return value: for SetLED the line has 4 + 6 +
// 34 = 44 characters, and 44 is what the call must return.
std::string unsupported_text(const char* f) {
  return std::string("API ") + f + "() not support currently Tessaron\n";
}

// Wraps the call in a lambda so that it runs after the board is arranged, not while the table is
// built. The empty capture list limits expr to constants and globals, and the cast gives signed
// and unsigned services one return type.
#define CALL(expr) [] { return static_cast<int>(expr); }

// Builds the table in two parts: written-out rows for services whose back end depends on the
// board, then generated rows for those that behave alike everywhere.
std::vector<Case> cases() {
  // On boards 3 and 5 the watchdog count 0x0500BC goes out low byte first, as 0xBC, 0x00 and 0x05
  // to ports 0xAA, 0xAB and 0xAC. The write to 0xA8 comes last, after the whole count is in place.
  // On board 4 the LED argument is 7 minus the LED mask, so SetLED(3) sends "4".
  std::vector<Case> k = {
      // LEDs
      {"SetLED", 1, CALL(SetLED(3)), Req{SLOT_IOC_SET_LED, 84, 2}, 0},
      {"SetLED", 2, CALL(SetLED(3)), Unsupported{}, 0},
      {"SetLED", 3, CALL(SetLED(3)), Ports{{W(0x96, 0x83), W(0xB8, 0x03)}}, 3},
      {"SetLED", 4, CALL(SetLED(3)), Cmd{{"gridpoke", "9", "101", "4"}}, 0},
      {"SetLED", 5, CALL(SetLED(3)), Ports{{W(0x96, 0x83), W(0xB8, 0x01)}}, 1},
      {"SetLED", 100, CALL(SetLED(3)), Unsupported{}, 0},
      {"SetLED_Single", 1, CALL(SetLED_Single(1, 1)), Unsupported{}, 0},
      {"SetLED_Single", 2, CALL(SetLED_Single(1, 1)), Unsupported{}, 0},
      {"SetLED_Single", 3, CALL(SetLED_Single(1, 1)), Ports{{W(0x96, 0x83), R(0xB8, 0), W(0xB8, 0x02)}}, 2},
      {"SetLED_Single", 4, CALL(SetLED_Single(1, 1)), Cmd{{"gridpoke", "9", "101", "5"}}, 0},
      {"SetLED_Single", 5, CALL(SetLED_Single(1, 1)), Ports{{W(0x96, 0x83), R(0xB8, 0), W(0xB8, 0x80)}}, 0x80},
      {"SetLED_Single", 100, CALL(SetLED_Single(1, 1)), Unsupported{}, 0},
      // Battery, IDs, switches, slot count
      {"BatteryStatus", 1, CALL(BatteryStatus()), Unsupported{}, 0},
      {"BatteryStatus", 2, CALL(BatteryStatus()), Unsupported{}, 0},
      {"BatteryStatus", 3, CALL(BatteryStatus()), Ports{{W(0x02, 0x97), R(0xB9, 0x20)}}, 0x20},
      {"BatteryStatus", 4, CALL(BatteryStatus()), Sys{{14}}, 0x20},
      {"BatteryStatus", 5, CALL(BatteryStatus()), Ports{{W(0x02, 0x97), R(0xB9, 0x20)}}, 0x20},
      {"BatteryStatus", 100, CALL(BatteryStatus()), Unsupported{}, 0},
      {"GetSlotCount", 1, CALL(GetSlotCount()), Sys{{35}}, 4},
      {"GetSlotCount", 2, CALL(GetSlotCount()), Sys{{35}}, 4},
      {"GetSlotCount", 3, CALL(GetSlotCount()), Sys{{101}}, 4},
      {"GetSlotCount", 4, CALL(GetSlotCount()), Sys{{101}}, 4},
      {"GetSlotCount", 5, CALL(GetSlotCount()), Unsupported{}, 0},
      {"GetSlotCount", 100, CALL(GetSlotCount()), Unsupported{}, 0},
      {"GetRotaryID", 1, CALL(GetRotaryID(2)), Sys{}, 0x09},  // offset 0 of slot 2, below
      {"GetRotaryID", 2, CALL(GetRotaryID(2)), Req{SLOT_IOC_READ_ROTARY}, 9},
      {"GetRotaryID", 3, CALL(GetRotaryID(2)), Ports{{W(0x9C, 0), R(0x7C, 0xBB)}}, 9},
      {"GetRotaryID", 4, CALL(GetRotaryID(2)), Sys{{101}}, 9},
      {"GetRotaryID", 5, CALL(GetRotaryID(2)), Ports{{W(0x9C, 0), R(0x7C, 0xBB)}}, 9},
      {"GetRotaryID", 100, CALL(GetRotaryID(2)), Unsupported{}, 0},
      // System watchdog: 10 s is 327868 ticks of 30.5 us (0x0500BC).
      {"EnableSysWDT", 1, CALL(EnableSysWDT(10000)), Req{SLOT_IOC_WDT_ENABLE, 0, 10000, 0}, 0},
      {"EnableSysWDT", 2, CALL(EnableSysWDT(10000)), Req{SLOT_IOC_WDT_ENABLE, 0, 10000, 0}, 0},
      {"EnableSysWDT", 3, CALL(EnableSysWDT(10000)),
       Ports{{W(0xA9, 0xD0), W(0xAA, 0xBC), W(0xAB, 0x00), W(0xAC, 0x05), W(0xA8, 0x40)}}, 0},
      {"EnableSysWDT", 5, CALL(EnableSysWDT(10000)),
       Ports{{W(0xA9, 0xD0), W(0xAA, 0xBC), W(0xAB, 0x00), W(0xAC, 0x05), W(0xA8, 0x40)}}, 0},
      {"EnableSysWDT", 100, CALL(EnableSysWDT(10000)), Unsupported{}, 0},
      {"ReloadSysWDT", 1, CALL(ReloadSysWDT()), Unsupported{}, 0},
      {"ReloadSysWDT", 2, CALL(ReloadSysWDT()), Unsupported{}, 0},
      {"ReloadSysWDT", 3, CALL(ReloadSysWDT()), Ports{{W(0xAE, 2)}}, 2},
      {"ReloadSysWDT", 5, CALL(ReloadSysWDT()), Ports{{W(0xAE, 2)}}, 2},
      {"ReloadSysWDT", 100, CALL(ReloadSysWDT()), Unsupported{}, 0},
      {"DisableSysWDT", 1, CALL(DisableSysWDT()), Req{SLOT_IOC_WDT_DISABLE, 0, 0, 0}, 0},
      {"DisableSysWDT", 2, CALL(DisableSysWDT()), Req{SLOT_IOC_WDT_DISABLE, 0, 0, 0}, 0},
      {"DisableSysWDT", 3, CALL(DisableSysWDT()), Ports{{W(0xA8, 0)}}, 0},
      {"DisableSysWDT", 5, CALL(DisableSysWDT()), Ports{{W(0xA8, 0)}}, 0},
      {"DisableSysWDT", 100, CALL(DisableSysWDT()), Unsupported{}, 0},
      // Module watchdog: boards 3 and 4 take half the time-out.
      {"EnableWDT", 1, CALL(EnableWDT(100)), Req{SLOT_IOC_WDT_ENABLE, 0, 100, kModuleKey}, 0},
      {"EnableWDT", 2, CALL(EnableWDT(100)), Req{SLOT_IOC_WDT_ENABLE, 0, 100, kModuleKey}, 0},
      {"EnableWDT", 3, CALL(EnableWDT(100)), Req{SLOT_IOC_WDT_ENABLE, 0, 50, kModuleKey}, 0},
      {"EnableWDT", 4, CALL(EnableWDT(100)), Req{SLOT_IOC_WDT_ENABLE, 0, 50, kModuleKey}, 0},
      {"EnableWDT", 5, CALL(EnableWDT(100)), Req{SLOT_IOC_WDT_ENABLE, 0, 100, kModuleKey}, 0},
      {"EnableWDT", 100, CALL(EnableWDT(101)), Req{SLOT_IOC_WDT_ENABLE, 0, 101, kModuleKey}, 0},
      {"EnableSysWDT", 4, CALL(EnableSysWDT(10000)),
       Dev{[](const sim::WatchdogDevice& d) {
         EXPECT_TRUE(d.open);
         EXPECT_EQ(d.timeout_s, 7) << "3 s of margin";
       }},
       0},
      {"ReloadSysWDT", 4, CALL(ReloadSysWDT()),
       Dev{[](const sim::WatchdogDevice& d) { EXPECT_EQ(d.keepalives, 1); }}, 0,
       [] { EnableSysWDT(10000); }},
      {"DisableSysWDT", 4, CALL(DisableSysWDT()),
       Dev{[](const sim::WatchdogDevice& d) {
         // Under the Linux watchdog convention, closing the node stops the timer only if the magic
         // character was written first. A closed device may therefore still be running, and both
         // flags have to be checked.
         EXPECT_FALSE(d.open);
         EXPECT_FALSE(d.running) << "magic close";
       }},
       0, [] { EnableSysWDT(10000); }},
  };
  // The services that are the same on every board.
  auto every_board = [&](const char* f, std::function<int()> call, Expect e, int result) {
    // Copies the same call and expectation to each board, which also satisfies the coverage count
    // in the table test.
    for (int b : kBoards) k.push_back({f, b, call, e, result});
  };
  every_board("SetATOMLED", CALL(SetATOMLED(1, 1)), Req{SLOT_IOC_SET_ATOM_LED, 1, 1}, 0);
  every_board("GetBackPlaneID", CALL(GetBackPlaneID()), Sys{{0}}, 0x42);
  every_board("GetDIPswitch", CALL(GetDIPswitch()), Sys{{1}}, 0x17);
  every_board("GetATOMRotaryID", CALL(GetATOMRotaryID()), Req{SLOT_IOC_READ_ROTARY}, 9);
  every_board("getSystemStatus", CALL(getSystemStatus()), Req{SLOT_IOC_SYSTEM_STATUS}, 0x1234);
  every_board("Read_SRAM", CALL(Read_SRAM(0x100)), Req{SLOT_IOC_SRAM_READ, 0x100}, 0x5C);
  every_board("Write_SRAM", CALL(Write_SRAM(0x100, 0xAB)), Req{SLOT_IOC_SRAM_WRITE, 0x100, 0xAB}, 0);
  every_board("DisableWDT", CALL(DisableWDT()), Req{SLOT_IOC_WDT_DISABLE, 0, 0, kModuleKey}, 0);
  // The 0x30 is planted by the table test after arrange(), which does not set it itself.
  every_board("WatchDogSWEven", CALL(WatchDogSWEven()), Req{SLOT_IOC_WDT_SW_EVENT}, 0x30);
  every_board("ClearWDTSWEven", CALL(ClearWDTSWEven(3)), Req{SLOT_IOC_WDT_CLEAR_SW_EVENT, 0, 3}, 0);
  every_board("EnableTimer", CALL(EnableTimer(7)), Req{SLOT_IOC_TIMER_ENABLE, 0, 7}, 0);
  every_board("DisableTimer", CALL(DisableTimer()), Req{SLOT_IOC_TIMER_DISABLE}, 0);
  // Tick counter: two agreeing reads of the four bytes.
  every_board("GetTimeTicks", CALL(GetTimeTicks()), Sys{{20, 21, 22, 23, 20, 21, 22, 23}}, 0x00012345);
  return k;
}

// Reads the logs left by the call just made, so it must run before anything else talks to the
// simulated board. The back ends a row does not name are checked for silence first, then the named
// one for its exact traffic.
void check(const Case& c, int result, const std::string& out) {
  const auto& log = sim::world().log();
  auto& ports = sim::services().ports.log;
  auto& commands = sim::world().board().commands;
  if (!std::holds_alternative<Ports>(c.expect)) {
    EXPECT_TRUE(ports.empty()) << "port access";
  }
  if (!std::holds_alternative<Cmd>(c.expect)) {
    EXPECT_TRUE(commands.empty()) << "board command";
  }
  // A supported service prints nothing. Unsupported rows are left out here because their output
  // and result are compared in the last branch.
  if (!std::holds_alternative<Unsupported>(c.expect)) {
    EXPECT_EQ(out, "");
    EXPECT_EQ(result, c.result);
  }

  if (auto* r = std::get_if<Req>(&c.expect)) {
    // Fatal, because log[0] is read next and would not exist if the service had sent nothing.
    ASSERT_EQ(log.size(), 1u);
    const sim::Request& q = log[0];
    EXPECT_EQ(q.slot, 0);
    EXPECT_EQ(q.code, r->code);
    EXPECT_EQ(q.in.offset, r->offset);
    EXPECT_EQ(q.in.data, r->data);
    EXPECT_EQ(q.in.key, r->key);
    // The OR is zero only if each of these words is zero, so one comparison covers them all.
    EXPECT_EQ(q.in.signo | q.in.aux2 | q.in.aux3 | q.in.hi | q.in.lo, 0u) << "words that are no inputs";
  } else if (auto* s = std::get_if<Sys>(&c.expect)) {
    std::vector<uint32_t> offsets;
    for (const auto& q : log) {
      // System registers are byte reads on slot 9. The one other read let through is offset 0 of
      // slot 2 on board 1, made by GetRotaryID(2). It is not collected, so that row expects an
      // empty list and relies on its result, 0x09.
      if (q.slot == 9 && q.code == SLOT_IOC_READ_BYTE) offsets.push_back(q.in.offset);
      else if (!(c.platform == 1 && q.slot == 2 && q.code == SLOT_IOC_READ_BYTE && q.in.offset == 0))
        ADD_FAILURE() << "unexpected request on slot " << q.slot;
    }
    EXPECT_EQ(offsets, s->offsets);
  } else if (auto* p = std::get_if<Ports>(&c.expect)) {
    EXPECT_TRUE(log.empty());
    // Fatal, so that the loop below cannot index past the shorter of the two lists.
    ASSERT_EQ(ports.size(), p->accesses.size());
    for (size_t i = 0; i < ports.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ports[i].port, p->accesses[i].port);
      EXPECT_EQ(ports[i].write, p->accesses[i].write);
      EXPECT_EQ(ports[i].value, p->accesses[i].value);
    }
  } else if (auto* d = std::get_if<Dev>(&c.expect)) {
    EXPECT_TRUE(log.empty());
    d->check(sim::services().watchdog);
  } else if (auto* m = std::get_if<Cmd>(&c.expect)) {
    EXPECT_TRUE(log.empty());
    // Guards commands[0] and also rules out a second command for the same call.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], m->argv);
  } else {
    // Only Unsupported is left at this point. The expected text is built from the row's function
    // name, so that name must be spelled exactly as the service prints it.
    std::string text = unsupported_text(c.function);
    EXPECT_EQ(out, text);
    EXPECT_EQ(result, static_cast<int>(text.size()));
    EXPECT_TRUE(log.empty());
  }
}

TEST(SystemServices, EveryBoardUsesItsOwnBackEnd) {
  const std::vector<Case> all = cases();
  std::map<std::string, std::set<int>> boards_of;
  for (const Case& c : all) boards_of[c.function].insert(c.platform);
  // The platforms are gathered in a set, so a duplicated row cannot hide a missing board: each
  // function needs all six distinct numbers.
  for (const auto& [f, boards] : boards_of) EXPECT_EQ(boards.size(), std::size(kBoards)) << f << " on every board";
  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.function) + " on platform " + std::to_string(c.platform));
    // Each row starts from a fresh world, so no row depends on what an earlier one wrote.
    arrange(c.platform);
    // Set after arrange(), whose reset would otherwise discard them.
    backplane().sw_event = 0x30;
    sim::system_space().set_ticks(0x00012345);
    if (c.before) {
      // The preparing call leaves its own traffic, which has to be removed or check() would blame
      // it on the call under test.
      c.before();
      sim::world().clear_log();
      sim::services().ports.log.clear();
    }
    testing::internal::CaptureStdout();
    int result = c.call();
    // The capture ends before check() runs, so that failure messages from the checks do not end up
    // in the compared text.
    std::string out = testing::internal::GetCapturedStdout();
    check(c, result, out);
  }
}

// The state each back end leaves behind.
TEST(SystemServices, BackEndsChangeTheBoardState) {
  arrange(4);
  // 8 means all LEDs off: mask 0, sent as 7 - 0 = 7. The output lines are inverted, so 7 on them
  // is dark.
  EXPECT_EQ(SetLED(8), 0);
  EXPECT_EQ(sim::world().board().files[kLedFile], "0\n");
  EXPECT_EQ(sim::world().board().commands.back(),
            (std::vector<std::string>{"gridpoke", "9", "101", "7"}));
  EXPECT_EQ(sim::system_space().led_output(), 7);
  // The single-LED call starts from the mask in the state file, 0, and adds bit 2, which gives 4.
  // The command then drives 7 - 4 = 3.
  EXPECT_EQ(SetLED_Single(2, 1), 0);
  EXPECT_EQ(sim::world().board().files[kLedFile], "4\n");
  EXPECT_EQ(sim::system_space().led_output(), 3);

  arrange(5);
  SetLED(3);  // latch 0x01: on board 5 that is LED 2
  EXPECT_TRUE(sim::services().ports.led(2));
  EXPECT_FALSE(sim::services().ports.led(1));

  arrange(1);
  // Both watchdogs live on the same slot-0 model, so arming one must leave the other's state
  // alone.
  EXPECT_EQ(EnableSysWDT(4000), 0);
  EXPECT_TRUE(backplane().system_watchdog.enabled);
  EXPECT_FALSE(backplane().module_watchdog.enabled);
  EXPECT_EQ(EnableWDT(300), 0);
  // Board 1 passes the time-out through whole; boards 3 and 4 would have sent 150.
  EXPECT_EQ(backplane().module_watchdog.timeout, 300u);
  // 0x7FFFF is the last address of the SRAM; 0x80000 is already refused.
  EXPECT_EQ(Write_SRAM(0x7FFFF, 0xA5), 0);
  EXPECT_EQ(Read_SRAM(0x7FFFF), 0xA5);
}

// The board's services are chosen with its detection: an unrecognised board
// is probed again on the next call, a recognised one keeps its services even
// if the board changes under it, and a reset of the detection chooses anew.
TEST(SystemServices, ServicesFollowTheDetectedBoard) {
  const std::string unsupported = "API SetLED() not support currently Tessaron\n";
  arrange(100);
  testing::internal::CaptureStdout();
  // The message has 44 characters including its newline, and the service returns that count.
  EXPECT_EQ(SetLED(3), static_cast<int>(unsupported.size()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), unsupported);

  sim::world().board().set_platform(1);  // probed again: now the Geode board
  sim::world().clear_log();
  EXPECT_EQ(SetLED(3), 0);
  ASSERT_EQ(sim::world().log().size(), 1u);
  EXPECT_EQ(sim::world().log()[0].code, SLOT_IOC_SET_LED);

  sim::world().board().set_platform(4);  // cached: still the Geode board
  sim::world().clear_log();
  EXPECT_EQ(SetLED(3), 0);
  // One slot-0 request and no command show that board 1's services are still in use, because board
  // 4 would have run gridpoke instead.
  EXPECT_EQ(sim::world().log().size(), 1u);
  EXPECT_TRUE(sim::world().board().commands.empty());

  arrange(4);  // the reset forgets the detection and the services with it
  sim::world().clear_log();
  EXPECT_EQ(SetLED(3), 0);
  EXPECT_TRUE(sim::world().log().empty());
  EXPECT_EQ(sim::world().board().commands.back(),
            (std::vector<std::string>{"gridpoke", "9", "101", "4"}));
}

TEST(SystemServices, FailedRequestsAreNotSuccess) {
  arrange(1);
  // Request code 0 refuses all requests on this slot, where a specific code would refuse only that
  // one.
  sim::world().slot(0).fail_requests(0);
  EXPECT_EQ(Read_SRAM(1), -1);
  EXPECT_EQ(Write_SRAM(1, 2), -1);
  EXPECT_EQ(EnableSysWDT(5000), -1);
  EXPECT_EQ(DisableSysWDT(), -1);
  EXPECT_EQ(EnableWDT(5), -1);
  EXPECT_EQ(DisableWDT(), -1);
  EXPECT_EQ(WatchDogSWEven(), -1);
  EXPECT_EQ(getSystemStatus(), -1);
  EXPECT_EQ(SetLED(1), -1);
  EXPECT_EQ(GetATOMRotaryID(), -1);
  EXPECT_EQ(EnableTimer(1), -1);
  // The refusal above covers slot 0 only. The system registers are reached through slot 9, so that
  // slot is closed to make their readers fail as well.
  Close_Slot(9);
  EXPECT_EQ(GetBackPlaneID(), -1);
  EXPECT_EQ(GetSlotCount(), -1);
  // The tick counter is returned unsigned and has no error value, so a failed read comes back as
  // 0.
  EXPECT_EQ(GetTimeTicks(), 0u);
  EXPECT_EQ(Read_SRAM(0x80000), -1) << "beyond the SRAM";
}

// Board services and the interrupt controller share one accessor of the
// system register space: when that space refuses, every caller reports it,
// and a read-change-write whose read is refused writes nothing.
TEST(SystemServices, EveryCallerOfTheSystemRegistersReportsARefusal) {
  constexpr unsigned long kEverything = 0;
  struct Row {
    const char* name;
    int platform;
    std::function<int()> call;
    unsigned long refused_request;  // SLOT_IOC_READ_BYTE: read-change-write
    // The value the service must return on refusal: -1, except for GetTimeTicks, which gives 0.
    int refused;
  };
  const Row rows[] = {
      {"GetBackPlaneID", 1, CALL(GetBackPlaneID()), kEverything, -1},
      {"GetDIPswitch", 2, CALL(GetDIPswitch()), kEverything, -1},
      {"GetTimeTicks", 1, CALL(GetTimeTicks()), kEverything, 0},
      {"GetSlotCount by code", 1, CALL(GetSlotCount()), kEverything, -1},
      {"GetSlotCount by nibble", 3, CALL(GetSlotCount()), kEverything, -1},
      {"BatteryStatus", 4, CALL(BatteryStatus()), kEverything, -1},
      {"GetRotaryID", 4, CALL(GetRotaryID(0)), kEverything, -1},
      {"GetBatteryStatus", 1, CALL(GetBatteryStatus()), kEverything, -1},
      {"InstallTimer1Isr", 1, CALL(InstallTimer1Isr(NullSecondIsr, 5)), kEverything, -1},
      {"InstallComIsr_2", 1, CALL(InstallComIsr_2(NullSecondIsr)), kEverything, -1},
      {"pac_InterruptDone", 1, CALL(pac_InterruptDone(2)), kEverything, -1},
      {"Install_5KIsr", 1, CALL(Install_5KIsr()), SLOT_IOC_READ_BYTE, -1},
      {"InstallSlotRisingIsr", 1, CALL(InstallSlotRisingIsr(2, NullRisingIsr)), SLOT_IOC_READ_BYTE, -1},
      {"UnInstallSlotRisingIsr", 1, CALL(UnInstallSlotRisingIsr(2)), SLOT_IOC_READ_BYTE, -1},
      {"pac_EnableSlotInterrupt on", 1, CALL(pac_EnableSlotInterrupt(2, 1)), SLOT_IOC_READ_BYTE, -1},
      {"pac_EnableSlotInterrupt off", 1, CALL(pac_EnableSlotInterrupt(2, 0)), SLOT_IOC_READ_BYTE, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    arrange(r.platform);
    // Has to follow arrange(), which needs slot 9 working to open the slots and whose reset starts
    // each row afresh.
    sim::world().slot(9).fail_requests(r.refused_request);
    EXPECT_EQ(r.call(), r.refused);
    // In these rows only reads are refused and a write would still be accepted. Any write in the
    // log therefore means the caller went on with a value it never got.
    if (r.refused_request == SLOT_IOC_READ_BYTE) {
      for (const auto& q : sim::world().log())
        EXPECT_FALSE(q.slot == 9 && q.code == SLOT_IOC_WRITE_BYTE) << "written after a refused read";
    }
  }
  sim::world().reset();
}

TEST(SystemServices, PortBackEndsNeedPrivilege) {
  // These two boards drive their LEDs, rotary switch, battery and system watchdog through I/O
  // ports.
  for (int platform : {3, 5}) {
    SCOPED_TRACE(platform);
    arrange(platform);
    sim::world().board().port_privilege_refused = true;
    EXPECT_EQ(SetLED(1), -1);
    EXPECT_EQ(SetLED_Single(0, 1), -1);
    EXPECT_EQ(GetRotaryID(0), -1);
    EXPECT_EQ(BatteryStatus(), -1);
    // 1000 ms is within the timer's range, so the -1 comes from the missing privilege and not from
    // the limit check, which answers 20.
    EXPECT_EQ(EnableSysWDT(1000), -1);
    EXPECT_EQ(ReloadSysWDT(), -1);
    EXPECT_EQ(DisableSysWDT(), -1);
    // The privilege is asked for before the first access, so a refused call leaves no half-done
    // port sequence.
    EXPECT_TRUE(sim::services().ports.log.empty());
  }
}

TEST(SystemServices, LedTablesAndArguments) {
  struct Row {
    uint32_t value;
    // Board 3 reads the value as a bit mask: 5 is 1 plus 4, giving 0x01 | 0x80 = 0x81. Board 5
    // does not: 3 gives the single bit 0x01, while 4 gives two, 0x02 | 0x80 = 0x82.
    uint8_t board3, board5;
    const char* mask;  // board 4 state file
    const char* arg;   // board 4 command argument
  };
  // 1 to 7 choose LED patterns and 8 turns all off. Values outside that range, here 0 and 99,
  // behave like 7 and turn all on.
  constexpr Row rows[] = {
      {1, 0x01, 0x02, "1\n", "6"}, {2, 0x02, 0x80, "2\n", "5"}, {3, 0x03, 0x01, "3\n", "4"},
      {4, 0x80, 0x82, "4\n", "3"}, {5, 0x81, 0x03, "5\n", "2"}, {6, 0x82, 0x81, "6\n", "1"},
      {7, 0x83, 0x83, "7\n", "0"}, {8, 0x00, 0x00, "0\n", "7"}, {0, 0x83, 0x83, "7\n", "0"},
      {99, 0x83, 0x83, "7\n", "0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    arrange(3);
    EXPECT_EQ(SetLED(r.value), r.board3);
    EXPECT_EQ(sim::services().ports.led_latch, r.board3);
    // The direct call returns a signed byte, so 0x83 arrives as -125 where SetLED returns 131.
    EXPECT_EQ(kv5x_6x95_led(r.value), static_cast<int8_t>(r.board3));
    arrange(5);
    EXPECT_EQ(SetLED(r.value), r.board5);
    arrange(4);
    EXPECT_EQ(SetLED(r.value), 0);
    EXPECT_EQ(sim::world().board().files[kLedFile], r.mask);
    // The argument is 7 minus the mask in the state file: mask 5 is sent as "2".
    EXPECT_EQ(sim::world().board().commands.at(0).at(3), r.arg);
  }
  arrange(1);
  // An LED above 1, a state above 1 and a negative LED. They are refused before any request is
  // sent, which the empty log below confirms.
  for (auto [led, state] : {std::pair{2, 0}, {0, 2}, {-1, 1}}) {
    EXPECT_EQ(SetATOMLED(led, state), -1);
  }
  EXPECT_TRUE(sim::world().log().empty());
}

TEST(SystemServices, E38xxLedStateFile) {
  arrange(4);
  auto& files = sim::world().board().files;
  files[kLedFile] = "5\n";
  testing::internal::CaptureStdout();
  // LED 7 does not exist, so the mask stays 5, yet the command is still sent with the unchanged
  // state as 7 - 5 = 2 and the call counts as a success.
  EXPECT_EQ(SetLED_Single(7, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No such led, do nothing\n");
  EXPECT_EQ(files[kLedFile], "5\n");
  EXPECT_EQ(sim::world().board().commands.at(0).at(3), "2");

  // No state file yet: the LEDs count as all off.
  files.erase(kLedFile);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetLED_Single(0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open fail\n");
  EXPECT_EQ(files[kLedFile], "1\n");

  // A file that cannot be written, a command that fails or cannot start.
  sim::world().board().unwritable.insert(kLedFile);
  // The state file comes before the command, so failing to write it fails the whole call.
  EXPECT_EQ(SetLED(2), -1);
  sim::world().board().unwritable.clear();
  sim::services().command_status = 3;
  // The command's own exit status is handed back to the caller.
  EXPECT_EQ(SetLED(2), 3);
  sim::world().board().command_handler = [](const std::vector<std::string>&, std::string&) { return -1; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetLED(2), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "popen() error!\n");
  // Because the file is written first, it holds the new mask even though the LEDs were never
  // switched.
  EXPECT_EQ(files[kLedFile], "2\n") << "the state file is still written";
}

TEST(SystemServices, SwitchesAndSlotCounts) {
  arrange(3);
  sim::SystemSpace& sys = sim::system_space();
  // The high nibble holds the slot code and the low nibble the rotary switch: 6 means 4 slots, 9
  // means 8.
  sys.reg(101) = 0x65;
  EXPECT_EQ(GetSlotCount(), 4);
  sys.reg(101) = 0x95;
  EXPECT_EQ(GetSlotCount(), 8);
  arrange(4);
  sim::system_space().reg(101) = 0x65;
  // The rotary nibble is inverted: the 5 of 0x65 reads as 15 - 5 = 10.
  EXPECT_EQ(GetRotaryID(0), 0x0A);
  // Only nibbles 0, 4 and 6 have counts of their own; the rest fall back to 8 slots.
  constexpr int kNibble[16] = {0, 8, 8, 8, 2, 8, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  for (int n = 0; n < 16; ++n) {
    sim::system_space().reg(101) = static_cast<uint8_t>(n << 4);
    EXPECT_EQ(GetSlotCount(), kNibble[n]) << n;
  }
  arrange(1);
  // Board 1 reads a plain code from register 35. Codes 0, 1 and 4 are the count itself, and the
  // others tried here yield 8.
  for (auto [code, count] : {std::pair{0, 0}, {1, 1}, {2, 8}, {4, 4}, {7, 8}, {0xFF, 8}}) {
    sim::system_space().reg(35) = static_cast<uint8_t>(code);
    EXPECT_EQ(GetSlotCount(), count) << code;
  }
  EXPECT_EQ(GetRotaryID(12), -1) << "no such slot";

  arrange(3);
  auto& ports = sim::services().ports;
  for (int pos = 0; pos < 16; ++pos) {
    ports.rotary = pos;
    EXPECT_EQ(kv5x_6x95_1095_rotary(), pos);
  }
  // Replaces the port model to test the two extremes. The switch lines are active low, so all ones
  // is position 0 and all zeros is position 15.
  sim::world().board().port_read = [](uint16_t, int) -> uint32_t { return 0xFF; };
  EXPECT_EQ(kv5x_6x95_1095_rotary(), 0);
  sim::world().board().port_read = [](uint16_t, int) -> uint32_t { return 0x00; };
  EXPECT_EQ(kv5x_6x95_1095_rotary(), 15);
}

TEST(SystemServices, R3600WatchdogLimits) {
  arrange(3);
  auto& ports = sim::services().ports;
  // The largest time-out the service accepts. 510999 ms divided by 0.0305 ms per tick is 16754065
  // after truncation, which is 0xFFA591.
  EXPECT_EQ(EnableSysWDT(510999), 0);
  EXPECT_EQ(ports.watchdog_count, 0xFFA591u);
  EXPECT_TRUE(ports.watchdog_running);
  ports.log.clear();
  EXPECT_EQ(EnableSysWDT(511000), 20);
  // A refused time-out must not touch a timer that is already running.
  EXPECT_TRUE(ports.log.empty());
  // The timer's 24 bits end at 511.705 s.
  EXPECT_EQ(kv5x_6x95_wdt(511705), 0);
  // The port routine itself accepts more than EnableSysWDT: 511705 ms is 16777213 ticks, just
  // below the 24-bit limit of 16777215. One millisecond adds about 33 ticks and overflows it.
  EXPECT_EQ(ports.watchdog_count, 16777213u);
  EXPECT_EQ(kv5x_6x95_wdt(511706), 20);
  // The largest 32-bit argument must be refused as well, not wrap round to a small count.
  EXPECT_EQ(kv5x_6x95_wdt(0xFFFFFFFFu), 20);
  EXPECT_EQ(kv5x_6x95_wdt(0), 0);
  EXPECT_EQ(ports.watchdog_count, 0u);
  EXPECT_EQ(ReloadSysWDT(), 2);
  EXPECT_EQ(ports.watchdog_reloads, 1);
  EXPECT_EQ(DisableSysWDT(), 0);
  EXPECT_FALSE(ports.watchdog_running);
}

class E38xxWatchdog : public ::testing::Test {
 protected:
  void SetUp() override { arrange(4); }
  sim::WatchdogDevice& dev() { return sim::services().watchdog; }
};

TEST_F(E38xxWatchdog, TimeOutLimits) {
  struct Row {
    uint32_t ms;
    int result;
    int timeout;  // seconds set, 0 when refused
  };
  // The time is cut to whole seconds and reduced by 3, and 4 to 1023 s is accepted. 6999 ms gives
  // 6 - 3 = 3 and is refused; 1027000 ms gives 1024 and is refused too.
  constexpr Row rows[] = {{6999, 20, 0}, {7000, 0, 4}, {10000, 0, 7}, {1026999, 0, 1023}, {1027000, 20, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ms);
    arrange(4);
    EXPECT_EQ(EnableSysWDT(r.ms), r.result);
    if (r.timeout) {
      EXPECT_TRUE(dev().open);
      EXPECT_EQ(dev().timeout_s, r.timeout);
    } else {
      // A refused time-out must not leave the device armed, or the machine would reset later
      // although the caller was told that arming failed.
      EXPECT_FALSE(dev().open) << "closed again";
      EXPECT_FALSE(dev().running) << "with the magic close";
      EXPECT_FALSE(dev().unexpected_close);
    }
  }
}

TEST_F(E38xxWatchdog, ArmReloadDisable) {
  EXPECT_EQ(EnableSysWDT(20000), 0);
  sim::world().clock().advance(std::chrono::seconds(10));
  EXPECT_EQ(ReloadSysWDT(), 0);
  EXPECT_EQ(dev().keepalives, 1);
  sim::world().clock().advance(std::chrono::seconds(10));
  // The device was set to 17 s and 20 s have passed since arming, so it is alive only because the
  // reload at 10 s started the count again.
  EXPECT_FALSE(dev().expired());
  // Arming again reuses the open device instead of failing as busy.
  EXPECT_EQ(EnableSysWDT(30000), 0);
  EXPECT_EQ(dev().opens, 1);
  EXPECT_EQ(dev().timeout_s, 27);
  EXPECT_EQ(DisableSysWDT(), 0);
  EXPECT_FALSE(dev().open);
  EXPECT_FALSE(dev().running);
  EXPECT_FALSE(dev().unexpected_close);
}

TEST_F(E38xxWatchdog, NeverTouchesStdinOrLeaks) {
  // Nothing armed: nothing to write to or close (descriptor 0 stays).
  EXPECT_EQ(DisableSysWDT(), -1);
  EXPECT_EQ(ReloadSysWDT(), -1);
  // fcntl fails with -1 on a closed descriptor, so this proves that disabling without an armed
  // watchdog did not close descriptor 0.
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  // Arm, disarm, arm: one device opened at a time, all closed at the end.
  EXPECT_EQ(EnableSysWDT(9000), 0);
  EXPECT_EQ(DisableSysWDT(), 0);
  EXPECT_EQ(DisableSysWDT(), -1);
  EXPECT_EQ(EnableSysWDT(9000), 0);
  // The first disable really closed the device, so arming again opens it a second time.
  EXPECT_EQ(dev().opens, 2);
  EXPECT_EQ(DisableSysWDT(), 0);
  EXPECT_FALSE(dev().open);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

TEST_F(E38xxWatchdog, DriverAndDeviceFailures) {
  sim::services().watchdog_module_loaded = false;
  // A missing driver gives -1 before the node is even opened, while a node that cannot be opened
  // gives 8.
  EXPECT_EQ(EnableSysWDT(10000), -1);
  EXPECT_EQ(dev().opens, 0);
  sim::services().watchdog_module_loaded = true;
  sim::world().remove_node("/dev/watchdog");
  EXPECT_EQ(EnableSysWDT(10000), 8);
  // Another process holds the device.
  sim::world().add_node("/dev/watchdog", [](const std::string&, int) {
    sim::Opened o;
    o.error = EBUSY;
    return o;
  });
  EXPECT_EQ(EnableSysWDT(10000), 8);
  // The failed attempts must not leave a descriptor behind that a later disable would take for an
  // armed watchdog.
  EXPECT_EQ(DisableSysWDT(), -1);
}

TEST(SystemClocks, TickCounterIsReadConsistently) {
  // Each start is one tick before a carry into the next byte, and the last wraps the whole counter
  // to 0.
  for (uint32_t start : {0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    arrange(1);
    sim::SystemSpace& sys = sim::system_space();
    // Each byte read takes 0.6 ticks: the first pass straddles the carry.
    sys.tick_read_time = std::chrono::microseconds(600);
    sys.set_ticks(start);
    uint32_t t = GetTimeTicks();
    uint32_t after = sys.ticks();
    // Unsigned differences stay right over the wrap: from 0xFFFFFFFF to 3 is 4 ticks. A torn value
    // such as 0x1FF, read across the carry from 0xFF, would be 256 ahead and fail.
    EXPECT_LE(t - start, after - start) << "not ahead of the counter";
    EXPECT_GE(t - start, 1u) << "a value from after the carry";
    EXPECT_LE(t - start, 8u);
  }
}

TEST(SystemClocks, Conversions) {
  arrange(1);
  auto& files = sim::world().board().files;
  struct Row {
    const char* text;
    uint32_t ms;
  };
  // Seconds with decimals become milliseconds modulo 2^32: 4294967.30 s is 4294967300 ms, less
  // 4294967296 leaves 4. Text that is no number gives 0.
  constexpr Row rows[] = {{"12345.67 100.00\n", 12345670u}, {"0.00 0.00\n", 0u}, {"12.5 1.0\n", 12500u},
                          {"4294967.29 0\n", 4294967290u}, {"4294967.30 0\n", 4u} /* wraps */,
                          {"junk", 0u}};
  for (const Row& r : rows) {
    files["/proc/uptime"] = r.text;
    EXPECT_EQ(Getjiffies(), r.ms) << r.text;
  }
  sim::world().board().unreadable.insert("/proc/uptime");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Getjiffies(), 0u);
  // rfind with start position 0 is a prefix test; the rest of the message depends on the system's
  // error text.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("open: ", 0), 0u);

  // Milliseconds of the wall clock, wrapping at 32 bits.
  uint32_t a = GetTimeTicks_ms();
  sim::world().clock().advance(std::chrono::milliseconds(1500));
  // Unsigned subtraction gives 1500 even if the 32-bit value wraps between the two readings.
  EXPECT_EQ(GetTimeTicks_ms() - a, 1500u);
  EXPECT_STREQ(GetSDKversion(), "0.8.13");
}

TEST(SystemClocks, UptimeFollowsTheClock) {
  arrange(1);
  // No uptime text is planted here, so the simulated file supplies its own, which has to advance
  // with the clock.
  uint32_t a = Getjiffies();
  sim::world().clock().advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(Getjiffies() - a, 2500u);
}

}  // namespace
