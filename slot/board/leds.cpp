// slot/board/leds.cpp: the status LEDs of every board. The E38xx board keeps the
// LED mask in a state file (it survives the process) and drives the LEDs
// with the board command "gridpoke 9 101 N", N the mask's complement.
#include <array>
#include <cstdio>
#include <string>

#include "ctlio/system.h"
#include "platform/platform.h"
#include "slot/board/ops.h"
#include "slot/slot_access.h"

namespace ctlio::slot::board {
namespace {

constexpr const char* kLedStateFile = "/usr/local/etc/kelvor/led_status";
constexpr uint32_t kGeodeLedOffset = 84;

// Runs "gridpoke 9 101 <arg>"; its exit status, or -1 when it cannot start.
int run_led_command(unsigned arg) {
  std::string value = std::to_string(arg & 7u);
  std::array<const char*, 5> argv{"gridpoke", "9", "101", value.c_str(), nullptr};
  int status = platform::run_board_command(argv);
  if (status < 0) std::puts("popen() error!");
  return status;
}

bool write_led_state(unsigned mask) {
  return platform::write_text(kLedStateFile, std::to_string(mask & 7u) + "\n");
}

// The mask in the state file: at most two characters, decimal. A missing
// file is a board whose LEDs were never set: all off.
unsigned read_led_state() {
  std::string text;
  if (!platform::read_text(kLedStateFile, text)) {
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

// The port functions give the latch byte as a signed byte, -1 (a byte no
// table writes) when refused; SetLED gives it as 0 to 255 so that only a
// failure is negative.
int latch_result(int8_t byte) { return byte == -1 ? -1 : static_cast<uint8_t>(byte); }

}  // namespace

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

int geode_set_led(uint32_t value) {
  return requests::status(requests::set_led(kGeodeLedOffset, value ^ 1u));  // the driver takes bit 0 inverted
}

int r3600_pci_set_led(uint32_t value) { return latch_result(kv5x_6x95_led(value)); }

int r3600_set_led(uint32_t value) { return latch_result(kv1095_led(value)); }

}  // namespace ctlio::slot::board

using namespace ctlio::slot;
using namespace ctlio::slot::board;

extern "C" {

CTLIO_API int SetLED(uint32_t value) { return call(ops().set_led, __func__, value); }

CTLIO_API int SetLED_Single(uint8_t led, uint8_t state) { return call(ops().set_led_single, __func__, led, state); }

CTLIO_API int SetATOMLED(int led, int state) {
  if ((led != 0 && led != 1) || (state != 0 && state != 1)) return -1;
  return requests::status(requests::set_atom_led(static_cast<uint32_t>(led), static_cast<uint32_t>(state)));
}

}  // extern "C"
