// slot/board/services.cpp: switches, IDs, slot count, battery, SRAM, status and
// the backplane timer.
#include "ctlio/system.h"

#include "ctlio/slot.h"
#include "slot/board/ops.h"
#include "slot/slot_access.h"

namespace ctlio::slot::board {
namespace {

// System register offsets.
constexpr uint32_t kBackplaneId = 0, kDipSwitch = 1, kBattery = 14, kSlotCodeOld = 35,
                   kRotarySlots = 101;
constexpr uint8_t kBatteryBit = 0x20;
// Slot count by the high nibble of offset 101.
constexpr int kSlotsByNibble[16] = {0, 8, 8, 8, 2, 8, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};

// Widening to int keeps a register value of 0xFF (255) apart from the failure value -1.
int value_or_fail(const Result<uint8_t>& v) { return v ? *v : -1; }

}  // namespace

// Codes 0, 1 and 4 are the slot count itself. Any other code counts as 8 slots, so a code of 2
// gives 8.
Result<int> slot_count_by_code() {
  auto code = read_system_register(kSlotCodeOld);
  if (!code) return code.failure();
  return *code == 0 || *code == 1 || *code == 4 ? *code : 8;
}

Result<int> slot_count_by_nibble() {
  auto v = read_system_register(kRotarySlots);
  if (!v) return v.failure();
  // The shift leaves 0 to 15, so the index always fits the table. A register value of 0x4A has
  // high nibble 4 and gives 2 slots.
  return kSlotsByNibble[*v >> 4];
}

// The only rotary function here that uses its slot argument, so it alone validates it. The switch
// value is the byte at offset 0 of that slot.
int geode_rotary_id(int slot) {
  if (!valid(slot)) return -1;
  return value_or_fail(requests::read_byte(slot, 0));
}

int atom_rotary_id(int) { return GetATOMRotaryID(); }

int r3600_rotary_id(int) { return kv5x_6x95_1095_rotary(); }

int e38xx_rotary_id(int) {
  auto v = read_system_register(kRotarySlots);
  // The switch sits inverted in the low nibble of the register whose high nibble gives the slot
  // count. 0x4A inverts to a low nibble of 5, and the mask drops the slot code.
  return v ? (~*v & 0x0F) : -1;
}

int e38xx_battery() {
  auto v = read_system_register(kBattery);
  // Uses the same bit as the port version in kv5x_6x95_battery(), so BatteryStatus() gives 32 or 0
  // on either path.
  return v ? (*v & kBatteryBit) : -1;
}

}  // namespace ctlio::slot::board

using namespace ctlio;
using namespace ctlio::slot;
using namespace ctlio::slot::board;

extern "C" {

CTLIO_API int BatteryStatus(void) { return call(ops().battery, __func__); }

CTLIO_API int GetBackPlaneID(void) { return value_or_fail(read_system_register(kBackplaneId)); }

CTLIO_API int GetDIPswitch(void) { return value_or_fail(read_system_register(kDipSwitch)); }

// The table entry returns a Result<int>, which call() does not accept, so the null test is written
// out here. A failed register read gives -1, while a board without the entry gives the positive
// length of the printed line.
CTLIO_API int GetSlotCount(void) {
  auto count = ops().slot_count;
  return count ? count().value_or(-1) : not_supported(__func__);
}

CTLIO_API int GetRotaryID(int slot) { return call(ops().rotary_id, __func__, slot); }

// Also the Z520 entry for GetRotaryID(), through atom_rotary_id(). Called directly it skips the
// operations table, so no board check is made.
CTLIO_API int GetATOMRotaryID(void) {
  auto v = requests::read_rotary();
  return v ? static_cast<int>(*v) : -1;
}

CTLIO_API const char* GetSDKversion(void) { return "0.8.13"; }

CTLIO_API int32_t getSystemStatus(void) {
  auto v = requests::system_status();
  return v ? static_cast<int32_t>(*v) : -1;
}

// A successful read is 0 to 255, so a negative result can only be a failure.
CTLIO_API int Read_SRAM(uint32_t address) { return value_or_fail(requests::sram_read(address)); }

CTLIO_API int Write_SRAM(uint32_t address, uint8_t value) {
  return requests::status(requests::sram_write(address, value));
}

CTLIO_API int32_t WatchDogSWEven(void) {
  auto v = requests::wdt_sw_event();
  return v ? static_cast<int32_t>(*v) : -1;
}

CTLIO_API int ClearWDTSWEven(uint32_t value) { return requests::status(requests::wdt_clear_sw_event(value)); }

CTLIO_API int EnableTimer(uint32_t value) { return requests::status(requests::timer_enable(value)); }

CTLIO_API int DisableTimer(void) { return requests::status(requests::timer_disable()); }

}  // extern "C"
