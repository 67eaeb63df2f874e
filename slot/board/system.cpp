// slot/board/system.cpp: board-dependent switches, IDs, battery, SRAM, status and
// the backplane timer.
#include "ctlio/system.h"

#include <cstdio>

#include "ctlio/slot.h"
#include "slot/slot_access.h"
#include "slot/board/system_internal.h"

namespace ctlio::slot::board {
namespace {

// System register offsets.
constexpr uint32_t kBackplaneId = 0, kDipSwitch = 1, kBattery = 14, kSlotCodeOld = 35,
                   kRotarySlots = 101;
constexpr uint8_t kBatteryBit = 0x20;
// Slot count by the high nibble of offset 101.
constexpr int kSlotsByNibble[16] = {0, 8, 8, 8, 2, 8, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};

}  // namespace

// Calls GetPlatform() on each use and stores nothing itself. Codes outside 1 to 5 become Other,
// which the callers answer as not supported.
Board board() {
  switch (GetPlatform()) {
    case 1: return Board::Geode;
    case 2: return Board::AtomZ520;
    case 3: return Board::R3600Pci;
    case 4: return Board::AtomE38xx;
    case 5: return Board::R3600;
    default: return Board::Other;
  }
}

int not_supported(const char* function) {
  // The printed length is the caller's result: for GetSlotCount it is 50, newline included. It is
  // positive, so it differs from the -1 of a failed read.
  int n = std::printf("API %s() not support currently Tessaron\n", function);
  std::fflush(stdout);
  return n;
}

// Turns the separate ok flag into an optional, so a register that holds 0 is not mistaken for a
// failed read.
std::optional<uint8_t> system_register(uint32_t offset) {
  bool ok = false;
  uint8_t v = slot::read_byte(kSystemSlot, offset, &ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<int> slot_count() {
  switch (board()) {
    case Board::Geode:
    case Board::AtomZ520: {
      auto code = system_register(kSlotCodeOld);
      if (!code) return std::nullopt;
      // For example, code 4 gives 4 slots and code 3 gives 8.
      return *code == 0 || *code == 1 || *code == 4 ? *code : 8;
    }
    case Board::R3600Pci:
    case Board::AtomE38xx: {
      auto v = system_register(kRotarySlots);
      if (!v) return std::nullopt;
      // A value of 0x65 has high nibble 6 and gives 4 slots. The low nibble belongs to the rotary
      // switch and is shifted out.
      return kSlotsByNibble[*v >> 4];
    }
    default:
      // The same empty result as a failed register read. GetSlotCount() tells the two apart by
      // choosing the board before it calls this.
      return std::nullopt;
  }
}

}  // namespace ctlio::slot::board

using namespace ctlio;
using namespace ctlio::slot::board;

namespace {

int value_or_fail(std::optional<uint8_t> v) { return v ? *v : -1; }

// A slot-0 request with no inputs but `data`; -1 when it fails.
int simple_request(unsigned long code, uint32_t data = 0) {
  // The whole argument block is zeroed first, so the request carries no stray values in the fields
  // not set here.
  slot_io_arg a{};
  a.data = data;
  return slot::request(0, code, a) < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

// The R3600 boards read the battery through processor I/O ports, the E38xx board through a system
// register. Both test bit 0x20, so the answer is 32 or 0 on either path, or -1 on failure.
CTLIO_API int BatteryStatus(void) {
  switch (board()) {
    case Board::R3600Pci:
    case Board::R3600: return kv5x_6x95_battery();
    case Board::AtomE38xx: {
      auto v = system_register(kBattery);
      return v ? (*v & kBatteryBit) : -1;
    }
    default: return not_supported(__func__);
  }
}

CTLIO_API int GetBackPlaneID(void) { return value_or_fail(system_register(kBackplaneId)); }

CTLIO_API int GetDIPswitch(void) { return value_or_fail(system_register(kDipSwitch)); }

CTLIO_API int GetSlotCount(void) {
  switch (board()) {
    case Board::Geode:
    case Board::AtomZ520:
    case Board::R3600Pci:
    // These four boards are the ones slot_count() handles, so -1 here means a failed register
    // read. A board added to one switch must be added to the other.
    case Board::AtomE38xx: return slot_count().value_or(-1);
    default: return not_supported(__func__);
  }
}

// Only the Geode board uses the slot argument; on the others it is ignored and not checked.
CTLIO_API int GetRotaryID(int slot) {
  switch (board()) {
    case Board::Geode: {
      if (!slot::valid(slot)) return -1;
      bool ok = false;
      uint8_t v = slot::read_byte(slot, 0, &ok);
      // Both branches give an int, so a byte of 0xFF stays 255 and is not confused with -1.
      return ok ? v : -1;
    }
    case Board::AtomZ520: return GetATOMRotaryID();
    case Board::R3600Pci:
    case Board::R3600: return kv5x_6x95_1095_rotary();
    case Board::AtomE38xx: {
      auto v = system_register(kRotarySlots);
      // The switch reads inverted in the low nibble: 0x65 gives 10. The mask also removes the
      // upper bits that ~ sets after the promotion to int.
      return v ? (~*v & 0x0F) : -1;
    }
    default: return not_supported(__func__);
  }
}

CTLIO_API int GetATOMRotaryID(void) {
  slot_io_arg a{};
  a.offset = 0;
  if (slot::request(0, SLOT_IOC_READ_ROTARY, a) < 0) return -1;
  // The request hands its answer back in the same structure, so data is read only after the call
  // has succeeded.
  return static_cast<int>(a.data);
}

CTLIO_API const char* GetSDKversion(void) { return "0.8.13"; }

CTLIO_API int32_t getSystemStatus(void) {
  slot_io_arg a{};
  if (slot::request(0, SLOT_IOC_SYSTEM_STATUS, a) < 0) return -1;
  // This answer comes back in lo, unlike the other reads here, which use data.
  return static_cast<int32_t>(a.lo);
}

CTLIO_API int Read_SRAM(uint32_t address) {
  slot_io_arg a{};
  a.offset = address;
  if (slot::request(0, SLOT_IOC_SRAM_READ, a) < 0) return -1;
  // Only the low byte counts, so a successful read is 0 to 255.
  return static_cast<int>(a.data & 0xFF);
}

// The address travels in offset and the byte in data, the same fields that Read_SRAM() uses.
CTLIO_API int Write_SRAM(uint32_t address, uint8_t value) {
  slot_io_arg a{};
  a.offset = address;
  a.data = value;
  return slot::request(0, SLOT_IOC_SRAM_WRITE, a) < 0 ? -1 : 0;
}

CTLIO_API int32_t WatchDogSWEven(void) {
  slot_io_arg a{};
  if (slot::request(0, SLOT_IOC_WDT_SW_EVENT, a) < 0) return -1;
  // The full 32-bit word is returned without a mask, so a value with its top bit set comes out
  // negative.
  return static_cast<int32_t>(a.data);
}

CTLIO_API int ClearWDTSWEven(uint32_t value) { return simple_request(SLOT_IOC_WDT_CLEAR_SW_EVENT, value); }

CTLIO_API int EnableTimer(uint32_t value) { return simple_request(SLOT_IOC_TIMER_ENABLE, value); }

// Leaves data at its default of 0, since this request takes no value.
CTLIO_API int DisableTimer(void) { return simple_request(SLOT_IOC_TIMER_DISABLE); }

}  // extern "C"
