// Parallel digital input, output and universal I/O modules.
#include <gtest/gtest.h>

#include <functional>

#include "ctlio.h"
#include "sim/models/digital.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Checks the digital I/O calls by what they return, by the requests they send and by the state of
// the simulated module afterwards. A test usually puts a module in a slot, opens the slots and
// clears the request log before it calls the library. Loops reset the world and plug a new module
// where a case must not see its predecessor's latches. The later tests make the simulated driver
// refuse chosen requests, to show how a failure comes out of calls that return a status and of
// calls that return a value.
class DioTest : public SimTest {
 protected:
  static constexpr int kSlot = 2;

  // The slots are opened after the insert so the library finds the module, and the log is cleared
  // last so a test sees only its own requests. The local shared_ptr ends on return, so the raw
  // pointer lives only while the slot keeps the module; after world().reset(), plug again.
  sim::DigitalModule* plug(uint8_t id, unsigned in_bits, bool inverted, unsigned out_bits = 32) {
    auto m = std::make_shared<sim::DigitalModule>(id, in_bits, out_bits, inverted);
    world().slot(kSlot).insert(m);
    EXPECT_EQ(Open_SlotAll(), 0);
    world().clear_log();
    return m.get();
  }

  // The (offset, byte) pairs written since the log was cleared, in order.
  std::vector<std::pair<uint32_t, uint32_t>> writes() const {
    std::vector<std::pair<uint32_t, uint32_t>> w;
    for (const auto& r : sim::world().log())
      if (r.code == SLOT_IOC_WRITE_BYTE) w.emplace_back(r.in.offset, r.in.data);
    return w;
  }
  std::vector<uint32_t> offsets_of(unsigned long code) const {
    std::vector<uint32_t> o;
    for (const auto& r : sim::world().log())
      if (r.code == code) o.push_back(r.in.offset);
    return o;
  }
};

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

struct WriteCase {
  const char* name;
  std::function<int()> call;
  Writes expected;
};

