// The Vexbus network: the serial gateway on a simulated line (checksum off
// and on) and the master module in a slot, against their models.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "sim/board_services.h"
#include "sim/models/vexbus_master.h"
#include "sim/serial/vexbus_gateway.h"
#include "sim/system_space.h"
#include "slotserial_support.h"
#include "tests/sim_fixture.h"

using namespace slotserial_test;

namespace {

// Written as the two hex digits 1A after the lead character in the command strings expected below,
// so those literals have to change together with it.
constexpr uint8_t kAddress = 0x1A;
constexpr uint16_t kTimeout = 5;

// A module that answers every command with one fixed text.
class Scripted : public sim::LineModule {
 public:
  explicit Scripted(std::string reply) : reply_(std::move(reply)) {}
  // The command is ignored and some text is always returned, so one table of replies can be run
  // against whichever function a case selects. It can therefore produce a wrong reply but never
  // silence.
  std::optional<std::string> answer(std::string_view) override { return reply_; }

 private:
  std::string reply_;
};

// The base SetUp has to run first, because attach() goes through line, which this class does not
// create. The fixture keeps its own reference to the gateway, so a test can set inputs and read
// outputs behind the serial line, and the model survives a detach_all().
class GatewayTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    gateway = std::make_shared<sim::VexbusGateway>();
    line->attach(kAddress, gateway);
  }
  // Turns the suite's boolean parameter into the checksum argument of each call, so the same test
  // bodies run in both modes. The expected command strings hold no checksum characters in either
  // mode.
  uint8_t sum() const { return checksum() ? 1 : 0; }
  std::shared_ptr<sim::VexbusGateway> gateway;
};

