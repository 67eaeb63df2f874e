// The 24-series EEPROM on register 7 of a slot, bit-banged by the library.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ctlio.h"
#include "sim/models/eeprom_module.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;

namespace {

// Plugs a simulated EEPROM module into a slot and drives it through the library's EEP calls, then
// compares the return codes with what the chip model holds and what the module recorded on its
// lines. The fixture opens the slot and initialises the EEPROM before each of its tests. Waiting
// is measured on the simulator's own clock, so busy periods and timeouts can be checked exactly.
// The simulated world is shared by the whole process, so each setup starts by resetting it. The
// last test does its own setup and plugs the module through rack text instead.
constexpr int kSlot = 3;

class ModuleEepromTest : public ::testing::Test {
 protected:
  // The reset comes first because it would undo anything plugged in earlier. The slot must be open
  // before EEPInit, which returns -1 on a closed one. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    sim::world().reset();
    module = std::make_shared<sim::EepromModule>(0x2B);
    sim::world().slot(kSlot).insert(module);
    ASSERT_EQ(Open_Slot(kSlot), 0);
    ASSERT_EQ(EEPInit(kSlot), 0);
  }
  sim::I2cEepromChip& chip() { return module->chip(); }
  // Reaches the chip's memory directly, without bus traffic or a write cycle. A block is 256
  // bytes, so block 2, address 0x40 is byte 2 * 256 + 64 = 576. The arguments are not checked
  // here.
  uint8_t& cell(int block, int address) { return chip().memory()[block * 256 + address]; }
  std::chrono::microseconds now() { return sim::world().clock().now(); }

  // Shared with the slot, so the test can still inspect the module after the library calls. It
  // keeps pointing at this module even when a test plugs another one into the slot.
  std::shared_ptr<sim::EepromModule> module;
};

TEST_F(ModuleEepromTest, InitLeavesTheLinesIdle) {
  ASSERT_FALSE(sim::world().log().empty());
  // The newest request is the last one EEPInit made in SetUp, since nothing has used the bus
  // since.
  const sim::Request& r = sim::world().log().back();
  EXPECT_EQ(r.slot, kSlot);
  EXPECT_EQ(r.code, ctlio::SLOT_IOC_WRITE_BYTE);
  EXPECT_EQ(r.in.offset, 7u);
  EXPECT_EQ(r.in.data, 0x04u);
  // The OR is zero only if every one of these fields is zero.
  EXPECT_EQ(r.in.hi | r.in.lo | r.in.aux2 | r.in.aux3 | r.in.key | r.in.signo, 0u);
  ASSERT_FALSE(module->line_writes().empty());
  EXPECT_EQ(module->line_writes().back(), 0x04);  // SCL high, SDA released, write-control 0
  EXPECT_EQ(eepConfig[kSlot][0], 0);
  EXPECT_EQ(eepConfig[kSlot][1], 1);
  EXPECT_EQ(eepConfig[kSlot][2], 0);
  EXPECT_EQ(eepConfig[kSlot][3], 0);
  EXPECT_EQ(GetEEP(kSlot), 1);
  EXPECT_EQ(SetEEP(kSlot), 0);
}

TEST_F(ModuleEepromTest, ByteRoundTripWaitsForTheWriteCycle) {
  auto before = now();
  ASSERT_EQ(EEP_RandomWrite(kSlot, 2, 0x40, 0x5A), 0);
  EXPECT_EQ(cell(2, 0x40), 0x5A);
  EXPECT_EQ(chip().refused(), 0);
  // The chip is busy writing: the read polls until it answers again.
  EXPECT_EQ(EEP_RandomRead(kSlot, 2, 0x40), 0x5A);
  // A successful write returns while the chip is still busy, so the refusals are counted during
  // the following read. That wait must also cover the whole write time on the simulated clock.
  EXPECT_GT(chip().refused(), 0);
  EXPECT_GE(now() - before, chip().config().write_time);
  // The device's address counter moved past the byte read.
  cell(2, 0x41) = 0x77;
  // The call passes no address: the device supplies 0x41, one past the 0x40 just read.
  EXPECT_EQ(EEP_ReadNext(kSlot, 2), 0x77);
}

