// slot/module_eeprom.cpp: a 24-series I2C EEPROM (2 K bytes: eight blocks of
// 256, 16-byte pages) wired to register 7 of a slot, driven bit by bit.
// Register 7: bit 0 SDA level, bit 1 SDA drive enable, bit 2 SCL, bit 3
// write-control; reading it gives the SDA line (non-zero = high).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "ctlio/memory.h"
#include "platform/platform.h"
#include "slot/slot_access.h"
#include "platform/state_hooks.h"

CTLIO_API uint8_t eepConfig[9][4];

namespace ctlio {
namespace {

constexpr int kSlots = 9;
constexpr uint32_t kLineRegister = 7;
constexpr int kBlocks = 8;
constexpr int kBlockSize = 256;
constexpr int kPageSize = 16;
constexpr uint8_t kWriteControl = 0xA0;  // + block * 2; read control is one more

// Acknowledge polling: the write cycle of these parts is 5 ms at most.
constexpr int kPollTries = 10000;
constexpr auto kPollDeadline = std::chrono::milliseconds(50);
constexpr auto kPollPause = std::chrono::microseconds(50);

enum Result : int {  // the results the header documents
  kOk = 0,
  kBadSlot = -1,
  kNoAck = -2,
  kBadAddress = -9,
  kBadBlock = -10,
  kBadBuffer = -11,
};

enum Line : int { kWc = 0, kScl = 1, kDrive = 2, kSda = 3 };

// The acknowledge byte last read per slot (0 = acknowledged) and the tries
// the last acknowledge polling took.
uint8_t EEP_Err[kSlots];
uint32_t WaitAckCount_2;

constexpr bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

// One slot's lines. Every change is one write of register 7; a register
// access that fails marks the whole operation failed.
class Bus {
 public:
  explicit Bus(int slot) : slot_(slot), lines_(eepConfig[slot]) {}

  bool failed() const { return failed_; }

  int put() {
    uint8_t v = static_cast<uint8_t>(lines_[kWc] * 8 + lines_[kScl] * 4 + lines_[kDrive] * 2 + lines_[kSda]);
    if (slot::write_byte(slot_, kLineRegister, v) != 0) failed_ = true;
    return failed_ ? -1 : 0;
  }
  void set(Line l, uint8_t v) {
    lines_[l] = v;
    put();
  }
  // Carried by the next write.
  void later(Line l, uint8_t v) { lines_[l] = v; }

  bool sda_high() {
    bool ok = false;
    uint8_t v = slot::read_byte(slot_, kLineRegister, &ok);
    if (!ok) failed_ = true;
    last_read_ = v;
    return v != 0;
  }

  void start() {
    lines_[kDrive] = 1;
    set(kSda, 1);
    set(kScl, 1);
    EEP_Err[slot_] = 0;
    set(kSda, 0);
    set(kScl, 0);
  }

  void stop() {
    set(kSda, 0);
    set(kScl, 1);
    set(kSda, 1);
  }

  void send(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      set(kSda, (byte >> bit) & 1u);
      set(kScl, 1);
      set(kScl, 0);
    }
  }

  // The device pulls SDA low on the ninth clock when it takes the byte.
  bool ack() {
    lines_[kDrive] = 0;
    set(kScl, 1);
    sda_high();
    EEP_Err[slot_] = failed_ ? 0xFF : last_read_;
    set(kScl, 0);
    later(kDrive, 1);
    return !failed_ && EEP_Err[slot_] == 0;
  }

  uint8_t receive() {
    set(kDrive, 0);
    uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) {
      set(kScl, 1);
      byte = static_cast<uint8_t>(byte << 1 | (sda_high() ? 1 : 0));
      set(kScl, 0);
    }
    set(kDrive, 1);
    return byte;
  }

  void master_ack() {
    later(kDrive, 1);
    set(kSda, 0);
    set(kScl, 1);
    set(kScl, 0);
    set(kDrive, 0);
  }