// ---- commands, replies and the orders of fields and digits.
TEST_P(GatewayTest, CommandsAndResults) {
  const uint8_t cs = sum();
  gateway->set_counts(0x010, 0x020, 0x1FF, 0xABC);
  // Gives 0x1100, 0x2201 and so on up to 0x8807. Each group has its own word, and none reads the
  // same backwards, so swapped groups and reversed digits both show up in the read-back below.
  for (int g = 0; g < 8; ++g) gateway->set_inputs(g, static_cast<uint16_t>(0x1100 * (g + 1) + g));
  gateway->set_online(1, 0xA5);

  uint16_t n[4] = {};
  ASSERT_EQ(GetChCount_VB(kPort, kAddress, cs, kTimeout, &n[0], &n[1], &n[2], &n[3]), 0);
  EXPECT_EQ(last_command(), "$1AGC");
  EXPECT_EQ(n[0], 0x010);
  EXPECT_EQ(n[1], 0x020);
  EXPECT_EQ(n[2], 0x1FF);
  EXPECT_EQ(n[3], 0xABC);

  const uint32_t out[8] = {0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0xFEDC};
  ASSERT_EQ(DigitalOutAll_VB(kPort, kAddress, cs, kTimeout, 8, out), 0);
  // Group 7 is sent first and group 0 last, four hex digits each, the reverse of the array order.
  // The two adjacent literals join into one string.
  EXPECT_EQ(last_command(), "@1AFEDC666655554444333322221111" "0000");
  for (int g = 0; g < 8; ++g) EXPECT_EQ(gateway->outputs(g), out[g]) << g;

  ASSERT_EQ(DigitalOutGroup_VB(kPort, kAddress, cs, kTimeout, 15, 0xBEEF), 0);
  // The group takes two hex digits (0F) and the value four. Group 15 is accepted here although the
  // call for all groups covers only eight.
  EXPECT_EQ(last_command(), "#1ASG0FBEEF");
  EXPECT_EQ(gateway->outputs(15), 0xBEEF);

  ASSERT_EQ(DigitalOutBit_VB(kPort, kAddress, cs, kTimeout, 0x12, 1), 0);
  // The channel takes three hex digits (012) and the state one. Channel 0x12 is 18, which is group
  // 1, bit 2, so 0x1111 becomes 0x1115. Channel 0x10 is bit 0 of the same group, and clearing it
  // leaves 0x1114.
  EXPECT_EQ(last_command(), "#1ASC0121");
  EXPECT_EQ(gateway->outputs(1), 0x1115);
  ASSERT_EQ(DigitalOutBit_VB(kPort, kAddress, cs, kTimeout, 0x10, 0), 0);
  EXPECT_EQ(gateway->outputs(1), 0x1114);

  // The ninth entry lies beyond the eight groups and must keep its guard value, which catches a
  // write past the caller's eight words.
  std::array<uint32_t, 9> first, second;
  first.fill(kGuard);
  second.fill(kGuard);
  ASSERT_EQ(DigitalIOReadBackAll_VB(kPort, kAddress, cs, kTimeout, first.data(), second.data()), 0);
  EXPECT_EQ(last_command(), "@1A");
  for (int g = 0; g < 8; ++g) {
    EXPECT_EQ(first[g], gateway->outputs(g)) << g;
    EXPECT_EQ(second[g], 0x1100u * (g + 1) + g) << g;
  }
  EXPECT_EQ(first[8], kGuard);
  EXPECT_EQ(second[8], kGuard);

  uint32_t group = 0;
  gateway->set_inputs(3, 0x4321);
  ASSERT_EQ(DigitalIOReadBackGroup_VB(kPort, kAddress, cs, kTimeout, 1, 3, &group), 0);
  // Kind 1, the inputs, comes first and then the group in two digits. The single-group reply
  // carries its digits lowest first, so the library has to turn them round before storing the
  // value.
  EXPECT_EQ(last_command(), "@1AGG103");
  EXPECT_EQ(group, 0x4321u);  // the gateway sent ">1234"

  // Starts at a value no bit can have, so the 0 expected below proves that the call stored
  // something.
  uint16_t bit = 9;
  ASSERT_EQ(DigitalIOReadBackBit_VB(kPort, kAddress, cs, kTimeout, 1, 0x31, &bit), 0);
  // Channel 0x31 goes out as three digits after the kind and means group 3, bit 1. The group still
  // holds 0x4321, whose lowest digit has only bit 0 set.
  EXPECT_EQ(last_command(), "@1AGC1031");
  EXPECT_EQ(bit, 0);  // bit 1 of 0x4321
  ASSERT_EQ(DigitalIOReadBackBit_VB(kPort, kAddress, cs, kTimeout, 1, 0x30, &bit), 0);
  EXPECT_EQ(bit, 1);

  std::array<uint16_t, 9> flags;
  flags.fill(0x7777);
  ASSERT_EQ(DigitalOnLineStatus_VB(kPort, kAddress, cs, kTimeout, 1, flags.data()), 0);
  EXPECT_EQ(last_command(), "$1AGS1");
  // The status byte 0xA5 is 1010 0101, so flags 0, 2, 5 and 7 are set. Each bit is spread into a
  // 16-bit entry of its own.
  const uint16_t want[8] = {1, 0, 1, 0, 0, 1, 0, 1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(flags[k], want[k]) << k;
  EXPECT_EQ(flags[8], 0x7777);
}

// ---- refused before anything is sent.
struct Refusal {
  const char* name;
  // Receives the checksum mode as a parameter, because the lambdas in the table capture nothing
  // and so cannot reach the fixture.
  std::function<uint16_t(uint8_t checksum)> call;
  uint16_t status;
};

TEST_P(GatewayTest, RefusedWithoutExchange) {
  // These buffers are static so that the captureless lambdas may name them; automatic arrays would
  // need a capture.
  static uint32_t values[8] = {};
  // Only entry 3 fails to fit in 16 bits. As nothing may be sent, the whole array has to be
  // checked before the command goes out.
  static uint32_t big[8] = {0, 0, 0, 0x10000, 0, 0, 0, 0};
  static uint32_t a[8], b[8], v;
  static uint16_t c[4], f[8], w;
  // Two statuses are told apart: 24 for a bad count, group, channel, kind or null pointer, and 4
  // for a value that does not fit, such as 0x10000 for a group or 2 for a bit.
  const Refusal cases[] = {
      {"OutAll count 7", [](uint8_t s) { return DigitalOutAll_VB(kPort, kAddress, s, kTimeout, 7, values); }, 24},
      {"OutAll count 9", [](uint8_t s) { return DigitalOutAll_VB(kPort, kAddress, s, kTimeout, 9, values); }, 24},
      {"OutAll values[3] 0x10000", [](uint8_t s) { return DigitalOutAll_VB(kPort, kAddress, s, kTimeout, 8, big); }, 4},
      {"OutAll null", [](uint8_t s) { return DigitalOutAll_VB(kPort, kAddress, s, kTimeout, 8, nullptr); }, 24},
      {"OutGroup group 16", [](uint8_t s) { return DigitalOutGroup_VB(kPort, kAddress, s, kTimeout, 16, 0); }, 24},
      {"OutGroup value 0x10000", [](uint8_t s) { return DigitalOutGroup_VB(kPort, kAddress, s, kTimeout, 0, 0x10000); }, 4},
      {"OutBit value 2", [](uint8_t s) { return DigitalOutBit_VB(kPort, kAddress, s, kTimeout, 0, 2); }, 4},
      {"OutBit channel 0x1000", [](uint8_t s) { return DigitalOutBit_VB(kPort, kAddress, s, kTimeout, 0x1000, 1); }, 24},
      {"ReadBackAll null", [](uint8_t s) { return DigitalIOReadBackAll_VB(kPort, kAddress, s, kTimeout, a, nullptr); }, 24},
      {"ReadBackGroup group 9", [](uint8_t s) { return DigitalIOReadBackGroup_VB(kPort, kAddress, s, kTimeout, 0, 9, &v); }, 24},
      {"ReadBackGroup kind 10", [](uint8_t s) { return DigitalIOReadBackGroup_VB(kPort, kAddress, s, kTimeout, 10, 0, &v); }, 24},
      {"ReadBackBit channel 128", [](uint8_t s) { return DigitalIOReadBackBit_VB(kPort, kAddress, s, kTimeout, 0, 128, &w); }, 24},
      {"ReadBackBit null", [](uint8_t s) { return DigitalIOReadBackBit_VB(kPort, kAddress, s, kTimeout, 0, 0, nullptr); }, 24},
      {"OnLine kind 10", [](uint8_t s) { return DigitalOnLineStatus_VB(kPort, kAddress, s, kTimeout, 10, f); }, 24},
      {"ChCount null", [](uint8_t s) { return GetChCount_VB(kPort, kAddress, s, kTimeout, c, c, nullptr, c); }, 24},
  };
  (void)b;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(sum()), k.status);
    // The status alone would not show whether a command had already gone out, so the line is
    // checked as well.
    EXPECT_EQ(sent(), 0u);
  }
  // The largest values that fit go out.
  EXPECT_EQ(DigitalOutGroup_VB(kPort, kAddress, sum(), kTimeout, 15, 0xFFFF), 0);
  // Group 8 is still accepted while 9 is refused above. Bit channels stop earlier, at 127, the
  // last bit of group 7 (7 * 16 + 15).
  EXPECT_EQ(DigitalIOReadBackGroup_VB(kPort, kAddress, sum(), kTimeout, 0, 8, &v), 0);
  EXPECT_EQ(DigitalIOReadBackBit_VB(kPort, kAddress, sum(), kTimeout, 0, 127, &w), 0);
}

