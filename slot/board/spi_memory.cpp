// slot/board/spi_memory.cpp: SPI NOR flash and MRAM behind spidev. Every transfer
// runs at the device's default speed with 8-bit words and keeps the chip
// selected for the whole message.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <linux/spi/spidev.h>

#include "ctlio/memory.h"
#include "platform/platform.h"

namespace {

namespace platform = ctlio::platform;

constexpr uint8_t kWriteEnable = 0x06, kReadStatus = 0x05, kWriteStatus = 0x01, kRead = 0x03,
                  kWrite = 0x02, kDeepPowerDown = 0xB9, kReleasePowerDown = 0xAB;
// Addresses travel as three bytes, so valid ones are 0 to 0xFFFFFF.
constexpr uint32_t kAddressSpace = 1u << 24;
// The most data bytes that spinor_read() and spinor_write() put into one message.
constexpr uint32_t kChunk = 16384;
constexpr uint16_t kWriteSettle = 5;  // microseconds after the data of a write

// Value-initialising the structure zeroes the fields not set here, which the kernel also reads. A
// null tx or rx pointer becomes 0, which tells spidev that this direction has no buffer.
spi_ioc_transfer transfer(const void* tx, void* rx, uint32_t len) {
  spi_ioc_transfer t{};
  t.tx_buf = reinterpret_cast<uintptr_t>(tx);
  t.rx_buf = reinterpret_cast<uintptr_t>(rx);
  t.len = len;
  t.speed_hz = 0;
  t.bits_per_word = 8;
  t.cs_change = 0;
  return t;
}

int refuse(int error) {
  // errno is set before perror() so that the printed reason matches the refusal.
  errno = error;
  std::perror("SPI_IOC_MESSAGE");
  return -1;
}

// The transfer count is encoded in the ioctl request number, so only 1 and 2 are handled: any
// count other than 1 is sent as 2. Descriptor 0 is refused along with negative ones. Success gives
// the total bytes of all transfers in the message.
int message(int fd, spi_ioc_transfer* t, int count) {
  if (fd <= 0) return refuse(EBADF);
  int r = platform::device_ioctl(fd, count == 1 ? SPI_IOC_MESSAGE(1) : SPI_IOC_MESSAGE(2), t);
  if (r < 0) std::perror("SPI_IOC_MESSAGE");
  return r;
}

// Whole transfers inside the 24-bit address space and the int result.
bool range_ok(uint32_t address, uint32_t length, const void* buffer) {
  // A null buffer is accepted when there is nothing to transfer.
  if (length > 0 && buffer == nullptr) return false;
  // The 4 leaves room for the command header in the int total.
  if (length > static_cast<uint32_t>(INT_MAX) - 4) return false;
  // Subtracting instead of adding address and length avoids a 32-bit wrap, and the first test
  // keeps the subtraction from going below zero. At 0xFFFFF0 up to 16 bytes are allowed.
  return address < kAddressSpace && length <= kAddressSpace - address;
}

// The address goes out highest byte first: 0x012345 becomes 0x01, 0x23, 0x45 after the command.
void address_header(uint8_t command, uint32_t address, uint8_t out[4]) {
  out[0] = command;
  out[1] = static_cast<uint8_t>(address >> 16);
  out[2] = static_cast<uint8_t>(address >> 8);
  out[3] = static_cast<uint8_t>(address);
}

// The request's total covers the four header bytes; callers want the data.
int data_length(int r, uint32_t length) {
  if (r < 0) return r;
  // A 256-byte read reports 260 and becomes 256. A total below 4 becomes 0 rather than a negative
  // number that would look like an error.
  return std::clamp(r - 4, 0, static_cast<int>(length));
}

// Splits a range into runs of at most kChunk bytes and passes op the chip address, the run length
// and the bytes done so far. 40000 bytes become 16384, 16384 and 7232. Each run is a message of
// its own with its own header, so the chip is deselected between runs.
template <class Op>
int chunked(uint32_t address, uint32_t length, Op op) {
  int total = 0;
  while (length > 0) {
    uint32_t n = std::min(length, kChunk);
    int r = op(address, n, static_cast<uint32_t>(total));
    // An error replaces the total, so the caller does not learn how many bytes earlier runs moved.
    if (r < 0) return r;
    total += r;
    if (static_cast<uint32_t>(r) < n) break;  // a short transfer ends the run
    address += n;
    length -= n;
  }
  return total;
}

int setting(int fd, unsigned long request, void* value, const char* failure) {
  if (platform::device_ioctl(fd, request, value) < 0) {
    pabort(failure);
    // pabort() only prints and returns, so the failure has to be passed on explicitly.
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

CTLIO_API void delay1us(uint32_t microseconds) { platform::sleep_for(std::chrono::microseconds(microseconds)); }

CTLIO_API void pabort(const char* message) { std::perror(message); }

// Sends a lone command byte, so success is 1, the number of bytes transferred, and not 0.
CTLIO_API int spinor_cmd(int fd, uint8_t command) {
  spi_ioc_transfer t = transfer(&command, nullptr, 1);
  return message(fd, &t, 1);
}

CTLIO_API int spinor_wren(int fd) { return spinor_cmd(fd, kWriteEnable); }
CTLIO_API int spinor_sleep(int fd) { return spinor_cmd(fd, kDeepPowerDown); }
CTLIO_API int spinor_wake(int fd) { return spinor_cmd(fd, kReleasePowerDown); }

// Reads while it sends: rx[0] arrives during the command byte and is dropped. *status is left
// unchanged on failure, and success returns 2, the byte count.
CTLIO_API int spinor_rdsr(int fd, uint8_t* status) {
  if (status == nullptr) return refuse(EINVAL);
  // The status comes in on the byte after the command.
  uint8_t tx[2] = {kReadStatus, 0xFF}, rx[2] = {0, 0};
  spi_ioc_transfer t = transfer(tx, rx, 2);
  int r = message(fd, &t, 1);
  if (r >= 0) *status = rx[1];
  return r;
}

// Sends no write enable of its own. On SPI NOR chips the caller has to issue spinor_wren() first.
CTLIO_API int spinor_wrsr(int fd, uint8_t status) {
  uint8_t tx[2] = {kWriteStatus, status};
  spi_ioc_transfer t = transfer(tx, nullptr, 2);
  return message(fd, &t, 1);
}

CTLIO_API int spinor_init(int fd, uint8_t mode, uint8_t bits_per_word, uint32_t max_speed_hz) {
  if (fd <= 0) return refuse(EBADF);
  // Each setting is written and then read back into the same local variable. The chain stops at
  // the first failure, and settings already applied stay in force.
  if (setting(fd, SPI_IOC_WR_MODE, &mode, "can't set spi mode") < 0 ||
      setting(fd, SPI_IOC_RD_MODE, &mode, "can't get spi mode") < 0 ||
      setting(fd, SPI_IOC_WR_BITS_PER_WORD, &bits_per_word, "can't set bits per word") < 0 ||
      setting(fd, SPI_IOC_RD_BITS_PER_WORD, &bits_per_word, "can't get bits per word") < 0 ||
      setting(fd, SPI_IOC_WR_MAX_SPEED_HZ, &max_speed_hz, "can't set max speed hz") < 0 ||
      setting(fd, SPI_IOC_RD_MAX_SPEED_HZ, &max_speed_hz, "can't get max speed hz") < 0)
    return -1;
  // The wake command comes first because a flash chip in deep power-down ignores other commands.
  int r = spinor_wake(fd);
  if (r < 0) return r;
  r = spinor_wren(fd);
  if (r < 0) return r;
  uint8_t status = 0;
  // The status byte is discarded. The caller gets the transfer result, 2 on success or negative on
  // failure.
  return spinor_rdsr(fd, &status);
}

CTLIO_API int mram_spinor_read(int fd, uint32_t address, uint8_t* buffer, uint32_t length) {
  if (!range_ok(address, length, buffer)) return refuse(EINVAL);
  // Returns before the descriptor is looked at, so an empty transfer gives 0 even on a bad fd.
  if (length == 0) return 0;
  uint8_t header[4];
  address_header(kRead, address, header);
  // Header and data share one message so that the chip stays selected between them. Sent as two
  // messages, the data would no longer belong to the command.
  spi_ioc_transfer t[2] = {transfer(header, nullptr, 4), transfer(nullptr, buffer, length)};
  return data_length(message(fd, t, 2), length);
}

CTLIO_API int mram_spinor_write(int fd, uint32_t address, const uint8_t* buffer, uint32_t length) {
  if (!range_ok(address, length, buffer)) return refuse(EINVAL);
  if (length == 0) return 0;
  uint8_t header[4];
  address_header(kWrite, address, header);
  spi_ioc_transfer t[2] = {transfer(header, nullptr, 4), transfer(buffer, nullptr, length)};
  t[1].delay_usecs = kWriteSettle;
  return data_length(message(fd, t, 2), length);
}

CTLIO_API int spinor_read(int fd, uint32_t address, uint8_t* buffer, uint32_t length) {
  // The whole range is checked before the first run, so a range that ends past the address space
  // moves no data at all. A length of 0 skips the loop and gives 0.
  if (!range_ok(address, length, buffer)) return refuse(EINVAL);
  return chunked(address, length, [&](uint32_t at, uint32_t n, uint32_t done) {
    return mram_spinor_read(fd, at, buffer + done, n);
  });
}

CTLIO_API int spinor_write(int fd, uint32_t address, const uint8_t* buffer, uint32_t length, int) {
  if (!range_ok(address, length, buffer)) return refuse(EINVAL);
  // The running total doubles as the offset into the buffer, so source and chip address advance
  // together.
  return chunked(address, length, [&](uint32_t at, uint32_t n, uint32_t done) {
    return mram_spinor_write(fd, at, buffer + done, n);
  });
}

}  // extern "C"