  // Start and control byte until the device answers: it ignores its address
  // while it is busy writing. A missing acknowledge from an earlier
  // operation does not skip the polling.
  bool poll(uint8_t control) {
    EEP_Err[slot_] = 0;
    const auto deadline = platform::now() + kPollDeadline;
    uint32_t tries = 0;
    bool acked = false;
    while (!failed_) {
      ++tries;
      start();
      send(control);
      if (ack()) {
        acked = true;
        break;
      }
      if (tries >= kPollTries || platform::now() >= deadline) break;
      platform::sleep_for(kPollPause);
    }
    WaitAckCount_2 = tries;
    if (!acked) stop();
    return acked;
  }

  // The result of an operation that ends here.
  int finish(bool acked) {
    if (failed_) return kBadSlot;
    return acked ? kOk : kNoAck;
  }

 private:
  int slot_;
  uint8_t* lines_;
  bool failed_ = false;
  uint8_t last_read_ = 0;
};

int check(int slot, int block) {
  if (!valid_slot(slot)) return kBadSlot;
  if (block < 0 || block >= kBlocks) return kBadBlock;
  return kOk;
}

int check(int slot, int block, int address, int count = 1, bool have_buffer = true) {
  if (int r = check(slot, block); r != kOk) return r;
  if (address < 0 || address >= kBlockSize) return kBadAddress;
  if (count < 0 || (count > 0 && !have_buffer)) return kBadBuffer;
  if (address + count > kBlockSize) return kBadAddress;
  return kOk;
}

uint8_t write_control(int block) { return static_cast<uint8_t>(kWriteControl + block * 2); }

// Sequential read of a checked range.
int read_range(int slot, int block, int address, int count, uint8_t* out) {
  Bus bus(slot);
  if (!bus.poll(write_control(block))) return bus.finish(false);
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  if (acked) {
    bus.set(kSda, 1);
    bus.set(kScl, 1);
    bus.start();
    bus.send(static_cast<uint8_t>(write_control(block) + 1));
    acked = bus.ack();
  }
  if (acked) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) bus.master_ack();
      out[i] = bus.receive();
    }
  }
  bus.stop();
  return bus.finish(acked);
}

// One page write of a checked range that stays inside a page.
int write_page(Bus& bus, int block, int address, int count, const uint8_t* data) {
  if (!bus.poll(write_control(block))) return bus.finish(false);
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  for (int i = 0; acked && i < count; ++i) {
    bus.send(data[i]);
    acked = bus.ack();
  }
  bus.stop();
  return bus.finish(acked);
}

int write_range(int slot, int block, int address, int count, const uint8_t* data) {
  Bus bus(slot);
  while (count > 0) {
    int chunk = std::min(count, kPageSize - address % kPageSize);
    if (int r = write_page(bus, block, address, chunk, data); r != kOk) return r;
    address += chunk;
    data += chunk;
    count -= chunk;
  }
  return kOk;
}

template <int N>
int write_value(int slot, int block, int address, uint32_t value) {
  if (int r = check(slot, block, address, N); r != kOk) return r;
  int result = EEP_WriteEnable(slot);
  for (int i = 0; i < N && result == kOk; ++i)
    result = EEP_WriteChar(slot, block, address + i, static_cast<uint8_t>(value >> (8 * i)));
  int protect = EEP_WriteProtect(slot);
  return result != kOk ? result : protect;
}

template <int N>
int64_t read_value(int slot, int block, int address) {
  if (int r = check(slot, block, address, N); r != kOk) return r;
  uint32_t value = 0;
  for (int i = 0; i < N; ++i) {
    int b = EEP_ReadChar(slot, block, address + i);
    if (b < 0) return b;
    value |= static_cast<uint32_t>(b) << (8 * i);
  }
  return value;
}

}  // namespace

