// SPI NOR flash and MRAM behind spidev.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <numeric>
#include <vector>

#include "ctlio.h"
#include "sim/models/spi_memory.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

constexpr const char* kNode = "/dev/spidev0.0";

class SpiMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::world().reset();
    install({});
  }
  // Puts a memory model behind the node and opens it through the simulated world. A test that
  // wants another configuration resets the world first and then calls this again.
  void install(sim::SpiMemory::Config c) {
    mem = sim::SpiMemory::install(kNode, c);
    fd = sim::world().open(kNode, O_RDWR);
    ASSERT_GT(fd, 0);
  }
  std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // The i * 7 part repeats every 256 bytes, and i / 256 shifts each block: byte 0 is 0 and byte
    // 256 is 1793 modulo 256 = 1. Chunks 16384 bytes apart differ by 64, so a chunk put at the
    // wrong address is noticed.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
  }
  std::shared_ptr<sim::SpiMemory> mem;
  int fd = -1;
};

TEST_F(SpiMemoryTest, InitSetsTheNodeAndWakesTheDevice) {
  // Put to sleep first, so that the check after spinor_init proves a real wake-up.
  ASSERT_EQ(spinor_sleep(fd), 1);
  EXPECT_TRUE(mem->asleep());
  // Drops the sleep command, leaving just the messages of spinor_init to be counted.
  mem->messages.clear();
  EXPECT_EQ(spinor_init(fd, 3, 8, 2000000), 2);
  EXPECT_EQ(mem->mode, 3);
  EXPECT_EQ(mem->max_speed_hz, 2000000u);
  EXPECT_FALSE(mem->asleep());
  ASSERT_EQ(mem->messages.size(), 3u);
  // The order matters: 0xAB wakes the chip, which may ignore other commands while asleep, then
  // 0x06 enables writing and 0x05 reads the status to confirm it.
  EXPECT_EQ(mem->messages[0].mosi, (std::vector<uint8_t>{0xAB}));
  EXPECT_EQ(mem->messages[1].mosi, (std::vector<uint8_t>{0x06}));
  EXPECT_EQ(mem->messages[2].mosi.at(0), 0x05);
  EXPECT_EQ(mem->status() & 0x02, 0x02);
}

TEST_F(SpiMemoryTest, StatusIsTheByteAfterTheCommand) {
  // A value the status register does not hold here, so the 0x00 below must come from the device.
  uint8_t status = 0xEE;
  ASSERT_GE(spinor_rdsr(fd, &status), 0);
  EXPECT_EQ(status, 0x00);
  ASSERT_EQ(spinor_wren(fd), 1);
  ASSERT_GE(spinor_rdsr(fd, &status), 0);
  EXPECT_EQ(status, 0x02);
  ASSERT_EQ(spinor_wrsr(fd, 0x1C), 2);
  ASSERT_GE(spinor_rdsr(fd, &status), 0);
  // The written 0x1C plus the write enable bit 0x02, which this device keeps set after the write.
  EXPECT_EQ(status, 0x1E);
  EXPECT_EQ(spinor_rdsr(fd, nullptr), -1);
}

TEST_F(SpiMemoryTest, FailedSettingIsAnErrorNotAnAbort) {
  struct Case {
    unsigned long request;
    const char* text;
  };
  const Case cases[] = {
      {SPI_IOC_WR_MODE, "can't set spi mode"},
      {SPI_IOC_RD_MODE, "can't get spi mode"},
      {SPI_IOC_WR_BITS_PER_WORD, "can't set bits per word"},
      {SPI_IOC_RD_BITS_PER_WORD, "can't get bits per word"},
      {SPI_IOC_WR_MAX_SPEED_HZ, "can't set max speed hz"},
      {SPI_IOC_RD_MAX_SPEED_HZ, "can't get max speed hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One request fails per round, so the settings before it succeed and the message names the
    // exact step that broke.
    mem->fail_request = c.request;
    mem->messages.clear();
    CaptureStderr();
    EXPECT_EQ(spinor_init(fd, 0, 8, 1000000), -1);
    EXPECT_EQ(GetCapturedStderr(), std::string(c.text) + ": Input/output error\n");
    // The settings come before any transfer, so a failed one must leave the bus untouched.
    EXPECT_TRUE(mem->messages.empty());
  }
}

TEST_F(SpiMemoryTest, LongReadGoesIn16KChunksAndReportsItsTotal) {
  auto data = pattern(40000);
  std::copy(data.begin(), data.end(), mem->memory().begin() + 0x100);
  std::vector<uint8_t> back(40000, 0);
  EXPECT_EQ(spinor_read(fd, 0x100, back.data(), 40000), 40000);
  EXPECT_EQ(back, data);
  ASSERT_EQ(mem->messages.size(), 3u);
  // 40000 = 16384 + 16384 + 7232. Each start lies 0x4000 after the one before, which means every
  // chunk carries its own command and address.
  const uint32_t sizes[] = {16384, 16384, 7232};
  const uint32_t starts[] = {0x100, 0x4100, 0x8100};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& m = mem->messages[i];
    ASSERT_EQ(m.transfers.size(), 2u);
    // The opcode and a three-byte address, most significant byte first; the data follows as a
    // second transfer of the same message.
    EXPECT_EQ(m.transfers[0].len, 4u);
    EXPECT_EQ(m.transfers[1].len, sizes[i]);
    EXPECT_EQ(m.mosi[0], 0x03);
    EXPECT_EQ(uint32_t(m.mosi[1] << 16 | m.mosi[2] << 8 | m.mosi[3]), starts[i]);
  }
}

