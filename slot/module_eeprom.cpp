// slot/module_eeprom.cpp: the 24-series EEPROM on a slot register, and its
// register-7 wiring (the EEP_ functions). Register 7: bit 0 SDA level, bit 1
// SDA drive enable, bit 2 SCL, bit 3 write-control; reading it gives the SDA
// line (non-zero = high). The bus itself is slot/chip/i2c_bitbang.h.
#include "slot/module_eeprom.h"

#include <algorithm>
#include <cstring>

#include "ctlio/memory.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

CTLIO_API uint8_t eepConfig[9][4];

namespace ctlio::slot {
namespace {

constexpr uint8_t kWriteControl = 0xA0;  // + block * 2; read control is one more

constexpr bool valid_slot(int slot) { return slot >= 0 && slot < ModuleEeprom::kSlots; }

int check(int slot, int block) {
  if (!valid_slot(slot)) return ModuleEeprom::kBadSlot;
  if (block < 0 || block >= ModuleEeprom::kBlocks) return ModuleEeprom::kBadBlock;
  return ModuleEeprom::kOk;
}

int check(int slot, int block, int address, int count = 1, bool have_buffer = true) {
  if (int r = check(slot, block); r != ModuleEeprom::kOk) return r;
  if (address < 0 || address >= ModuleEeprom::kBlockSize) return ModuleEeprom::kBadAddress;
  if (count < 0 || (count > 0 && !have_buffer)) return ModuleEeprom::kBadBuffer;
  if (address + count > ModuleEeprom::kBlockSize) return ModuleEeprom::kBadAddress;
  return ModuleEeprom::kOk;
}

uint8_t write_control(int block) { return static_cast<uint8_t>(kWriteControl + block * 2); }

// A bus failure as the public result: a register access that failed is a
// bad slot, anything else a missing acknowledge.
int status(const Result<void>& r) {
  if (r) return ModuleEeprom::kOk;
  return r.fault() == Fault::Io ? ModuleEeprom::kBadSlot : ModuleEeprom::kNoAck;
}

}  // namespace

// One operation on one slot's lines; acknowledge polling keeps its tries
// where the wiring wants them.
class ModuleEeprom::Bus : public chip::I2cBitBang {
 public:
  Bus(const ModuleEeprom& e, int slot) : I2cBitBang(slot, e.lines_, eepConfig[slot], e.ack_[slot]), tries_(e.tries_) {}

  Result<void> poll(uint8_t control) {
    Result<void> r = I2cBitBang::poll(control);
    if (tries_) *tries_ = tries();
    return r;
  }