namespace state_hooks {
namespace {
void reset_module_eeprom() {
  std::memset(eepConfig, 0, sizeof eepConfig);
  std::memset(EEP_Err, 0, sizeof EEP_Err);
  WaitAckCount_2 = 0;
}
const Reset registered_module_eeprom(Stage::Devices, reset_module_eeprom);
}  // namespace
}  // namespace state_hooks

}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int EEPInit(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  uint8_t* l = eepConfig[slot];
  l[kWc] = 0;
  l[kScl] = 1;
  l[kDrive] = 0;
  l[kSda] = 0;
  return Bus(slot).put();
}

CTLIO_API int EEP_RandomRead(int slot, int block, int address) {
  if (int r = check(slot, block, address); r != kOk) return r;
  uint8_t b = 0;
  int r = read_range(slot, block, address, 1, &b);
  return r == kOk ? b : r;
}

CTLIO_API int EEP_ReadNext(int slot, int block) {
  if (int r = check(slot, block); r != kOk) return r;
  Bus bus(slot);
  if (!bus.poll(static_cast<uint8_t>(write_control(block) + 1))) return bus.finish(false);
  uint8_t b = bus.receive();
  bus.stop();
  int r = bus.finish(true);
  return r == kOk ? b : r;
}

CTLIO_API int EEP_MultiRead(int slot, int block, int address, int count, uint8_t* buffer) {
  if (int r = check(slot, block, address, count, buffer != nullptr); r != kOk) return r;
  if (count == 0) return kOk;
  return read_range(slot, block, address, count, buffer);
}

CTLIO_API int EEP_RandomWrite(int slot, int block, int address, uint8_t value) {
  if (int r = check(slot, block, address); r != kOk) return r;
  return write_range(slot, block, address, 1, &value);
}

CTLIO_API int EEP_MultiWrite(int slot, int block, int address, int count, const uint8_t* buffer) {
  if (int r = check(slot, block, address, count, buffer != nullptr); r != kOk) return r;
  return write_range(slot, block, address, count, buffer);
}

CTLIO_API int EEP_WriteEnable(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(slot);
  bus.set(kWc, 0);
  return bus.finish(true);
}

CTLIO_API int EEP_WriteProtect(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(slot);
  // The device answers again once its write cycle is over.
  bool done = bus.poll(write_control(0));
  if (done) bus.stop();
  bus.set(kWc, 0);
  return bus.finish(done);
}

CTLIO_API int EEP_WriteChar(int slot, int block, int address, uint8_t value) {
  if (int r = check(slot, block, address); r != kOk) return r;
  int result = EEP_WriteEnable(slot);
  if (result == kOk) result = EEP_MultiWrite(slot, block, address, 1, &value);
  int protect = EEP_WriteProtect(slot);
  return result != kOk ? result : protect;
}

CTLIO_API int EEP_ReadChar(int slot, int block, int address) {
  uint8_t b = 0;
  int r = EEP_MultiRead(slot, block, address, 1, &b);
  return r == kOk ? b : r;
}

CTLIO_API int EEP_WriteWord(int slot, int block, int address, uint16_t value) {
  return write_value<2>(slot, block, address, value);
}

CTLIO_API int EEP_WriteLong(int slot, int block, int address, uint32_t value) {
  return write_value<4>(slot, block, address, value);
}

CTLIO_API int32_t EEP_ReadWord(int slot, int block, int address) {
  return static_cast<int32_t>(read_value<2>(slot, block, address));
}

CTLIO_API int64_t EEP_ReadLong(int slot, int block, int address) { return read_value<4>(slot, block, address); }

CTLIO_API int SetEEP(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  return Bus(slot).put();
}

CTLIO_API int GetEEP(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  bool ok = false;
  uint8_t v = slot::read_byte(slot, kLineRegister, &ok);
  return ok ? static_cast<int>(v) : static_cast<int>(kBadSlot);
}

}  // extern "C"
