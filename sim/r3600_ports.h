// sim/r3600_ports.h: the processor I/O ports of the R3600 boards: LED
// latch, rotary switch, watchdog timer and battery monitor.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API R3600Ports {
 public:
  struct Access {
    uint16_t port;
    bool write;
    uint8_t value;
  };

  // Port accesses the board answers (platforms 3 and 5 only; elsewhere the
  // ports float high and ignore writes).
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  std::vector<Access> log;  // every access, in order

  // The LED latch at 0xB8 is reached only after 0x83 at 0x96. The LEDs sit
  // on bits 0, 1 and 7, wired in a different order on each board.
  uint8_t led_latch = 0;
  bool led(int n) const;

  // The rotary switch (0 to 15) is read at 0x7C after a 0 at 0x9C, active
  // low, with its four contacts on bits 2, 3, 7 and 6.
  int rotary = 0;

  // Watchdog: 0xD0 at 0xA9 opens the count registers 0xAA to 0xAC (ticks of
  // 30.5 us), 0x40 at 0xA8 starts it, 0 stops it, 2 at 0xAE reloads.
  bool watchdog_running = false;
  uint32_t watchdog_count = 0;
  int watchdog_reloads = 0;

  // Battery monitor: bit 5 of 0xB9 once 0x97 was written to 0x02.
  bool battery_good = true;

 private:
  bool led_selected_ = false, rotary_latched_ = false, count_open_ = false, battery_selected_ = false;
};

}  // namespace ctlio::sim
