// modules/analog_common.cpp: state and helpers shared by the analog input
// drivers.
#include "modules/analog_common.h"

#include <array>

#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

namespace ctlio::modules::analog {
namespace {

// One slot's multiplexer setting as last written. `valid` tells an empty entry from a real
// selection of register 0 with value 0, which would otherwise compare equal.
struct Selection {
  bool valid = false;
  uint32_t reg = 0;
  uint8_t value = 0;
  bool mode = false;
};

std::array<Selection, kSlots> g_selection{};
std::array<bool, kSlots> g_single_ended{};
// The one slot whose entry counts as current, -1 for none. Selecting slot 2 after slot 1 leaves
// slot 1's entry stored, but selection_cached() refuses it until slot 1 is selected again.
int g_last_slot = -1;
uint16_t g_mux_ready_time = 0;

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_selection = {};
  g_single_ended = {};
  g_last_slot = -1;
  g_mux_ready_time = 0;
});

constexpr bool good(int slot) { return slot >= 0 && slot < kSlots; }

constexpr uint8_t kReady = 0x80;
constexpr uint32_t kStatus = 3, kResultLow = 1, kResultHigh = 2, kMuxBusy = 4;
constexpr auto kMuxPause = std::chrono::microseconds(5);

}  // namespace

bool selection_cached(int slot, uint32_t reg, uint8_t value, bool mode) {
  if (!good(slot) || g_last_slot != slot) return false;
  const Selection& s = g_selection[slot];
  return s.valid && s.reg == reg && s.value == value && s.mode == mode;
}

void remember_selection(int slot, uint32_t reg, uint8_t value, bool mode) {
  if (!good(slot)) return;
  g_selection[slot] = {true, reg, value, mode};
  g_last_slot = slot;
}

void forget_selection(int slot) {
  if (!good(slot)) return;
  g_selection[slot] = {};
  if (g_last_slot == slot) g_last_slot = -1;
}

bool single_ended(int slot) { return good(slot) && g_single_ended[slot]; }

void set_single_ended(int slot, bool on) {
  if (!good(slot)) return;
  // The same channel number leads to another input now.
  if (g_single_ended[slot] != on) forget_selection(slot);
  g_single_ended[slot] = on;
}

// Single-ended channels 0 to 14 carry 0x10, channel 15 moves to 0x20, and differential channels
// carry 0x30. Channel 3 in range 1 gives 0x53 single-ended and 0x73 differential. The range
// indexes the table unchecked, so callers must pass 0 to 4.
uint8_t wide_select(int channel, int range, bool single_ended) {
  static constexpr uint8_t kRangeBits[5] = {0x00, 0x40, 0x80, 0xC0, 0x80};
  const int c = channel >= 15 ? channel + 1 : channel;
  const int v = single_ended ? (c < 15 ? c | 0x10 : (c - 16) | 0x20) : c | 0x30;
  return static_cast<uint8_t>(v | kRangeBits[range]);
}

uint16_t mux_ready_time() { return g_mux_ready_time; }
void set_mux_ready_time(uint16_t us) { g_mux_ready_time = us; }

Result<void> settle_mux(int slot) {
  const auto end = platform::now() + std::chrono::microseconds(g_mux_ready_time ? g_mux_ready_time : 400);
  for (;;) {
    Result<uint8_t> busy = slot::requests::read_byte(slot, kMuxBusy);
    if (!busy) return busy.failure();
    if (*busy == 0) return {};
    // The clock is checked after the read, so the flag is read at least once even if the thread
    // was held up past the end time.
    if (platform::now() >= end) return Failure{Fault::Timeout};
    platform::sleep_for(kMuxPause);
  }
}

Result<uint16_t> wait_result(int slot, int polls, std::chrono::microseconds pause,
                             std::chrono::microseconds deadline) {
  const auto end = platform::now() + deadline;
  for (int i = 0;; ++i) {
    Result<uint8_t> st = slot::requests::read_byte(slot, kStatus);
    if (!st) return st.failure();
    if (*st & kReady) break;
    // With `polls` at 20, the twentieth read that is not ready ends the wait without another
    // pause.
    if ((polls > 0 && i + 1 >= polls) || platform::now() >= end) return Failure{Fault::Timeout};
    platform::sleep_for(pause);
  }
  // The result is fetched as two bytes once the ready bit is seen: low 0x34 and high 0x12 give
  // 0x1234.
  Result<uint8_t> lo = slot::requests::read_byte(slot, kResultLow);
  if (!lo) return lo.failure();
  Result<uint8_t> hi = slot::requests::read_byte(slot, kResultHigh);
  if (!hi) return hi.failure();
  return static_cast<uint16_t>(*lo | *hi << 8);
}

Result<uint16_t> read_word(slot::chip::Microwire& m, unsigned address, int bits, slot::chip::ClockOrder order) {
  m.begin();
  m.send(0b10, 2);
  m.send(address, bits);
  // The chip answers the last address bit with a dummy 0.
  const bool dummy = m.data_out();
  // In this clock order the dummy bit needs a clock of its own, or the first data bit would be
  // taken from it.
  if (order == slot::chip::ClockOrder::LowSetHigh) m.send(0, 1);
  uint16_t v = 0;
  for (int i = 0; i < 16; ++i) v = static_cast<uint16_t>(v << 1 | (m.receive() ? 1 : 0));
  // The transfer is ended before either check, so a failed read does not leave it open. The bus
  // status comes first because the dummy bit means nothing after a bus failure.
  m.end();
  if (Result<void> st = m.status(); !st) return st.failure();
  if (dummy) return Failure{Fault::BadReply};
  return v;
}

}  // namespace ctlio::modules::analog
