// The board's EEPROM behind i2c-dev, and its write-protect line.
#include <gtest/gtest.h>

#include <linux/i2c.h>
#include <string>

#include "ctlio.h"
#include "sim/models/i2c_adapter.h"
#include "sim/models/serial_rom.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

constexpr const char* kBus = "/dev/i2c-0";

// Each test begins with a reset simulated world, one adapter at kBus and two chips with different
// addressing: `small` holds 256 bytes and is driven with one address byte, `large` holds 8192 and
// is driven with two. Both need 5 ms for a write cycle, the same 5 that the tests pass to
// eeprom_open() unless a test wants that wait to be too short.
class BoardEepromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::world().reset();
    adapter = sim::I2cAdapter::install(kBus);
    small = std::make_shared<sim::I2cEepromChip>(sim::I2cEepromChip::Config{256, 8, 1, 0, std::chrono::milliseconds(5)});
    large = std::make_shared<sim::I2cEepromChip>(sim::I2cEepromChip::Config{8192, 32, 2, 1, std::chrono::milliseconds(5)});
    adapter->bus().attach(small);  // answers at 0x50
    adapter->bus().attach(large);  // answers at 0x51
  }
  std::shared_ptr<sim::I2cAdapter> adapter;
  std::shared_ptr<sim::I2cEepromChip> small, large;
};

TEST_F(BoardEepromTest, OneAddressByteRoundTrip) {
  EepromCtx e{};
  ASSERT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), 0);
  EXPECT_GT(e.fd, 0);
  EXPECT_STREQ(e.path, kBus);
  EXPECT_EQ(e.address, 0x50);
  EXPECT_EQ(eeprom_write_byte(&e, 0x20, 0xA5), 0);
  EXPECT_EQ(eeprom_write_byte(&e, 0x21, 0x5A), 0);  // the first write cycle was waited for
  EXPECT_EQ(small->memory()[0x20], 0xA5);
  EXPECT_EQ(eeprom_read_byte(&e, 0x20), 0xA5);
  // No address goes out here: the chip's own counter stepped to 0x21 after the read of 0x20, so
  // this read returns the 0x5A stored there.
  EXPECT_EQ(eeprom_read_current_byte(&e), 0x5A);
  EXPECT_GE(adapter->flushes, 2);

  const auto& t = adapter->transfers;
  ASSERT_GE(t.size(), 1u);
  EXPECT_EQ(t[0].size, uint32_t{I2C_SMBUS_BYTE_DATA});
  EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x20, 0xA5}));
  EXPECT_EQ(eeprom_close(&e), 0);
  EXPECT_EQ(adapter->open_nodes, 0);
}

TEST_F(BoardEepromTest, TwoAddressBytesSendTheLowByteBeforeTheValue) {
  EepromCtx e{};
  ASSERT_EQ(eeprom_open(kBus, 0x51, 2, 5, &e), 0);
  ASSERT_EQ(eeprom_write_byte(&e, 0x1234, 0x56), 0);
  ASSERT_FALSE(adapter->transfers.empty());
  const auto& w = adapter->transfers.back();
  // The high address byte goes out as the SMBus command, and the low one travels in the data word
  // with the value. A word is sent low byte first, so 0x5634 puts 0x34 on the bus before 0x56 and
  // the chip sees address 0x1234, then the value.
  EXPECT_EQ(w.size, uint32_t{I2C_SMBUS_WORD_DATA});
  EXPECT_EQ(w.command, 0x12);
  EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_EQ(large->memory()[0x1234], 0x56);
  EXPECT_EQ(eeprom_read_byte(&e, 0x1234), 0x56);
  EXPECT_EQ(small->write_cycles(), 0);
  eeprom_close(&e);
}

