// slot/slot_access.cpp: slot descriptors, the typed slot-driver requests, register
// accessors, serial routing and module identification.
#include "ctlio/slot.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "platform/platform.h"
#include "slot/board/ops.h"
#include "slot/slot_access.h"
#include "platform/state_hooks.h"

namespace ctlio::slot {
namespace {

// Entry 0 means "not opened"; platform::open_device never returns 0.
std::array<int, kSlotCount> slot_fd{};

// What one module ID byte, read from register 0 of a slot, stands for. ID 0x05 has suffix 86, so a
// series base of 5000 gives model 5086 and a base of 6000 gives 6086; the type is the same for
// both.
struct IdEntry {
  uint32_t suffix;  // model number less the series base; 255 = unknown
  uint32_t type;
};

// Must stay above 254, the highest suffix GetNameOfModule adds to the base.
constexpr uint32_t kUnknownSuffix = 255;

// Built at compile time and indexed directly by ID. The size is the highest listed ID, 0x73, plus
// one; a row with a higher ID needs a larger array, or the constant evaluation fails to compile.
constexpr std::array<IdEntry, 0x74> make_id_table() {
  std::array<IdEntry, 0x74> t{};
  // IDs without a row keep this entry, so gaps such as 0x0A read as unknown with type 0.
  for (auto& e : t) e = {kUnknownSuffix, 0};
  struct Row {
    uint8_t id;
    uint32_t suffix, type;
  };
  // Several IDs may share one model (0x03, 0x07 and 0x09 all give 99), so a model number does not
  // lead back to a single ID. If an ID were listed twice, the later row would win.
  constexpr Row rows[] = {
      {0x03, 99, 0xA0},  {0x04, 81, 0xD3},  {0x05, 86, 0xA1},  {0x06, 84, 0x80},
      {0x07, 99, 0xA0},  {0x08, 85, 0xA0},  {0x09, 99, 0xA0},  {0x0D, 34, 0xE2},
      {0x0E, 18, 0xE2},  {0x0F, 77, 0xE2},  {0x10, 96, 0xC0},  {0x11, 9, 0xC1},
      {0x12, 80, 0xB0},  {0x13, 35, 0xB0},  {0x14, 88, 0xC2},  {0x15, 38, 0xD1},
      {0x16, 64, 0xD1},  {0x17, 78, 0xB1},  {0x18, 74, 0xB1},  {0x19, 53, 0xC1},
      {0x1A, 41, 0xC1},  {0x1B, 15, 0xC1},  {0x1C, 48, 0xC2},  {0x1D, 70, 0xD0},
      {0x1E, 24, 0xD1},  {0x1F, 26, 0xC1},  {0x20, 216, 0x80}, {0x21, 181, 0x80},
      {0x22, 180, 0x80}, {0x23, 180, 0x80}, {0x24, 22, 0x80},  {0x25, 186, 0x80},
      {0x26, 138, 0x80}, {0x27, 73, 0xC3},  {0x28, 21, 0x80},  {0x29, 61, 0x80},
      {0x2A, 243, 0x80}, {0x2B, 172, 0x80}, {0x2C, 58, 0xB2},  {0x2D, 79, 0xC2},
      {0x2E, 71, 0xD2},  {0x2F, 73, 0xC3},  {0x30, 44, 0x80},  {0x31, 27, 0x80},
      {0x32, 49, 0x80},  {0x33, 95, 0x80},  {0x34, 6, 0x80},   {0x35, 66, 0x80},
      {0x36, 65, 0x80},  {0x37, 69, 0xD1},  {0x38, 23, 0x80},  {0x39, 55, 0x80},
      {0x41, 176, 0xF0}, {0x42, 186, 0x80}, {0x43, 19, 0x80},  {0x44, 12, 0xE2},
      {0x45, 12, 0xE2},  {0x46, 38, 0xD1},  {0x47, 117, 0x80}, {0x48, 32, 0xB0},
      {0x52, 77, 0xE2},  {0x53, 12, 0xE2},  {0x55, 12, 0xE2},  {0x59, 25, 0x80},
      {0x61, 33, 0x80},  {0x62, 57, 0xB1},  {0x64, 91, 0x80},  {0x67, 5, 0x80},
      {0x71, 28, 0x80},  {0x72, 108, 0xF0}, {0x73, 202, 0xF0},
  };
  for (const Row& r : rows) t[r.id] = {r.suffix, r.type};
  return t;
}

constexpr auto IdTable = make_id_table();

// IDs above the table cannot come from a known module.
constexpr IdEntry id_entry(unsigned id) {
  return id < IdTable.size() ? IdTable[id] : IdEntry{kUnknownSuffix, 0};
}
// Checks both ends: a row lands at the index of its own ID, and the first ID past the table falls
// back to unknown.
static_assert(id_entry(0x03).suffix == 99 && id_entry(0x74).suffix == kUnknownSuffix);

// The caller must have range-checked the slot. The entry is cleared before the close, so even a
// failed close leaves no stale descriptor behind, and a second call returns -1 without touching
// the device.
int close_entry(int slot) {
  int fd = slot_fd[slot];
  slot_fd[slot] = 0;
  if (fd <= 0) return -1;
  return platform::close_device(fd) == 0 ? 0 : -1;
}

}  // namespace

int descriptor(int slot) { return valid(slot) ? slot_fd[slot] : 0; }

namespace {

// Issues one request on the slot's descriptor; the record comes back with
// the driver's answer in it.
Result<void> issue(int slot, unsigned long code, slot_io_arg& arg) {
  // descriptor() gives 0 both for a bad number and for an unopened slot, so this one test covers
  // both.
  int fd = descriptor(slot);
  if (fd <= 0) return Failure{Fault::BadArgument, EBADF};
  if (platform::device_ioctl(fd, code, &arg) < 0) return from_errno(Fault::Refused);
  return {};
}

// A request whose only answer is success.
Result<void> command(int slot, unsigned long code, slot_io_arg a) { return issue(slot, code, a); }

// A request answering a byte in `data`; a failed one never gives the
// record's stale data word.
Result<uint8_t> read8(int slot, unsigned long code, slot_io_arg a) {
  // `a` is this function's own copy; issue() takes it by reference, so the answer lands here and
  // not in the caller's record.
  if (auto r = issue(slot, code, a); !r) return r.failure();
  return static_cast<uint8_t>(a.data);
}

// A request answering a whole word.
Result<uint32_t> read32(int slot, unsigned long code, slot_io_arg a, uint32_t slot_io_arg::*word) {
  // The member pointer names the word the answer arrives in, since requests differ: system_status
  // uses lo, the others here use data.
  if (auto r = issue(slot, code, a); !r) return r.failure();
  return a.*word;
}

slot_io_arg at(uint32_t offset, uint32_t data = 0) {
  slot_io_arg a{};
  a.offset = offset;
  a.data = data;
  return a;
}

// The backplane EEPROM takes the address twice: split into hi/lo and whole.
slot_io_arg eep_address(uint16_t address, uint32_t data = 0) {
  // Address 0x1234 goes out as offset 0x1234, hi 0x12 and lo 0x34.
  slot_io_arg a = at(address, data);
  a.aux2 = 0;
  a.hi = address >> 8;
  a.lo = address & 0xFFu;
  return a;
}

// Record for the watchdog requests: the guard value goes in key, and the time-out, if there is
// one, in data.
slot_io_arg keyed(uint32_t key, uint32_t data = 0) {
  slot_io_arg a{};
  a.key = key;
  a.data = data;
  return a;
}

// Controller requests go through slot 0's descriptor, so slot 0 must be open or they fail with
// BadArgument.
constexpr int kController = 0;

}  // namespace

namespace requests {

Result<uint8_t> read_byte(int slot, uint32_t offset) { return read8(slot, SLOT_IOC_READ_BYTE, at(offset)); }

Result<void> write_byte(int slot, uint32_t offset, uint8_t value) {
  return command(slot, SLOT_IOC_WRITE_BYTE, at(offset, value));
}

Result<uint8_t> read_back_byte(int slot, uint32_t offset) {
  return read8(slot, SLOT_IOC_READ_BACK_BYTE, at(offset));
}

Result<uint16_t> read_word(int slot, uint32_t offset) {
  auto v = read32(slot, SLOT_IOC_READ_WORD, at(offset), &slot_io_arg::data);
  if (!v) return v.failure();
  return static_cast<uint16_t>(*v & 0xFFFFu);
}

Result<void> write_word(int slot, uint32_t offset, uint16_t value) {
  return command(slot, SLOT_IOC_WRITE_WORD, at(offset, value));
}

// The process ID travels in data. This is the only request here that sets aux3, and it sets lo to
// 1 as well.
Result<void> set_signal(int slot, int signo, int pid) {
  slot_io_arg a{};
  a.signo = static_cast<uint32_t>(signo);
  a.data = static_cast<uint32_t>(pid);
  a.aux3 = 1;
  a.lo = 1;
  return command(slot, SLOT_IOC_SET_SIGNAL, a);
}

Result<uint32_t> system_status() {
  return read32(kController, SLOT_IOC_SYSTEM_STATUS, slot_io_arg{}, &slot_io_arg::lo);
}

Result<void> select_slot(uint32_t mask) { return command(kController, SLOT_IOC_SELECT_SLOT, at(0, mask)); }

Result<uint8_t> eep_read(uint16_t address) { return read8(kController, SLOT_IOC_EEP_READ, eep_address(address)); }

Result<void> eep_write(uint16_t address, uint8_t value) {
  return command(kController, SLOT_IOC_EEP_WRITE, eep_address(address, value));
}

Result<void> eep_write_enable() { return command(kController, SLOT_IOC_EEP_WRITE_ENABLE, {}); }
Result<void> eep_write_disable() { return command(kController, SLOT_IOC_EEP_WRITE_DISABLE, {}); }

// Calls issue() directly because the answer fills two words, and read32 hands back just one.
Result<SerialNumber> read_sn() {
  slot_io_arg a{};
  if (auto r = issue(kController, SLOT_IOC_READ_SN, a); !r) return r.failure();
  return SerialNumber{a.hi, a.lo};
}

Result<uint8_t> sram_read(uint32_t address) { return read8(kController, SLOT_IOC_SRAM_READ, at(address)); }

Result<void> sram_write(uint32_t address, uint8_t value) {
  return command(kController, SLOT_IOC_SRAM_WRITE, at(address, value));
}

Result<void> wdt_enable(uint32_t timeout, uint32_t key) {
  // keyed() takes the key first, the reverse of this function's parameters. Both are uint32_t, so
  // the compiler would not notice a swap.
  return command(kController, SLOT_IOC_WDT_ENABLE, keyed(key, timeout));
}

Result<void> wdt_disable(uint32_t key) { return command(kController, SLOT_IOC_WDT_DISABLE, keyed(key)); }

Result<uint32_t> wdt_sw_event() {
  return read32(kController, SLOT_IOC_WDT_SW_EVENT, slot_io_arg{}, &slot_io_arg::data);
}

Result<void> wdt_clear_sw_event(uint32_t value) {
  return command(kController, SLOT_IOC_WDT_CLEAR_SW_EVENT, at(0, value));
}

Result<void> timer_enable(uint32_t value) { return command(kController, SLOT_IOC_TIMER_ENABLE, at(0, value)); }
Result<void> timer_disable() { return command(kController, SLOT_IOC_TIMER_DISABLE, {}); }

Result<void> set_led(uint32_t led, uint32_t value) { return command(kController, SLOT_IOC_SET_LED, at(led, value)); }

Result<uint32_t> read_rotary() {
  return read32(kController, SLOT_IOC_READ_ROTARY, at(0), &slot_io_arg::data);
}

Result<void> set_atom_led(uint32_t led, uint32_t state) {
  return command(kController, SLOT_IOC_SET_ATOM_LED, at(led, state));
}

}  // namespace requests

// Needs slot 9 open. Open_SlotAll succeeds even when that node is absent, and these calls then
// fail with BadArgument.
Result<uint8_t> read_system_register(uint32_t offset) { return requests::read_byte(kSystemSlot, offset); }

Result<void> write_system_register(uint32_t offset, uint8_t value) {
  return requests::write_byte(kSystemSlot, offset, value);
}

}  // namespace ctlio::slot

