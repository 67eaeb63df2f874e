// sim/backplane.h: the backplane controller behind slot 0 and the system
// register space behind slot 9.
#pragma once

#include <array>
#include <vector>

#include "sim/sim.h"
#include "sim/system_space.h"  // slot 9

namespace ctlio::sim {

// Slot 0: no module, but every system request of the slot driver.
class CTLIO_SIM_API Backplane : public RegisterDevice {
 public:
  static constexpr size_t kEepromSize = 0x10000;
  static constexpr size_t kSramSize = 0x80000;

  Backplane();
  int request(unsigned long code, slot_io_arg& arg) override;

  uint32_t status = 0;          // SLOT_IOC_SYSTEM_STATUS
  uint32_t selected_slots = 0;  // serial routing mask of the last select
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(kEepromSize, 0xFF);
  bool eeprom_write_enabled = false;
  std::vector<uint8_t> sram = std::vector<uint8_t>(kSramSize, 0);
  std::array<uint8_t, 8> serial_number{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The system watchdog (guard value 0) and the backplane's module watchdog
  // (guard value watchdog_key) are separate timers.
  struct Watchdog {
    bool enabled = false;
    uint32_t timeout = 0;
  } system_watchdog, module_watchdog;
  uint32_t watchdog_key = 0x5A5A;  // the guard value the driver expects (module watchdog)
  uint32_t sw_event = 0;
  bool timer_enabled = false;
  uint32_t timer_value = 0;
  uint32_t led = 0;                 // SLOT_IOC_SET_LED data
  std::array<uint32_t, 8> atom_led{};  // SLOT_IOC_SET_ATOM_LED by LED number
  uint32_t rotary = 0;
};

}  // namespace ctlio::sim
