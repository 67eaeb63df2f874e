// slot/board/board_eeprom.cpp: the board's EEPROM on a Linux I2C bus (i2c-dev),
// reached with SMBus transfers, and its write-protect line on the R3600
// boards' I/O ports.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "ctlio/memory.h"
#include "ctlio/slot.h"
#include "platform/platform.h"
#include "slot/board/ops.h"

namespace {

using namespace std::chrono_literals;
namespace platform = ctlio::platform;

// Reads and writes single EEPROM bytes through a context that eeprom_open() fills after checking
// the adapter's abilities and selecting the slave address. The address type sets the framing: 1
// sends one address byte, 2 sends two, high byte first. A random read first points the device's
// address counter and then fetches the byte there, while a write carries address and value in one
// transfer. Without a successful open, the read and write calls return -1. The write-protect calls
// use I/O ports instead and need no context.
constexpr auto kAddressPause = 10us;

// What the adapter must offer, in the order it is checked.
struct Capability {
  unsigned long bit;
  const char* message;
};
constexpr Capability kRequired[] = {
    {I2C_FUNC_SMBUS_READ_BYTE, "\nError: I2C_FUNC_SMBUS_READ_BYTE function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_BYTE, "\nError: I2C_FUNC_SMBUS_WRITE_BYTE function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_READ_BYTE_DATA,
     "\nError: I2C_FUNC_SMBUS_READ_BYTE_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
     "\nError: I2C_FUNC_SMBUS_WRITE_BYTE_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_READ_WORD_DATA,
     "\nError: I2C_FUNC_SMBUS_READ_WORD_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_WORD_DATA,
     "\nError: I2C_FUNC_SMBUS_WRITE_WORD_DATA function is required. Program halted.\n\n"},
};

// Wraps one transfer in the kernel's argument record. For a plain byte write, `data` may be null
// because the command byte is itself the payload.
int smbus(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data args{};
  args.read_write = read_write;
  args.command = command;
  args.size = size;
  args.data = data;
  return platform::device_ioctl(fd, I2C_SMBUS, &args);
}

// The format needs one %s for the error text, so errno must still be that of the failed call.
// Handing back `result` lets callers report and return in one statement.
int report(const char* format, int result) {
  std::fprintf(stderr, format, std::strerror(errno));
  return result;
}

// Descriptor 0 counts as closed, as does the -1 that a failed open or a close leaves behind.
bool is_open(const EepromCtx* e) { return e != nullptr && e->fd > 0; }

// The adapter's block-buffer flush; i2c-dev ignores it, so its result is too.
void flush(int fd) { platform::device_ioctl(fd, BLKFLSBUF, nullptr); }

// Reads at the device's own address counter. A byte comes back as 0 to 255, so -1 is unambiguous
// as failure.
int read_current(int fd) {
  flush(fd);
  i2c_smbus_data data{};
  if (smbus(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data) < 0) return -1;
  return data.byte;
}

// Points the device's address counter at `address`.
int set_address(const EepromCtx* e, uint16_t address) {
  int r;
  if (e->address_type == 1) {
    if (address > 0xFF) {
      errno = EINVAL;
      return report("Error i2c_write_1b: %s\n", -1);
    }
    r = smbus(e->fd, I2C_SMBUS_WRITE, static_cast<uint8_t>(address), I2C_SMBUS_BYTE, nullptr);
    if (r < 0) return report("Error i2c_write_1b: %s\n", r);
  } else if (e->address_type == 2) {
    i2c_smbus_data data{};
    data.byte = static_cast<uint8_t>(address);
    // The high address byte travels as the command and the low one as data: 0x1234 is sent as
    // 0x12, then 0x34. No value follows, so the transfer just moves the counter.
    r = smbus(e->fd, I2C_SMBUS_WRITE, static_cast<uint8_t>(address >> 8), I2C_SMBUS_BYTE_DATA, &data);
    if (r < 0) return report("Error i2c_write_2b: %s\n", r);
  } else {
    std::fputs("ERR: unknown eeprom type\n", stderr);
    return -1;
  }
  platform::sleep_for(kAddressPause);
  return 0;
}

int set_write_protect(bool protect) {
  if (!ctlio::slot::board::ops().has_io_ports) return -1;  // the line is on the R3600 boards only
  // Port privilege must be obtained before the first port access below.
  if (platform::port_privilege(3) != 0) return -1;
  constexpr uint16_t kDataPort = 0x7C, kDirPort = 0x9C;
  constexpr uint8_t kWpLine = 0x20;
  // Both ports are read, changed in one bit and written back, so their other lines keep their
  // state.
  platform::port_out8(kDirPort, static_cast<uint8_t>(platform::port_in8(kDirPort) | kWpLine));
  uint8_t data = platform::port_in8(kDataPort);
  data = protect ? static_cast<uint8_t>(data | kWpLine) : static_cast<uint8_t>(data & ~kWpLine);
  platform::port_out8(kDataPort, data);
  // Success returns the data byte written, not 0: with 0x41 on the port, enabling protection
  // returns 0x61. Callers should test for a negative result.
  return data;
}

}  // namespace