 private:
  uint32_t* tries_;
};

// Sequential read of a checked range.
int ModuleEeprom::read_range(int slot, int block, int address, int count, uint8_t* out) const {
  Bus bus(*this, slot);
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

// Page writes of a checked range: each transfer stays inside its page.
int ModuleEeprom::write_range(int slot, int block, int address, int count, const uint8_t* data) const {
  Bus bus(*this, slot);
  while (count > 0) {
    const int chunk = std::min(count, kPageSize - address % kPageSize);
    if (Result<void> r = bus.poll(write_control(block)); !r) return status(r);
    bus.send(static_cast<uint8_t>(address));
    bool acked = bus.ack();
    for (int i = 0; acked && i < chunk; ++i) {
      bus.send(data[i]);
      acked = bus.ack();
    }
    bus.stop();
    if (int r = status(bus.finish(acked)); r != kOk) return r;
    address += chunk;
    data += chunk;
    count -= chunk;
  }
  return kOk;
}

int ModuleEeprom::init(int slot) const {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(*this, slot);
  bus.later(Bus::kWriteControl, 0);
  bus.later(Bus::kScl, 1);
  bus.later(Bus::kDrive, 0);
  bus.later(Bus::kSda, 0);
  bus.put();
  return status(bus.finish(true));
}

int ModuleEeprom::random_read(int slot, int block, int address) const {
  if (int r = check(slot, block, address); r != kOk) return r;
  uint8_t b = 0;
  const int r = read_range(slot, block, address, 1, &b);
  return r == kOk ? b : r;
}

int ModuleEeprom::read_next(int slot, int block) const {
  if (int r = check(slot, block); r != kOk) return r;
  Bus bus(*this, slot);
  if (Result<void> r = bus.poll(static_cast<uint8_t>(write_control(block) + 1)); !r) return status(r);
  const uint8_t b = bus.receive();
  bus.stop();
  const int r = status(bus.finish(true));
  return r == kOk ? b : r;
}

int ModuleEeprom::multi_read(int slot, int block, int address, int count, uint8_t* buffer) const {
  if (int r = check(slot, block, address, count, buffer != nullptr); r != kOk) return r;
  if (count == 0) return kOk;
  return read_range(slot, block, address, count, buffer);
}

int ModuleEeprom::random_write(int slot, int block, int address, uint8_t value) const {
  if (int r = check(slot, block, address); r != kOk) return r;
  return write_range(slot, block, address, 1, &value);
}

int ModuleEeprom::multi_write(int slot, int block, int address, int count, const uint8_t* buffer) const {
  if (int r = check(slot, block, address, count, buffer != nullptr); r != kOk) return r;
  return write_range(slot, block, address, count, buffer);
}

int ModuleEeprom::write_enable(int slot) const {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(*this, slot);
  bus.set(Bus::kWriteControl, 0);
  return status(bus.finish(true));
}

int ModuleEeprom::write_protect(int slot) const {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(*this, slot);
  // The device answers again once its write cycle is over.
  const bool done = bus.poll(write_control(0)).ok();
  if (done) bus.stop();
  bus.set(Bus::kWriteControl, 0);
  return status(bus.finish(done));
}

int ModuleEeprom::store(int slot, int block, int address, int count, const uint8_t* buffer) const {
  if (int r = check(slot, block, address, count, buffer != nullptr); r != kOk) return r;
  int result = write_enable(slot);
  if (result == kOk) result = write_range(slot, block, address, count, buffer);
  const int protect = write_protect(slot);
  return result != kOk ? result : protect;
}

int ModuleEeprom::put_lines(int slot) const {
  if (!valid_slot(slot)) return kBadSlot;
  Bus bus(*this, slot);
  bus.put();
  return status(bus.finish(true));
}

int ModuleEeprom::get_lines(int slot) const {
  if (!valid_slot(slot)) return kBadSlot;
  auto v = requests::read_byte(slot, lines_.sense_reg);
  return v ? static_cast<int>(*v) : static_cast<int>(kBadSlot);
}

}  // namespace ctlio::slot

namespace ctlio {
namespace {

using slot::ModuleEeprom;

// The acknowledge byte last read per slot (0 = acknowledged) and the tries
// the last acknowledge polling took.
uint8_t EEP_Err[ModuleEeprom::kSlots];
uint32_t WaitAckCount_2;

constexpr ModuleEeprom kEeprom{slot::chip::kRegister7Lines, EEP_Err, &WaitAckCount_2};

template <int N>
int write_value(int slot, int block, int address, uint32_t value) {
  if (int r = slot::check(slot, block, address, N); r != ModuleEeprom::kOk) return r;
  int result = kEeprom.write_enable(slot);
  for (int i = 0; i < N && result == ModuleEeprom::kOk; ++i)
    result = kEeprom.write_char(slot, block, address + i, static_cast<uint8_t>(value >> (8 * i)));
  const int protect = kEeprom.write_protect(slot);
  return result != ModuleEeprom::kOk ? result : protect;
}

template <int N>
int64_t read_value(int slot, int block, int address) {
  if (int r = slot::check(slot, block, address, N); r != ModuleEeprom::kOk) return r;
  uint32_t value = 0;
  for (int i = 0; i < N; ++i) {
    const int b = kEeprom.read_char(slot, block, address + i);
    if (b < 0) return b;
    value |= static_cast<uint32_t>(b) << (8 * i);
  }
  return value;
}

void reset_module_eeprom() {
  std::memset(eepConfig, 0, sizeof eepConfig);
  std::memset(EEP_Err, 0, sizeof EEP_Err);
  WaitAckCount_2 = 0;
}
const state_hooks::Reset registered_module_eeprom(state_hooks::Stage::Devices, reset_module_eeprom);

}  // namespace
}  // namespace ctlio

using ctlio::kEeprom;

extern "C" {

CTLIO_API int EEPInit(int slot) { return kEeprom.init(slot); }
CTLIO_API int EEP_RandomRead(int slot, int block, int address) { return kEeprom.random_read(slot, block, address); }
CTLIO_API int EEP_ReadNext(int slot, int block) { return kEeprom.read_next(slot, block); }
CTLIO_API int EEP_MultiRead(int slot, int block, int address, int count, uint8_t* buffer) {
  return kEeprom.multi_read(slot, block, address, count, buffer);
}
CTLIO_API int EEP_RandomWrite(int slot, int block, int address, uint8_t value) {
  return kEeprom.random_write(slot, block, address, value);
}
CTLIO_API int EEP_MultiWrite(int slot, int block, int address, int count, const uint8_t* buffer) {
  return kEeprom.multi_write(slot, block, address, count, buffer);
}
CTLIO_API int EEP_WriteEnable(int slot) { return kEeprom.write_enable(slot); }
CTLIO_API int EEP_WriteProtect(int slot) { return kEeprom.write_protect(slot); }
CTLIO_API int EEP_WriteChar(int slot, int block, int address, uint8_t value) {
  return kEeprom.write_char(slot, block, address, value);
}
CTLIO_API int EEP_ReadChar(int slot, int block, int address) { return kEeprom.read_char(slot, block, address); }
CTLIO_API int EEP_WriteWord(int slot, int block, int address, uint16_t value) {
  return ctlio::write_value<2>(slot, block, address, value);
}
CTLIO_API int EEP_WriteLong(int slot, int block, int address, uint32_t value) {
  return ctlio::write_value<4>(slot, block, address, value);
}
CTLIO_API int32_t EEP_ReadWord(int slot, int block, int address) {
  return static_cast<int32_t>(ctlio::read_value<2>(slot, block, address));
}
CTLIO_API int64_t EEP_ReadLong(int slot, int block, int address) { return ctlio::read_value<4>(slot, block, address); }
CTLIO_API int SetEEP(int slot) { return kEeprom.put_lines(slot); }
CTLIO_API int GetEEP(int slot) { return kEeprom.get_lines(slot); }

}  // extern "C"