TEST_F(ModuleEepromTest, MultiWriteNeverWrapsInsideAPage) {
  std::vector<uint8_t> data(40);
  std::iota(data.begin(), data.end(), uint8_t{1});
  ASSERT_EQ(EEP_MultiWrite(kSlot, 5, 10, 40, data.data()), 0);
  // With 16-byte pages, a start at address 10 leaves 6 bytes in the first page (10 to 15), then
  // come two full pages (16 to 47) and 2 bytes at 48 and 49. A single long write would wrap and
  // overwrite the start of its page, which the 0xFF checks on both sides would show.
  EXPECT_EQ(chip().write_lengths(), (std::vector<size_t>{6, 16, 16, 2}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cell(5, i), 0xFF) << i;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(cell(5, 10 + i), data[i]) << i;
  EXPECT_EQ(cell(5, 50), 0xFF);

  std::vector<uint8_t> back(40, 0);
  ASSERT_EQ(EEP_MultiRead(kSlot, 5, 10, 40, back.data()), 0);
  EXPECT_EQ(back, data);
}

TEST_F(ModuleEepromTest, MultiReadToTheBlockEnd) {
  for (int i = 0; i < 16; ++i) cell(1, 0xF0 + i) = static_cast<uint8_t>(0xA0 + i);
  cell(2, 0) = 0x00;
  uint8_t buf[16] = {};
  // 0xF0 + 16 is exactly 0x100, the largest range allowed from this address.
  ASSERT_EQ(EEP_MultiRead(kSlot, 1, 0xF0, 16, buf), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], 0xA0 + i);
  size_t writes = module->line_writes().size();
  // A count of zero succeeds without moving a line, hence the unchanged number of line writes.
  EXPECT_EQ(EEP_MultiRead(kSlot, 1, 0xF0, 0, buf), 0);
  EXPECT_EQ(module->line_writes().size(), writes);
}

TEST_F(ModuleEepromTest, WordsAndLongsLowestByteFirst) {
  ASSERT_EQ(EEP_WriteWord(kSlot, 1, 0x10, 0xBEEF), 0);
  EXPECT_EQ(cell(1, 0x10), 0xEF);
  EXPECT_EQ(cell(1, 0x11), 0xBE);
  EXPECT_EQ(EEP_ReadWord(kSlot, 1, 0x10), 0xBEEF);
  EXPECT_EQ(module->line_writes().back() & 0x08, 0);  // write-control back to 0

  for (int i = 0; i < 4; ++i) cell(0, 0x20 + i) = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(EEP_ReadLong(kSlot, 0, 0x20), 0x04030201);
  ASSERT_EQ(EEP_WriteLong(kSlot, 0, 0x30, 0xFFFFFFFFu), 0);
  // The result is 64 bits wide, so a stored 0xFFFFFFFF stays positive and differs from -1.
  EXPECT_EQ(EEP_ReadLong(kSlot, 0, 0x30), int64_t{0xFFFFFFFF});  // not an error code
  // The last byte of the last block: 7 * 256 + 255 = 2047.
  EXPECT_EQ(EEP_WriteChar(kSlot, 7, 0xFF, 0x3C), 0);
  EXPECT_EQ(EEP_ReadChar(kSlot, 7, 0xFF), 0x3C);
}

TEST_F(ModuleEepromTest, ValuesPastTheBlockEndWriteNothing) {
  // A word at 255 would need addresses 255 and 256, and a long at 253 would need 253 to 256. The
  // whole value is refused, so not even the bytes that fit are written.
  EXPECT_EQ(EEP_WriteWord(kSlot, 0, 255, 0x1234), -9);
  EXPECT_EQ(EEP_WriteLong(kSlot, 0, 253, 0x12345678), -9);
  EXPECT_EQ(chip().write_cycles(), 0);
  EXPECT_EQ(cell(0, 255), 0xFF);
  EXPECT_EQ(EEP_ReadWord(kSlot, 0, 255), -9);
  EXPECT_EQ(EEP_ReadLong(kSlot, 0, 254), -9);
}