TEST_F(BoardEepromTest, WriteCycleTooShortIsReported) {
  EepromCtx e{};
  // A wait of 0 lets the first write return while the chip is still in its 5 ms cycle, so the
  // second finds it silent and the byte at 2 keeps its erased 0xFF.
  ASSERT_EQ(eeprom_open(kBus, 0x50, 1, 0, &e), 0);
  ASSERT_EQ(eeprom_write_byte(&e, 1, 1), 0);
  CaptureStderr();
  EXPECT_LT(eeprom_write_byte(&e, 2, 2), 0);  // still busy: no acknowledge
  EXPECT_EQ(GetCapturedStderr(), "Error i2c_write_2b: No such device or address\n");
  EXPECT_EQ(small->memory()[2], 0xFF);
  eeprom_close(&e);
}

TEST_F(BoardEepromTest, MissingCapabilityIsAnErrorNotAnExit) {
  struct Case {
    unsigned long bit;
    const char* name;
  };
  const Case cases[] = {
      {I2C_FUNC_SMBUS_READ_BYTE, "I2C_FUNC_SMBUS_READ_BYTE"},
      {I2C_FUNC_SMBUS_WRITE_BYTE, "I2C_FUNC_SMBUS_WRITE_BYTE"},
      {I2C_FUNC_SMBUS_READ_BYTE_DATA, "I2C_FUNC_SMBUS_READ_BYTE_DATA"},
      {I2C_FUNC_SMBUS_WRITE_BYTE_DATA, "I2C_FUNC_SMBUS_WRITE_BYTE_DATA"},
      {I2C_FUNC_SMBUS_READ_WORD_DATA, "I2C_FUNC_SMBUS_READ_WORD_DATA"},
      {I2C_FUNC_SMBUS_WRITE_WORD_DATA, "I2C_FUNC_SMBUS_WRITE_WORD_DATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the default set in each round takes away exactly one capability, so the
    // message can be tied to that bit.
    adapter->funcs = sim::I2cAdapter::kDefaultFuncs & ~c.bit;
    EepromCtx e{};
    CaptureStderr();
    EXPECT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), -1);
    EXPECT_EQ(GetCapturedStderr(),
              std::string("\nError: ") + c.name + " function is required. Program halted.\n\n");
    EXPECT_EQ(e.fd, -1);
    // The capabilities are asked through the open descriptor, so a refusal has to close it again
    // as well as set fd to -1.
    EXPECT_EQ(adapter->open_nodes, 0);
  }
}

TEST_F(BoardEepromTest, FailedOpenLeavesNothingOpen) {
  EepromCtx e{};
  adapter->fail_funcs = true;
  CaptureStderr();
  EXPECT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), -1);
  EXPECT_EQ(GetCapturedStderr(), "Error eeprom_open: Input/output error\n");
  adapter->fail_funcs = false;
  adapter->fail_select = true;
  CaptureStderr();
  EXPECT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), -1);
  EXPECT_EQ(GetCapturedStderr(), "Error eeprom_open: Device or resource busy\n");
  EXPECT_EQ(adapter->open_nodes, 0);
  CaptureStderr();
  EXPECT_EQ(eeprom_open("/dev/i2c-7", 0x50, 1, 5, &e), -1);
  EXPECT_EQ(GetCapturedStderr(), "Error eeprom_open: No such file or directory\n");
  CaptureStderr();
  EXPECT_EQ(eeprom_open(kBus, 0x80, 1, 5, &e), -1);
  GetCapturedStderr();
  EXPECT_EQ(e.fd, -1);
  EXPECT_EQ(eeprom_read_byte(&e, 0), -1);
}

