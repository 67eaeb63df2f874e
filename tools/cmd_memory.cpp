// tools/cmd_memory.cpp: ctlio eeprom (the backplane EEPROM) and ctlio sn.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

constexpr int kEepromEnd = 0x10000;  // 16-bit addresses

// The EEPROM and the driver's serial number are reached through slot 0; the caller closes it again
// after a success.
bool open_backplane() {
  if (Open_Slot(0) == 0) return true;
  errf("cannot open /dev/slot0\n");
  return false;
}

// Sixteen bytes a line, each line led by its address.
int dump(int address, int length) {
  for (int i = 0; i < length; ++i) {
    // A negative result is a failure, so the value is kept as an int and not as a byte.
    int v = Read_EEP(0, static_cast<uint16_t>(address + i));
    if (v < 0) {
      // Ends a half-printed line before the error message.
      if (i % 16 != 0) outf("\n");
      errf("EEPROM read at 0x%04X failed\n", address + i);
      return 1;
    }
    // With address 0x20 and length 20, one line starts at 0x0020 with 16 bytes and the next at
    // 0x0030 with 4.
    if (i % 16 == 0) outf("%s0x%04X:", i ? "\n" : "", address + i);
    outf(" %02X", v);
  }
  outf("\n");
  return 0;
}

int cmd_eeprom_read(int address, int length) {
  // The sum is an int and does not wrap: one byte from 0xFFFF gives 0x10000 and passes, two are
  // refused. The 16-bit casts in dump therefore lose nothing.
  if (address + length > kEepromEnd) {
    errf("0x%X bytes from 0x%X run past the EEPROM\n", length, address);
    return 2;
  }
  if (!open_backplane()) return 1;
  int rc = dump(address, length);
  Close_Slot(0);
  return rc;
}

int cmd_eeprom_write(int address, const std::vector<int>& values) {
  int length = static_cast<int>(values.size());
  if (address + length > kEepromEnd) {
    errf("%d bytes from 0x%X run past the EEPROM\n", length, address);
    return 2;
  }
  if (!open_backplane()) return 1;
  // Carries the first failure through the steps below: it skips the remaining writes and the dump,
  // but not the write disable or the closing of the slot.
  int rc = 0;
  if (Enable_EEP() != 0) {
    errf("the EEPROM refused the write enable\n");
    rc = 1;
  }
  for (int i = 0; rc == 0 && i < length; ++i) {
    // Bytes written before a failure stay written.
    if (Write_EEP(0, static_cast<uint16_t>(address + i), static_cast<uint8_t>(values[i])) != 0) {
      errf("EEPROM write at 0x%04X failed\n", address + i);
      rc = 1;
    }
  }
  Disable_EEP();
  if (rc == 0) rc = dump(address, length);  // what the EEPROM now holds
  Close_Slot(0);
  return rc;
}

// Boards 1 to 4 need slot 0 open around the read, board 5 does not; other numbers end with status
// 1.
int cmd_sn() {
  uint32_t board = GetPlatform();
  bool driver = board >= 1 && board <= 4;
  if (driver && !open_backplane()) return 1;
  std::array<uint8_t, 8> sn{};
  int rc = Read_SN(sn.data());
  if (driver) Close_Slot(0);
  bool failed;
  if (board == 5) failed = rc != 0;
  else if (driver) failed = rc == -1 && sn == std::array<uint8_t, 8>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  else return 1;  // Read_SN has said that the board has none
  if (failed) {
    errf("the serial number could not be read\n");
    return 1;
  }
  outf("serial number");
  for (uint8_t b : sn) outf(" %02X", b);
  outf("\n");
  return 0;
}

}  // namespace

void add_memory_commands(CLI::App& app, CommandActions& actions) {
  auto* eeprom = app.add_subcommand("eeprom", "Read or write the backplane EEPROM");
  eeprom->require_subcommand(1);
  // Shared by read and write, which works because require_subcommand(1) admits one of them per
  // run. Static, as the actions run later.
  static int address = 0, length = 1;
  static std::vector<int> values;

  auto* read = eeprom->add_subcommand("read", "Show bytes of the backplane EEPROM");
  read->add_option("ADDRESS", address, "First address (0 to 0xFFFF)")->required()->check(CLI::Range(0, 0xFFFF));
  read->add_option("LENGTH", length, "Number of bytes (default 1)")->check(CLI::Range(1, kEepromEnd));

  auto* write = eeprom->add_subcommand("write", "Write bytes to the backplane EEPROM and show them");
  write->add_option("ADDRESS", address, "First address (0 to 0xFFFF)")->required()->check(CLI::Range(0, 0xFFFF));
  write->add_option("VALUES", values, "Bytes to write (0 to 0xFF each)")->required()->check(CLI::Range(0, 0xFF));

  auto* sn = app.add_subcommand("sn", "Show the board's serial number");

  // One action per subcommand; each returns -1 when its own was not given.
  actions.push_back([=] { return read->parsed() ? cmd_eeprom_read(address, length) : -1; });
  actions.push_back([=] { return write->parsed() ? cmd_eeprom_write(address, values) : -1; });
  actions.push_back([=] { return sn->parsed() ? cmd_sn() : -1; });
}