TEST_F(DioTest, OutputWritesGoLowestRegisterFirst) {
  const WriteCase cases[] = {
      {"DO_8", [] { return DO_8(kSlot, 0xA5); }, {{0, 0xA5}}},
      {"DO_16", [] { return DO_16(kSlot, 0x1234); }, {{0, 0x34}, {1, 0x12}}},
      {"DO_16 ignores bits 16-31", [] { return DO_16(kSlot, 0xFFFF1234); }, {{0, 0x34}, {1, 0x12}}},
      {"DO_32", [] { return DO_32(kSlot, 0x12345678); }, {{0, 0x78}, {1, 0x56}, {2, 0x34}, {3, 0x12}}},
      {"DIO_DO_8", [] { return DIO_DO_8(kSlot, 0x0F); }, {{0, 0x0F}}},
      {"DIO_DO_16", [] { return DIO_DO_16(kSlot, 0xBEEF); }, {{0, 0xEF}, {1, 0xBE}}},
      {"UDIO_DO16", [] { return UDIO_DO16(kSlot, 0xCAFE); }, {{0, 0xFE}, {1, 0xCA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new module starts with zero latches, so comparing all of outputs() also covers the bytes a
    // narrow write must leave alone: DO_8 has to end at 0x000000A5.
    world().reset();
    auto* m = plug(0x1D, 32, true);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(writes(), c.expected);
    uint32_t value = 0;
    // Offset n carries bits 8n to 8n + 7, so {0, 0x34} and {1, 0x12} give 0x34 | 0x1200 = 0x1234.
    for (auto [off, byte] : c.expected) value |= byte << (8 * off);
    EXPECT_EQ(m->outputs(), value);
  }
}

TEST_F(DioTest, ReadBackCombinesTheDriversLatchesLowByteFirst) {
  plug(0x1D, 32, true);
  DO_32(kSlot, 0x89ABCDEF);
  world().clear_log();
  EXPECT_EQ(DO_8_RB(kSlot), 0xEFu);
  EXPECT_EQ(DO_16_RB(kSlot), 0xCDEFu);
  EXPECT_EQ(DO_32_RB(kSlot), 0x89ABCDEFu);
  EXPECT_EQ(DIO_DO_8_RB(kSlot), 0xEFu);
  EXPECT_EQ(DIO_DO_16_RB(kSlot), 0xCDEFu);
  EXPECT_EQ(offsets_of(SLOT_IOC_READ_BACK_BYTE),
            (std::vector<uint32_t>{0, 0, 1, 0, 1, 2, 3, 0, 0, 1}));
  EXPECT_TRUE(offsets_of(SLOT_IOC_READ_BYTE).empty()) << "outputs are never read as inputs";
}

struct BitCase {
  const char* name;
  int width;
  uint32_t before;
  int bit, state;
  uint32_t after;
};

// The bit number is taken modulo 32 whatever the port width, and one that is still beyond the
// width changes nothing. So 35 becomes 3 and sets 0x08, -1 becomes 31 and sets 0x80000000, but 8
// on an 8-bit port leaves 0x5A as it was.
constexpr BitCase kBits[] = {
    {"8: set bit 3", 8, 0x01, 3, 1, 0x09},
    {"8: clear bit 0", 8, 0xFF, 0, 0, 0xFE},
    {"8: any non-zero state sets", 8, 0x00, 7, 42, 0x80},
    {"8: bit 8 is outside the port", 8, 0x5A, 8, 1, 0x5A},
    {"8: bit 35 wraps to bit 3", 8, 0x00, 35, 1, 0x08},
    {"16: set bit 9", 16, 0x0000, 9, 1, 0x0200},
    {"16: clear bit 15", 16, 0xFFFF, 15, 0, 0x7FFF},
    {"16: bit 16 changes nothing", 16, 0x1234, 16, 1, 0x1234},
    {"32: set bit 31", 32, 0x00000000, 31, 1, 0x80000000},
    {"32: clear bit 17", 32, 0xFFFFFFFF, 17, 0, 0xFFFDFFFF},
    {"32: bit 32 wraps to 0", 32, 0x00000000, 32, 1, 0x00000001},
    {"32: negative bit wraps", 32, 0x00000000, -1, 1, 0x80000000},
};

TEST_F(DioTest, BitWritesModifyOnlyTheirBit) {
  for (const auto& c : kBits) {
    for (bool dio : {false, true}) {
      if (dio && c.width == 32) continue;
      SCOPED_TRACE(std::string(c.name) + (dio ? " (DIO_)" : ""));
      world().reset();
      auto* m = plug(0x1D, 32, true);
      DO_32(kSlot, c.before);
      int r = -1;
      switch (c.width) {
        case 8: r = dio ? DIO_DO_8_BW(kSlot, c.bit, c.state) : DO_8_BW(kSlot, c.bit, c.state); break;
        case 16: r = dio ? DIO_DO_16_BW(kSlot, c.bit, c.state) : DO_16_BW(kSlot, c.bit, c.state); break;
        case 32: r = DO_32_BW(kSlot, c.bit, c.state); break;
      }
      EXPECT_EQ(r, 0);
      // Shifting a 32-bit one by 32 is undefined in C++, hence the separate full mask; width 8
      // gives 0x100 - 1 = 0xFF.
      uint32_t mask = c.width == 32 ? 0xFFFFFFFFu : (1u << c.width) - 1;
      EXPECT_EQ(m->outputs() & mask, c.after);
      EXPECT_EQ(m->outputs() & ~mask, c.before & ~mask) << "bytes above the port were rewritten";
    }
  }
}

// Input byte n sits in register n + 1, so 0xD4 comes from register 1 and 0xA1 from register 4.
// Offset 0 must not show up in the list, because it holds the module ID.
TEST_F(DioTest, InputsAreReadFromOffsetOneUpward) {
  auto* m = plug(0x62, 32, false);
  m->set_inputs(0xA1B2C3D4);
  EXPECT_EQ(DI_8(kSlot), 0xD4u);
  EXPECT_EQ(DI_16(kSlot), 0xC3D4u);
  EXPECT_EQ(DI_32(kSlot), 0xA1B2C3D4u);
  EXPECT_EQ(DIO_DI_8(kSlot), 0xD4u);
  EXPECT_EQ(DIO_DI_16(kSlot), 0xC3D4u);
  EXPECT_EQ(offsets_of(SLOT_IOC_READ_BYTE), (std::vector<uint32_t>{1, 1, 2, 1, 2, 3, 4, 1, 1, 2}));
}

TEST_F(DioTest, InputBits) {
  auto* m = plug(0x62, 32, false);
  m->set_inputs(0x80020200);  // bits 9, 17 and 31
  EXPECT_EQ(DI_16_BW(kSlot, 9), 1) << "register 2 bit 1";
  EXPECT_EQ(DI_16_BW(kSlot, 8), 0);
  EXPECT_EQ(DI_16_BW(kSlot, 17), 0) << "beyond 16 bits";
  EXPECT_EQ(DI_32_BW(kSlot, 17), 1);
  EXPECT_EQ(DI_32_BW(kSlot, 31), 1);
  EXPECT_EQ(DI_32_BW(kSlot, 63), 1) << "63 wraps to 31";
  EXPECT_EQ(DI_8_BW(kSlot, 1), 0);
  // Only pin 1 is high now, so the 0 for bit 9 shows that a number past the port is not folded
  // back to 9 - 8 = 1.
  m->set_inputs(0x02);
  EXPECT_EQ(DI_8_BW(kSlot, 1), 1);
  EXPECT_EQ(DI_8_BW(kSlot, 9), 0) << "beyond 8 bits";
}

struct ReadDiCase {
  const char* name;
  uint8_t id;
  unsigned bits;
  bool inverted;  // the module's input stage
  uint32_t register_value;  // what the input registers hold
  uint32_t result;
};

// The inverted value has to be cut to the module's width: ~0x0F in 8 bits is 0xF0, not 0xFFFFFFF0,
// and ~0x1234 in 16 bits is 0xEDCB. Unlisted IDs and those above the table fall back to 32 bits as
// read.
constexpr ReadDiCase kReadDi[] = {
    {"0x12: 8 bits inverted", 0x12, 8, false, 0x0000000F, 0xF0},
    {"0x13: 8 bits as read", 0x13, 8, false, 0x0000000F, 0x0F},
    {"0x17: 16 bits inverted", 0x17, 16, false, 0x00001234, 0xEDCB},
    {"0x62: 16 bits as read", 0x62, 16, false, 0x00001234, 0x1234},
    {"0x2C: 32 bits inverted", 0x2C, 32, false, 0x12345678, 0xEDCBA987},
    {"0x1D: descriptor 0xD0 is 32 bits inverted", 0x1D, 32, false, 0x0000FFFF, 0xFFFF0000},
    {"0x05: unlisted row, 32 bits", 0x05, 32, false, 0x12345678, 0x12345678},
    {"0x67: last row, unlisted", 0x67, 32, false, 0xCAFEBABE, 0xCAFEBABE},
    {"0x70: above the table", 0x70, 32, false, 0xCAFEBABE, 0xCAFEBABE},
};

TEST_F(DioTest, ReadDiPicksWidthAndPolarityFromTheId) {
  for (const auto& c : kReadDi) {
    SCOPED_TRACE(c.name);
    world().reset();
    auto* m = plug(c.id, 32, c.inverted);
    m->set_inputs(c.register_value);
    EXPECT_EQ(ReadDI(kSlot), c.result);
  }
}

TEST_F(DioTest, ReadDiGivesPinLevelsOfAnInvertingModule) {
  // A module whose input stage inverts: ReadDI undoes it.
  auto* m = plug(0x12, 8, true);
  // Pin 3 alone is 0x08. The module presents the 8-bit complement 0xF7, which DI_8 passes on and
  // ReadDI turns back.
  m->set_input(3, true);
  EXPECT_EQ(DI_8(kSlot), 0xF7u);
  EXPECT_EQ(ReadDI(kSlot), 0x08u);
}

TEST_F(DioTest, UniversalConfigurationSequence) {
  auto u = std::make_shared<sim::UniversalDio>();
  world().slot(kSlot).insert(u);
  ASSERT_EQ(Open_SlotAll(), 0);
  world().clear_log();
  EXPECT_EQ(UDIO_WriteConfig_16(kSlot, 0x00FF), 0);
  // Registers 5 and 6 take the configuration itself, low byte first. Registers 0 and 1 get 0xFF00,
  // its complement, both before and after that, so the order of all six writes is checked.
  EXPECT_EQ(writes(), (Writes{{0, 0x00}, {1, 0xFF}, {5, 0xFF}, {6, 0x00}, {0, 0x00}, {1, 0xFF}}));
  EXPECT_EQ(u->config(), 0x00FF);
  EXPECT_EQ(UDIO_ReadConfig_16(kSlot), 0x00FF);
}

TEST_F(DioTest, UniversalInputsDoNotOverwriteTheConfiguration) {
  auto u = std::make_shared<sim::UniversalDio>();
  world().slot(kSlot).insert(u);
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(UDIO_WriteConfig_16(kSlot, 0x00FF), 0);  // channels 0-7 outputs
  u->set_inputs(0xAB00);
  ASSERT_EQ(UDIO_DO16(kSlot, 0x0042), 0);
  EXPECT_EQ(UDIO_DI16(kSlot), 0xAB42) << "outputs read their latch, inputs their pins";
  EXPECT_EQ(UDIO_ReadConfig_16(kSlot), 0x00FF);
}

TEST_F(DioTest, RefusedUniversalConfigurationIsNotReportedAsWritten) {
  world().slot(kSlot).insert(std::make_shared<sim::UniversalDio>());
  ASSERT_EQ(Open_SlotAll(), 0);
  ASSERT_EQ(UDIO_WriteConfig_16(kSlot, 0x00FF), 0);
  // Each pass refuses one write at a different step of the sequence. 0x0F0F is never accepted
  // whole, so the last good value has to be reported each time.
  for (uint32_t offset : {0u, 5u, 6u}) {
    SCOPED_TRACE(offset);
    world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, offset);
    EXPECT_EQ(UDIO_WriteConfig_16(kSlot, 0x0F0F), -1);
    EXPECT_EQ(UDIO_ReadConfig_16(kSlot), 0x00FF) << "the configuration the module holds";
  }
}

TEST_F(DioTest, UniversalConfigurationIsPerSlotAndChecksTheSlot) {
  for (int s : {1, 8}) world().slot(s).insert(std::make_shared<sim::UniversalDio>());
  ASSERT_EQ(Open_SlotAll(), 0);
  // Different values in two slots would expose a shared setting. Slot 0 is in range but was never
  // configured and reads 0, while slots out of range give -1, which no 16-bit value can equal.
  EXPECT_EQ(UDIO_WriteConfig_16(1, 0x1111), 0);
  EXPECT_EQ(UDIO_WriteConfig_16(8, 0x8888), 0);
  EXPECT_EQ(UDIO_ReadConfig_16(1), 0x1111);
  EXPECT_EQ(UDIO_ReadConfig_16(8), 0x8888);
  EXPECT_EQ(UDIO_ReadConfig_16(0), 0);
  world().clear_log();
  for (int s : {-1, 9, 10}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(UDIO_WriteConfig_16(s, 0xFFFF), -1);
    EXPECT_EQ(UDIO_ReadConfig_16(s), -1);
    EXPECT_EQ(UDIO_DI16(s), -1);
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(DioTest, FailedRequestsAreReportedNotHidden) {
  plug(0x1D, 32, true);
  // Without a count or offset the refusal lasts until clear_faults(), so it meets all three calls.
  // DO_16_BW fails at its write, after a read-back that worked.
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE);
  EXPECT_EQ(DO_8(kSlot, 1), -1);
  EXPECT_EQ(DO_32(kSlot, 1), -1);
  EXPECT_EQ(DO_16_BW(kSlot, 1, 1), -1);
  world().slot(kSlot).clear_faults();
  world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE);
  EXPECT_EQ(DI_32(kSlot), 0u);
}

// One refused byte among several: the low byte's failure is not hidden by
// the later successes, and a bit write never rewrites the port from a
// read-back the driver refused.
TEST_F(DioTest, PartialFailuresOfMultiByteAccessesAreReported) {
  auto* m = plug(0x1D, 32, true);
  ASSERT_EQ(DO_32(kSlot, 0xA5A5A5A5), 0);

  // Register 0 refuses once and register 1 still takes its byte, so a call that returned only its
  // last status would report success.
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 0);
  EXPECT_EQ(DO_16(kSlot, 0x1234), -1) << "register 0 refused";
  world().slot(kSlot).fail_requests(SLOT_IOC_WRITE_BYTE, 1, 2);
  EXPECT_EQ(DO_32(kSlot, 0x12345678), -1) << "register 2 refused";
  world().slot(kSlot).clear_faults();

  // The partly accepted writes above left a mixture in the latches, and the checks below need the
  // uniform pattern back.
  ASSERT_EQ(DO_32(kSlot, 0xA5A5A5A5), 0);
  const struct {
    const char* name;
    std::function<int()> call;
  } bit_writes[] = {
      {"DO_16_BW", [] { return DO_16_BW(kSlot, 0, 0); }},
      {"DO_32_BW", [] { return DO_32_BW(kSlot, 0, 0); }},
      {"DIO_DO_16_BW", [] { return DIO_DO_16_BW(kSlot, 0, 0); }},
  };
  for (const auto& c : bit_writes) {
    SCOPED_TRACE(c.name);
    // Bit 0 lies in byte 0, but byte 1 is the one refused. Taking that byte as 0 would write
    // 0x00A4 to a 16-bit port and switch off outputs 8, 10, 13 and 15.
    world().slot(kSlot).fail_requests(SLOT_IOC_READ_BACK_BYTE, 1, 1);
    world().clear_log();
    EXPECT_EQ(c.call(), -1);
    EXPECT_TRUE(writes().empty()) << "outputs rewritten from a failed read-back";
    EXPECT_EQ(m->outputs(), 0xA5A5A5A5u);
  }
}

TEST_F(DioTest, ReadDiOfARefusedInputReadIsZeroNotItsComplement) {
  for (uint8_t id : {0x12, 0x17, 0x1D}) {  // inverting, 8, 16 and 32 bits
    SCOPED_TRACE(id);
    world().reset();
    plug(id, 32, true);
    // Register 1 is read at all three widths. Complementing the 0 of a failed read would report
    // 0xFF, 0xFFFF or 0xFFFFFFFF, as if all inputs were on.
    world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 1);
    EXPECT_EQ(ReadDI(kSlot), 0u);
    // No pin is set, so the registers of this inverting module hold ones; falling back to 32 bits
    // as read would return them as 0xFFFFFFFF.
    world().slot(kSlot).fail_requests(SLOT_IOC_READ_BYTE, 1, 0);
    EXPECT_EQ(ReadDI(kSlot), 0u) << "ID unread: the raw inputs are no answer";
  }
}

TEST_F(DioTest, UnopenedSlotReadsZeroAndWritesFail) {
  EXPECT_EQ(DO_16(3, 0xFFFF), -1);
  EXPECT_EQ(DI_16(3), 0u);
  EXPECT_EQ(DO_32_RB(3), 0u);
  EXPECT_EQ(ReadDI(3), 0u) << "no ID: 32 bits, not inverted";
}

}  // namespace
}  // namespace ctlio::test
