// slot/board/ops.cpp: the operations table of each board family and the
// choice among them.
#include "slot/board/ops.h"

#include <array>
#include <cstdio>

#include "ctlio/memory.h"
#include "ctlio/slot.h"
#include "ctlio/system.h"
#include "platform/state_hooks.h"

namespace ctlio::slot::board {
namespace {

// No single-LED, battery or watchdog-reload entry is set here, so those services take the
// not_supported() path on this family. Flags left out keep the defaults of BoardOps: a full module
// time-out, no I/O ports and series base 5000.
constexpr BoardOps kGeode{
    .set_led = geode_set_led,
    .rotary_id = geode_rotary_id,
    .slot_count = slot_count_by_code,
    .enable_sys_wdt = driver_enable_sys_wdt,
    .disable_sys_wdt = driver_disable_sys_wdt,
    .read_sn = driver_read_sn,
};

constexpr BoardOps kAtomZ520{
    .rotary_id = atom_rotary_id,
    .slot_count = slot_count_by_code,
    .enable_sys_wdt = driver_enable_sys_wdt,
    .disable_sys_wdt = driver_disable_sys_wdt,
    .read_sn = driver_read_sn,
};

constexpr BoardOps kR3600Pci{
    .set_led = r3600_pci_set_led,
    .set_led_single = kv5x_6x95_led_single,
    .rotary_id = r3600_rotary_id,
    .slot_count = slot_count_by_nibble,
    .battery = kv5x_6x95_battery,
    .enable_sys_wdt = r3600_enable_sys_wdt,
    .reload_sys_wdt = kv5x_6x95_wdt_rlod,
    .disable_sys_wdt = kv5x_6x95_wdt_dis,
    .read_sn = driver_read_sn,
    .halves_module_wdt = true,
    .has_io_ports = true,
};

constexpr BoardOps kAtomE38xx{
    .set_led = e38xx_set_led,
    .set_led_single = e38xx_set_led_single,
    .rotary_id = e38xx_rotary_id,
    .slot_count = slot_count_by_nibble,
    .battery = e38xx_battery,
    .enable_sys_wdt = e38xx_enable_sys_wdt,
    .reload_sys_wdt = e38xx_reload_sys_wdt,
    .disable_sys_wdt = e38xx_disable_sys_wdt,
    .read_sn = driver_read_sn,
    .halves_module_wdt = true,
    .series_base = 6000,
};

// slot_count stays null, so GetSlotCount() prints the "not supported" line here. has_io_ports must
// stay true: kv1095_Read_SN(), this table's own read_sn, returns -1 when the flag is off.
constexpr BoardOps kR3600{
    .set_led = r3600_set_led,
    .set_led_single = kv1095_led_single,
    .rotary_id = r3600_rotary_id,
    .battery = kv5x_6x95_battery,
    .enable_sys_wdt = r3600_enable_sys_wdt,
    .reload_sys_wdt = kv5x_6x95_wdt_rlod,
    .disable_sys_wdt = kv5x_6x95_wdt_dis,
    .read_sn = kv1095_Read_SN,
    .has_io_ports = true,
};

// Unrecognised boards (and a failed detection): every board service is
// not supported.
constexpr BoardOps kOther{};

// By platform code 1 to 5.
constexpr std::array<const BoardOps*, 6> kByCode{&kOther, &kGeode, &kAtomZ520, &kR3600Pci, &kAtomE38xx, &kR3600};

// Null until a code from 1 to 5 has been seen. kOther is never stored here.
const BoardOps* chosen = nullptr;

}  // namespace

const BoardOps& ops() {
  if (chosen) return *chosen;
  uint32_t code = GetPlatform();
  // This test also keeps the index below inside the array: codes 1 to 5 pass, 0 and 6 upward do
  // not.
  if (code == 0 || code >= kByCode.size()) return kOther;  // detected again next time
  chosen = kByCode[code];
  return *chosen;
}

int not_supported(const char* function) {
  // The result is the printed length, a positive number and not -1. For BatteryStatus the line is
  // 51 characters with its newline, so the caller gets 51.
  int n = std::printf("API %s() not support currently Tessaron\n", function);
  std::fflush(stdout);
  return n;
}

}  // namespace ctlio::slot::board

namespace ctlio::state_hooks {
namespace {
// With the pointer cleared, the next ops() call asks GetPlatform() again. References handed out
// earlier stay valid because the tables are static constants.
void reset_board_ops() { slot::board::chosen = nullptr; }
const Reset registered_board_ops(Stage::Detection, reset_board_ops);
}  // namespace
}  // namespace ctlio::state_hooks