// ---- wrong replies give 12 and store nothing.
struct BadReply {
  const char* name;
  // Owns its text because some replies are assembled at run time from repeated digits.
  std::string reply;
  int member;  // 0 ChCount, 1 ReadBackAll, 2 ReadBackGroup, 3 ReadBackBit, 4 OnLine, 5 OutGroup
};

TEST_P(GatewayTest, WrongRepliesStoreNothing) {
  // Each reply breaks one rule. The count texts have 11 or 13 digits where four counts of three
  // need 12. The read-back of all groups needs 64 digits (2 * 8 * 4): one case has 63, the other
  // has the right length but an X in its last group, which must be found before any earlier group
  // is stored. A blank inside a number is wrong too, and an output command accepts nothing after
  // the lead character.
  const BadReply cases[] = {
      {"count lead", "!1A010020030040", 0},
      {"count short", ">1A01002003004", 0},
      {"count long", ">1A0100200300400", 0},
      {"count not hex", ">1A01002003G040", 0},
      {"all short", ">" + std::string(63, '0'), 1},
      {"all not hex", ">" + std::string(60, '0') + "00X0", 1},
      {"group lead", "?1234", 2},
      {"group long", ">12345", 2},
      {"group not hex", ">12 4", 2},
      {"bit empty", ">", 3},
      {"bit not hex", ">G", 3},
      {"online short", ">A", 4},
      {"online not hex", ">AZ", 4},
      {"out refused", "?1A", 5},
      {"out long", ">0", 5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Puts the scripted module in place of the previous one at the same address. The gateway
    // itself stays alive through the fixture's reference.
    line->detach_all();
    line->attach(kAddress, std::make_shared<Scripted>(k.reply));
    // All possible destinations are preset to 7 and all are checked after each case, whichever
    // function ran. Partly valid replies therefore count too: in "count not hex" the first two
    // counts are readable, yet they must not be stored.
    uint16_t c[4] = {7, 7, 7, 7}, w = 7, f[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    uint32_t a[8] = {7, 7, 7, 7, 7, 7, 7, 7}, b[8] = {7, 7, 7, 7, 7, 7, 7, 7}, v = 7;
    uint16_t st = 0;
    switch (k.member) {
      case 0: st = GetChCount_VB(kPort, kAddress, sum(), kTimeout, &c[0], &c[1], &c[2], &c[3]); break;
      case 1: st = DigitalIOReadBackAll_VB(kPort, kAddress, sum(), kTimeout, a, b); break;
      case 2: st = DigitalIOReadBackGroup_VB(kPort, kAddress, sum(), kTimeout, 0, 1, &v); break;
      case 3: st = DigitalIOReadBackBit_VB(kPort, kAddress, sum(), kTimeout, 0, 1, &w); break;
      case 4: st = DigitalOnLineStatus_VB(kPort, kAddress, sum(), kTimeout, 0, f); break;
      default: st = DigitalOutGroup_VB(kPort, kAddress, sum(), kTimeout, 1, 1); break;
    }
    EXPECT_EQ(st, 12);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], 7);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(a[i], 7u);
      EXPECT_EQ(b[i], 7u);
      EXPECT_EQ(f[i], 7);
    }
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(w, 7);
  }
}

// Silence is reported as 15, distinct from the 12 for a wrong reply, and it leaves the caller's
// variable alone in the same way.
TEST_P(GatewayTest, SilentGatewayTimesOut) {
  line->detach_all();
  uint32_t v = 7;
  EXPECT_EQ(DigitalIOReadBackGroup_VB(kPort, kAddress, sum(), 1, 0, 0, &v), 15);
  EXPECT_EQ(v, 7u);
}

// Runs each TEST_P body twice, with false and with true. Without this line the bodies would
// compile but not run.
INSTANTIATE_TEST_SUITE_P(Vexbus, GatewayTest, ::testing::Bool(), checksum_name);

}  // namespace

// ================================================================ master module
namespace ctlio::test {
namespace {

constexpr int kSlot = 3;
using std::chrono::microseconds;

// The model goes into the slot before Open_SlotAll() and q5216W_Init(). Open_Slot(9) is needed as
// well: the time-outs use the tick counter, which reads 0 once that slot is closed. The log is
// cleared last so that a test sees only its own register accesses. The shared pointer made in
// SetUp() ends there, so module is valid only while the slot holds the model.
class MasterTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    auto m = std::make_shared<sim::VexbusMaster>();
    world().slot(kSlot).insert(m);
    module = m.get();
    ASSERT_EQ(Open_SlotAll(), 0);
    ASSERT_EQ(Open_Slot(9), 0);
    ASSERT_EQ(q5216W_Init(kSlot), 0);
    world().clear_log();
  }
  // Each slot owns 32 entries, four ports of eight groups. Slot 8, port 3, group 7 gives 256 + 24
  // + 7 = 287.
  uint32_t shadow(int p, int g) const { return iDO_Group_Value[kSlot * 32 + p * 8 + g]; }
  std::vector<uint8_t> writes(int p, int g) const { return module->writes(p, g); }
  sim::VexbusMaster* module = nullptr;
};

TEST_F(MasterTest, Identification) {
  EXPECT_EQ(q5216W_GetLibVersion(), 0x2005);
  // A model with another ID makes the initialisation return -1, the same as an empty slot. A slot
  // number out of range gives -3 instead, as the test of bad arguments shows.
  world().slot(5).insert(sim::make_model("id:0x21"));
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(q5216W_Init(5), -1);
  EXPECT_EQ(q5216W_Init(6), -1);  // empty: the ID reads 0xFF
}