using namespace ctlio;
using namespace ctlio::slot;

extern "C" {

// Failure is 2 here and in Open_SlotAll, not the -1 the other calls use.
CTLIO_API int Open_Slot(int slot) {
  if (!valid(slot)) return 2;
  char path[16];
  std::snprintf(path, sizeof path, "/dev/slot%d", slot);
  int fd = platform::open_device(path, O_RDWR);
  if (fd < 0) return 2;
  // The old descriptor is closed only after the new open has succeeded, so a failed reopen leaves
  // the slot working as before.
  if (slot_fd[slot] > 0) platform::close_device(slot_fd[slot]);
  slot_fd[slot] = fd;
  return 0;
}

CTLIO_API int Open_SlotAll(void) {
  // Slots 0 to 8 are all required. The first failure ends the loop, and slots opened before it
  // stay open.
  for (int s = 0; s <= 8; ++s)
    if (Open_Slot(s) != 0) return 2;
  // The system register space has its own node on boards that carry it.
  Open_Slot(kSystemSlot);
  return 0;
}

// Closing a slot that is not open returns -1, whereas Close_SlotAll skips such slots without an
// error.
CTLIO_API int Close_Slot(int slot) {
  if (!valid(slot)) return -1;
  return close_entry(slot);
}

CTLIO_API int Close_SlotAll(void) {
  int result = 0;
  // A failed close is remembered but does not end the loop, so every entry is cleared.
  for (int s = 0; s < kSlotCount; ++s)
    if (slot_fd[s] > 0 && close_entry(s) != 0) result = -1;
  return result;
}

// A failed read gives 0, the same as a register holding 0. Code that must tell them apart uses
// requests::read_byte. inw behaves likewise.
CTLIO_API int inb(int slot, unsigned int offset) { return requests::read_byte(slot, offset).value_or(0); }

CTLIO_API int outb(int slot, unsigned int offset, uint8_t value) {
  return requests::status(requests::write_byte(slot, offset, value));
}

CTLIO_API int inw(int slot, unsigned int offset) { return requests::read_word(slot, offset).value_or(0); }

CTLIO_API int outw(int slot, unsigned int offset, uint16_t value) {
  return requests::status(requests::write_word(slot, offset, value));
}

// The top byte of the port is the slot and the low 16 bits the offset: 0x03000010 is slot 3,
// offset 0x10. Bits 16 to 23 are ignored.
CTLIO_API int inp(uint32_t port) { return inb(static_cast<int>(port >> 24), port & 0xFFFF); }

CTLIO_API int outp(uint32_t port, uint8_t value) {
  return outb(static_cast<int>(port >> 24), port & 0xFFFF, value);
}

CTLIO_API int ChangeToSlot(int slot) {
  // One bit per slot: slot 3 gives mask 0x08. Masking with 31 keeps the shift defined for any int,
  // so numbers wrap and 33 selects bit 1.
  return requests::status(requests::select_slot(1u << (static_cast<unsigned>(slot) & 31u)));
}

CTLIO_API int setSignal(int slot, int signo, int pid) {
  if (!requests::set_signal(slot, signo, pid)) {
    std::puts("FAILURE?");
    return -1;
  }
  return 0;
}

CTLIO_API int GetModuleType(int slot) {
  // A failed read counts as ID 0, which has no row, so the result is type 0, as for an unknown
  // module.
  return static_cast<int>(id_entry(requests::read_byte(slot, 0).value_or(0)).type);
}

// An unknown ID or a failed read gives the bare series base, so a result equal to the base means
// no model was identified.
CTLIO_API int GetNameOfModule(int slot) {
  int base = board::ops().series_base;
  IdEntry e = id_entry(requests::read_byte(slot, 0).value_or(0));
  return e.suffix <= 254 ? base + static_cast<int>(e.suffix) : base;
}

// The buffer must hold at least 18 bytes. The result is the length of the name when the variant is
// recognised or the model has none; otherwise it is the raw variant value, or 0 if the variant
// register could not be read.
CTLIO_API int GetExactlyNameOfModule(int slot, char* name) {
  if (name == nullptr) return -1;
  constexpr size_t kNameSize = 18;  // "5144W-V1A/V2C/V2E" and its terminator
  std::memset(name, 0, 10);
  int model = GetNameOfModule(slot);
  int n = std::snprintf(name, kNameSize, "%d", model);

  // A variant register that cannot be read names no variant (its 0 is not
  // the variant 0); the plain name stays and the 0 read is returned.
  if (model == 5181) {
    auto read = requests::read_byte(slot, 8);
    if (!read) return 0;
    int variant = *read;
    // Variant 0x21 keeps the plain name "5181" and returns 4; 0x00 replaces it with "5243W" and
    // returns 5. An unlisted value leaves "5181" in the buffer.
    if (variant == 0x21) return std::snprintf(name, kNameSize, "%d", 5181);
    if (variant == 0x00) return std::snprintf(name, kNameSize, "%dW", 5243);
    if (variant == 0x05) return std::snprintf(name, kNameSize, "%dW-V1A/V2C/V2E", 5144);
    return variant;
  }
  if (model == 5086 || model == 6086) {
    auto read = requests::read_byte(slot, 4);
    if (!read) return 0;
    int variant = *read;
    // Variant 0x80 names a model four higher: 5086 becomes "5090U" and 6086 becomes "6090U". With
    // 0xC0 the number stays, giving "5086U".
    if (variant == 0x80) return std::snprintf(name, kNameSize, "%dU", model + 4);
    if (variant == 0xC0) return std::snprintf(name, kNameSize, "%dU", model);
    return variant;
  }
  return n;
}

}  // extern "C"

namespace ctlio::state_hooks {
namespace {
// After a reset every slot reads as not opened, so Open_Slot or Open_SlotAll must run again before
// any request.
void reset_slots() { Close_SlotAll(); }
const Reset registered_slots(Stage::Devices, reset_slots);
}  // namespace
}  // namespace ctlio::state_hooks