TEST_F(BoardEepromTest, ClosedAndBadHandlesAreRefused) {
  EepromCtx e{};
  EXPECT_EQ(eeprom_close(&e), -1);  // a zeroed handle never closes descriptor 0
  EXPECT_EQ(eeprom_read_current_byte(&e), -1);
  EXPECT_EQ(eeprom_close(nullptr), -1);
  EXPECT_EQ(eeprom_read_byte(nullptr, 0), -1);
  ASSERT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), 0);
  EXPECT_EQ(eeprom_close(&e), 0);
  // A successful close wipes the handle, so that a second close or a late write is refused instead
  // of reaching a descriptor number the system may have given to another file.
  EXPECT_EQ(e.fd, -1);
  EXPECT_EQ(e.path, nullptr);
  EXPECT_EQ(e.address_type, 0);
  EXPECT_EQ(eeprom_close(&e), -1);
  EXPECT_EQ(eeprom_write_byte(&e, 0, 0), -1);
}

TEST_F(BoardEepromTest, AddressProblemsAreReported) {
  EepromCtx e{};
  ASSERT_EQ(eeprom_open(kBus, 0x57, 1, 5, &e), 0);  // nothing answers there
  CaptureStderr();
  // A read first sends the memory address, so the missing acknowledge is reported by the write
  // helper named in the message.
  EXPECT_LT(eeprom_read_byte(&e, 0), 0);
  EXPECT_EQ(GetCapturedStderr(), "Error i2c_write_1b: No such device or address\n");
  eeprom_close(&e);

  ASSERT_EQ(eeprom_open(kBus, 0x50, 1, 5, &e), 0);
  // An address cut to eight bits would turn 0x100 into 0 and overwrite the first byte; the
  // unchanged transfer count shows that the refusal comes before the bus.
  size_t before = adapter->transfers.size();
  CaptureStderr();
  EXPECT_EQ(eeprom_write_byte(&e, 0x100, 1), -1);  // one address byte holds 0 to 255
  GetCapturedStderr();
  EXPECT_EQ(adapter->transfers.size(), before);
  eeprom_close(&e);

  // Opening accepts 3 address bytes; the read and the write then refuse it one by one, hence the
  // same message twice in one capture.
  ASSERT_EQ(eeprom_open(kBus, 0x50, 3, 5, &e), 0);
  CaptureStderr();
  EXPECT_EQ(eeprom_read_byte(&e, 0), -1);
  EXPECT_EQ(eeprom_write_byte(&e, 0, 0), -1);
  EXPECT_EQ(GetCapturedStderr(), "ERR: unknown eeprom type\nERR: unknown eeprom type\n");
  eeprom_close(&e);
}

TEST_F(BoardEepromTest, WriteProtectLineOnTheR3600Boards) {
  for (int board : {3, 5}) {
    SCOPED_TRACE(board);
    sim::world().reset();
    sim::world().board().set_platform(board);
    auto rom = sim::SerialRom::install(sim::world().board());
    // Both calls return the port value after the change, or -1. Bit 0x20 is the protect line:
    // clear lets the chip be written, set protects it.
    int v = eeprom_disable_wp();
    ASSERT_GE(v, 0);
    EXPECT_EQ(v & 0x20, 0);
    EXPECT_EQ(v, rom->data_port());
    EXPECT_FALSE(rom->write_protected());
    v = eeprom_enable_wp();
    EXPECT_EQ(v & 0x20, 0x20);
    EXPECT_TRUE(rom->write_protected());
    EXPECT_EQ(rom->data_port() & 0x01, 0x01);  // the one-wire bit is left alone
  }
  sim::world().reset();
  sim::world().board().set_platform(5);
  sim::world().board().port_privilege_refused = true;
  EXPECT_EQ(eeprom_disable_wp(), -1);
  // These boards are turned away before port access is requested, so the privilege flag stays
  // false.
  for (int board : {1, 2, 4, 100}) {
    SCOPED_TRACE(board);
    sim::world().reset();
    sim::world().board().set_platform(board);
    EXPECT_EQ(eeprom_enable_wp(), -1);
    EXPECT_EQ(eeprom_disable_wp(), -1);
    EXPECT_FALSE(sim::world().board().port_privilege_granted);
  }
}

}  // namespace
