// sim/r3600_ports.cpp: the R3600 boards' port devices.
#include "sim/r3600_ports.h"

namespace ctlio::sim {
namespace {
// Plays the port devices of platforms 3 and 5; on other platforms reads give 0xFF and writes
// change nothing but the log. Most devices answer after a select value has been written to a
// second port, and out keeps those selections as flags that in and later writes test. Both
// directions append to the same log, so it shows the order of reads and writes together.
bool r3600() {
  int p = World::get().board().platform();
  return p == 3 || p == 5;
}
}  // namespace

bool R3600Ports::led(int n) const {
  // Board 3 wires LEDs 0, 1, 2 to bits 0, 1, 7; board 5 to bits 1, 7, 0.
  static constexpr int kBits3[] = {0, 1, 7}, kBits5[] = {1, 7, 0};
  if (n < 0 || n > 2) return false;
  int bit = World::get().board().platform() == 5 ? kBits5[n] : kBits3[n];
  return (led_latch >> bit) & 1u;
}

uint8_t R3600Ports::in(uint16_t port) {
  uint8_t v = 0xFF;
  if (r3600()) {
    switch (port) {
      case 0xB8:
        if (led_selected_) v = led_latch;
        break;
      case 0x7C:
        if (rotary_latched_) {
          unsigned p = static_cast<unsigned>(rotary) & 0x0F;
          // Moves position bits 0 to 3 onto port bits 2, 3, 7 and 6. Position 5 closes bits 2 and
          // 7, giving 0x84, which reads inverted as 0x7B.
          uint8_t closed = static_cast<uint8_t>((p & 1u) << 2 | (p & 2u) << 2 | (p & 4u) << 5 |
                                                (p & 8u) << 3);
          v = static_cast<uint8_t>(~closed);
        }
        break;
      case 0xB9:
        if (battery_selected_) v = battery_good ? 0x20 : 0x00;
        break;
      default:
        break;
    }
  }
  log.push_back({port, false, v});
  return v;
}

void R3600Ports::out(uint16_t port, uint8_t value) {
  log.push_back({port, true, value});
  if (!r3600()) return;
  switch (port) {
    case 0x96: led_selected_ = value == 0x83; break;
    case 0xB8:
      if (led_selected_) led_latch = value;
      break;
    case 0x9C: rotary_latched_ = value == 0; break;
    case 0x02: battery_selected_ = value == 0x97; break;
    case 0xA9: count_open_ = value == 0xD0; break;
    case 0xAA:
    case 0xAB:
    case 0xAC:
      if (count_open_) {
        // Each port carries one byte of the count, lowest first: 0x12 written to 0xAB lands at
        // shift 8 and adds 0x1200, leaving the other bytes alone.
        unsigned shift = 8u * (port - 0xAAu);
        watchdog_count = (watchdog_count & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
      }
      break;
    case 0xA8:
      if (value == 0x40) watchdog_running = true;
      else if (value == 0) watchdog_running = false;
      // A write to 0xA8 closes the count registers whatever its value, so they must be opened
      // again before the next change.
      count_open_ = false;
      break;
    case 0xAE:
      if (value == 2) ++watchdog_reloads;
      break;
    default:
      break;
  }
}

}  // namespace ctlio::sim
