// slot/board/leds.cpp: the status LEDs of every board. The E38xx board keeps the
// LED mask in a state file (it survives the process) and drives the LEDs
// with the board command "gridpoke 9 101 N", N the mask's complement.
#include <array>
#include <cstdio>
#include <string>

#include "ctlio/system.h"
#include "platform/platform.h"
#include "slot/slot_access.h"
#include "slot/board/system_internal.h"

namespace {

using ctlio::slot::board::Board;

constexpr const char* kLedStateFile = "/usr/local/etc/kelvor/led_status";
constexpr uint32_t kGeodeLedOffset = 84;

// Runs "gridpoke 9 101 <arg>"; its exit status, or -1 when it cannot start.
int run_led_command(unsigned arg) {
  std::string value = std::to_string(arg & 7u);
  std::array<const char*, 5> argv{"gridpoke", "9", "101", value.c_str(), nullptr};
  int status = ctlio::platform::run_board_command(argv);
  if (status < 0) std::puts("popen() error!");
  return status;
}

bool write_led_state(unsigned mask) {
  return ctlio::platform::write_text(kLedStateFile, std::to_string(mask & 7u) + "\n");
}

// The mask in the state file: at most two characters, decimal. A missing
// file is a board whose LEDs were never set: all off.
unsigned read_led_state() {
  std::string text;
  if (!ctlio::platform::read_text(kLedStateFile, text)) {
    std::puts("Open fail");
    return 0;
  }
  unsigned mask = 0;
  for (size_t i = 0; i < text.size() && i < 2 && text[i] >= '0' && text[i] <= '9'; ++i)
    mask = mask * 10 + static_cast<unsigned>(text[i] - '0');
  return mask & 7u;
}

// Both steps always run; the first failure is the result.
int combine(bool file_ok, int command_status) {
  if (command_status != 0) return command_status;
  return file_ok ? 0 : -1;
}

int e38xx_set_led(uint32_t value) {
  unsigned mask = value >= 1 && value <= 7 ? value : value == 8 ? 0 : 7;
  bool file_ok = write_led_state(mask);
  int status = run_led_command(~mask & 7u);
  return combine(file_ok, status);
}

int e38xx_set_led_single(uint8_t led, uint8_t state) {
  unsigned mask = read_led_state();
  if (led <= 2) {
    if (state) mask |= 1u << led;
    else mask &= ~(1u << led);
  } else {
    std::puts("No such led, do nothing");
  }
  int status = run_led_command(~mask & 7u);
  bool file_ok = write_led_state(mask);
  return combine(file_ok, status);
}

// The port functions give the latch byte as a signed byte, -1 (a byte no
// table writes) when refused; SetLED gives it as 0 to 255 so that only a
// failure is negative.
int latch_result(int8_t byte) { return byte == -1 ? -1 : static_cast<uint8_t>(byte); }

}  // namespace

extern "C" {

CTLIO_API int SetLED(uint32_t value) {
  switch (ctlio::slot::board::board()) {
    case Board::Geode: {
      ctlio::slot_io_arg a{};
      a.offset = kGeodeLedOffset;
      a.data = value ^ 1u;  // the driver takes bit 0 inverted
      return ctlio::slot::request(0, ctlio::SLOT_IOC_SET_LED, a) < 0 ? -1 : 0;
    }
    case Board::R3600Pci: return latch_result(kv5x_6x95_led(value));
    case Board::AtomE38xx: return e38xx_set_led(value);
    case Board::R3600: return latch_result(kv1095_led(value));
    default: return ctlio::slot::board::not_supported(__func__);
  }
}

CTLIO_API int SetLED_Single(uint8_t led, uint8_t state) {
  switch (ctlio::slot::board::board()) {
    case Board::R3600Pci: return kv5x_6x95_led_single(led, state);
    case Board::AtomE38xx: return e38xx_set_led_single(led, state);
    case Board::R3600: return kv1095_led_single(led, state);
    default: return ctlio::slot::board::not_supported(__func__);
  }
}

CTLIO_API int SetATOMLED(int led, int state) {
  if ((led != 0 && led != 1) || (state != 0 && state != 1)) return -1;
  ctlio::slot_io_arg a{};
  a.offset = static_cast<uint32_t>(led);
  a.data = static_cast<uint32_t>(state);
  return ctlio::slot::request(0, ctlio::SLOT_IOC_SET_ATOM_LED, a) < 0 ? -1 : 0;
}

}  // extern "C"
