// slot/board/ops.h: what differs between the controller boards, as one
// operations table per board family. The table is chosen once from the
// detected platform code (again after the detection is reset); a null entry
// is an operation the board lacks, answered by not_supported().
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace ctlio::slot::board {

// An operation a board lacks stays null and goes through not_supported().
struct BoardOps {
  // Status LEDs: SetLED's value, SetLED_Single's LED number and state.
  int (*set_led)(uint32_t value) = nullptr;
  int (*set_led_single)(uint8_t led, uint8_t state) = nullptr;
  // The rotary switch (the Geode board reads it from the given slot).
  int (*rotary_id)(int slot) = nullptr;
  // The backplane's slot count; null where the board does not tell it.
  Result<int> (*slot_count)() = nullptr;
  int (*battery)() = nullptr;
  // The system watchdog.
  int (*enable_sys_wdt)(uint32_t ms) = nullptr;
  int (*reload_sys_wdt)() = nullptr;
  int (*disable_sys_wdt)() = nullptr;
  // The eight serial-number bytes.
  int (*read_sn)(uint8_t* buffer) = nullptr;
  // The driver of the backplane's module watchdog takes half the time-out.
  bool halves_module_wdt = false;
  // The processor I/O ports of the R3600 boards (one-wire ROM, EEPROM
  // write-protect line).
  bool has_io_ports = false;
  // Module model numbers are this base plus the ID table's suffix.
  int series_base = 5000;
};

// The table of the detected board.
const BoardOps& ops();

// Prints the "not supported" line for `function` and gives the number of
// characters printed.
int not_supported(const char* function);

// Runs `op`, or the "not supported" path when the board has none.
template <class... Params, class... Args>
int call(int (*op)(Params...), const char* function, Args... args) {
  return op ? op(args...) : not_supported(function);
}

// The operations, defined in the unit of their service.
// services.cpp
Result<int> slot_count_by_code();    // Geode, Z520: offset 35
Result<int> slot_count_by_nibble();  // R3600 PCI, E38xx: high nibble of offset 101
int geode_rotary_id(int slot);
int atom_rotary_id(int slot);
int r3600_rotary_id(int slot);
int e38xx_rotary_id(int slot);
int e38xx_battery();
// leds.cpp
int geode_set_led(uint32_t value);
int r3600_pci_set_led(uint32_t value);
int r3600_set_led(uint32_t value);
int e38xx_set_led(uint32_t value);
int e38xx_set_led_single(uint8_t led, uint8_t state);
// watchdog.cpp
int driver_enable_sys_wdt(uint32_t ms);
int driver_disable_sys_wdt();
int r3600_enable_sys_wdt(uint32_t ms);
int e38xx_enable_sys_wdt(uint32_t ms);
int e38xx_reload_sys_wdt();
int e38xx_disable_sys_wdt();
// serial_number.cpp
int driver_read_sn(uint8_t* buffer);

}  // namespace ctlio::slot::board
