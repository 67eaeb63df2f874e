// The board's serial number: from the slot driver, or from the one-wire ROM.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ctlio.h"
#include "sim/backplane.h"
#include "sim/models/serial_rom.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using Bytes = std::array<uint8_t, 8>;

namespace {

constexpr Bytes kFailed = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

class SerialNumberTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
  // Selects the board whose serial number comes from the ROM. The reset in SetUp, or in the test's
  // own loop, has to come before it.
  std::shared_ptr<sim::SerialRom> rom_board() {
    sim::world().board().set_platform(5);
    return sim::SerialRom::install(sim::world().board());
  }
};

TEST_F(SerialNumberTest, SlotDriverBoards) {
  for (int board : {1, 2, 3, 4}) {
    SCOPED_TRACE(board);
    sim::world().reset();
    sim::world().board().set_platform(board);
    // The driver answers hi = 0x01020304, lo = 0x05060708.
    sim::world().slot(0).model<sim::Backplane>()->serial_number = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Open_Slot(0), 0);
    // Opening the slot comes before the log is cleared, so the log checked below holds the
    // requests of Read_SN alone.
    sim::world().clear_log();
    Bytes sn{};
    // Success on these boards returns the low word of the number, not 0, while the buffer gets all
    // eight bytes, high word first.
    EXPECT_EQ(Read_SN(sn.data()), 0x05060708);
    EXPECT_EQ(sn, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(sim::world().log().size(), 1u);
    const auto& r = sim::world().log()[0];
    EXPECT_EQ(r.slot, 0);
    EXPECT_EQ(r.code, ctlio::SLOT_IOC_READ_SN);
    // The request goes out with every field zero.
    const ctlio::slot_io_arg zero{};
    EXPECT_EQ(std::memcmp(&r.in, &zero, sizeof zero), 0);
  }
}

TEST_F(SerialNumberTest, DriverFailureIsNotASerialNumber) {
  Bytes sn{};
  EXPECT_EQ(Read_SN(sn.data()), -1);  // slot 0 not open
  EXPECT_EQ(sn, kFailed);
  // A null buffer gives the same -1, and nothing is written through it.
  EXPECT_EQ(Read_SN(nullptr), -1);
}

TEST_F(SerialNumberTest, UnknownBoardSaysSo) {
  sim::world().board().set_platform(100);
  ASSERT_EQ(Open_Slot(0), 0);
  sim::world().clear_log();
  Bytes sn{};
  testing::internal::CaptureStdout();
  int n = Read_SN(sn.data());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "API Read_SN() not support currently Tessaron\n");
  // The result is the count of characters printed, so a positive value here does not mean that a
  // number was read.
  EXPECT_EQ(n, static_cast<int>(out.size()));
  EXPECT_TRUE(sim::world().log().empty());
}

TEST_F(SerialNumberTest, RomCodeOnTheR3600Board) {
  auto rom = rom_board();
  rom->set_code(0x09, 0x00001234ABCDull);
  Bytes sn{};
  EXPECT_EQ(Read_SN(sn.data()), 0);
  EXPECT_EQ(sn, rom->code);
  EXPECT_EQ(sn[0], 0x09);
  EXPECT_EQ(rom->resets(), 1);
  // 0x33 is the one-wire Read ROM command, which takes no address and so suits a line with a
  // single device.
  EXPECT_EQ(rom->commands(), (std::vector<uint8_t>{0x33}));
  EXPECT_EQ(rom->dir_port() & 0x01, 0);      // the line is released at the end
  EXPECT_EQ(rom->data_port() & 0x20, 0x20);  // other bits kept as they were
  EXPECT_TRUE(sim::world().log().empty());
}

TEST_F(SerialNumberTest, ValidCodeSummingToZeroIsAccepted) {
  auto rom = rom_board();
  uint64_t serial = 1;
  for (;; ++serial) {
    rom->set_code(0x09, serial);
    unsigned sum = 0;
    for (uint8_t b : rom->code) sum += b;
    // Looks for a serial whose eight bytes add up to a multiple of 256. A test for an all-zero
    // code that adds the bytes in a uint8_t would see 0 here and refuse a valid code.
    if (sum % 256 == 0) break;
  }
  Bytes sn{};
  EXPECT_EQ(kv1095_Read_SN(sn.data()), 0);
  EXPECT_EQ(sn, rom->code);
}

TEST_F(SerialNumberTest, RejectedCodesFillTheBuffer) {
  struct Case {
    const char* name;
    void (*arrange)(sim::SerialRom&);
  };
  // The all-zero code needs a check of its own: the one-wire CRC of seven zero bytes is 0, so its
  // CRC byte matches.
  const Case cases[] = {
      {"bad CRC", [](sim::SerialRom& r) { r.corrupt_crc(); }},
      {"all zero", [](sim::SerialRom& r) { r.code = {}; }},
      {"no device", [](sim::SerialRom& r) { r.set_present(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::world().reset();
    auto rom = rom_board();
    c.arrange(*rom);
    Bytes sn{};
    EXPECT_EQ(Read_SN(sn.data()), -1);
    EXPECT_EQ(sn, kFailed);
  }
}

TEST_F(SerialNumberTest, LineStuckLowFailsWithinItsDeadline) {
  auto rom = rom_board();
  rom->stick_low(true);
  Bytes sn{};
  // The pattern shows that this failure leaves the buffer as it was, unlike a rejected code, which
  // fills it with 0xAA.
  sn.fill(0x11);
  auto before = sim::world().clock().now();
  EXPECT_EQ(kv1095_Read_SN(sn.data()), -1);
  EXPECT_LT(sim::world().clock().now() - before, std::chrono::milliseconds(50));
  EXPECT_EQ(sn, (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
  // The failure comes before any command byte is sent.
  EXPECT_TRUE(rom->commands().empty());
}

TEST_F(SerialNumberTest, PortsNeedPrivilegeAndTheRightBoard) {
  auto rom = rom_board();
  sim::world().board().port_privilege_refused = true;
  Bytes sn{};
  EXPECT_EQ(kv1095_Read_SN(sn.data()), -1);
  // Without the port privilege the line is not touched, not even for a reset pulse.
  EXPECT_EQ(rom->resets(), 0);

  sim::world().reset();
  sim::world().board().set_platform(2);
  auto other = sim::SerialRom::install(sim::world().board());
  EXPECT_EQ(kv1095_Read_SN(sn.data()), -1);
  EXPECT_EQ(other->resets(), 0);
  // On another board the direct call gives up before it asks for the port privilege.
  EXPECT_FALSE(sim::world().board().port_privilege_granted);
}

}  // namespace