// Group g of port p: low byte at 0x20 + 16p + 2g, high byte next.
TEST_F(MasterTest, GroupsAndPortsAddressTheirRegisters) {
  struct Case {
    int port, group;
    uint32_t value;
    uint8_t low, high;
  };
  // Port 1, group 2 lands at 0x20 + 16 + 4 = 0x34, with the high byte at 0x35. The value
  // 0x12345678 is wider than a group: only 0x5678 reaches the registers and the shadow.
  const Case cases[] = {{0, 0, 0x1234, 0x34, 0x12}, {1, 2, 0xABCD, 0xCD, 0xAB},
                        {3, 7, 0x12345678, 0x78, 0x56}, {2, 5, 0xFFFF, 0xFF, 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port) + " group " + std::to_string(c.group));
    world().clear_log();
    ASSERT_EQ(q5216W_WriteDOGroup(kSlot, c.port, c.group, c.value), 0);
    EXPECT_EQ(shadow(c.port, c.group), c.value & 0xFFFF);
    // A group write is exactly two register accesses, low byte first, with no read of the module
    // in between.
    ASSERT_EQ(log().size(), 2u);
    EXPECT_EQ(log()[0].in.offset, sim::VexbusMaster::low_register(c.port, c.group));
    EXPECT_EQ(log()[1].in.offset, sim::VexbusMaster::low_register(c.port, c.group) + 1);
    EXPECT_EQ(writes(c.port, c.group), (std::vector<uint8_t>{c.low, c.high}));
    // The inputs are made to differ from the outputs just written, 0x1234 giving 0x486E, so a read
    // that returned the shadow would fail. The DIO variant delivers only the low byte, here 0x6E.
    module->set_inputs(c.port, c.group, static_cast<uint16_t>(c.value ^ 0x5A5A));
    EXPECT_EQ(q5216W_ReadDIGroup(kSlot, c.port, c.group), static_cast<int>((c.value ^ 0x5A5A) & 0xFFFF));
    EXPECT_EQ(q5216W_ReadDIGroup(kSlot, c.port, c.group + 8), static_cast<int>((c.value ^ 0x5A5A) & 0xFFFF));  // modulo 8
    EXPECT_EQ(q5216W_DIO_ReadDIGroup(kSlot, c.port, c.group), static_cast<int>((c.value ^ 0x5A5A) & 0xFF));
  }
}

// The last slot's last group is the shadow's last entry; slots keep their own.
TEST_F(MasterTest, EachSlotHasItsShadow) {
  auto other = std::make_shared<sim::VexbusMaster>();
  world().slot(8).insert(other);
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(q5216W_WriteDOGroup(8, 3, 7, 0xA5A5), 0);
  // Same port and group as the write to slot 8, but another shadow entry. The bit write that
  // follows must start from 0xA5A5 and give 0xA5A7; starting from this slot's 0x0001 it would give
  // 0x0003.
  ASSERT_EQ(q5216W_WriteDOGroup(kSlot, 3, 7, 0x0001), 0);
  EXPECT_EQ(iDO_Group_Value[287], 0xA5A5u);
  ASSERT_EQ(q5216W_WriteDOBit(8, 3, 7, 1, 1), 0);
  EXPECT_EQ(other->outputs(3, 7), 0xA5A7);
  EXPECT_EQ(module->outputs(3, 7), 0x0001);
}

// Bit writes start from the shadow, never from the hardware.
TEST_F(MasterTest, BitWritesUpdateTheShadow) {
  module->set_inputs(0, 4, 0xFFFF);  // what a read of the hardware would give
  ASSERT_EQ(q5216W_WriteDOGroup(kSlot, 0, 4, 0x00F0), 0);
  ASSERT_EQ(q5216W_WriteDOBit(kSlot, 0, 4, 0, 1), 0);
  // Setting one bit rewrites the whole group: the second pair of bytes is the shadow 0x00F0 with
  // bit 0 added.
  EXPECT_EQ(writes(0, 4), (std::vector<uint8_t>{0xF0, 0x00, 0xF1, 0x00}));
  ASSERT_EQ(q5216W_WriteDOBit(kSlot, 0, 4, 15, 1), 0);
  ASSERT_EQ(q5216W_WriteDOBit(kSlot, 0, 4, 4, 0), 0);
  ASSERT_EQ(q5216W_WriteDOBit(kSlot, 0, 4, 5, 7), 0);  // any state but 1 clears
  // From 0x00F1, setting bit 15 gives 0x80F1, clearing bit 4 gives 0x80E1 and clearing bit 5 gives
  // 0x80C1.
  EXPECT_EQ(shadow(0, 4), 0x80C1u);
  EXPECT_EQ(module->outputs(0, 4), 0x80C1);

  ASSERT_EQ(q5216W_DIO_WriteDOGroup(kSlot, 1, 1, 0x1234), 0);
  // The DIO variant puts the low byte into both registers, while the shadow keeps the full 0x1234.
  // Shadow and hardware therefore differ on purpose after such a write.
  EXPECT_EQ(writes(1, 1), (std::vector<uint8_t>{0x34, 0x34}));
  EXPECT_EQ(shadow(1, 1), 0x1234u);
  ASSERT_EQ(q5216W_DIO_WriteDOBit(kSlot, 1, 1, 12, 1), 0);  // bit 7
  // Bit 12 is taken as bit 7, so 0x80 is added to 0x1234. The upper byte 0x12 stays in the shadow,
  // and the new low byte 0xB4 again goes to both registers.
  EXPECT_EQ(shadow(1, 1), 0x12B4u);
  EXPECT_EQ(module->outputs(1, 1), 0xB4B4);
}