extern "C" {

CTLIO_API int eeprom_open(const char* path, int address, int address_type, int write_cycle_ms, EepromCtx* e) {
  // Slave addresses have 7 bits, hence the limit of 0x7F. On bad input a non-null context is still
  // reset to closed, so later calls on it fail cleanly.
  if (e == nullptr || path == nullptr || address < 0 || address > 0x7F) {
    errno = EINVAL;
    if (e) *e = EepromCtx{nullptr, 0, -1, 0, 0};
    return report("Error eeprom_open: %s\n", -1);
  }
  *e = EepromCtx{nullptr, 0, -1, 0, 0};
  int fd = platform::open_device(path, O_RDWR);
  if (fd < 0) return report("Error eeprom_open: %s\n", -1);

  unsigned long funcs = 0;
  if (platform::device_ioctl(fd, I2C_FUNCS, &funcs) < 0) {
    // Closing the device may change errno, and the report needs the cause of the failed ioctl.
    int saved = errno;
    platform::close_device(fd);
    errno = saved;
    return report("Error eeprom_open: %s\n", -1);
  }
  // The first missing ability ends the open, and the context stays closed.
  for (const Capability& c : kRequired) {
    if ((funcs & c.bit) == 0) {
      std::fputs(c.message, stderr);
      platform::close_device(fd);
      return -1;
    }
  }
  // i2c-dev takes the slave address as the argument value itself.
  if (platform::device_ioctl(fd, I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(address))) < 0) {
    int saved = errno;
    platform::close_device(fd);
    errno = saved;
    return report("Error eeprom_open: %s\n", -1);
  }
  *e = EepromCtx{path, address, fd, address_type, write_cycle_ms};
  return 0;
}

CTLIO_API int eeprom_close(EepromCtx* e) {
  if (e == nullptr) return -1;
  // Must be taken before the descriptor is wiped. A second close then finds -1 and returns -1
  // without closing anything.
  bool was_open = is_open(e);
  if (was_open) platform::close_device(e->fd);
  e->fd = -1;
  e->path = nullptr;
  e->address_type = 0;
  return was_open ? 0 : -1;
}

// Sends no address, so the result depends on where earlier transfers left the device's counter.
CTLIO_API int eeprom_read_current_byte(EepromCtx* e) {
  if (!is_open(e)) return -1;
  return read_current(e->fd);
}

CTLIO_API int eeprom_read_byte(EepromCtx* e, uint16_t address) {
  if (!is_open(e)) return -1;
  if (int r = set_address(e, address); r < 0) return r;
  return read_current(e->fd);
}

CTLIO_API int eeprom_write_byte(EepromCtx* e, uint16_t address, uint8_t value) {
  if (!is_open(e)) return -1;
  int r;
  i2c_smbus_data data{};
  if (e->address_type == 1) {
    if (address > 0xFF) {
      errno = EINVAL;
      return report("Error i2c_write_2b: %s\n", -1);
    }
    data.byte = value;
    r = smbus(e->fd, I2C_SMBUS_WRITE, static_cast<uint8_t>(address), I2C_SMBUS_BYTE_DATA, &data);
    if (r < 0) return report("Error i2c_write_2b: %s\n", r);
  } else if (e->address_type == 2) {
    // The word goes out low byte first: the low address byte, then the value.
    data.word = static_cast<uint16_t>(value << 8 | (address & 0xFF));
    // For address 0x1234 and value 0xAB the command is 0x12 and the word 0xAB34, so the device
    // receives 0x12, 0x34, 0xAB.
    r = smbus(e->fd, I2C_SMBUS_WRITE, static_cast<uint8_t>(address >> 8), I2C_SMBUS_WORD_DATA, &data);
    if (r < 0) return report("Error i2c_write_3b: %s\n", r);
  } else {
    std::fputs("ERR: unknown eeprom type\n", stderr);
    return -1;
  }
  platform::sleep_for(kAddressPause);
  // An EEPROM does not respond while it programs a byte, so the next access has to wait out the
  // write cycle. A time of 0 or less skips the wait.
  if (e->write_cycle_ms > 0) platform::sleep_for(std::chrono::milliseconds(e->write_cycle_ms));
  return r;
}

CTLIO_API int eeprom_disable_wp(void) { return set_write_protect(false); }

CTLIO_API int eeprom_enable_wp(void) { return set_write_protect(true); }

}  // extern "C"
