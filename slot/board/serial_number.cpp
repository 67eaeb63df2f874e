// slot/board/serial_number.cpp: the board's serial number, from the slot driver or
// from the one-wire ROM of the R3600 board. The one-wire line is bit 0 of two
// processor I/O ports: 0x7C the level (driven, or read back), 0x9C its
// direction (1 = the board drives it).
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ctlio/memory.h"
#include "ctlio/slot.h"
#include "platform/platform.h"
#include "slot/board/ops.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kDataPort = 0x7C, kDirPort = 0x9C;
constexpr uint8_t kLine = 0x01;
constexpr uint8_t kReadRom = 0x33;
constexpr int kPresenceTries = 4096;
constexpr uint8_t kFailFill = 0xAA;

// Port values at the start of a read; every write keeps their other bits.
uint8_t sndata_buf, sndir_buf;

void set_level(bool high) {
  platform::port_out8(kDataPort, high ? sndata_buf | kLine : sndata_buf & ~kLine);
}
void set_driven(bool driven) { platform::port_out8(kDirPort, driven ? sndir_buf | kLine : sndir_buf & ~kLine); }
bool line_high() { return (platform::port_in8(kDataPort) & kLine) != 0; }

// Reset pulse; false when the line never comes back high.
bool reset() {
  set_level(true);
  set_driven(true);
  set_level(false);
  platform::sleep_for(480us);
  set_driven(false);
  platform::sleep_for(70us);
  // The device's presence pulse ends within a few hundred microseconds.
  const auto deadline = platform::now() + 10ms;
  for (int i = 0; i < kPresenceTries; ++i) {
    if (line_high()) {
      platform::sleep_for(400us);
      return true;
    }
    if (platform::now() >= deadline) break;
    platform::sleep_for(1us);
  }
  return false;
}

void write_bit(bool one) {
  set_level(true);
  set_driven(true);
  platform::sleep_for(1us);
  set_level(false);
  if (one) {
    platform::sleep_for(5us);
    set_driven(false);
    platform::sleep_for(60us);
  } else {
    platform::sleep_for(60us);
    set_driven(false);
  }
}

bool read_bit() {
  set_level(false);
  set_driven(true);
  platform::sleep_for(1us);
  set_driven(false);
  platform::sleep_for(5us);
  bool bit = line_high();
  platform::sleep_for(60us);
  return bit;
}

// one-wire CRC-8: reflected polynomial 0x8C, initial value 0.
constexpr uint8_t crc8(const uint8_t* data, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      bool mix = ((crc ^ b) & 1u) != 0;
      crc = static_cast<uint8_t>(crc >> 1);
      if (mix) crc ^= 0x8C;
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  return crc;
}
constexpr uint8_t kCheck[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
static_assert(crc8(kCheck, 8) == 0);

int fail_filled(uint8_t* buffer) {
  std::memset(buffer, kFailFill, 8);
  return -1;
}

}  // namespace

int slot::board::driver_read_sn(uint8_t* buffer) {
  auto sn = slot::requests::read_sn();
  if (!sn) return fail_filled(buffer);
  for (int i = 0; i < 4; ++i) {
    buffer[i] = static_cast<uint8_t>(sn->hi >> (24 - 8 * i));
    buffer[4 + i] = static_cast<uint8_t>(sn->lo >> (24 - 8 * i));
  }
  return static_cast<int>(sn->lo);
}

}  // namespace ctlio

using namespace ctlio;
using ctlio::slot::board::ops;

extern "C" {

CTLIO_API int kv1095_Read_SN(uint8_t* buffer) {
  if (buffer == nullptr) return -1;
  if (!ops().has_io_ports) return -1;  // the ports exist on the R3600 boards only
  if (platform::port_privilege(3) != 0) return -1;

  sndir_buf = platform::port_in8(kDirPort);
  platform::port_out8(kDirPort, sndir_buf & ~kLine);
  sndata_buf = platform::port_in8(kDataPort);

  if (!reset()) return -1;
  for (int bit = 0; bit < 8; ++bit) write_bit(((kReadRom >> bit) & 1u) != 0);
  std::array<uint8_t, 8> rom{};
  for (uint8_t& byte : rom)
    for (int bit = 0; bit < 8; ++bit)
      if (read_bit()) byte = static_cast<uint8_t>(byte | 1u << bit);

  // An all-zero code passes the CRC; nothing else is judged but the CRC.
  bool all_zero = true;
  for (uint8_t b : rom) all_zero = all_zero && b == 0;
  if (all_zero || crc8(rom.data(), rom.size()) != 0) return fail_filled(buffer);
  std::memcpy(buffer, rom.data(), rom.size());
  return 0;
}

CTLIO_API int Read_SN(uint8_t* buffer) {
  if (buffer == nullptr) return -1;
  return slot::board::call(ops().read_sn, __func__, buffer);
}

}  // extern "C"