TEST_F(MasterTest, InputBits) {
  // Sets bits 0, 7 and 15. Group 11 in the table below wraps to group 3, since reads take the
  // group modulo 8.
  module->set_inputs(2, 3, 0x8081);
  struct Case {
    std::function<int()> call;
    int want;
  };
  const Case cases[] = {
      {[] { return q5216W_ReadDIBit(kSlot, 2, 3, 0); }, 1},  {[] { return q5216W_ReadDIBit(kSlot, 2, 3, 1); }, 0},
      {[] { return q5216W_ReadDIBit(kSlot, 2, 3, 15); }, 1}, {[] { return q5216W_ReadDIBit(kSlot, 2, 11, 7); }, 1},
      {[] { return q5216W_DIO_ReadDIBit(kSlot, 2, 3, 7); }, 1}, {[] { return q5216W_DIO_ReadDIBit(kSlot, 2, 3, 15); }, 1},
      {[] { return q5216W_DIO_ReadDIBit(kSlot, 2, 3, 1); }, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].call(), cases[i].want) << i;
}

TEST_F(MasterTest, CommunicationStatus) {
  module->set_online(0, 0x05);
  module->set_online(1, 0x80);
  EXPECT_EQ(Get_DIs_Communication_Status(kSlot, 0), 0x05);
  EXPECT_EQ(log().back().in.offset, 2u);
  EXPECT_EQ(Get_DIs_Communication_Status(kSlot, 1), 0x80);
  EXPECT_EQ(log().back().in.offset, 4u);
  // Each slot has two status bytes in the table, at slot * 2 and the one after it, and a
  // successful read refreshes the matching byte.
  EXPECT_EQ(cAll_Status[kSlot * 2], 0x05);
  EXPECT_EQ(cAll_Status[kSlot * 2 + 1], 0x80);
  // Bit 2 of 0x05 belongs to group 2. The group number wraps here as well, so 15 below tests bit 7
  // of 0x80.
  EXPECT_EQ(q5216W_ReadInputGroupStatus(kSlot, 0, 2), 1);
  EXPECT_EQ(q5216W_ReadDIGroupStatus(kSlot, 0, 1), 0);
  EXPECT_EQ(q5216W_ReadDIGroupStatus(kSlot, 1, 15), 1);  // group 7
  // The cached byte still says 0x05 at this point. The group query must read the module again,
  // return 0 and bring the cache up to date.
  module->set_online(0, 0);
  EXPECT_EQ(q5216W_ReadInputGroupStatus(kSlot, 0, 2), 0);
  EXPECT_EQ(cAll_Status[kSlot * 2], 0);
}

// Every argument is checked before a table is indexed or a register touched.
TEST_F(MasterTest, BadArgumentsTouchNothing) {
  float f = 0;
  int ch = 0, v = 0;
  const int ranges[16] = {};
  float values[16] = {};
  // Valid slots are 1 to 8, ports 0 to 3 and status indexes 0 to 1. No case refuses a read because
  // of its group number, since reads wrap it; writes do refuse group 8. NaN counts as a bad
  // argument for an analog output.
  const std::function<int()> cases[] = {
      [] { return q5216W_Init(0); },
      [] { return q5216W_Init(9); },
      [] { return q5216W_WriteDOGroup(9, 0, 0, 1); },
      [] { return q5216W_WriteDOGroup(-1, 0, 0, 1); },
      [] { return q5216W_WriteDOGroup(0, 0, 0, 1); },
      [] { return q5216W_WriteDOGroup(kSlot, 4, 0, 1); },
      [] { return q5216W_WriteDOGroup(kSlot, -1, 0, 1); },
      [] { return q5216W_WriteDOGroup(kSlot, 0, 8, 1); },
      [] { return q5216W_WriteDOGroup(kSlot, 0, -1, 1); },
      [] { return q5216W_WriteDOBit(kSlot, 0, 0, 16, 1); },
      [] { return q5216W_WriteDOBit(kSlot, 0, 0, -1, 1); },
      [] { return q5216W_WriteDOBit(kSlot, 0, 9, 0, 1); },
      [] { return q5216W_DIO_WriteDOGroup(kSlot, 0, 8, 1); },
      [] { return q5216W_DIO_WriteDOBit(kSlot, 0, 0, -1, 1); },
      [] { return q5216W_DIO_WriteDOBit(kSlot, 7, 0, 0, 1); },
      [] { return q5216W_ReadDIGroup(kSlot, 4, 0); },
      [] { return q5216W_ReadDIGroup(10, 0, 0); },
      [] { return q5216W_ReadDIBit(kSlot, 0, 0, 16); },
      [] { return q5216W_DIO_ReadDIGroup(kSlot, -2, 0); },
      [] { return q5216W_DIO_ReadDIBit(kSlot, 0, 0, -1); },
      [] { return Get_DIs_Communication_Status(kSlot, 2); },
      [] { return Get_DIs_Communication_Status(kSlot, -1); },
      [] { return Get_DIs_Communication_Status(9, 0); },
      [] { return q5216W_ReadInputGroupStatus(kSlot, 2, 0); },
      [&] { return q5216W_ReadAIHex(kSlot, 4, 0, 12, &ch, &v); },
      [&] { return q5216W_ReadAIHex(kSlot, 0, 0, 12, nullptr, &v); },
      [] { return q5216W_WriteAOHex(kSlot, 0, 0, 0, -1, 1); },
      [] { return q5216W_WriteAOHex(kSlot, 0, 8, 0, 0, 1); },
      [&] { return q5216W_ReadAI_Ch(kSlot, 0, 0, 12, 8, 16, &f); },
      [&] { return q5216W_ReadAI_Ch(kSlot, 0, 0, 16, 8, 1, &f); },
      [&] { return q5216W_ReadAI_Ch(kSlot, 0, 0, 12, 8, 0, nullptr); },
      [&] { return q5216W_ReadAI_Ch(kSlot, 5, 0, 12, 8, 0, &f); },
      [&] { return q5216W_ReadAI_All(kSlot, 0, 0, 12, 0, nullptr, values); },
      [&] { return q5216W_ReadAI_All(0, 0, 0, 12, 0, ranges, values); },
      [] { return q5216W_AIHexToFloat(0, 7, 16, nullptr); },
      [] { return q5216W_WriteAOFloat(kSlot, 0, 0, 0, 4, 0, 1.0f); },
      [] { return q5216W_WriteAOFloat(kSlot, 0, 0, 0, -1, 0, 1.0f); },
      [] { return q5216W_WriteAOFloat(kSlot, 0, 0, 0, 0, 6, 1.0f); },
      [] { return q5216W_WriteAOFloat(kSlot, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()); },
      [] { return q5216W_WriteAOFloat(kSlot, 4, 0, 0, 0, 0, 1.0f); },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    world().clear_log();
    EXPECT_EQ(cases[i](), -3);
    EXPECT_TRUE(log().empty());
  }
  // Scans both tables completely, because a bad slot or port could have hit an entry that belongs
  // to another slot.
  for (uint32_t s : iDO_Group_Value) ASSERT_EQ(s, 0u);
  for (uint8_t s : cAll_Status) ASSERT_EQ(s, 0);
}