TEST_F(ModuleEepromTest, ArgumentsAreCheckedBeforeTheBus) {
  uint8_t buf[4] = {};
  struct Case {
    const char* name;
    int result, expected;
  };
  // Must be taken before the table below, because its calls run while the array is being
  // initialised, not in the loop.
  size_t writes = module->line_writes().size();
  // Bad blocks give -10, bad addresses or ranges -9, bad buffers or counts -11 and bad slots -1.
  // From address 250 only 6 bytes fit, so 7 is the smallest count that fails.
  const Case cases[] = {
      {"block 8", EEP_RandomRead(kSlot, 8, 0), -10},
      {"block -1", EEP_RandomWrite(kSlot, -1, 0, 1), -10},
      {"address 256", EEP_RandomWrite(kSlot, 0, 256, 1), -9},
      {"address -1", EEP_RandomRead(kSlot, 0, -1), -9},
      {"read next block 9", EEP_ReadNext(kSlot, 9), -10},
      {"past the block", EEP_MultiRead(kSlot, 0, 250, 7, buf), -9},
      {"write past the block", EEP_MultiWrite(kSlot, 0, 250, 7, buf), -9},
      {"null buffer", EEP_MultiRead(kSlot, 0, 0, 4, nullptr), -11},
      {"negative count", EEP_MultiWrite(kSlot, 0, 0, -1, buf), -11},
      {"slot 9", EEP_RandomRead(9, 0, 0), -1},
      {"slot -1", EEPInit(-1), -1},
      {"slot 12", SetEEP(12), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(module->line_writes().size(), writes);
}

TEST_F(ModuleEepromTest, AbsentDeviceGivesUpAndReportsIt) {
  module->set_chip_present(false);
  auto before = now();
  EXPECT_EQ(EEP_RandomRead(kSlot, 0, 0), -2);
  EXPECT_EQ(EEP_RandomWrite(kSlot, 0, 0, 1), -2);
  EXPECT_EQ(EEP_ReadNext(kSlot, 0), -2);
  EXPECT_EQ(EEP_WriteProtect(kSlot), -2);
  EXPECT_EQ(EEP_ReadLong(kSlot, 0, 0), -2);
  // Bounds the simulated time of all five failed calls together, so no single one may poll for
  // long.
  EXPECT_LT(now() - before, std::chrono::seconds(2));
}

TEST_F(ModuleEepromTest, MissingAcknowledgeDoesNotSpoilTheNextOperation) {
  cell(0, 0x08) = 0x42;
  module->set_chip_present(false);
  EXPECT_EQ(EEP_RandomRead(kSlot, 0, 0x08), -2);
  module->set_chip_present(true);
  // The failed read must leave the bus ready for a new start, without another EEPInit.
  EXPECT_EQ(EEP_RandomRead(kSlot, 0, 0x08), 0x42);
  EXPECT_EQ(EEP_RandomWrite(kSlot, 0, 0x09, 0x43), 0);
  EXPECT_EQ(cell(0, 0x09), 0x43);
}

TEST_F(ModuleEepromTest, ChipStillBusyAtTheDeadlineIsAFailure) {
  auto slow = std::make_shared<sim::EepromModule>(
      0x2B, sim::I2cEepromChip::Config{2048, 16, 1, 0, std::chrono::seconds(5)});
  sim::world().slot(kSlot).insert(slow);
  // The chip accepts the byte and only then becomes busy, so this write succeeds and the failure
  // shows up in the next call.
  ASSERT_EQ(EEP_RandomWrite(kSlot, 0, 0, 1), 0);
  // Polling ends before the five-second write cycle does, giving the same -2 as an absent chip.
  EXPECT_EQ(EEP_RandomRead(kSlot, 0, 0), -2);
  EXPECT_EQ(EEP_WriteProtect(kSlot), -2);
}

TEST_F(ModuleEepromTest, UnopenedSlotFails) {
  ASSERT_EQ(Close_Slot(kSlot), 0);
  // The module is still plugged in; closing the slot alone causes the -1.
  EXPECT_EQ(EEPInit(kSlot), -1);
  EXPECT_EQ(EEP_RandomRead(kSlot, 0, 0), -1);
  EXPECT_EQ(EEP_RandomWrite(kSlot, 0, 0, 1), -1);
  EXPECT_EQ(GetEEP(kSlot), -1);
}

}  // namespace

namespace {

TEST(EepromModuleCatalog, RackFilesCanPlugIt) {
  sim::world().reset();
  EXPECT_EQ(sim::world().load_rack_text("slot 2 eeprom24\n"), "");
  auto* m = sim::world().slot(2).model<sim::EepromModule>();
  ASSERT_NE(m, nullptr);
  // 0x123 is block 1, address 0x23, the cell read back below.
  m->chip().memory()[0x123] = 0x9D;
  ASSERT_EQ(Open_Slot(2), 0);
  ASSERT_EQ(EEPInit(2), 0);
  EXPECT_EQ(EEP_ReadChar(2, 1, 0x23), 0x9D);
}

}  // namespace