TEST_F(SpiMemoryTest, WriteRoundTripWithoutAnEmptyLastChunk) {
  // Exactly two full chunks, the case where a loop could add a third one of length 0.
  auto data = pattern(32768);
  ASSERT_EQ(spinor_wren(fd), 1);
  mem->messages.clear();
  EXPECT_EQ(spinor_write(fd, 0x1000, data.data(), 32768, 0), 32768);
  ASSERT_EQ(mem->messages.size(), 2u);
  for (const auto& m : mem->messages) {
    EXPECT_EQ(m.mosi[0], 0x02);
    ASSERT_EQ(m.transfers.size(), 2u);
    EXPECT_EQ(m.transfers[1].len, 16384u);
    EXPECT_EQ(m.transfers[1].delay_usecs, 5);
  }
  std::vector<uint8_t> back(32768, 0);
  EXPECT_EQ(mram_spinor_read(fd, 0x1000, back.data(), 32768), 32768);
  EXPECT_EQ(back, data);
  EXPECT_EQ(mram_spinor_write(fd, 0x10, data.data(), 3), 3);
  EXPECT_EQ(spinor_write(fd, 0, data.data(), 0, 0), 0);
}

TEST_F(SpiMemoryTest, NorNeedsWriteEnableForEveryProgram) {
  sim::world().reset();
  install({.size = 4096, .nor = true, .page = 256, .program_time = std::chrono::microseconds(700)});
  uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
  // The result counts bytes sent, not bytes programmed: it is 4 even though the chip ignores the
  // data.
  EXPECT_EQ(mram_spinor_write(fd, 0x10, data, 4), 4);
  EXPECT_EQ(mem->memory()[0x10], 0xFF);  // no write enable: nothing programmed
  ASSERT_EQ(spinor_wren(fd), 1);
  EXPECT_EQ(mram_spinor_write(fd, 0x10, data, 4), 4);
  EXPECT_EQ(mem->memory()[0x13], 0x78);
  uint8_t status = 0;
  ASSERT_GE(spinor_rdsr(fd, &status), 0);
  // Bit 0 is busy and bit 1 is write enable. The status has to be read before the 700 microsecond
  // program time is over, and the cleared enable bit means the next program needs its own
  // spinor_wren.
  EXPECT_EQ(status & 0x03, 0x01);  // busy programming, write enable dropped
}

TEST_F(SpiMemoryTest, BadArgumentsSendNothing) {
  uint8_t buf[32] = {};
  CaptureStderr();
  // 0xFFFFF0 + 32 = 0x1000010, past the end of the 24-bit address range at 0x1000000; the write
  // below starts right at that end.
  EXPECT_EQ(spinor_read(fd, 0xFFFFF0, buf, 32), -1);
  EXPECT_EQ(spinor_write(fd, 0x1000000, buf, 1, 0), -1);
  EXPECT_EQ(mram_spinor_read(fd, 0, nullptr, 4), -1);
  EXPECT_EQ(spinor_cmd(0, 0x06), -1);
  EXPECT_EQ(spinor_init(-1, 0, 8, 1000), -1);
  GetCapturedStderr();
  EXPECT_TRUE(mem->messages.empty());
  // 0xFFFFE0 + 32 = 0x1000000, so the last byte read is at 0xFFFFFF.
  EXPECT_EQ(spinor_read(fd, 0xFFFFE0, buf, 32), 32);  // up to the last address is fine
}

TEST_F(SpiMemoryTest, FailedTransferIsReported) {
  // Closing the descriptor makes the transfer itself fail, while the arguments still pass the
  // checks.
  sim::world().close(fd);
  CaptureStderr();
  uint8_t buf[4] = {};
  EXPECT_LT(spinor_read(fd, 0, buf, 4), 0);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // system's error text open.
  EXPECT_EQ(GetCapturedStderr().rfind("SPI_IOC_MESSAGE: ", 0), 0u);
}

TEST(Delay, SleepsOnTheHardwareClock) {
  sim::world().reset();
  auto before = sim::world().clock().now();
  delay1us(5);
  // Exact equality works because the simulated clock moves by the requested time alone. The start
  // time is kept, so the second check sees the sum 5 + 1500.
  EXPECT_EQ(sim::world().clock().now() - before, std::chrono::microseconds(5));
  delay1us(1500);
  EXPECT_EQ(sim::world().clock().now() - before, std::chrono::microseconds(1505));
}

}  // namespace