TEST_F(MasterTest, FailedRequestsAreReported) {
  // A request that fails in the slot gives -1, which callers can tell from the -3 for a bad
  // argument.
  world().slot(kSlot).fail_requests(0);
  int ch = 0, v = 0;
  float f = 0;
  EXPECT_EQ(q5216W_WriteDOGroup(kSlot, 0, 0, 1), -1);
  EXPECT_EQ(q5216W_ReadDIGroup(kSlot, 0, 0), -1);
  EXPECT_EQ(Get_DIs_Communication_Status(kSlot, 0), -1);
  EXPECT_EQ(q5216W_ReadAIHex(kSlot, 0, 0, 12, &ch, &v), -1);
  EXPECT_EQ(q5216W_ReadAI_Ch(kSlot, 0, 0, 12, 8, 0, &f), -1);
}

// ---- analog words.
TEST_F(MasterTest, AnalogWordsAreStableReads) {
  struct Case {
    int unsettled;  // reads that each give a new word before it settles
    int result;
    int reads;      // word reads made
  };
  // A word is accepted once two successive reads agree, and at most 128 reads are made. A settled
  // word needs 2 reads and returns 1. With 126 changing reads the 128th is the first to match,
  // giving 127; with 127 the match would need one read more, so the result is -1.
  const Case cases[] = {{0, 1, 2}, {1, 2, 3}, {126, 127, 128}, {127, -1, 128}, {-1, -1, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unsettled);
    module->set_analog(0, 2, 16, 1);
    module->set_code(0, 2, 0, 0x1230);
    module->unsettle(0, 2, c.unsettled);
    // The model's counter keeps running across the cases, so only the difference is compared.
    const int before = module->word_reads(0, 2);
    int ch = -1, v = -1;
    EXPECT_EQ(q5216W_ReadAIHex(kSlot, 0, 2, 16, &ch, &v), c.result);
    EXPECT_EQ(module->word_reads(0, 2) - before, c.reads);
    if (c.result > 0) {
      EXPECT_EQ(ch, 0);
      EXPECT_EQ(v, 0x1230);
    } else {
      EXPECT_EQ(ch, -1);
    }
  }
}

// The channels pass one after another and sometimes change between the two
// byte reads: no torn word is ever delivered.
TEST_F(MasterTest, TornWordsAreNeverDelivered) {
  module->set_analog(1, 6, 12, 16, microseconds(10));
  // Ties each code to its channel, so a word mixed from two channels fails the comparison below.
  // The modulo keeps the code within 12 bits: channel 15 would otherwise give 0x100E.
  for (int c = 0; c < 16; ++c) module->set_code(1, 6, c, static_cast<uint16_t>(0x111 * (c % 15) + c));
  std::array<int, 16> seen{};
  for (int i = 0; i < 400; ++i) {
    int ch = -1, v = -1;
    ASSERT_GE(q5216W_ReadAIHex(kSlot, 1, 14, 12, &ch, &v), 1);  // group 6, modulo 8
    ASSERT_TRUE(ch >= 0 && ch < 16);
    ASSERT_EQ(v, 0x111 * (ch % 15) + ch) << "channel " << ch;
    ++seen[static_cast<size_t>(ch)];
  }
  // Every channel must have turned up, so the reader cannot pass by delivering the same channel
  // again and again.
  for (int c = 0; c < 16; ++c) EXPECT_GT(seen[static_cast<size_t>(c)], 0) << c;
}

TEST_F(MasterTest, ReadOneChannel) {
  module->set_analog(0, 0, 12, 8, microseconds(500));
  for (int c = 0; c < 8; ++c) module->set_code(0, 0, c, static_cast<uint16_t>(c * 0x200));
  float f = 0;
  // Waits until channel 5 passes by and returns the time that took. Its code is 5 * 0x200 = 0xA00,
  // about 12.5 mA of 20.
  const int t = q5216W_ReadAI_Ch(kSlot, 0, 0, 12, 26, 5, &f);  // 0 to 20 mA
  EXPECT_GE(t, 0);
  EXPECT_LE(t, 49);
  EXPECT_NEAR(f, 0xA00 * 20.0 / 4095, 1e-4);
  // A channel the module does not have ends at the time-out.
  f = 7;
  EXPECT_EQ(q5216W_ReadAI_Ch(kSlot, 0, 0, 12, 26, 9, &f), -1);
  EXPECT_EQ(f, 7);
}

