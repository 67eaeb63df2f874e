// slot/module_eeprom.cpp: a 24-series I2C EEPROM (2 K bytes: eight blocks of
// 256, 16-byte pages) wired to register 7 of a slot, driven bit by bit.
// Register 7: bit 0 SDA level, bit 1 SDA drive enable, bit 2 SCL, bit 3
// write-control; reading it gives the SDA line (non-zero = high). The bus
// itself is slot/chip/i2c_bitbang.h; this unit keeps the exported tables and
// the EEPROM's addressing and paging.
#include <algorithm>
#include <cstring>

#include "ctlio/memory.h"
#include "platform/state_hooks.h"
#include "slot/chip/i2c_bitbang.h"
#include "slot/slot_access.h"

CTLIO_API uint8_t eepConfig[9][4];

namespace ctlio {
namespace {

constexpr int kSlots = 9;
constexpr int kBlocks = 8;
constexpr int kBlockSize = 256;
constexpr int kPageSize = 16;
constexpr uint8_t kWriteControl = 0xA0;  // + block * 2; read control is one more

enum Status : int {  // the results the header documents
  kOk = 0,
  kBadSlot = -1,
  kNoAck = -2,
  kBadAddress = -9,
  kBadBlock = -10,
  kBadBuffer = -11,
};

using slot::chip::I2cBitBang;

// The acknowledge byte last read per slot (0 = acknowledged) and the tries
// the last acknowledge polling took.
uint8_t EEP_Err[kSlots];
uint32_t WaitAckCount_2;

constexpr bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

// One operation on one slot's register-7 lines.
class Bus : public I2cBitBang {
 public:
  explicit Bus(int slot) : I2cBitBang(slot, slot::chip::kRegister7Lines, eepConfig[slot], EEP_Err[slot]) {}

  // Acknowledge polling; the tries are kept for the exported counter.
  Result<void> poll(uint8_t control) {
    Result<void> r = I2cBitBang::poll(control);
    WaitAckCount_2 = tries();
    return r;
  }
};

// A bus failure as the header's result: a register access that failed is a
// bad slot, anything else a missing acknowledge.
int status(const Result<void>& r) {
  if (r) return kOk;
  return r.fault() == Fault::Io ? kBadSlot : kNoAck;
}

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
  if (Result<void> r = bus.poll(write_control(block)); !r) return status(r);
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  if (acked) {
    bus.set(Bus::kSda, 1);
    bus.set(Bus::kScl, 1);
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
  return status(bus.finish(acked));
}

// One page write of a checked range that stays inside a page.
int write_page(Bus& bus, int block, int address, int count, const uint8_t* data) {
  if (Result<void> r = bus.poll(write_control(block)); !r) return status(r);
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  for (int i = 0; acked && i < count; ++i) {
    bus.send(data[i]);
    acked = bus.ack();
  }
  bus.stop();
  return status(bus.finish(acked));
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
  Bus bus(slot);
  bus.later(Bus::kWriteControl, 0);
  bus.later(Bus::kScl, 1);
  bus.later(Bus::kDrive, 0);
  bus.later(Bus::kSda, 0);
  bus.put();
  return status(bus.finish(true));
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
  if (Result<void> r = bus.poll(static_cast<uint8_t>(write_control(block) + 1)); !r) return status(r);
  uint8_t b = bus.receive();
  bus.stop();
  int r = status(bus.finish(true));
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
  bus.set(Bus::kWriteControl, 0);
  return status(bus.finish(true));
}

CTLIO_API int EEP_WriteProtect(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(slot);
  // The device answers again once its write cycle is over.
  bool done = bus.poll(write_control(0)).ok();
  if (done) bus.stop();
  bus.set(Bus::kWriteControl, 0);
  return status(bus.finish(done));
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
  Bus bus(slot);
  bus.put();
  return status(bus.finish(true));
}

CTLIO_API int GetEEP(int slot) {
  if (!valid_slot(slot)) return kBadSlot;
  auto v = slot::requests::read_byte(slot, slot::chip::kRegister7Lines.sense_reg);
  return v ? static_cast<int>(*v) : static_cast<int>(kBadSlot);
}

}  // extern "C"
