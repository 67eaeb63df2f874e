// slot/board/r3600_ports.cpp: LEDs, rotary switch, watchdog and battery of the
// R3600 boards, on processor I/O ports. Every function first asks for I/O
// privilege and touches no port when it is refused.
#include <cstdint>

#include "ctlio/system.h"
#include "platform/platform.h"

namespace {

using ctlio::platform::port_in8;
using ctlio::platform::port_out8;

constexpr uint16_t kLedSelect = 0x96, kLedLatch = 0xB8, kRotaryLatch = 0x9C, kRotary = 0x7C,
                   kWdtControl = 0xA8, kWdtLoad = 0xA9, kWdtCount0 = 0xAA, kWdtReload = 0xAE,
                   kBatterySelect = 0x02, kBattery = 0xB9;
constexpr uint8_t kLedSelectValue = 0x83, kWdtStart = 0x40, kWdtStop = 0, kWdtLoadValue = 0xD0,
                  kWdtReloadValue = 2, kBatterySelectValue = 0x97, kBatteryBit = 0x20;
constexpr uint32_t kWdtMaxCount = 0xFFFFFF;  // 24-bit counter

// Each port function calls this before its first port access and turns a refusal into -1.
bool privileged() { return ctlio::platform::port_privilege(3) == 0; }

// Latch bytes by SetLED value 1 to 8 (7 and values outside give all on).
struct LedTable {
  // The index is SetLED's value itself, so the array needs nine entries for values 1 to 8.
  uint8_t by_value[9];  // index 0 unused
  uint8_t other;
  int bit[3];  // latch bit of LED 0, 1, 2
};
// Here values 1 to 7 act as a mask of the LEDs: 5 gives 0x81, latch bits 0 and 7, which are LEDs 0
// and 2.
constexpr LedTable kBoard3 = {{0, 0x01, 0x02, 0x03, 0x80, 0x81, 0x82, 0x83, 0x00}, 0x83, {0, 1, 7}};
// Here the values are not a mask: 1 to 3 light one LED each, 4 to 6 a pair. Value 4 gives 0x82,
// bits 1 and 7, which are LEDs 0 and 1.
constexpr LedTable kBoard5 = {{0, 0x02, 0x80, 0x01, 0x82, 0x03, 0x81, 0x83, 0x00}, 0x83, {1, 7, 0}};

int8_t set_leds(const LedTable& t, uint32_t value) {
  if (!privileged()) return -1;
  uint8_t byte = value >= 1 && value <= 8 ? t.by_value[value] : t.other;
  port_out8(kLedSelect, kLedSelectValue);
  port_out8(kLedLatch, byte);
  // Bytes with bit 7 set come out negative, 0x83 as -125, so a caller must compare with -1 and not
  // test the sign.
  return static_cast<int8_t>(byte);
}

// Changes one bit by reading the latch, editing it and writing it back, so the other bits survive.
// The select value goes out before the read as well as the write. An LED number above 2 writes no
// latch byte and returns the current one.
int set_led(const LedTable& t, uint8_t led, uint8_t state) {
  if (!privileged()) return -1;
  port_out8(kLedSelect, kLedSelectValue);
  uint8_t byte = port_in8(kLedLatch);
  if (led > 2) return byte;
  uint8_t bit = static_cast<uint8_t>(1u << t.bit[led]);
  byte = state ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
  port_out8(kLedLatch, byte);
  return byte;
}

}  // namespace

extern "C" {

CTLIO_API int8_t kv5x_6x95_led(uint32_t value) { return set_leds(kBoard3, value); }
CTLIO_API int8_t kv1095_led(uint32_t value) { return set_leds(kBoard5, value); }
CTLIO_API int kv5x_6x95_led_single(uint8_t led, uint8_t state) { return set_led(kBoard3, led, state); }
CTLIO_API int kv1095_led_single(uint8_t led, uint8_t state) { return set_led(kBoard5, led, state); }

CTLIO_API int kv5x_6x95_1095_rotary(void) {
  if (!privileged()) return -1;
  port_out8(kRotaryLatch, 0);
  // The switch lines read inverted and out of order: bits 2 and 3 become result bits 0 and 1, bit
  // 7 becomes bit 2, bit 6 becomes bit 3. A port value of 0x7B inverts to 0x84 and gives 1 + 4 =
  // 5.
  unsigned r = static_cast<uint8_t>(~port_in8(kRotary));
  return static_cast<int>((r >> 2 & 0x3u) | (r >> 7 & 1u) << 2 | (r >> 6 & 1u) << 3);
}

CTLIO_API int kv5x_6x95_wdt(uint32_t ms) {
  // Ticks of 30.5 us, in integers: ms * 1000 / 30.5.
  uint64_t count = static_cast<uint64_t>(ms) * 2000u / 61u;
  // The largest time-out that fits is 511705 ms. A longer one gets 20, before any privilege is
  // asked for, which sets it apart from the -1 of a refusal.
  if (count > kWdtMaxCount) return 20;
  if (!privileged()) return -1;
  port_out8(kWdtLoad, kWdtLoadValue);
  // The count goes out lowest byte first and before the start command. 1000 ms is 32786 ticks,
  // 0x8012, so 0xAA gets 0x12, 0xAB gets 0x80 and 0xAC gets 0.
  for (unsigned i = 0; i < 3; ++i)
    port_out8(static_cast<uint16_t>(kWdtCount0 + i), static_cast<uint8_t>(count >> (8 * i)));
  port_out8(kWdtControl, kWdtStart);
  ctlio::platform::flush_storage();
  return 0;
}

CTLIO_API int kv5x_6x95_wdt_rlod(void) {
  if (!privileged()) return -1;
  port_out8(kWdtReload, kWdtReloadValue);
  // Success is the value written, 2, and not 0.
  return kWdtReloadValue;
}

CTLIO_API int kv5x_6x95_wdt_dis(void) {
  if (!privileged()) return -1;
  port_out8(kWdtControl, kWdtStop);
  return 0;
}

CTLIO_API int kv5x_6x95_battery(void) {
  if (!privileged()) return -1;
  port_out8(kBatterySelect, kBatterySelectValue);
  // Gives 32 when the bit is set and 0 when it is clear, not 1 and 0.
  return port_in8(kBattery) & kBatteryBit;
}

}  // extern "C"