// The time-out counts ticks across the counter's wrap, and still ends when
// the tick counter stalls.
TEST_F(MasterTest, TimeOutsSurviveTheTickWrap) {
  module->set_analog(0, 1, 12, 4, std::chrono::milliseconds(8));
  for (int c = 0; c < 4; ++c) module->set_code(0, 1, c, static_cast<uint16_t>(0x100 + c));
  // Eight ticks before the wrap, so the 24 ms wait crosses it. An unsigned difference still comes
  // out right: 0x10 - 0xFFFFFFF8 is 24.
  sim::system_space().set_ticks(0xFFFFFFF8u);
  float f = 0;
  const int t = q5216W_ReadAI_Ch(kSlot, 0, 1, 12, 8, 3, &f);  // arrives after 24 ms
  EXPECT_GE(t, 20);
  EXPECT_LE(t, 30);
  const int ranges[8] = {};
  float values[8] = {};
  // The wrap is 32 ticks away, so a wait of 100 ticks ends near 0x44.
  sim::system_space().set_ticks(0xFFFFFFE0u);
  EXPECT_EQ(q5216W_ReadAI_All(kSlot, 0, 1, 12, 0, ranges, values), -1);  // channels 4 to 7 never come
  EXPECT_GT(sim::system_space().ticks(), 0x40u);                          // after the 100 ticks, not before

  ASSERT_EQ(Close_Slot(9), 0);  // the tick counter reads 0 from now on
  // The tick difference now stays 0, so the wait has to end by some other limit. The virtual clock
  // checks that it does so in under 200 ms.
  const auto before = world().clock().now();
  EXPECT_EQ(q5216W_ReadAI_Ch(kSlot, 0, 1, 12, 8, 5, &f), -1);
  EXPECT_LT(world().clock().now() - before, std::chrono::milliseconds(200));
}

// A module whose word never changes (nothing but its ID) still ends at the
// time-out, in virtual time too.
TEST_F(MasterTest, StuckWordEndsAtTheTimeOut) {
  // The constant 0 is a perfectly stable word, so each word read succeeds; only the wait for the
  // wanted channel can fail. When all channels are read, channel 0 arrives but the other seven
  // never do.
  world().slot(5).insert(sim::make_model("id:0x20"));
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(q5216W_Init(5), 0);
  float f = 7;
  EXPECT_EQ(q5216W_ReadAI_Ch(5, 0, 0, 12, 8, 3, &f), -1);  // the word stays 0: channel 0
  EXPECT_EQ(f, 7);
  const int ranges[8] = {};
  float values[8] = {};
  EXPECT_EQ(q5216W_ReadAI_All(5, 0, 0, 12, 0, ranges, values), -1);
}

// Only the channels the caller asked for are kept: 8 of the module's 16.
// Channels 8 to 15 passing by first must not count for the wanted ones.
TEST_F(MasterTest, ReadAllKeepsItsChannels) {
  std::array<int, 16> ranges;
  ranges.fill(26);
  ranges[1] = 8;
  // Channel 1 has the signed range, whose top code is 0x7FF. Its code 0x100 lies 2047 - 256 = 1791
  // steps below that, about 1.25 V.
  auto want = [](int k) { return k == 1 ? 10 - 1791.0 / 4095 * 20 : k * 0x100 * 20.0 / 4095; };  // 0x100 at +-10 V
  // Longer than the 16 channels, so that values stored for unwanted channels or past the end are
  // noticed.
  std::array<float, 24> values;
  for (int first : {0, 8, 12, 15}) {
    SCOPED_TRACE("first channel " + std::to_string(first));
    module->set_analog(2, 0, 12, 16, microseconds(50));
    for (int c = 0; c < 16; ++c) module->set_code(2, 0, c, static_cast<uint16_t>(c * 0x100));
    // Stops 10 microseconds into the slice of channel first. With 12, for example, channels 12 to
    // 15 pass before channel 0 appears.
    world().clock().advance(microseconds(50 * first + 10));
    values.fill(-1.0f);
    ASSERT_GE(q5216W_ReadAI_All(kSlot, 2, 0, 12, 0, ranges.data(), values.data()), 0);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(values[k], want(k), 1e-4) << k;
    for (int k = 8; k < 24; ++k) EXPECT_EQ(values[k], -1.0f) << k;
  }

  // The fifth argument selects how many channels are kept: 0 gave eight above, 1 gives sixteen at
  // 12 bits. At 16 bits, below, the same 1 fills a single value.
  const int t = q5216W_ReadAI_All(kSlot, 2, 0, 12, 1, ranges.data(), values.data());
  ASSERT_GE(t, 0);
  EXPECT_NEAR(values[15], 0xF00 * 20.0 / 4095, 1e-4);
  for (int k = 16; k < 24; ++k) EXPECT_EQ(values[k], -1.0f) << k;

  module->set_analog(2, 3, 16, 1);
  module->set_code(2, 3, 0, 0x8000);
  values.fill(-1.0f);
  ranges[0] = 7;
  ASSERT_GE(q5216W_ReadAI_All(kSlot, 2, 3, 16, 1, ranges.data(), values.data()), 0);
  EXPECT_NEAR(values[0], 12.0, 1e-3);
  EXPECT_EQ(values[1], -1.0f);
}

