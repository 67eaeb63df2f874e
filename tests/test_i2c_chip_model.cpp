// The 24-series chip model itself, driven by a plain bus master: later
// module models rely on its page roll-over, addressing and busy time.
#include <gtest/gtest.h>

#include <vector>

#include "sim/models/i2c_adapter.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;

namespace {

class ChipModelTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
};

TEST_F(ChipModelTest, WritesRollOverInsideTheirPage) {
  auto chip = std::make_shared<sim::I2cEepromChip>(sim::I2cEepromChip::Config{2048, 16, 1, 0, std::chrono::milliseconds(5)});
  sim::I2cBus bus;
  bus.attach(chip);
  std::vector<uint8_t> frame = {0x08};  // address 0x308 in block 3
  for (int i = 0; i < 12; ++i) frame.push_back(static_cast<uint8_t>(0x80 + i));
  ASSERT_TRUE(bus.write(0x53, frame));
  const auto& m = chip->memory();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m[0x308 + i], 0x80 + i) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m[0x300 + i], 0x88 + i) << i;  // wrapped to the page start
  EXPECT_EQ(m[0x310], 0xFF);
  EXPECT_EQ(chip->write_lengths(), (std::vector<size_t>{12}));
}

TEST_F(ChipModelTest, BusyAfterAWriteThenSequentialReadAcrossTheArray) {
  auto chip = std::make_shared<sim::I2cEepromChip>(sim::I2cEepromChip::Config{256, 8, 1, 2, std::chrono::milliseconds(5)});
  sim::I2cBus bus;
  bus.attach(chip);
  EXPECT_FALSE(bus.write(0x50, std::vector<uint8_t>{0}));  // strapped as 0x52
  ASSERT_TRUE(bus.write(0x52, std::vector<uint8_t>{0xFE, 0x11}));
  uint8_t out[3] = {};
  EXPECT_FALSE(bus.write(0x52, std::vector<uint8_t>{0xFE}, out));  // busy: no acknowledge
  sim::world().clock().advance(std::chrono::milliseconds(5));
  chip->memory()[0xFF] = 0x22;
  chip->memory()[0x00] = 0x33;
  ASSERT_TRUE(bus.write(0x52, std::vector<uint8_t>{0xFE}, out));
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[1], 0x22);
  EXPECT_EQ(out[2], 0x33);  // reads run on past the end to address 0
}

TEST_F(ChipModelTest, TwoAddressBytesAndWriteProtect) {
  auto chip = std::make_shared<sim::I2cEepromChip>(sim::I2cEepromChip::Config{8192, 32, 2, 0, std::chrono::milliseconds(5)});
  sim::I2cBus bus;
  bus.attach(chip);
  chip->set_wp(true);
  ASSERT_TRUE(bus.write(0x50, std::vector<uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_EQ(chip->memory()[0x1234], 0xFF);
  sim::world().clock().advance(std::chrono::milliseconds(5));
  chip->set_wp(false);
  ASSERT_TRUE(bus.write(0x50, std::vector<uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_EQ(chip->memory()[0x1234], 0x56);
}

}  // namespace
