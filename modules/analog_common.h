// modules/analog_common.h: what the analog input drivers share: the
// arithmetic, the multiplexer selection cache and single-ended setting of a
// slot, the conversion wait and the checked EEPROM read.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/result.h"
#include "slot/chip/microwire.h"

namespace ctlio::modules::analog {

// The value rounded to double. On x87 an expression may keep 80-bit
// intermediates; a store through memory rounds it, so that the 32-bit and
// the 64-bit builds truncate and round the same.
inline double stored(double x) {
  volatile double v = x;
  return v;
}
// The same for a value kept as a float.
inline float stored_float(double x) {
  volatile float v = static_cast<float>(x);
  return v;
}

constexpr int kSlots = 9;

// A 16-bit word with its bits in reverse order.
constexpr uint16_t reverse16(uint16_t v) { return static_cast<uint16_t>(slot::chip::reverse_bits(v, 16)); }

// Saturation of calibrated values to 16 bits.
constexpr int32_t saturate(int64_t v) {
  return static_cast<int32_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// A raw reading through a calibration pair: gain in 1/32768 steps, then
// the offset, saturated to 16 bits.
constexpr int16_t calibrate(int16_t raw, uint16_t gain, int16_t offset) {
  return static_cast<int16_t>(saturate(((int64_t{raw} * gain) >> 15) + offset));
}

// The multiplexer selection last written to a slot: the register, its
// value and the interrupt-mode flag. Both drivers key on what the module
// holds, so neither misreads the other's entry. A selection is only
// current while its slot was the last one selected.
bool selection_cached(int slot, uint32_t reg, uint8_t value, bool mode);
void remember_selection(int slot, uint32_t reg, uint8_t value, bool mode);
void forget_selection(int slot);

// Inputs used single-ended (boards that select through register 5); a
// change forgets the slot's selection.
bool single_ended(int slot);
void set_single_ended(int slot, bool on);

// Register 5 of those boards for a channel and range (0 to 4).
uint8_t wide_select(int channel, int range, bool single_ended);

// Multiplexer ready time in microseconds (0 until a driver sets it).
uint16_t mux_ready_time();
void set_mux_ready_time(uint16_t us);
// Waits until register 4 reads 0, within the ready time (400 us when unset).
Result<void> settle_mux(int slot);

// Polls register 3 for the ready bit (at most `polls` times when not 0,
// and never past `deadline`), then reads the result of registers 1 and 2.
Result<uint16_t> wait_result(int slot, int polls, std::chrono::microseconds pause,
                             std::chrono::microseconds deadline);

// The waits of a blocking FIFO read whose data come every `period_us`: no
// data for twice that (and at least a second) means the scan is not
// running; between looks it sleeps an eighth of it, 20 us to 1 ms.
struct BlockWait {
  std::chrono::microseconds idle, pause;
};
inline BlockWait block_wait(double period_us) {
  using std::chrono::microseconds;
  return {std::max<microseconds>(std::chrono::seconds(1), microseconds(static_cast<int64_t>(2 * period_us))),
          std::clamp(microseconds(static_cast<int64_t>(period_us / 8)), microseconds(20), microseconds(1000))};
}

// READ of one word, refused when DO does not show the chip's leading 0
// (an absent chip or a stuck line).
Result<uint16_t> read_word(slot::chip::Microwire& m, unsigned address, int bits, slot::chip::ClockOrder order);

}  // namespace ctlio::modules::analog