// ---- conversions.
TEST(VexbusConversions, InputRanges) {
  struct Case {
    int hex, range, resolution;
    double want;
  };
  // Signed ranges run from 0x8000 at the bottom through 0 to 0x7FFF at the top, so 0xFFFF lies
  // just below zero; at 12 bits the ends are 0x800 and 0x7FF. Higher bits are dropped at 12 bits,
  // which makes 0x1FFF full scale. The unknown ranges 6 and 27 still return 0 and store 0.
  const Case cases[] = {
      {0x8000, 7, 16, 12.000122},  {0, 7, 16, 4},        {0xFFFF, 7, 16, 20},     {0x8000, 26, 16, 10.000153},
      {0x8000, 8, 16, -10},        {0x7FFF, 8, 16, 10},  {0x0000, 8, 16, 0.000153}, {0xFFFF, 9, 16, -0.000076},
      {0x8000, 11, 16, -500},      {0x7FFF, 12, 16, 150}, {0x8000, 13, 16, -20},
      {0, 7, 12, 4},               {4095, 7, 12, 20},    {0x1FFF, 7, 12, 20},      {0, 26, 12, 0},
      {0x800, 8, 12, -10},         {0x7FF, 8, 12, 10},   {0xFFF, 10, 12, -0.000244}, {0x800, 13, 12, -20},
      {0x1234, 6, 16, 0},          {0x123, 27, 12, 0},
  };
  for (const auto& c : cases) {
    float f = -99;
    ASSERT_EQ(q5216W_AIHexToFloat(c.hex, c.range, c.resolution, &f), 0);
    EXPECT_NEAR(f, c.want, 1e-4 * std::max(1.0, std::fabs(c.want))) << c.hex << " range " << c.range << " at " << c.resolution;
  }
  EXPECT_NEAR(HexToFloat(0x8000, 0, 0xFFFF, 4, 20), 12.000122, 1e-4);
  // A bottom code above the top code marks a signed scale. Codes outside the scale are
  // extrapolated, not limited, and equal end codes return the upper value instead of dividing by
  // zero.
  EXPECT_NEAR(HexToFloat(0x8000, 0x8000, 0x7FFF, -10, 10), -10, 1e-6);
  EXPECT_NEAR(HexToFloat(5000, 0, 4095, 0, 20), 24.420024, 1e-4);  // beyond the top
  EXPECT_EQ(HexToFloat(7, 3, 3, 1, 2), 2);
}

TEST(VexbusConversions, OutputCodes) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int type, want;
  };
  // Values beyond the range are limited to its ends, infinity included, and fractions are cut off
  // towards zero: 5 V of 10 is 2047.5 and gives 2047, and the float just below 4 mA gives 818, not
  // 819. Negative voltages become 12-bit two's complement, so -5 V of 10 is -1024, or 0xC00. NaN
  // and unknown types return -1.
  const Case cases[] = {
      {-10.0f, 3, 0x800}, {25.0f, 0, 0xFFF},  {20.0f, 0, 0xFFF},  {0.0f, 0, 0},      {-1.0f, 0, 0},
      {4.0f, 0, 819},     {std::nextafter(4.0f, 0.0f), 0, 818},   {12.0f, 1, 2047},  {3.9f, 1, 0},
      {20.5f, 1, 0xFFF},  {10.0f, 2, 4095},   {5.0f, 2, 2047},    {10.0f, 3, 0x7FF}, {11.0f, 3, 0x7FF},
      {-11.0f, 3, 0x800}, {-5.0f, 3, 0xC00},  {5.0f, 3, 1023},    {-0.001f, 3, 0},   {5.0f, 5, 0x7FF},
      {-5.0f, 5, 0x800},  {2.5f, 4, 2047},    {5.0f, 4, 4095},    {4.0f, 48, 819},   {12.0f, 49, 2047},
      {1.0f, 6, -1},      {1.0f, 47, -1},     {kNaN, 0, -1},      {kNaN, 3, -1},
      {std::numeric_limits<float>::infinity(), 3, 0x7FF},
  };
  for (const auto& c : cases) EXPECT_EQ(AOFloatToHex(c.v, c.type), c.want) << c.v << " type " << c.type;

  struct Back {
    int hex, type;
    double want;
  };
  // The way back also drops bits above the twelfth, so 0x1FFF is full scale, and treats type 51
  // like type 3. An unknown type gives 0 here, not -1.
  const Back backs[] = {{0xFFF, 0, 20}, {0, 1, 4}, {0xFFF, 1, 20}, {0xFFF, 2, 10}, {0x800, 3, -10},
                        {0x7FF, 3, 10}, {0x1FFF, 4, 5}, {0x800, 5, -5}, {0x7FF, 51, 10}, {0x123, 6, 0}};
  for (const auto& b : backs) EXPECT_NEAR(AOHexToFloat(b.hex, b.type), b.want, 1e-5) << b.hex << " type " << b.type;
}

TEST_F(MasterTest, AnalogOutputs) {
  ASSERT_EQ(q5216W_WriteAOHex(kSlot, 0, 3, 12345, 2, 0x800), 0);
  // The output word holds the code in its upper 12 bits and the channel in the lowest digit: 0x800
  // and channel 2 give 0x8002.
  EXPECT_EQ(module->outputs(0, 3), 0x8002);
  // The raw call accepts channel 9 and uses 3, whereas the call taking a float refuses channel 4
  // with -3.
  ASSERT_EQ(q5216W_WriteAOHex(kSlot, 0, 3, 0, 9, 0x1FFF), 0);  // channel 3, code cut to 12 bits
  EXPECT_EQ(module->outputs(0, 3), 0xFFF3);
  ASSERT_EQ(q5216W_WriteAOFloat(kSlot, 0, 3, 0, 1, 3, -10.0f), 0);
  EXPECT_EQ(module->outputs(0, 3), 0x8001);
  EXPECT_EQ(shadow(0, 3), 0x8001u);
  // A slightly negative voltage is code 0, not a word one bit too wide.
  ASSERT_EQ(q5216W_WriteAOFloat(kSlot, 0, 3, 0, 2, 3, -0.001f), 0);
  EXPECT_EQ(shadow(0, 3), 0x0002u);
  EXPECT_EQ(module->outputs(0, 3), 0x0002);
}

}  // namespace
}  // namespace ctlio::test
